/*
 * Builds one fixed project through the processor's facets and turns its state into plain values
 * that two projects can be compared by. buildExample goes through tracks, clips, free notes,
 * links, loop and effects in that order, and later steps use the ids made by earlier ones.
 * noteAddresses gives each note id a name by position, and noteLoops and linkEnds write that name
 * instead of the id, so their text stays equal when only the note ids differ.
 */
#include "support/ExampleProject.h"

#include "processor/ClipEditing.h"
#include "processor/NotesAndLinks.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackEffectCapture.h"
#include "processor/Transport.h"
#include "processor/TrackSettings.h"

#include "effects/library/AirwinRegistry.h"
#include "support/ProjectBuilders.h"
#include "effects/EffectChain.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zibrotest
{
// Parameters go in by index from 0, so `params` may be shorter than the effect's own list. False
// means the registry gave no effect for the name, with the chain left alone, or the chain refused
// the entry with a negative result.
bool addBuiltIn (AirwindowsEffectChain& chain, const char* name, std::vector<float> params)
{
    AirwindowsEffectChain::Entry e;
    e.builtIn = AirwinRegistry::create (name);
    if (e.builtIn == nullptr)
        return false;
    for (int k = 0; k < (int) params.size(); ++k)
        e.builtIn->setParameter (k, params[(size_t) k]);
    return chain.addEffect (std::move (e)) >= 0;
}

// Three FM tracks at 90 bpm with a master effect: 18 free notes, 5 clips
// holding 20 notes, 27 links between them (some into clips) and a note loop.
void buildExample (ProcessorFacets& p)
{
    p.getTrackSettings().initializeTracks (3);
    auto& tracks = p.getTrackSettings().getTracksForEdit();
    // Gives each track different values, so that swapped tracks show up in a comparison: the first
    // gets patch 1, 2 voices and cutoff 1500, the second 2, 3 and 1750, the third 3, 4 and 2000.
    // The filter is on for the second track only.
    for (std::size_t i = 0; i < tracks.size(); ++i)
    {
        tracks[i].synthType = Sonvale::SynthType::FM;
        tracks[i].dx7PatchIndex = (int) i + 1;
        tracks[i].dx7UnisonVoices = 2 + (int) i;
        tracks[i].dx7FilterEnabled = i == 1;
        tracks[i].dx7FilterCutoff = 1500.0f + 250.0f * (float) i;
    }
    const int trackIds[] = { tracks[0].id, tracks[1].id, tracks[2].id };

    // Clips first: each wrap turns the track's stored notes into a clip.
    const int clipNotesPerClip[] = { 4, 4, 4, 4, 4 };
    // Clips 0 to 2 go to the second track and clips 3 and 4 to the third; the first track gets
    // none. The loop count set further down needs a clip on the third track.
    const int clipTrack[] = { 1, 1, 1, 2, 2 };
    for (int c = 0; c < 5; ++c)
    {
        for (int k = 0; k < clipNotesPerClip[c]; ++k)
            zibrotest::addStoredNote (p, 55 + 2 * k + c, 8.0f * (float) c + (float) k, 1.0f, trackIds[clipTrack[c]]);
        // A failed ASSERT returns from buildExample only, so the caller goes on with a half-built
        // project unless it checks for a fatal failure.
        ASSERT_TRUE (p.getClipEditing().wrapTrackMidiInClip (trackIds[clipTrack[c]]));
    }
    // Added after the last wrap, since a wrap would take free notes of its track into the clip.
    // The 18 notes go round the three tracks, six to each.
    std::vector<int> freeIds;
    for (int k = 0; k < 18; ++k)
        freeIds.push_back (zibrotest::addStoredNote (p, 48 + k, 0.5f * (float) k, 0.5f, trackIds[k % 3], 3.0f * (float) (k % 5)).id);
    // Read back from the clips in track, clip, note order, so the links below name the notes as
    // the clips hold them.
    std::vector<int> clipIds;
    for (const auto& t : p.getTrackSettings().getTracks())
        for (const auto& c : t.clips)
            for (const auto& n : c.notes)
                clipIds.push_back (n.id);
    ASSERT_EQ (clipIds.size(), 20u);

    const int ratios[][2] = { { 3, 2 }, { 5, 4 }, { 7, 4 }, { 6, 5 }, { 9, 8 } };
    // Joins each free note to the one before it, which makes 17 links; starting at 1 keeps k - 1
    // in range. The ratio goes round the table: k = 7 takes entry 2, which is 7/4.
    for (int k = 1; k < 18; ++k)
        zibrotest::addLink (p, freeIds[(size_t) k], freeIds[(size_t) k - 1], ratios[k % 5][0], ratios[k % 5][1], k % 2);
    // Ten more links, from every second clip note (0, 2, up to 18) to free notes 0 to 9. With the
    // 17 above this makes the 27 checked next, before the loop is created.
    for (int k = 0; k < 10; ++k)
        zibrotest::addLink (p, clipIds[(size_t) (2 * k)], freeIds[(size_t) k], ratios[k % 5][0], ratios[k % 5][1]);
    ASSERT_EQ (p.getNotesAndLinks().getLinks().size(), 27u);

    const int loop = p.getNotesAndLinks().createNoteLoop (0.0f, 2.0f, 127.0f, 0.0f, trackIds[0]);
    ASSERT_GE (loop, 0);
    p.getNotesAndLinks().setLoopRepetitions (loop, 1);
    const auto& looped = p.getTrackSettings().getTracks()[2];
    ASSERT_TRUE (p.getClipEditing().setClipLoopCount (looped.id, looped.clips.back().id, 2));
    p.getTransport().setPreviewBpm (90.0);
    ASSERT_TRUE (addBuiltIn (p.getTrackEffectChains().getMasterChain(), "Saturation", { 0.3f, 0.6f }));
    // A chain's "Reverb" and its track's reverb settings agree, as the mixer keeps them.
    ASSERT_TRUE (addBuiltIn (p.getTrackEffectChains().getTrackEffectChain (1), "Reverb", { 0.4f, 0.2f }));
    // The same 0.4 and 0.2 as the chain's two parameters above; change both places together.
    p.getTrackSettings().setTrackReverbSize (trackIds[1], 0.4f);
    p.getTrackSettings().setTrackReverbMix (trackIds[1], 0.2f);
}

// Every note that plays (free notes and the clips' notes on the timeline)
// with its solved frequency, in timeline order.
std::vector<std::tuple<int, float, int, float>> playedNotes (const ProcessorFacets& p)
{
    std::vector<std::tuple<int, float, int, float>> played;
    for (const auto& n : p.getNotesAndLinks().getTimelineNotes())
        played.emplace_back (n.trackId, n.startBeat, n.midiNote, p.getNotesAndLinks().getActualNoteFrequency (n.id));
    // Tuples compare from left to right, so the order is track id, then start beat, then pitch,
    // then frequency. Sorting makes the result independent of the order the notes are stored in.
    std::sort (played.begin(), played.end());
    return played;
}

// Each note id named by where the note is: "free k" or "track/clip/k".
std::map<int, juce::String> noteAddresses (const ProcessorFacets& p)
{
    std::map<int, juce::String> at;
    int k = 0;
    for (const auto& n : p.getNotesAndLinks().getNotes())
        at[n.id] = "free " + juce::String (k++);
    for (const auto& t : p.getTrackSettings().getTracks())
        for (std::size_t c = 0; c < t.clips.size(); ++c)
            for (std::size_t i = 0; i < t.clips[c].notes.size(); ++i)
            {
                const auto id = t.clips[c].notes[i].id;
                // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a
                // function that returns a value. On a duplicate the test fails but the walk goes
                // on, and the later address replaces the earlier one.
                EXPECT_EQ (at.count (id), 0u) << "note id " << id << " names two notes";
                at[id] = juce::String (t.id) + "/" + juce::String ((int) c) + "/" + juce::String ((int) i);
            }
    return at;
}

// The note loops with their notes named by address, and each free note's loop fields.
std::vector<juce::String> noteLoops (const ProcessorFacets& p)
{
    const auto at = noteAddresses (p);
    // An id that belongs to no note becomes "none", so a dangling reference shows in the text. A
    // free note without a source reads "-" instead, which keeps the two cases apart.
    const auto name = [&at] (int id) { return at.count (id) != 0 ? at.at (id) : juce::String ("none"); };
    std::vector<juce::String> out;
    for (const auto& l : p.getNotesAndLinks().getNoteLoops())
    {
        juce::String text;
        text << l.id << " " << l.trackId << " " << l.startBeat << " " << l.endBeat << " " << l.yTop << " " << l.yBottom
             << " " << l.repetitions << " " << l.verticalRepUp << " " << l.verticalRepDown << " " << l.crossfadeBeats;
        for (const auto id : l.sourceNoteIds)
            text << " src " << name (id);
        for (const auto& c : l.crossLinks)
            text << " link " << name (c.prevNoteId) << ">" << name (c.nextNoteId) << " " << c.slaveH << "/" << c.masterH;
        out.push_back (text);
    }
    for (const auto& n : p.getNotesAndLinks().getNotes())
        out.push_back (name (n.id) + " loop " + juce::String (n.loopId) + " " + juce::String (n.loopIteration) + " "
                       + juce::String (n.loopVerticalOctave) + " " + (n.sourceNoteId >= 0 ? name (n.sourceNoteId) : "-"));
    return out;
}

// One line per link in stored order, slave first: "free 5 <- free 4 3/2 0" has slave harmonic 3,
// master harmonic 2 and no octave transpose. A changed link order counts as a difference.
std::vector<juce::String> linkEnds (const ProcessorFacets& p)
{
    const auto at = noteAddresses (p);
    std::vector<juce::String> ends;
    for (const auto& l : p.getNotesAndLinks().getLinks())
    {
        const auto name = [&at] (int id) { return at.count (id) != 0 ? at.at (id) : juce::String ("none"); };
        ends.push_back (name (l.slaveNoteId) + " <- " + name (l.masterNoteId) + " " + juce::String (l.slaveHarmonic) + "/"
                        + juce::String (l.masterHarmonic) + " " + juce::String (l.octaveTranspose));
    }
    return ends;
}

// The chain's effects by name with their parameter values.
std::vector<juce::String> chainNames (AirwindowsEffectChain& chain)
{
    // A scratch track that receives the captured chain and is dropped on return, so the effects
    // are read through the same capture function the processor code provides.
    Sonvale::Track record (0);
    captureTrackEffectChain (chain, record);
    std::vector<juce::String> names;
    for (const auto& e : record.effectChain)
    {
        auto text = e.name;
        // Six decimals are kept, so 0.3 reads 0.300000 and smaller differences between two chains
        // do not show.
        for (const auto v : e.params)
            text << " " << juce::String (v, 6);
        names.push_back (text);
    }
    return names;
}
} // namespace zibrotest
