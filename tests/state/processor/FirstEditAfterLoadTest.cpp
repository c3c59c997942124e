// A load makes the kept clip note tables (the ids clip notes may carry, where
// each clip note sits, which name a sample) at once, so the first edit after
// it reads no clip note. Random first and second edits of every kind (link
// ratio, link create and delete, a clip note moved through its scratch note,
// a note added into a clip, a clip note deleted) after loads, on a fresh
// processor and on one that edited another state before, against a fresh
// processor that loads the same state and solves the whole project for
// every edit: the notes, clip notes, links and solved frequencies agree.

#include "editing/ScopedNoteLock.h"
#include "processor/ProcessorFacets.h"
#include "processor/ClipEditing.h"
#include "processor/NotesAndLinks.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "model/Track.h"
#include "processor/TrackSettings.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "model/Clip.h"
#include "model/ClipNote.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{
std::unique_ptr<ProcessorFacets> makeProcessor (bool partial)
{
    auto p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    p->getNotesAndLinks().setPartialLinkSolves (partial);
    return p;
}

std::vector<int> clipNoteIds (const ProcessorFacets& p)
{
    std::vector<int> ids;
    for (const auto& t : p.getTrackSettings().getTracks())
        for (const auto& c : t.clips)
            for (const auto& cn : c.notes)
                ids.push_back (cn.id);
    return ids;
}

void expectSameProject (const ProcessorFacets& a, const ProcessorFacets& b)
{
    const auto& na = a.getNotesAndLinks().getNoteStore().notes();
    const auto& nb = b.getNotesAndLinks().getNoteStore().notes();
    ASSERT_EQ (na.size(), nb.size());
    for (size_t i = 0; i < na.size(); ++i)
    {
        ASSERT_EQ (na[i].id, nb[i].id);
        ASSERT_EQ (na[i].midiNote, nb[i].midiNote) << "note " << na[i].id;
        ASSERT_EQ (na[i].startBeat, nb[i].startBeat) << "note " << na[i].id;
        ASSERT_EQ (na[i].centsOffset, nb[i].centsOffset) << "note " << na[i].id;
    }
    ASSERT_EQ (a.getTrackSettings().getTracks().size(), b.getTrackSettings().getTracks().size());
    for (size_t t = 0; t < a.getTrackSettings().getTracks().size(); ++t)
    {
        const auto& ca = a.getTrackSettings().getTracks()[t].clips;
        const auto& cb = b.getTrackSettings().getTracks()[t].clips;
        ASSERT_EQ (ca.size(), cb.size());
        for (size_t c = 0; c < ca.size(); ++c)
        {
            ASSERT_EQ (ca[c].notes.size(), cb[c].notes.size()) << "clip " << ca[c].id;
            for (size_t n = 0; n < ca[c].notes.size(); ++n)
            {
                const auto &x = ca[c].notes[n], &y = cb[c].notes[n];
                ASSERT_EQ (x.id, y.id) << "clip " << ca[c].id;
                ASSERT_EQ (x.midiNote, y.midiNote) << "clip note " << x.id;
                ASSERT_EQ (x.startBeat, y.startBeat) << "clip note " << x.id;
                ASSERT_EQ (x.centsOffset, y.centsOffset) << "clip note " << x.id;
            }
        }
    }
    const auto& la = a.getNotesAndLinks().getLinkStore().links();
    const auto& lb = b.getNotesAndLinks().getLinkStore().links();
    ASSERT_EQ (la.size(), lb.size());
    for (size_t i = 0; i < la.size(); ++i)
    {
        ASSERT_EQ (la[i].id, lb[i].id);
        ASSERT_EQ (la[i].slaveNoteId, lb[i].slaveNoteId);
        ASSERT_EQ (la[i].masterNoteId, lb[i].masterNoteId);
        ASSERT_EQ (la[i].slaveHarmonic, lb[i].slaveHarmonic) << "link " << la[i].id;
        ASSERT_EQ (la[i].masterHarmonic, lb[i].masterHarmonic) << "link " << la[i].id;
    }
    auto ids = clipNoteIds (a);
    for (const auto& n : na)
        ids.push_back (n.id);
    for (const int id : ids)
        ASSERT_EQ (a.getNotesAndLinks().getResolvedNoteFrequency (id), b.getNotesAndLinks().getResolvedNoteFrequency (id)) << "note " << id;
}

// Free notes beside three MIDI clips on two tracks (one looped, one naming
// a sample) and links among clip notes and free notes.
void buildProject (ProcessorFacets& p, std::mt19937& rng, int shift)
{
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    std::vector<int> free;
    for (int i = 0; i < 30; ++i)
        free.push_back (zibrotest::addStoredNote (p, 36 + pick (48), (float) pick (32) * 0.5f, 1.0f, 0).id);
    p.getTrackSettings().addTrack (false);
    struct Shape
    {
        size_t track;
        float start, length, loopLength;
        int loops, notes;
        bool sample;
    };
    for (const auto& shape : { Shape { 0, 2.0f, 8.0f, 2.0f, 3, 14 + shift, false }, Shape { 1, 1.0f, 6.0f, 0.0f, 1, 10, true },
                               Shape { 1, 9.0f, 4.0f, 0.0f, 1, 9 - shift, false } })
    {
        auto held = p.getNotesAndLinks().lockNotes();
        auto& track = p.getTrackSettings().getTracksForEdit()[shape.track];
        Sonvale::Clip c;
        c.id = 7001 + (int) track.clips.size() + 10 * (int) shape.track;
        c.trackId = track.id;
        c.kind = Sonvale::Clip::kindMidi;
        c.startBeat = shape.start;
        c.lengthBeats = shape.length;
        c.loopCount = shape.loops;
        c.loopLengthBeats = shape.loopLength;
        for (int k = 0; k < shape.notes; ++k)
        {
            Sonvale::ClipNote cn;
            cn.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
            cn.midiNote = 40 + pick (40);
            cn.startBeat = (float) pick ((int) shape.length * 2) * 0.5f;
            cn.lengthBeats = 0.5f;
            if (shape.sample && k % 4 == 0)
                cn.editDetails().samplePath = "/nowhere/kick.wav";
            c.notes.edit().push_back (cn);
        }
        track.clips.push_back (c);
        p.getNotesAndLinks().markNoteLinkDataChanged (true);
    }
    const auto clips = clipNoteIds (p);
    for (int i = 0; i < 24; ++i)
    {
        const int a = clips[(size_t) pick ((int) clips.size())];
        const int b = pick (4) == 0 ? free[(size_t) pick ((int) free.size())] : clips[(size_t) pick ((int) clips.size())];
        p.getNotesAndLinks().createLinkWithRatio (a, b, 1 + pick (7), 1 + pick (7), true, true);
    }
}

// One edit of the given kind, its notes and links drawn from the processor's
// own project (the same on both processors).
void edit (ProcessorFacets& p, int kind, std::mt19937::result_type draw)
{
    std::mt19937 rng (draw);
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    const auto clips = clipNoteIds (p);
    const auto& links = p.getNotesAndLinks().getLinkStore().links();
    const auto& free = p.getNotesAndLinks().getNoteStore().notes();
    if (kind == 0 && ! links.empty())
        p.getNotesAndLinks().setLinkRatio (links[(size_t) pick ((int) links.size())].id, 1 + pick (7), 1 + pick (7), true);
    else if (kind == 1 || kind == 0)
    {
        const int a = clips[(size_t) pick ((int) clips.size())];
        const int b = pick (3) == 0 && ! free.empty() ? free[(size_t) pick ((int) free.size())].id : clips[(size_t) pick ((int) clips.size())];
        if (p.getNotesAndLinks().createLinkWithRatio (a, b, 5, 4, true, true) && pick (2) == 0)
            p.getNotesAndLinks().deleteLinkById (p.getNotesAndLinks().getLinkStore().links().back().id);
    }
    else if (kind == 2)
    {
        const auto& track = p.getTrackSettings().getTracks()[(size_t) pick ((int) p.getTrackSettings().getTracks().size())];
        if (track.clips.empty())
            return;
        const auto& clip = track.clips[(size_t) pick ((int) track.clips.size())];
        if (clip.notes.empty())
            return;
        const int id = clip.notes[(size_t) pick ((int) clip.notes.size())].id;
        const float length = clip.lengthBeats;
        const float step = 0.5f * (float) (1 + pick (3));
        int scratch = -1;
        if (! p.getClipEditing().createLinkedMidiClipNoteEditableProjection (track.id, clip.id, id, 0, &scratch, true, false))
            return;
        const int trackId = track.id, clipId = clip.id;
        {
            auto held = p.getNotesAndLinks().lockNotes();
            if (auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (scratch))
                n->startBeat = std::fmod (n->startBeat + step, length - 0.5f);
        }
        p.getClipEditing().commitLinkedMidiClipNoteEditableProjections ({ { scratch, trackId, clipId, id, 0 } });
    }
    else if (kind == 3)
        p.getNotesAndLinks().addNoteWithParamsTargetingClipByStart (50 + pick (20), 2.25f + 0.5f * (float) pick (12), 0.25f, 100, pick (2));
    else
        p.getNotesAndLinks().deleteNoteById (clips[(size_t) pick ((int) clips.size())]);
}
} // namespace

TEST (FirstEditAfterLoad, RandomFirstEditsMatchAWholeSolveOfTheSameLoad)
{
    zibrotest::ScopedTempHome home;
    std::mt19937 rng (23);
    // Two states of different clips: the processor loading both in turn keeps
    // tables of the other's clips until its load drops them.
    juce::MemoryBlock states[2];
    for (int s = 0; s < 2; ++s)
    {
        auto made = makeProcessor (true);
        buildProject (*made, rng, 3 * s);
        made->getStateInformation (states[s]);
    }
    // A used pair runs the same edits, so both allocate the same ids after a load.
    auto reused = makeProcessor (true), reusedWhole = makeProcessor (false);

    for (int trial = 0; trial < 40; ++trial)
    {
        const auto& state = states[(size_t) (trial % 3 == 0)];
        const int first = trial % 5, second = (int) (rng() % 5);
        const bool onReused = trial % 2 == 1;
        SCOPED_TRACE (::testing::Message() << "trial " << trial << " first " << first << " second " << second
                                           << (onReused ? " on a used processor" : ""));
        auto fresh = onReused ? nullptr : makeProcessor (true);
        auto freshWhole = onReused ? nullptr : makeProcessor (false);
        auto& partial = onReused ? *reused : *fresh;
        auto& whole = onReused ? *reusedWhole : *freshWhole;
        partial.setStateInformation (state.getData(), (int) state.getSize());
        whole.setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_NO_FATAL_FAILURE (expectSameProject (partial, whole)) << "as loaded";

        for (const int kind : { first, second })
        {
            const auto draw = rng();
            edit (partial, kind, draw);
            edit (whole, kind, draw);
            ASSERT_NO_FATAL_FAILURE (expectSameProject (partial, whole)) << "after edit kind " << kind;
        }
    }
}
