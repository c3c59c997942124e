#include "RenderSnapshotTreeSumsRig.h"

#include <gtest/gtest.h>

// The builder's kept sums of linked trees: a ratio edit (below a group's
// start path: the sums below it; on it: the group's) and keys written in
// place redo those sums alone, and every
// build, on them or not, equals a whole build of the same project.

using namespace treesums;

// Each kind of edit after a build that kept the sums: the ratio edits (below
// the start path or on it, with the keys a cascade rewrites), a velocity,
// moves that leave where each group's sums start (its first note) as it was,
// an unlinked note linked onto the tree, a leaf's link taken out and linked
// notes erased with their links (a leaf, or a note whose slaves become
// groups of their own) are built on the sums, every other edit
// solves as before (and keeps sums again where it solved a tree); either
// way the snapshot is a whole build's.
TEST (RenderSnapshotTreeSums, EveryEditKindMatchesAWholeBuild)
{
    struct Case
    {
        TreeEdit edit;
        bool onSums;
    };
    const Case cases[] = {
        { TreeEdit::leafRatio, true },      { TreeEdit::middleRatio, true },   { TreeEdit::rootLinkRatio, true },
        { TreeEdit::startPathRatio, true }, { TreeEdit::cascadedRootRatio, true }, { TreeEdit::startPathAndLeaf, true },
        { TreeEdit::twoRatios, true },      { TreeEdit::octave, true },        { TreeEdit::unusableRatio, false },
        { TreeEdit::rootKey, false },       { TreeEdit::velocity, true },      { TreeEdit::linkMade, true },
        { TreeEdit::linkErased, true },    { TreeEdit::noteMoved, true },     { TreeEdit::noteMovedPast, true },
        { TreeEdit::startMoved, false },    { TreeEdit::movedToStart, false }, { TreeEdit::noteAdded, false },
        { TreeEdit::noteErased, true },     { TreeEdit::leafNoteErased, true }, { TreeEdit::middleNoteErased, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (static_cast<int> (c.edit));
        TreeProject t (5 + static_cast<uint32_t> (c.edit), 60,
                       c.edit == TreeEdit::startPathRatio || c.edit == TreeEdit::startPathAndLeaf);
        RenderSnapshotBuilder builder;
        builder.keepTreeSumsFrom (1);
        uint64_t generation = 1;
        ASSERT_NO_FATAL_FAILURE (expectBuildIsWhole (builder, t.p, generation++));
        // A link edit solves the tree and keeps its sums.
        t.linkOfSlave (t.someLinked())->octaveTranspose = 1;
        ASSERT_NO_FATAL_FAILURE (expectBuildIsWhole (builder, t.p, generation++));
        ASSERT_TRUE (builder.treeSumsKept());

        apply (t, c.edit, builder.treeSumsOf (generation - 1));
        ASSERT_NO_FATAL_FAILURE (expectBuildIsWhole (builder, t.p, generation++));
        EXPECT_EQ (builder.lastBuildOnTreeSums(), c.onSums);
        // And the build after it, on the sums it left or without them.
        apply (t, TreeEdit::leafRatio);
        ASSERT_NO_FATAL_FAILURE (expectBuildIsWhole (builder, t.p, generation++));
        ASSERT_NO_FATAL_FAILURE (expectKeptTablesOfAWholeBuild (builder, t.p));
        EXPECT_TRUE (builder.keptLinkRowsHold());
    }
}

// Long runs of random edits of every kind, ratio edits most often (as a
// composer tunes), each build held to a whole build; undo is the project
// before an edit taken again.
TEST (RenderSnapshotTreeSums, RandomEditsAndUndoMatchAWholeBuild)
{
    for (const uint32_t seed : { 1u, 2u, 3u, 4u })
    {
        SCOPED_TRACE (seed);
        TreeProject t (seed, 80, seed % 2 == 0);
        RenderSnapshotBuilder builder;
        builder.keepTreeSumsFrom (1);
        uint64_t generation = 1;
        ASSERT_NO_FATAL_FAILURE (expectBuildIsWhole (builder, t.p, generation++));
        int onSums = 0;
        for (int step = 0; step < 150; ++step)
        {
            const auto before = t;
            const int roll = t.pick (10);
            const auto edit = roll < 5 ? (roll < 3 ? TreeEdit::leafRatio : TreeEdit::middleRatio)
                                       : static_cast<TreeEdit> (t.pick (static_cast<int> (TreeEdit::count)));
            apply (t, edit);
            ASSERT_NO_FATAL_FAILURE (expectBuildIsWhole (builder, t.p, generation++));
            onSums += builder.lastBuildOnTreeSums() ? 1 : 0;
            if (t.pick (5) == 0)
            {
                // Undone, then done again.
                auto redo = t;
                t = before;
                ASSERT_NO_FATAL_FAILURE (expectBuildIsWhole (builder, t.p, generation++));
                t = std::move (redo);
                ASSERT_NO_FATAL_FAILURE (expectBuildIsWhole (builder, t.p, generation++));
            }
        }
        // A link left unusable (a harmonic of 0) keeps a solve from keeping
        // sums until it is usable again, so some runs build on them less.
        EXPECT_GT (onSums, 5);
        ASSERT_NO_FATAL_FAILURE (expectKeptTablesOfAWholeBuild (builder, t.p));
    }
}

// Runs of moves (in time, past other notes, with new keys, of the note the
// sums start from, onto its start) and notes drawn beside the trees: those
// that leave where each group's sums start as it was follow the sums, and
// every build equals a whole build.
TEST (RenderSnapshotTreeSums, MovesAndDrawnNotesMatchAWholeBuild)
{
    const TreeEdit kinds[] = { TreeEdit::noteMoved, TreeEdit::noteMovedPast, TreeEdit::startMoved, TreeEdit::movedToStart,
                               TreeEdit::noteAdded, TreeEdit::leafRatio, TreeEdit::middleRatio };
    for (const uint32_t seed : { 11u, 12u, 13u, 14u, 15u, 16u })
    {
        SCOPED_TRACE (seed);
        TreeProject t (seed, 90, seed % 2 == 0);
        RenderSnapshotBuilder builder;
        builder.keepTreeSumsFrom (1);
        uint64_t generation = 1;
        ASSERT_NO_FATAL_FAILURE (expectBuildIsWhole (builder, t.p, generation++));
        t.linkOfSlave (t.someLinked())->octaveTranspose = 1; // solved, its sums kept
        ASSERT_NO_FATAL_FAILURE (expectBuildIsWhole (builder, t.p, generation++));
        int movesOnSums = 0;
        for (int step = 0; step < 200; ++step)
        {
            const auto edit = kinds[t.pick (static_cast<int> (std::size (kinds)))];
            apply (t, edit);
            ASSERT_NO_FATAL_FAILURE (expectBuildIsWhole (builder, t.p, generation++));
            if (edit != TreeEdit::leafRatio && edit != TreeEdit::middleRatio && builder.lastBuildOnTreeSums())
                ++movesOnSums;
        }
        EXPECT_GT (movesOnSums, 10);
        ASSERT_NO_FATAL_FAILURE (expectKeptTablesOfAWholeBuild (builder, t.p));
        EXPECT_TRUE (builder.keptLinkRowsHold());
    }
}
