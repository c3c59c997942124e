// Link edits among clip notes solve only the groups they touch, projecting
// only the clip notes those hold. The same random edits (ratio edits,
// creates and deletes of links among clip notes, free notes and across
// clips and passes) run on two note models, one solving the whole project
// for every edit; after every edit both hold the same notes, clip notes and
// links, and now and then the same solved frequencies.

#include "editing/ScopedNoteLock.h"
#include "processor/NotesAndLinks.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "model/Track.h"
#include "support/NotesAndLinksRig.h"
#include "support/NoteBuilders.h"
#include "support/ScopedTempHome.h"
#include "model/Clip.h"
#include "model/ClipNote.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace
{
using Pair = zibrotest::PartialAndWholeRigs;

// The two projects are compared by position, so order counts as well as content, and cents are
// compared exactly, with no tolerance. Sizes are asserted before each loop so that indexing b with
// a's index stays in range. A failed ASSERT leaves only this function; the caller has to look for
// the failure itself.
void expectSameProject (const zibrotest::NotesAndLinksRig& a, const zibrotest::NotesAndLinksRig& b, int step)
{
    const auto& na = a.getNotesAndLinks().getNoteStore().notes();
    const auto& nb = b.getNotesAndLinks().getNoteStore().notes();
    ASSERT_EQ (na.size(), nb.size()) << "step " << step;
    for (size_t i = 0; i < na.size(); ++i)
    {
        ASSERT_EQ (na[i].id, nb[i].id) << "step " << step;
        ASSERT_EQ (na[i].midiNote, nb[i].midiNote) << "step " << step << " note " << na[i].id;
        ASSERT_EQ (na[i].centsOffset, nb[i].centsOffset) << "step " << step << " note " << na[i].id;
        ASSERT_EQ (na[i].isRoot, nb[i].isRoot) << "step " << step << " note " << na[i].id;
    }
    ASSERT_EQ (a.tracks().size(), b.tracks().size());
    for (size_t t = 0; t < a.tracks().size(); ++t)
    {
        const auto& ca = a.tracks()[t].clips;
        const auto& cb = b.tracks()[t].clips;
        ASSERT_EQ (ca.size(), cb.size()) << "step " << step;
        for (size_t c = 0; c < ca.size(); ++c)
        {
            ASSERT_EQ (ca[c].notes.size(), cb[c].notes.size()) << "step " << step;
            ASSERT_EQ (ca[c].crossLinks.size(), cb[c].crossLinks.size()) << "step " << step;
            for (size_t n = 0; n < ca[c].notes.size(); ++n)
            {
                ASSERT_EQ (ca[c].notes[n].id, cb[c].notes[n].id) << "step " << step;
                ASSERT_EQ (ca[c].notes[n].midiNote, cb[c].notes[n].midiNote) << "step " << step << " clip note " << ca[c].notes[n].id;
                ASSERT_EQ (ca[c].notes[n].centsOffset, cb[c].notes[n].centsOffset) << "step " << step << " clip note " << ca[c].notes[n].id;
            }
        }
    }
    const auto& la = a.getNotesAndLinks().getLinkStore().links();
    const auto& lb = b.getNotesAndLinks().getLinkStore().links();
    ASSERT_EQ (la.size(), lb.size()) << "step " << step;
    for (size_t i = 0; i < la.size(); ++i)
    {
        ASSERT_EQ (la[i].id, lb[i].id) << "step " << step;
        ASSERT_EQ (la[i].slaveNoteId, lb[i].slaveNoteId) << "step " << step;
        ASSERT_EQ (la[i].masterNoteId, lb[i].masterNoteId) << "step " << step;
        // Harmonics are compared as stored, not as a reduced ratio: 6 to 4 on one side and 3 to 2
        // on the other would count as a difference.
        ASSERT_EQ (la[i].slaveHarmonic, lb[i].slaveHarmonic) << "step " << step << " link " << la[i].id;
        ASSERT_EQ (la[i].masterHarmonic, lb[i].masterHarmonic) << "step " << step << " link " << la[i].id;
        ASSERT_EQ (la[i].octaveTranspose, lb[i].octaveTranspose) << "step " << step << " link " << la[i].id;
    }
}

// Free notes beside three clips on two tracks: two looped (one of them cut
// by its window, so some of its notes sound in the first pass alone) and
// one plain; chords share starts, a few notes sit just after a grid point.
void addProject (Pair& pair, std::mt19937& rng)
{
    // Gives 0 to n - 1, so n must be at least 1. Every draw is made outside the pair.both lambdas:
    // a draw inside one would advance the generator for each rig and give the two different
    // projects.
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    for (int i = 0; i < 40; ++i)
    {
        const int key = 36 + pick (48);
        // Starts lie on half beats from 0 to 15.5. With 40 notes on 32 grid points some must share
        // one. About one in twenty starts 0.00005 late, an offset a float still resolves at 15.5.
        const float start = static_cast<float> (pick (32)) * 0.5f + (pick (20) == 0 ? 0.00005f : 0.0f);
        pair.both ([&] (zibrotest::NotesAndLinksRig& p) { zibrotest::addStoredNote (p, key, start, 1.0f, 0, 0.0f); });
    }
    pair.both ([] (zibrotest::NotesAndLinksRig& p) { p.addTrack(); });
    struct Shape
    {
        size_t track;
        float start, length, loopStart, loopLength;
        int loops, notes;
    };
    // For the looped clips the length is the window times the loop count: 4 x 2 = 8 beats, and 3 x
    // 2 = 6 beats with the window starting at beat 1.
    for (const auto& shape : { Shape { 0, 2.0f, 8.0f, 0.0f, 2.0f, 4, 12 }, Shape { 1, 1.0f, 6.0f, 1.0f, 2.0f, 3, 10 },
                               Shape { 1, 9.0f, 4.0f, 0.0f, 0.0f, 1, 8 } })
    {
        std::vector<std::pair<int, float>> notes;
        // Starts are drawn over the whole clip, not just its loop window: the 8 beat clip gets
        // half beats from 0 to 7.5 although its window ends at 2.
        for (int k = 0; k < shape.notes; ++k)
            notes.emplace_back (40 + pick (40), static_cast<float> (pick (static_cast<int> (shape.length) * 2)) * 0.5f);
        pair.both ([&] (zibrotest::NotesAndLinksRig& p) {
            // Held to the end of the lambda, so the new note ids, the clip and the change mark all
            // go in under one lock.
            auto held = p.getNotesAndLinks().lockNotes();
            auto& track = p.tracksForEdit()[shape.track];
            Sonvale::Clip c;
            // The id is built from the track and the clips it already holds, so both rigs arrive
            // at the same one. Starting from tracks without clips this gives 7001, 7011 and 7012.
            c.id = 7001 + static_cast<int> (track.clips.size()) + 10 * static_cast<int> (shape.track);
            c.trackId = track.id;
            c.kind = Sonvale::Clip::kindMidi;
            c.startBeat = shape.start;
            c.lengthBeats = shape.length;
            c.loopCount = shape.loops;
            c.loopStartBeat = shape.loopStart;
            c.loopLengthBeats = shape.loopLength;
            for (const auto& [key, start] : notes)
            {
                Sonvale::ClipNote cn;
                // Each rig allocates from its own store. The ids agree because both rigs make the
                // same allocations in the same order, and the link edits rely on that when they
                // pass one id to both.
                cn.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
                cn.midiNote = key;
                cn.startBeat = start;
                cn.lengthBeats = 0.5f;
                c.notes.edit().push_back (cn);
            }
            track.clips.push_back (c);
            // The clip was written straight into the track rather than through an edit call, so
            // the change is announced here, once the clip is in place.
            p.getNotesAndLinks().markNoteLinkDataChanged (true);
        });
    }
}

// Lists the notes the clips themselves hold, in track, clip and note order. That fixed order lets
// one random index pick the same note on every run with the same seed.
std::vector<int> clipNoteIds (const zibrotest::NotesAndLinksRig& p)
{
    std::vector<int> ids;
    for (const auto& t : p.tracks())
        for (const auto& c : t.clips)
            for (const auto& cn : c.notes)
                ids.push_back (cn.id);
    return ids;
}

// Ids to edit are read from the partial rig alone and used on both, which holds only while the two
// agree; hence the comparison after every step and the stop at the first difference.
void runRandomClipLinkEdits (unsigned seed, int steps)
{
    // Declared before the pair so that it is destroyed after it, and the rigs never outlive the
    // temporary home.
    zibrotest::ScopedTempHome home;
    Pair pair;
    std::mt19937 rng (seed);
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    addProject (pair, rng);

    for (int step = 0; step < steps; ++step)
    {
        const auto clipIds = clipNoteIds (*pair.partial);
        const auto& stored = pair.partial->getNotesAndLinks().getNoteStore().notes();
        // Mostly clip notes; sometimes a free note, or a projected repeat note
        // of a looped clip (a link across passes).
        const auto anyNote = [&] {
            // Six draws in ten take a clip note, three a free note and one a note from the
            // timeline.
            const int kind = pick (10);
            if (kind < 6 || stored.empty())
                return clipIds[(size_t) pick ((int) clipIds.size())];
            if (kind < 9)
                return stored[(size_t) pick ((int) stored.size())].id;
            // The local keeps the shared note list alive while it is indexed.
            const auto timeline = pair.partial->getNotesAndLinks().getTimelineNotesShared();
            return (*timeline)[(size_t) pick ((int) timeline->size())].id;
        };
        // Both ends may be the same note, or a pair already linked. No particular outcome is
        // expected of such an edit, only that both rigs treat it alike.
        const int a = anyNote(), b = anyNote();
        const auto& links = pair.partial->getNotesAndLinks().getLinkStore().links();
        // 0 stands for no link; the branches below that need an existing link then do nothing.
        const int linkId = links.empty() ? 0 : links[(size_t) pick ((int) links.size())].id;
        const int sh = 1 + pick (9), mh = 1 + pick (9);
        const bool cascade = pick (3) != 0;
        // 0 to 3 create a link with a ratio, 4 creates a plain one, 5 to 7 change a ratio, 8
        // deletes and 9 updates a harmonic.
        const int op = pick (10);
        SCOPED_TRACE (::testing::Message() << "op " << op << " a " << a << " b " << b << " link " << linkId);

        if (op < 4)
            pair.both ([&] (zibrotest::NotesAndLinksRig& p) { p.getNotesAndLinks().createLinkWithRatio (a, b, sh, mh, cascade, true); });
        else if (op == 4)
            pair.both ([&] (zibrotest::NotesAndLinksRig& p) { p.getNotesAndLinks().createLink (a, b); });
        else if (op < 8 && linkId != 0)
            pair.both ([&] (zibrotest::NotesAndLinksRig& p) { p.getNotesAndLinks().setLinkRatio (linkId, sh, mh, cascade); });
        else if (op == 8 && linkId != 0)
            pair.both ([&] (zibrotest::NotesAndLinksRig& p) { p.getNotesAndLinks().deleteLinkById (linkId); });
        else if (linkId != 0)
            pair.both ([&] (zibrotest::NotesAndLinksRig& p) { p.getNotesAndLinks().updateLinkHarmonic (linkId); });

        expectSameProject (*pair.partial, *pair.whole, step);
        // Without this check the loop would go on editing two projects that already differ and
        // bury the first failing step.
        if (::testing::Test::HasFatalFailure())
            return;
        // Frequencies are compared at steps 0, 20, 40 and so on, which makes 20 rounds in a run of
        // 400 steps.
        if (step % 20 == 0)
        {
            auto ids = clipIds;
            for (const auto& n : stored)
                ids.push_back (n.id);
            for (const int id : ids)
                ASSERT_EQ (pair.partial->getNotesAndLinks().getResolvedNoteFrequency (id), pair.whole->getNotesAndLinks().getResolvedNoteFrequency (id))
                    << "step " << step << " note " << id;
        }
    }
    // The edits did build linked groups worth comparing.
    EXPECT_GT (pair.partial->getNotesAndLinks().getLinkStore().links().size(), 20u);
}
} // namespace

TEST (ClipLinkSolveEquivalence, RandomLinkEditsAmongClipNotesMatchWholeProjectSolves)
{
    for (const unsigned seed : { 5u, 6u, 7u })
    {
        SCOPED_TRACE (seed);
        runRandomClipLinkEdits (seed, 400);
        // A fatal failure in the helper does not end this test by itself, so later seeds are
        // skipped here.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}
