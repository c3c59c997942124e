// Link and note edits solve only the linked groups they touch. The same
// random edit sequence is run on two processors, one of them solving the
// whole project for every edit, and after every edit both must hold the same
// notes, links and solved frequencies.

#include "editing/ScopedNoteLock.h"
#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "model/Track.h"
#include "processor/RenderCopies.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"
#include "support/PartialAndWholeProcessors.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "model/Clip.h"
#include "model/ClipNote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <set>

namespace
{
using Pair = PartialAndWholeProcessors;

// Notes on a coarse grid, so groups often share starts; a few sit just after
// a grid point, inside the timeline's start tolerance, where only the whole
// timeline knows their order.
float randomStart (std::mt19937& rng)
{
    const float grid = static_cast<float> (std::uniform_int_distribution<int> (0, 40) (rng)) * 0.5f;
    return std::uniform_int_distribution<int> (0, 19) (rng) == 0 ? grid + 0.00005f : grid;
}

void expectSameProject (const ProcessorFacets& a, const ProcessorFacets& b, int step)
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
    const auto& la = a.getNotesAndLinks().getLinkStore().links();
    const auto& lb = b.getNotesAndLinks().getLinkStore().links();
    ASSERT_EQ (la.size(), lb.size()) << "step " << step;
    for (size_t i = 0; i < la.size(); ++i)
    {
        ASSERT_EQ (la[i].id, lb[i].id) << "step " << step;
        ASSERT_EQ (la[i].slaveNoteId, lb[i].slaveNoteId) << "step " << step;
        ASSERT_EQ (la[i].masterNoteId, lb[i].masterNoteId) << "step " << step;
        ASSERT_EQ (la[i].slaveHarmonic, lb[i].slaveHarmonic) << "step " << step << " link " << la[i].id;
        ASSERT_EQ (la[i].masterHarmonic, lb[i].masterHarmonic) << "step " << step << " link " << la[i].id;
        ASSERT_EQ (la[i].octaveTranspose, lb[i].octaveTranspose) << "step " << step << " link " << la[i].id;
    }
}

// withUndo: every edit is an undo step, and now and then one is undone (and
// redone); the partial processor's render snapshot follows every step and
// must sound as the exact solve.
void runRandomEdits (unsigned seed, int steps, bool withClip, bool withUndo = false)
{
    zibrotest::ScopedTempHome home;
    Pair pair;
    std::mt19937 rng (seed);
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };

    // Identical notes in both (the id counters advance alike).
    for (int i = 0; i < 120; ++i)
    {
        const int key = 36 + pick (48);
        const float start = randomStart (rng);
        const float cents = pick (4) == 0 ? static_cast<float> (pick (41) - 20) : 0.0f;
        pair.both ([&] (ProcessorFacets& p) { zibrotest::addStoredNote (p, key, start, 1.0f, 0, cents); });
    }
    if (withClip)
    {
        // A looped clip whose notes may be linked to free notes: those groups
        // reach into the clip and are solved whole.
        pair.both ([&] (ProcessorFacets& p) {
            auto held = p.getNotesAndLinks().lockNotes();
            auto& track = p.getTrackSettings().getTracksForEdit().front();
            Sonvale::Clip c;
            c.id = 7001;
            c.trackId = track.id;
            c.kind = Sonvale::Clip::kindMidi;
            c.startBeat = 4.0f;
            c.lengthBeats = 4.0f;
            c.loopCount = 2;
            c.loopLengthBeats = 4.0f;
            for (int k = 0; k < 4; ++k)
            {
                Sonvale::ClipNote cn;
                cn.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
                cn.midiNote = 60 + k * 3;
                cn.startBeat = static_cast<float> (k);
                cn.lengthBeats = 0.5f;
                c.notes.edit().push_back (cn);
            }
            track.clips.push_back (c);
            p.getNotesAndLinks().markNoteLinkDataChanged (true);
        });
    }

    const auto noteIds = [] (const ProcessorFacets& p) {
        std::vector<int> ids;
        for (const auto& n : p.getNotesAndLinks().getNoteStore().notes())
            ids.push_back (n.id);
        for (const auto& t : p.getTrackSettings().getTracks())
            for (const auto& c : t.clips)
                for (const auto& cn : c.notes)
                    ids.push_back (cn.id);
        return ids;
    };

    for (int step = 0; step < steps; ++step)
    {
        const auto ids = noteIds (*pair.partial);
        const auto& links = pair.partial->getNotesAndLinks().getLinkStore().links();
        const int op = pick (20);
        const int a = ids.empty() ? 1 : ids[(size_t) pick ((int) ids.size())];
        const int b = ids.empty() ? 1 : ids[(size_t) pick ((int) ids.size())];
        const int linkId = links.empty() ? 0 : links[(size_t) pick ((int) links.size())].id;
        const int sh = 1 + pick (9), mh = 1 + pick (9);
        const bool cascade = pick (2) == 0;
        SCOPED_TRACE (::testing::Message() << "op " << op << " a " << a << " b " << b << " link " << linkId << " cascade " << cascade);
        if (withUndo)
            pair.both ([] (ProcessorFacets& p) { p.getUndoSteps().saveUndoState ("Edit"); });

        if (op < 7)
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().createLinkWithRatio (a, b, sh, mh, cascade, true); });
        else if (op < 9)
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().createLink (a, b); });
        else if (op < 11 && linkId != 0)
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().setLinkRatio (linkId, sh, mh, cascade); });
        else if (op == 11 && linkId != 0)
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().deleteLinkById (linkId); });
        else if (op == 12)
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().deleteNoteById (a); });
        else if (op == 13 && linkId != 0)
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().updateLinkHarmonic (linkId); });
        else if (op == 14 && linkId != 0)
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().recalculateLinkRatio (linkId); });
        else if (op == 15 && linkId != 0)
        {
            const int octaves = pick (3) - 1;
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().shiftLinkOctave (linkId, octaves, nullptr); });
        }
        else if (op == 16)
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().materializeResolvedPitchForNotes ({ a, b }, 0); });
        else if (op == 17)
        {
            const int key = 36 + pick (48);
            const float start = randomStart (rng);
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().addNoteWithParams (key, start, 1.0f, 100, 0); });
        }
        else if (op == 18)
        {
            // A moved note: a new start can change a group's anchor.
            const float start = randomStart (rng);
            pair.both ([&] (ProcessorFacets& p) {
                auto held = p.getNotesAndLinks().lockNotes();
                if (auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (a))
                    n->startBeat = start;
                p.getNotesAndLinks().markNoteLinkDataChanged (true);
            });
        }
        else if (op == 19 && withClip && pick (3) == 0)
        {
            // A note added to the clip after links were solved: a group that
            // reaches it now reaches into the clip.
            const int key = 48 + pick (24);
            const float start = static_cast<float> (pick (4));
            pair.both ([&] (ProcessorFacets& p) {
                auto held = p.getNotesAndLinks().lockNotes();
                Sonvale::ClipNote cn;
                cn.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
                cn.midiNote = key;
                cn.startBeat = start;
                cn.lengthBeats = 0.5f;
                p.getTrackSettings().getTracksForEdit().front().clips.back().notes.edit().push_back (cn);
                p.getNotesAndLinks().markNoteLinkDataChanged (true);
            });
        }
        else if (linkId != 0)
        {
            const int key = 40 + pick (40);
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().updateLinkHarmonic (linkId, key); });
        }

        if (withUndo)
        {
            const int back = pick (6);
            if (back <= 1)
                pair.both ([back] (ProcessorFacets& p) {
                    p.getUndoSteps().undo();
                    if (back == 1)
                        p.getUndoSteps().redo();
                });
            ASSERT_TRUE (pair.partial->getRenderCopies().refreshRenderSnapshot()) << "step " << step;
            if (step % 25 == 0)
            {
                for (const auto& n : pair.partial->getNotesAndLinks().getNoteStore().notes())
                    ASSERT_EQ (pair.partial->getRenderCopies().getActualNoteFrequencySafe (n.id), pair.partial->getNotesAndLinks().getActualNoteFrequency (n.id))
                        << "step " << step << " note " << n.id;
            }
        }
        expectSameProject (*pair.partial, *pair.whole, step);
        if (::testing::Test::HasFatalFailure())
            return;
        // The first queries after the edit: the partial processor answers
        // from its editing model where it holds the pitch, the whole one
        // from its snapshot or a whole solve.
        for (int k = 0; k < 4; ++k)
        {
            const int id = ids.empty() ? 1 : ids[(size_t) pick ((int) ids.size())];
            ASSERT_EQ (pair.partial->getNotesAndLinks().getActualNoteFrequency (id), pair.whole->getNotesAndLinks().getActualNoteFrequency (id))
                << "step " << step << " note " << id;
        }
        if (step % 25 == 0)
        {
            for (const int id : noteIds (*pair.partial))
                ASSERT_EQ (pair.partial->getNotesAndLinks().getResolvedNoteFrequency (id), pair.whole->getNotesAndLinks().getResolvedNoteFrequency (id))
                    << "step " << step << " note " << id;
        }
    }
    // The edits did build linked groups worth comparing.
    EXPECT_GT (pair.partial->getNotesAndLinks().getLinkStore().links().size(), 20u);
}
} // namespace

TEST (LinkEditingEquivalence, RandomEditsOnFreeNotesMatchWholeProjectSolves)
{
    for (const unsigned seed : { 1u, 2u, 3u })
    {
        SCOPED_TRACE (seed);
        runRandomEdits (seed, 1500, false);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST (LinkEditingEquivalence, RandomEditsBesideALoopedClipMatchWholeProjectSolves)
{
    runRandomEdits (11u, 1500, true);
}

TEST (LinkEditingEquivalence, RandomEditsWithUndoAndRedoMatchWholeProjectSolves)
{
    for (const bool withClip : { false, true })
    {
        SCOPED_TRACE (withClip);
        runRandomEdits (21u, 600, withClip, true);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

namespace
{
int linkOfSlave (const ProcessorFacets& p, int slave)
{
    const auto& store = p.getNotesAndLinks().getLinkStore();
    const auto positions = store.linksWithSlave (slave);
    return positions.empty() ? 0 : store.links()[positions.front()].id;
}
} // namespace

// One linked tree edited the way an editor edits it: leaf edits and ratio
// changes below the group's start redo only the sums they change, the rest
// falls back to a solve. Either way the notes, links and frequencies must
// stay bit-identical to whole-project solves.
TEST (LinkEditingEquivalence, EditsOnOneLinkedTreeMatchWholeProjectSolves)
{
    zibrotest::ScopedTempHome home;
    Pair pair;
    std::mt19937 rng (89);
    std::vector<int> notes;
    std::vector<int> parent;
    for (int i = 0; i < 60; ++i)
    {
        const int key = 48 + (i * 7) % 24;
        const float start = 0.25f * static_cast<float> (i);
        int id = 0;
        pair.both ([&] (ProcessorFacets& p) { id = zibrotest::addStoredNote (p, key, start).id; });
        notes.push_back (id);
        parent.push_back (i == 0 ? -1 : static_cast<int> (rng() % static_cast<unsigned> (i)));
        if (i > 0)
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().createLink (id, notes[(size_t) parent.back()]); });
    }
    expectSameProject (*pair.partial, *pair.whole, -1);
    ASSERT_EQ (pair.partial->getNotesAndLinks().getLinkStore().links().size(), 59u);

    const auto withChildren = [&] {
        for (int i = 30; i < 60; ++i)
            if (std::find (parent.begin(), parent.end(), i) != parent.end())
                return notes[(size_t) i];
        return notes[1];
    };
    int added = 0, tied = 0;
    const auto addNote = [&] (int key, float start) {
        pair.both ([&] (ProcessorFacets& p) { added = zibrotest::addStoredNote (p, key, start).id; });
        return added;
    };
    struct Edit
    {
        const char* name;
        std::function<void (ProcessorFacets&)> run;
        std::function<void()> before = [] {};
    };
    const std::vector<Edit> edits = {
        { "a new note linked as a leaf", [&] (ProcessorFacets& p) { p.getNotesAndLinks().createLink (added, notes[30]); },
          [&] { addNote (70, 20.0f); } },
        { "a leaf's new ratio", [&] (ProcessorFacets& p) { p.getNotesAndLinks().setLinkRatio (linkOfSlave (p, added), 7, 4, true); } },
        { "a leaf re-snapped",
          [&] (ProcessorFacets& p) {
              auto held = p.getNotesAndLinks().lockNotes();
              p.getNotesAndLinks().updateLinkHarmonic (linkOfSlave (p, added));
          } },
        { "a ratio near the root", [&] (ProcessorFacets& p) { p.getNotesAndLinks().setLinkRatio (linkOfSlave (p, notes[1]), 5, 4, true); } },
        { "a ratio near the root, not cascaded", [&] (ProcessorFacets& p) { p.getNotesAndLinks().setLinkRatio (linkOfSlave (p, notes[1]), 3, 2, false); } },
        { "a leaf below the retuned notes", [&] (ProcessorFacets& p) { p.getNotesAndLinks().createLink (added, notes[1]); },
          [&] { addNote (64, 21.0f); } },
        // The walk below that link, kept from the edits before, now holds the new leaf too.
        { "the ratio near the root again", [&] (ProcessorFacets& p) { p.getNotesAndLinks().setLinkRatio (linkOfSlave (p, notes[1]), 7, 5, true); } },
        { "a middle note deleted", [&] (ProcessorFacets& p) { p.getNotesAndLinks().deleteNoteById (withChildren()); } },
        // The notes stored after the deleted one moved up a place: the
        // cascade finds again those whose key it writes, the deletion below
        // finds the others away from where they were last found.
        { "the ratio near the root after it", [&] (ProcessorFacets& p) { p.getNotesAndLinks().setLinkRatio (linkOfSlave (p, notes[1]), 4, 3, true); } },
        { "a leaf deleted after it", [&] (ProcessorFacets& p) { p.getNotesAndLinks().deleteNoteById (added); } },
        { "a middle link taken out", [&] (ProcessorFacets& p) { p.getNotesAndLinks().deleteLinkById (linkOfSlave (p, notes[12])); } },
        { "and made again", [&] (ProcessorFacets& p) { p.getNotesAndLinks().createLinkWithRatio (notes[12], notes[(size_t) parent[12]], 9, 8, true, true); } },
        { "a leaf onto the re-joined notes", [&] (ProcessorFacets& p) { p.getNotesAndLinks().createLink (added, notes[12]); },
          [&] { addNote (75, 22.0f); } },
        { "a link near the root taken out", [&] (ProcessorFacets& p) { p.getNotesAndLinks().deleteLinkById (linkOfSlave (p, notes[2])); } },
        { "made again on the root, not cascaded", [&] (ProcessorFacets& p) { p.getNotesAndLinks().createLinkWithRatio (notes[2], notes[0], 7, 6, false, true); } },
        { "a leaf below the moved notes", [&] (ProcessorFacets& p) { p.getNotesAndLinks().createLink (added, notes[2]); },
          [&] { addNote (67, 22.5f); } },
        // Lower key at the first start: it becomes where the group is summed from.
        { "a note with the group's start", [&] (ProcessorFacets& p) { p.getNotesAndLinks().createLink (tied, notes[5]); },
          [&] { tied = addNote (40, 0.0f); } },
        { "its ratio", [&] (ProcessorFacets& p) { p.getNotesAndLinks().setLinkRatio (linkOfSlave (p, tied), 5, 3, true); } },
        { "a ratio on the path to the new start", [&] (ProcessorFacets& p) { p.getNotesAndLinks().setLinkRatio (linkOfSlave (p, notes[5]), 6, 5, true); } },
        { "a ratio off it", [&] (ProcessorFacets& p) { p.getNotesAndLinks().setLinkRatio (linkOfSlave (p, notes[40]), 8, 5, true); } },
        { "a leaf with masters marked as roots",
          [&] (ProcessorFacets& p) {
              p.getNotesAndLinks().autoRootMasters = true;
              p.getNotesAndLinks().createLink (added, notes[0]);
          },
          [&] { addNote (52, 23.0f); } },
        { "a leaf after it", [&] (ProcessorFacets& p) { p.getNotesAndLinks().createLink (added, notes[50]); },
          [&] { addNote (58, 24.0f); } },
    };
    for (size_t e = 0; e < edits.size(); ++e)
    {
        SCOPED_TRACE (edits[e].name);
        edits[e].before();
        pair.both (edits[e].run);
        expectSameProject (*pair.partial, *pair.whole, static_cast<int> (e));
        if (::testing::Test::HasFatalFailure())
            return;
        for (const auto& n : pair.partial->getNotesAndLinks().getNoteStore().notes())
            ASSERT_EQ (pair.partial->getNotesAndLinks().getResolvedNoteFrequency (n.id), pair.whole->getNotesAndLinks().getResolvedNoteFrequency (n.id))
                << "note " << n.id;
    }
}

// New ratios on the path from a linked tree's start up to its root retune
// the notes on the root's side of the link from the kept sums (the root
// keeps its pitch); ratios off it retune the notes below the link. Chain and
// tree, summed from the root or from a deep note that starts first; each
// edit is an undo step, undone and redone, and after each the notes, links
// and frequencies must be those of whole-project solves.
TEST (LinkEditingEquivalence, RatiosOnTheStartPathMatchWholeProjectSolvesThroughUndo)
{
    struct Case
    {
        const char* name;
        bool chain;
        int firstToStart; // the note that starts first (0: the root)
    };
    const Case cases[] = {
        { "chain, summed from the root", true, 0 },
        { "chain, summed from a deep note", true, 34 },
        { "tree, summed from the root", false, 0 },
        { "tree, summed from a deep note", false, 37 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        zibrotest::ScopedTempHome home;
        Pair pair;
        std::mt19937 rng (17);
        std::vector<int> notes, parent;
        for (int i = 0; i < 40; ++i)
        {
            const int key = 48 + (i * 7) % 24;
            const float start = i == c.firstToStart ? -1.0f : 0.25f * static_cast<float> (i);
            int id = 0;
            pair.both ([&] (ProcessorFacets& p) { id = zibrotest::addStoredNote (p, key, start).id; });
            notes.push_back (id);
            parent.push_back (i == 0 ? -1 : c.chain ? i - 1 : static_cast<int> (rng() % static_cast<unsigned> (i)));
            if (i > 0)
                pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().createLink (id, notes[(size_t) parent.back()]); });
        }
        // The notes from the start up to the root, the root left out.
        std::vector<int> path;
        for (int i = c.firstToStart; i > 0; i = parent[(size_t) i])
            path.push_back (notes[(size_t) i]);
        ASSERT_EQ (path.empty(), c.firstToStart == 0);
        expectSameProject (*pair.partial, *pair.whole, -1);
        if (::testing::Test::HasFatalFailure())
            return;

        const int ratios[][2] = { { 5, 4 }, { 3, 2 }, { 7, 4 }, { 6, 5 }, { 9, 8 }, { 8, 5 } };
        for (int step = 0; step < 24; ++step)
        {
            SCOPED_TRACE (step);
            // Mostly a note on the path; now and then the root's own slave or a note off the path.
            const int slave = ! path.empty() && step % 3 != 2 ? path[(size_t) (rng() % path.size())]
                              : step % 2 == 0                 ? notes[1]
                                                              : notes[(size_t) (1 + rng() % 39)];
            const auto& r = ratios[(size_t) step % std::size (ratios)];
            const bool cascade = step % 5 != 4;
            pair.both ([&] (ProcessorFacets& p) {
                p.getUndoSteps().saveUndoState ("Ratio");
                p.getNotesAndLinks().setLinkRatio (linkOfSlave (p, slave), r[0], r[1], cascade);
            });
            const auto same = [&] (const char* what) {
                SCOPED_TRACE (what);
                expectSameProject (*pair.partial, *pair.whole, step);
                if (::testing::Test::HasFatalFailure())
                    return;
                for (const auto& n : pair.partial->getNotesAndLinks().getNoteStore().notes())
                    ASSERT_EQ (pair.partial->getNotesAndLinks().getResolvedNoteFrequency (n.id),
                               pair.whole->getNotesAndLinks().getResolvedNoteFrequency (n.id))
                        << "note " << n.id;
                ASSERT_TRUE (pair.partial->getRenderCopies().refreshRenderSnapshot());
                for (const auto& n : pair.partial->getNotesAndLinks().getNoteStore().notes())
                    ASSERT_EQ (pair.partial->getRenderCopies().getActualNoteFrequencySafe (n.id),
                               pair.whole->getNotesAndLinks().getActualNoteFrequency (n.id))
                        << "note " << n.id;
            };
            same ("the edit");
            if (::testing::Test::HasFatalFailure())
                return;
            if (step % 4 == 3)
            {
                pair.both ([] (ProcessorFacets& p) { p.getUndoSteps().undo(); });
                same ("undone");
                if (::testing::Test::HasFatalFailure())
                    return;
                pair.both ([] (ProcessorFacets& p) { p.getUndoSteps().redo(); });
                same ("redone");
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        }

        // Links within the tree from its kept sums (a ratio edit keeps them
        // again): a loop is refused, a second master taken, as by a walk.
        int deep = 39;
        while (parent[(size_t) deep] < 0 || parent[(size_t) parent[(size_t) deep]] <= 0)
            --deep;
        const int above = notes[(size_t) parent[(size_t) parent[(size_t) deep]]];
        int beside = 1;
        const auto isAbove = [&] (int a, int b) {
            for (int u = b; u >= 0; u = parent[(size_t) u])
                if (u == a)
                    return true;
            return false;
        };
        while (beside < 40 && (isAbove (beside, deep) || isAbove (deep, beside)))
            ++beside;
        struct Join
        {
            const char* name;
            int slave, master;
            bool made;
        };
        const Join joins[] = {
            { "a note onto one below it", above, notes[(size_t) deep], false },
            { "a note onto itself", above, above, false },
            // A chain has no note beside another.
            { "a note onto one beside it", beside < 40 ? notes[(size_t) beside] : 0, notes[(size_t) deep], true },
            { "a note onto one above it", notes[(size_t) deep], above, true },
        };
        for (const auto& j : joins)
        {
            SCOPED_TRACE (j.name);
            if (j.slave == 0)
                continue;
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().setLinkRatio (linkOfSlave (p, notes[1]), 5, 4, true); });
            bool made[2] = {};
            int k = 0;
            pair.both ([&] (ProcessorFacets& p) { made[k++] = p.getNotesAndLinks().createLinkWithRatio (j.slave, j.master, 3, 2, true, true); });
            EXPECT_EQ (made[0], j.made);
            EXPECT_EQ (made[1], j.made);
            expectSameProject (*pair.partial, *pair.whole, -1);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

namespace
{
// A linked tree on a pair of processors, one keeping the render build's tree
// sums and one solving whole, its render snapshot published as the render
// poll does; each step checks notes, links, frequencies and what the audio
// thread plays against the whole solves.
struct PublishedTree
{
    Pair pair;
    std::mt19937 rng;
    std::vector<int> tree;

    PublishedTree (unsigned seed, int notes, int keyStep) : rng (seed)
    {
        pair.partial->getRenderCopies().keepRenderTreeSumsFrom (1);
        for (int i = 0; i < notes; ++i)
        {
            const int key = 48 + (i * keyStep) % 24;
            const float start = 0.25f * static_cast<float> (i);
            int id = 0;
            pair.both ([&] (ProcessorFacets& p) { id = zibrotest::addStoredNote (p, key, start).id; });
            if (i > 0)
            {
                const int master = tree[(size_t) pick (i)];
                pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().createLink (id, master); });
            }
            tree.push_back (id);
        }
    }

    int pick (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }

    void publish() { ASSERT_TRUE (pair.partial->getRenderCopies().refreshRenderSnapshot()); }

    void same (int step)
    {
        expectSameProject (*pair.partial, *pair.whole, step);
        if (::testing::Test::HasFatalFailure())
            return;
        for (const auto& n : pair.partial->getNotesAndLinks().getNoteStore().notes())
        {
            const float hz = pair.whole->getNotesAndLinks().getResolvedNoteFrequency (n.id);
            ASSERT_EQ (pair.partial->getNotesAndLinks().getResolvedNoteFrequency (n.id), hz) << "step " << step << " note " << n.id;
            ASSERT_EQ (pair.partial->getRenderCopies().getActualNoteFrequencySafe (n.id), pair.whole->getNotesAndLinks().getActualNoteFrequency (n.id))
                << "step " << step << " note " << n.id;
        }
    }
};
} // namespace

// A linked tree edited as an editor does, the render snapshot published
// after every edit as the render poll does: notes moved, velocities written
// and ratios changed between notes drawn and linked onto the tree. The
// drawn note's link is made on the sums the render build followed through
// those edits (those of the link edits do not follow them); the notes,
// links and frequencies must be those of whole-project solves.
TEST (LinkEditingEquivalence, NotesLinkedOntoATreeAfterPublishedEditsMatchWholeProjectSolves)
{
    zibrotest::ScopedTempHome home;
    PublishedTree t (131, 80, 7);
    auto& pair = t.pair;
    auto& tree = t.tree;
    const auto pick = [&t] (int n) { return t.pick (n); };
    const auto publish = [&t] { t.publish(); };
    const auto same = [&t] (int step) { t.same (step); };
    publish();
    same (-1);
    if (::testing::Test::HasFatalFailure())
        return;

    int linkedOnSums = 0; // new leaves the render build hung on the kept sums
    for (int step = 0; step < 120; ++step)
    {
        const int a = tree[(size_t) pick ((int) tree.size())];
        const int op = pick (5);
        SCOPED_TRACE (::testing::Message() << "op " << op << " note " << a);
        if (op == 0 || op == 1)
        {
            // Moved a little, now and then to the group's first start.
            const float by = op == 0 ? 0.0625f * static_cast<float> (pick (5) - 2) : -40.0f;
            pair.both ([&] (ProcessorFacets& p) {
                auto held = p.getNotesAndLinks().lockNotes();
                if (auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (a))
                    n->startBeat += by;
                p.getNotesAndLinks().markNoteLinkDataChanged (true);
            });
        }
        else if (op == 2)
        {
            const int velocity = 1 + pick (126);
            pair.both ([&] (ProcessorFacets& p) {
                auto held = p.getNotesAndLinks().lockNotes();
                if (auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (a))
                    n->velocity = velocity;
                p.getNotesAndLinks().markNoteLinkDataChanged (true);
            });
        }
        else if (op == 3)
        {
            const int sh = 1 + pick (9), mh = 1 + pick (9);
            pair.both ([&] (ProcessorFacets& p) {
                if (const int link = linkOfSlave (p, a); link != 0)
                    p.getNotesAndLinks().setLinkRatio (link, sh, mh, true);
            });
        }
        publish();
        if (::testing::Test::HasFatalFailure())
            return;

        // A note drawn, published, then linked onto the tree; now and then
        // it starts with or before the group's first note.
        const int key = 40 + pick (40);
        const float start = pick (6) == 0 ? -50.0f : 0.125f * static_cast<float> (pick (160));
        int drawn = 0;
        pair.both ([&] (ProcessorFacets& p) { drawn = zibrotest::addStoredNote (p, key, start).id; });
        publish();
        if (::testing::Test::HasFatalFailure())
            return;
        const int master = tree[(size_t) pick ((int) tree.size())];
        pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().createLink (drawn, master); });
        tree.push_back (drawn);
        publish();
        if (::testing::Test::HasFatalFailure())
            return;
        linkedOnSums += pair.partial->getRenderCopies().lastRenderBuildOnTreeSums() ? 1 : 0;
        same (step);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    // Most new leaves (113 of 120 here): those that start after the group's first note.
    EXPECT_GT (linkedOnSums, 100);
}

// Between two notes drawn and linked onto a tree, an edit in place that the
// link edits' sums do not follow (written to the store, then published),
// then a velocity: the second link is made on the sums as they stand only
// when nothing a solve reads changed since the first; after a new key,
// cents or root mark it takes the render build's. The notes, links and
// frequencies must be those of whole-project solves.
TEST (LinkEditingEquivalence, NotesLinkedAfterEditsInPlaceMatchWholeProjectSolves)
{
    zibrotest::ScopedTempHome home;
    PublishedTree t (211, 60, 7);
    auto& pair = t.pair;
    auto& tree = t.tree;
    t.publish();
    t.same (-1);
    if (::testing::Test::HasFatalFailure())
        return;
    struct Edit
    {
        const char* name;
        std::function<void (Sonvale::Note&)> write;
        bool onRoot;
    };
    const std::vector<Edit> edits = {
        { "none", [] (Sonvale::Note&) {}, false },
        { "the root's key", [] (Sonvale::Note& n) { n.midiNote += 1; }, true },
        { "the root's cents", [] (Sonvale::Note& n) { n.centsOffset += 7.0f; }, true },
        { "a slave's key", [] (Sonvale::Note& n) { n.midiNote -= 2; }, false },
        { "a slave marked as a root", [] (Sonvale::Note& n) { n.isRoot = ! n.isRoot; }, false },
    };
    const auto drawAndLink = [&] (int key, float start) {
        int drawn = 0;
        pair.both ([&] (ProcessorFacets& p) { drawn = zibrotest::addStoredNote (p, key, start).id; });
        t.publish();
        const int master = tree[(size_t) t.pick ((int) tree.size())];
        pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().createLink (drawn, master); });
        tree.push_back (drawn);
        t.publish();
    };
    for (int round = 0; round < 3; ++round)
        for (const auto& e : edits)
        {
            SCOPED_TRACE (::testing::Message() << e.name << ", round " << round);
            drawAndLink (50 + t.pick (20), 1.0f + 0.125f * static_cast<float> (t.pick (100)));
            const int a = e.onRoot ? tree.front() : tree[(size_t) (1 + t.pick ((int) tree.size() - 1))];
            const int velocity = 1 + t.pick (126);
            for (const bool inPlace : { true, false })
            {
                pair.both ([&] (ProcessorFacets& p) {
                    auto held = p.getNotesAndLinks().lockNotes();
                    if (auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (a))
                    {
                        if (inPlace)
                            e.write (*n);
                        else
                            n->velocity = velocity;
                    }
                    p.getNotesAndLinks().markNoteLinkDataChanged (true);
                });
                t.publish();
            }
            drawAndLink (50 + t.pick (20), 1.0f + 0.125f * static_cast<float> (t.pick (100)));
            if (::testing::Test::HasFatalFailure())
                return;
            t.same (round);
            if (::testing::Test::HasFatalFailure())
                return;
        }
}

// Two notes drawn and linked to each other, a group too small for the render
// build to keep sums of, then the first linked onto a tree it keeps sums of:
// the first brings the other along, being no leaf of its own.
TEST (LinkEditingEquivalence, AGroupOfTwoLinkedOntoATreeMatchesWholeProjectSolves)
{
    zibrotest::ScopedTempHome home;
    PublishedTree t (137, 40, 5);
    auto& pair = t.pair;
    auto& tree = t.tree;
    pair.partial->getRenderCopies().keepRenderTreeSumsFrom (8);
    t.publish();
    t.same (-1);
    if (::testing::Test::HasFatalFailure())
        return;
    for (int step = 0; step < 10; ++step)
    {
        SCOPED_TRACE (::testing::Message() << "pair " << step);
        int first = 0, second = 0;
        pair.both ([&] (ProcessorFacets& p) {
            first = zibrotest::addStoredNote (p, 50 + step, 100.0f + static_cast<float> (step)).id;
            second = zibrotest::addStoredNote (p, 57 + step, 100.5f + static_cast<float> (step)).id;
        });
        t.publish();
        pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().createLink (second, first); });
        t.publish();
        // A leaf drawn and linked first: the builds after it follow the tree's sums.
        int leaf = 0;
        pair.both ([&] (ProcessorFacets& p) { leaf = zibrotest::addStoredNote (p, 60, 200.0f + static_cast<float> (step)).id; });
        t.publish();
        const int leafMaster = tree[(size_t) t.pick ((int) tree.size())];
        pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().createLink (leaf, leafMaster); });
        t.publish();
        const int master = tree[(size_t) t.pick ((int) tree.size())];
        pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().createLink (first, master); });
        t.publish();
        if (::testing::Test::HasFatalFailure())
            return;
        t.same (step);
        if (::testing::Test::HasFatalFailure())
            return;
        tree.push_back (first);
        tree.push_back (second);
        tree.push_back (leaf);
    }
}

// A linked tree edited as an editor does, the render snapshot published
// after every edit: rounds of notes moved and velocities written (edits the
// link edits' own sums do not follow), then a link edit that takes the sums
// the render build followed: a ratio near the root or on an inner link,
// cascaded or not, a link taken out, a note deleted. The notes, links and
// frequencies, and what the audio thread plays, must be those of
// whole-project solves.
TEST (LinkEditingEquivalence, LinkEditsOnATreeAfterPublishedEditsMatchWholeProjectSolves)
{
    zibrotest::ScopedTempHome home;
    PublishedTree t (517, 90, 5);
    auto& pair = t.pair;
    auto& tree = t.tree;
    const auto pick = [&t] (int n) { return t.pick (n); };
    const auto publish = [&t] { t.publish(); };
    const auto same = [&t] (int step) { t.same (step); };
    publish();
    same (-1);
    if (::testing::Test::HasFatalFailure())
        return;

    const auto linked = [&] (int k) { return tree[(size_t) std::min (k, (int) tree.size() - 1)]; };
    for (int step = 0; step < 150; ++step)
    {
        // Published edits the link sums do not follow.
        for (int e = 0, edits = 1 + pick (3); e < edits; ++e)
        {
            const int a = tree[(size_t) pick ((int) tree.size())];
            const int op = pick (3);
            const float by = op == 0 ? 0.0625f * static_cast<float> (pick (5) - 2) : op == 1 ? -40.0f : 0.0f;
            const int velocity = 1 + pick (126);
            pair.both ([&] (ProcessorFacets& p) {
                auto held = p.getNotesAndLinks().lockNotes();
                if (auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (a))
                {
                    if (op == 2)
                        n->velocity = velocity;
                    else
                        n->startBeat += by;
                }
                p.getNotesAndLinks().markNoteLinkDataChanged (true);
            });
            publish();
            if (::testing::Test::HasFatalFailure())
                return;
        }

        const int sh = 1 + pick (9), mh = 1 + pick (9);
        const int nearRoot = linked (1 + pick (3));
        const int inner = tree[(size_t) pick ((int) tree.size())];
        const int op = pick (8);
        SCOPED_TRACE (::testing::Message() << "op " << op << " near root " << nearRoot << " inner " << inner << " ratio " << sh << "/" << mh);
        if (op <= 2)
            pair.both ([&] (ProcessorFacets& p) {
                if (const int link = linkOfSlave (p, nearRoot); link != 0)
                    p.getNotesAndLinks().setLinkRatio (link, sh, mh, op != 2);
            });
        else if (op <= 4)
            pair.both ([&] (ProcessorFacets& p) {
                if (const int link = linkOfSlave (p, inner); link != 0)
                    p.getNotesAndLinks().setLinkRatio (link, sh, mh, op == 3);
            });
        else if (op == 5)
        {
            // Taken out, then the note linked back onto the tree (drawn from the published solve).
            pair.both ([&] (ProcessorFacets& p) {
                if (const int link = linkOfSlave (p, inner); link != 0)
                    p.getNotesAndLinks().deleteLinkById (link);
            });
            publish();
            if (::testing::Test::HasFatalFailure())
                return;
            same (step);
            if (::testing::Test::HasFatalFailure())
                return;
            if (inner != tree.front())
            {
                const int master = tree[(size_t) pick ((int) tree.size())];
                pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().createLink (inner, master); });
            }
        }
        else if (op == 6 && inner != tree.front())
        {
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().deleteNoteById (inner); });
            tree.erase (std::find (tree.begin(), tree.end(), inner));
        }
        else
        {
            // A note drawn, published, then linked onto the tree.
            const int key = 40 + pick (40);
            const float start = 0.125f * static_cast<float> (pick (160));
            int drawn = 0;
            pair.both ([&] (ProcessorFacets& p) { drawn = zibrotest::addStoredNote (p, key, start).id; });
            publish();
            if (::testing::Test::HasFatalFailure())
                return;
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().createLink (drawn, inner); });
            tree.push_back (drawn);
        }
        expectSameProject (*pair.partial, *pair.whole, step);
        if (::testing::Test::HasFatalFailure())
            return;
        publish();
        if (::testing::Test::HasFatalFailure())
            return;
        same (step);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

namespace
{
// A leaf deleted right after a cascaded ratio near the root: the deletion
// writes its tree's solved pitches (every retuned note's key and cents) and
// takes the note out in one reading; the render build takes both on what it
// kept (no full build), and the notes, frequencies and what the audio thread
// plays are those of whole-project solves, as they are after a move next.
TEST (LinkEditingEquivalence, ALeafDeletedAfterARootRetuneMatchesWholeProjectSolves)
{
    zibrotest::ScopedTempHome home;
    PublishedTree t (89, 120, 7);
    auto& pair = t.pair;
    auto& tree = t.tree;
    t.publish();
    t.same (-1);
    int onKept = 0;
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE (round);
        pair.both ([&] (ProcessorFacets& p) {
            if (const int link = linkOfSlave (p, tree[1]); link != 0)
                p.getNotesAndLinks().setLinkRatio (link, round % 2 == 0 ? 5 : 3, round % 2 == 0 ? 4 : 2, true);
        });
        t.publish();
        // A leaf: a note of the tree no other note is linked to.
        int leaf = 0;
        for (auto it = tree.rbegin(); it != tree.rend() && leaf == 0; ++it)
        {
            const auto& store = pair.partial->getNotesAndLinks().getLinkStore();
            if (store.linksWithMaster (*it).empty() && ! store.linksWithSlave (*it).empty())
                leaf = *it;
        }
        ASSERT_NE (leaf, 0);
        pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().deleteNoteById (leaf); });
        tree.erase (std::find (tree.begin(), tree.end(), leaf));
        t.publish();
        onKept += pair.partial->getRenderCopies().lastRenderBuildOnTreeSums() ? 1 : 0;
        ASSERT_NO_FATAL_FAILURE (t.same (round));
        pair.both ([&] (ProcessorFacets& p) {
            auto held = p.getNotesAndLinks().lockNotes();
            if (auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (tree[tree.size() / 2]))
                n->startBeat += 0.0625f;
            p.getNotesAndLinks().markNoteLinkDataChanged (true);
        });
        t.publish();
        ASSERT_NO_FATAL_FAILURE (t.same (round));
    }
    EXPECT_GT (onKept, 0);
}

// A note with notes below it deleted (its slaves linked to its master in its
// place), now and then right after a cascaded ratio near the root: the
// render build moves the slaves' notes in the sums it kept and answers from
// them, and the sums stand for the retune after it; the notes, frequencies
// and what the audio thread plays are those of whole-project solves.
TEST (LinkEditingEquivalence, MiddleNotesDeletedMoveTheirSlavesInTheKeptSums)
{
    zibrotest::ScopedTempHome home;
    PublishedTree t (97, 150, 5);
    auto& pair = t.pair;
    auto& tree = t.tree;
    t.publish();
    t.same (-1);
    int onKept = 0;
    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE (round);
        if (round % 2 == 0)
        {
            pair.both ([&] (ProcessorFacets& p) {
                if (const int link = linkOfSlave (p, tree[1]); link != 0)
                    p.getNotesAndLinks().setLinkRatio (link, round % 4 == 0 ? 5 : 3, round % 4 == 0 ? 4 : 2, true);
            });
            t.publish();
            ASSERT_NO_FATAL_FAILURE (t.same (round));
        }
        // A note with a master and notes linked to it, away from the root.
        int middle = 0;
        for (size_t i = tree.size() / 3 + static_cast<size_t> (round); i < tree.size() && middle == 0; ++i)
        {
            const auto& store = pair.partial->getNotesAndLinks().getLinkStore();
            if (! store.linksWithMaster (tree[i]).empty() && ! store.linksWithSlave (tree[i]).empty())
                middle = tree[i];
        }
        ASSERT_NE (middle, 0);
        pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().deleteNoteById (middle); });
        tree.erase (std::find (tree.begin(), tree.end(), middle));
        t.publish();
        onKept += pair.partial->getRenderCopies().lastRenderBuildOnTreeSums() ? 1 : 0;
        ASSERT_NO_FATAL_FAILURE (t.same (round));
    }
    EXPECT_GT (onKept, 0);
}
} // namespace

// Notes deleted across a tree move every stored note after them, so the
// places the kept sums found notes at go stale; ratio edits near the root and
// on random links then rewrite the keys below them from those places. Edits
// come in runs between builds, now and then one is undone or redone; the
// notes, links and frequencies must be those of whole-project solves.
TEST (LinkEditingEquivalence, RetunesAfterDeletionsAndUndoMatchWholeProjectSolves)
{
    zibrotest::ScopedTempHome home;
    PublishedTree t (211, 220, 5);
    auto& pair = t.pair;
    auto& tree = t.tree;
    t.publish();
    t.same (-1);
    for (int step = 0; step < 60; ++step)
    {
        SCOPED_TRACE (step);
        pair.both ([] (ProcessorFacets& p) { p.getUndoSteps().saveUndoState ("Edit"); });
        const int op = t.pick (4);
        if (op == 0 && tree.size() > 20)
        {
            // Any note but the root: its slaves move to its master.
            const int gone = tree[(size_t) (1 + t.pick ((int) tree.size() - 1))];
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().deleteNoteById (gone); });
        }
        else
        {
            const int slave = op == 1 ? tree[1] : tree[(size_t) (1 + t.pick ((int) tree.size() - 1))];
            const int num = 3 + t.pick (5), den = 2 + t.pick (3);
            pair.both ([&] (ProcessorFacets& p) {
                if (const int link = linkOfSlave (p, slave); link != 0)
                    p.getNotesAndLinks().setLinkRatio (link, num, den, true);
            });
        }
        if (const int back = t.pick (8); back <= 1)
            pair.both ([back] (ProcessorFacets& p) {
                p.getUndoSteps().undo();
                if (back == 1)
                    p.getUndoSteps().redo();
            });
        // The notes left, as the store holds them.
        std::vector<int> left;
        for (const auto& n : pair.partial->getNotesAndLinks().getNoteStore().notes())
            left.push_back (n.id);
        std::erase_if (tree, [&] (int id) { return std::find (left.begin(), left.end(), id) == left.end(); });
        ASSERT_NO_FATAL_FAILURE (expectSameProject (*pair.partial, *pair.whole, step));
        if (t.pick (3) == 0)
            continue; // the next edit follows this one unbuilt
        t.publish();
        ASSERT_NO_FATAL_FAILURE (t.same (step));
    }
}

namespace
{
// A long chain (more links after each deleted note than the builder looks
// at one by one): each middle note's deletion erases its links far from the
// end of the list and appends its slave's new link there; the render build
// takes the two stretches apart, moves the slave's notes in the sums it kept
// and answers from them, and the notes, frequencies and what the audio
// thread plays are those of whole-project solves.
void deleteMiddlesOfAWholeToneChain (int count, int firstMiddle, int rounds)
{
    zibrotest::ScopedTempHome home;
    Pair pair;
    pair.partial->getRenderCopies().keepRenderTreeSumsFrom (1);
    std::vector<int> chain;
    pair.both ([&] (ProcessorFacets& p) {
        auto& nl = p.getNotesAndLinks();
        const int trackId = p.getTrackSettings().getTracks().front().id;
        std::vector<int> ids;
        {
            auto held = nl.lockNotes();
            int key = 50;
            bool up = true;
            for (int i = 0; i < count; ++i)
            {
                Sonvale::Note n;
                n.id = nl.getNoteStore().allocateNoteId();
                up = key >= 70 ? false : key <= 50 ? true : up;
                if (i > 0)
                    key += up ? 2 : -2;
                n.midiNote = key;
                n.startBeat = 0.25f * static_cast<float> (i);
                n.lengthBeats = 0.5f;
                n.trackId = trackId;
                n.isRoot = i == 0;
                nl.getNoteStore().appendIndexed (n);
                if (i > 0)
                {
                    auto link = Sonvale::harmony::blankLink();
                    link.id = nl.getLinkStore().allocateLinkId();
                    link.slaveNoteId = n.id;
                    link.masterNoteId = ids.back();
                    // Whole tones: two of them make no ratio the search finds, so a slave moved retunes its notes.
                    link.slaveHarmonic = up ? 9 : 8;
                    link.masterHarmonic = up ? 8 : 9;
                    nl.getLinkStore().appendLink (link);
                }
                ids.push_back (n.id);
            }
        }
        nl.markNoteLinkDataChanged (true);
        chain = ids;
    });
    const auto publish = [&] { ASSERT_TRUE (pair.partial->getRenderCopies().refreshRenderSnapshot()); };
    const auto same = [&] (int step) {
        expectSameProject (*pair.partial, *pair.whole, step);
        if (::testing::Test::HasFatalFailure())
            return;
        for (const auto& n : pair.partial->getNotesAndLinks().getNoteStore().notes())
        {
            ASSERT_EQ (pair.partial->getNotesAndLinks().getResolvedNoteFrequency (n.id), pair.whole->getNotesAndLinks().getResolvedNoteFrequency (n.id))
                << "step " << step << " note " << n.id;
            ASSERT_EQ (pair.partial->getRenderCopies().getActualNoteFrequencySafe (n.id), pair.whole->getNotesAndLinks().getActualNoteFrequency (n.id))
                << "step " << step << " note " << n.id;
        }
    };
    publish();
    int onKept = 0;
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE (round);
        const int middle = chain[(size_t) (firstMiddle + round * 301)];
        pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().deleteNoteById (middle); });
        chain.erase (std::find (chain.begin(), chain.end(), middle));
        publish();
        onKept += pair.partial->getRenderCopies().lastRenderBuildOnTreeSums() ? 1 : 0;
        ASSERT_NO_FATAL_FAILURE (same (round));
    }
    EXPECT_GT (onKept, rounds / 2 - 1);
}

TEST (LinkEditingEquivalence, MiddleNotesDeletedFromALongChainMatchWholeProjectSolves)
{
    // count, first middle, rounds. Off the chain's turns (every 10th note)
    // the slave's two whole tones make none, so the notes below it all
    // retune: in the second, more than the builder lists one by one.
    const int cases[][3] = { { 6000, 6000 / 4, 6 }, { 9000, 2003, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c[0]);
        deleteMiddlesOfAWholeToneChain (c[0], c[1], c[2]);
    }
}
} // namespace

namespace
{
// The root of a large tree deleted, then again the root of the largest tree
// left: each note linked to it roots a tree of its own, summed again from its
// own start (one of them from a deep note that starts first), on both the
// editing side's kept sums and the render build's; the notes, frequencies
// and what the audio thread plays are those of whole-project solves.
TEST (LinkEditingEquivalence, RootsDeletedSplitTheirTreesAsWholeProjectSolves)
{
    zibrotest::ScopedTempHome home;
    PublishedTree t (61, 160, 7);
    auto& pair = t.pair;
    auto& tree = t.tree;
    pair.both ([&] (ProcessorFacets& p) {
        auto held = p.getNotesAndLinks().lockNotes();
        if (auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (tree[120]))
            n->startBeat = -1.0f;
        p.getNotesAndLinks().markNoteLinkDataChanged (true);
    });
    t.publish();
    t.same (-1);
    // A leaf deleted first: both sides' sums follow it.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it)
        if (const auto& store = pair.partial->getNotesAndLinks().getLinkStore();
            store.linksWithMaster (*it).empty() && ! store.linksWithSlave (*it).empty())
        {
            const int leaf = *it;
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().deleteNoteById (leaf); });
            tree.erase (std::find (tree.begin(), tree.end(), leaf));
            break;
        }
    t.publish();
    ASSERT_NO_FATAL_FAILURE (t.same (-1));
    int onKept = 0;
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        // The root of the tree holding the most notes.
        const auto& store = pair.partial->getNotesAndLinks().getLinkStore();
        int root = 0;
        size_t most = 0;
        for (const int id : tree)
        {
            if (! store.linksWithSlave (id).empty())
                continue;
            size_t reached = 0;
            std::vector<int> walk { id };
            while (! walk.empty())
            {
                const int at = walk.back();
                walk.pop_back();
                ++reached;
                for (const auto pos : store.linksWithMaster (at))
                    walk.push_back (store.links()[pos].slaveNoteId);
            }
            if (reached > most)
            {
                most = reached;
                root = id;
            }
        }
        ASSERT_GT (most, 8u);
        pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().deleteNoteById (root); });
        tree.erase (std::find (tree.begin(), tree.end(), root));
        t.publish();
        onKept += pair.partial->getRenderCopies().lastRenderBuildOnTreeSums() ? 1 : 0;
        ASSERT_NO_FATAL_FAILURE (t.same (round));
        // A ratio edit on the largest tree left, on the sums the split left.
        pair.both ([&] (ProcessorFacets& p) {
            for (const int id : tree)
                if (const int link = linkOfSlave (p, id); link != 0)
                {
                    p.getNotesAndLinks().setLinkRatio (link, 5, 4, true);
                    break;
                }
        });
        t.publish();
        ASSERT_NO_FATAL_FAILURE (t.same (round));
    }
    EXPECT_GT (onKept, 0);
}
} // namespace

// Leaves deleted after retunes near the root of a tree large enough that
// the retuned notes' pitches are written by a few threads: the notes (and a
// bounced sample's rate), the frequencies and what the render snapshot plays
// are those of whole-project solves. The first deletion, near the start of
// the store, moves the notes after it, so the notes a small retune leaves
// at their keys are found elsewhere than where they were last; notes outside
// the retuned branch keep their pitches.
TEST (LinkEditingEquivalence, ManyPitchesWrittenAtOnceMatchWholeProjectSolves)
{
    zibrotest::ScopedTempHome home;
    struct Case
    {
        int slaveHarmonic, masterHarmonic; // the retune's ratio
        bool bounced;
    };
    for (const auto& c : { Case { 6, 5, false }, Case { 22, 15, true } })
    {
        SCOPED_TRACE (c.slaveHarmonic);
        Pair pair;
        pair.partial->getRenderCopies().keepRenderTreeSumsFrom (1);
        std::mt19937 rng (97);
        constexpr int count = 36000;
        std::vector<int> notes;
        std::vector<int> slaves (count, 0);
        for (int i = 0; i < count; ++i)
        {
            // Note 1 hangs below the root, every other note below it but
            // each hundredth, which hangs from the root itself.
            int master = i == 0 ? -1 : i == 1 || i % 100 == 0 ? 0 : std::max (1, i - 1 - (int) (rng() % 6u));
            while (master > 1 && master % 100 == 0)
                --master;
            int id = 0;
            pair.both ([&] (ProcessorFacets& p) { id = zibrotest::addStoredNote (p, 60, 0.25f * (float) i).id; });
            notes.push_back (id);
            if (master >= 0)
            {
                const bool up = i % 2 == 0;
                pair.both ([&] (ProcessorFacets& p) { zibrotest::addLink (p, id, notes[(size_t) master], up ? 3 : 2, up ? 2 : 3); });
                ++slaves[(size_t) master];
            }
        }
        // A leaf near the start, then leaves near the end.
        std::vector<int> leaves;
        for (int i = 2; i < count && leaves.empty(); ++i)
            if (slaves[(size_t) i] == 0)
                leaves.push_back (notes[(size_t) i]);
        for (int i = count - 1; i > count / 2 && leaves.size() < 3; --i)
            if (slaves[(size_t) i] == 0)
                leaves.push_back (notes[(size_t) i]);
        ASSERT_EQ (leaves.size(), 3u);
        const auto publishAndCompare = [&] (int step) {
            ASSERT_TRUE (pair.partial->getRenderCopies().refreshRenderSnapshot());
            expectSameProject (*pair.partial, *pair.whole, step);
            if (::testing::Test::HasFatalFailure())
                return;
            const auto& na = pair.partial->getNotesAndLinks().getNoteStore().notes();
            const auto& nb = pair.whole->getNotesAndLinks().getNoteStore().notes();
            for (size_t i = 0; i < na.size(); ++i)
            {
                ASSERT_EQ (na[i].details().samplePlaybackRate, nb[i].details().samplePlaybackRate) << "step " << step;
                ASSERT_EQ (pair.partial->getRenderCopies().getActualNoteFrequencySafe (na[i].id),
                           pair.whole->getNotesAndLinks().getActualNoteFrequency (na[i].id))
                    << "step " << step << " note " << na[i].id;
            }
        };
        const auto retune = [&] (int slaveHarmonic, int masterHarmonic) {
            pair.both ([&] (ProcessorFacets& p) {
                p.getNotesAndLinks().setLinkRatio (linkOfSlave (p, notes[1]), slaveHarmonic, masterHarmonic, true);
            });
        };
        const auto bounced = notes[(size_t) count / 2 + 1];
        if (c.bounced)
            pair.both ([&] (ProcessorFacets& p) {
                auto held = p.getNotesAndLinks().lockNotes();
                auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (bounced);
                n->bounced = true;
                n->editDetails().samplePath = "bounced.wav";
                n->editDetails().samplePlaybackRate = 1.0f;
            });
        // The first deletion writes every pitch (the notes were put in at
        // one key); each retune's cascade writes the keys below its link,
        // the deletion after it their cents.
        retune (5, 4);
        pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().deleteNoteById (leaves[0]); });
        ASSERT_NO_FATAL_FAILURE (publishAndCompare (0));
        std::vector<float> outside;
        for (int i = 100; i < count; i += 100)
            outside.push_back (pair.partial->getNotesAndLinks().getNoteStore().findNoteById (notes[(size_t) i])->centsOffset);
        for (int step = 1; step <= 2; ++step)
        {
            retune (step == 1 ? c.slaveHarmonic : 3, step == 1 ? c.masterHarmonic : 2);
            ASSERT_NO_FATAL_FAILURE (publishAndCompare (step * 2 - 1));
            pair.both ([] (ProcessorFacets& p) { p.getUndoSteps().saveUndoState ("Edit"); });
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().deleteNoteById (leaves[(size_t) step]); });
            ASSERT_NO_FATAL_FAILURE (publishAndCompare (step * 2));
        }
        // The undo entry holds every note the writes changed.
        pair.both ([] (ProcessorFacets& p) { p.getUndoSteps().undo(); });
        ASSERT_NO_FATAL_FAILURE (publishAndCompare (5));
        pair.both ([] (ProcessorFacets& p) { p.getUndoSteps().redo(); });
        ASSERT_NO_FATAL_FAILURE (publishAndCompare (6));
        for (int i = 100, k = 0; i < count; i += 100, ++k)
            ASSERT_EQ (pair.partial->getNotesAndLinks().getNoteStore().findNoteById (notes[(size_t) i])->centsOffset, outside[(size_t) k]);
        if (c.bounced)
        {
            EXPECT_NE (pair.partial->getNotesAndLinks().getNoteStore().findNoteById (bounced)->details().samplePlaybackRate, 1.0f);
        }
    }
}
