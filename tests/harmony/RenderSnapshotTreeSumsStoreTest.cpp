#include "RenderSnapshotTreeSumsRig.h"

#include <gtest/gtest.h>

// The builder's kept sums of linked trees beside erasures through the link
// store, small solves and full builds: each build equals a whole build.

using namespace treesums;

// Linked notes erased one after another with their links, through the link
// store's hint as the editor erases them (the links taken into the kept
// rows): the sums let each leaf go, no other note solved or walked to; a
// ratio edit after them still builds on the sums, and a note with notes
// below it erased then has those answer anew. Each build equals a whole build.
TEST (RenderSnapshotTreeSums, NotesErasedThroughTheStoreFollowTheSums)
{
    for (const uint32_t seed : { 21u, 22u, 23u })
    {
        SCOPED_TRACE (seed);
        TreeProject t (seed, 120);
        StoreBuilds s (t);
        auto& store = s.store;
        auto& builder = s.builder;
        const auto& generation = s.generation;
        auto& linkGeneration = s.linkGeneration;
        builder.keepTreeSumsFrom (1);
        const auto buildAndCompare = [&] { s.buildAndCompare(); };
        ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        store.linkForEditAt (0).octaveTranspose = 1; // the first tree solved, its sums kept
        ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        ASSERT_TRUE (builder.treeSumsKept());
        const auto eraseThroughStore = [&] (int note) {
            const auto id = t.p.freeNotes[static_cast<size_t> (note)].id;
            t.erase (note);
            store.eraseLinksOfNotes (std::vector<int32_t> { id }, linkGeneration);
            buildAndCompare();
        };
        int heldOnSums = 0;
        for (int erased = 0; erased < 12; ++erased)
        {
            const int leaf = t.someLinkedIn (builder.treeSumsOf (generation), false);
            if (leaf < 0)
                break;
            ASSERT_NO_FATAL_FAILURE (eraseThroughStore (leaf));
            heldOnSums += builder.lastBuildOnTreeSums() && builder.lastLinksHeld() ? 1 : 0;
        }
        EXPECT_GT (heldOnSums, 6);
        // A leaf's ratio after them, on the sums the erasures left.
        const int leaf = t.someLinkedIn (builder.treeSumsOf (generation), false);
        ASSERT_GE (leaf, 0);
        const auto slaveId = t.p.freeNotes[static_cast<size_t> (leaf)].id;
        for (size_t at = 0; at < store.links().size(); ++at)
            if (store.links()[at].slaveNoteId == slaveId)
                store.linkForEditAt (at).slaveHarmonic = 7;
        ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        EXPECT_TRUE (builder.lastBuildOnTreeSums());
        // Then a note with notes below it: those answer anew.
        const int middle = t.someLinkedIn (builder.treeSumsOf (generation), true);
        ASSERT_GE (middle, 0);
        ASSERT_NO_FATAL_FAILURE (eraseThroughStore (middle));
        ASSERT_NO_FATAL_FAILURE (expectKeptTablesOfAWholeBuild (builder, t.p));
        EXPECT_TRUE (builder.keptLinkRowsHold());
    }
}

// Below the size set, the sums are not kept and every edit solves its groups.
TEST (RenderSnapshotTreeSums, SmallSolvesKeepNoSums)
{
    TreeProject t (9, 40);
    RenderSnapshotBuilder builder;
    builder.keepTreeSumsFrom (1000);
    ASSERT_NO_FATAL_FAILURE (expectBuildIsWhole (builder, t.p, 1));
    apply (t, TreeEdit::leafRatio);
    ASSERT_NO_FATAL_FAILURE (expectBuildIsWhole (builder, t.p, 2));
    EXPECT_FALSE (builder.treeSumsKept());
    apply (t, TreeEdit::leafRatio);
    ASSERT_NO_FATAL_FAILURE (expectBuildIsWhole (builder, t.p, 3));
    EXPECT_FALSE (builder.lastBuildOnTreeSums());
}

// After a full build of many free notes, the build that reuses it makes
// their trees' sums first and follows them: the first ratio edit, and after
// a leaf deleted after a retune (every note below the retuned link given the
// pitch it sounds at, as the editor's delete writes it: a full build), the
// move and the root ratio after it. Only groups of the size set are summed
// (the unlinked notes are left out; a tree below it gets none); a loop
// among the links keeps none. Each build equals a whole build.
TEST (RenderSnapshotTreeSums, AFullBuildKeepsTheSumsForTheEditAfterIt)
{
    struct Case
    {
        bool loop;
        size_t sumsFrom;
        bool kept;
    };
    for (const auto& c : { Case { false, 1, true }, Case { false, 50, true }, Case { false, 1000, false }, Case { true, 1, false } })
    {
        SCOPED_TRACE (::testing::Message() << "loop " << c.loop << ", sums from " << c.sumsFrom);
        TreeProject t (31, 300);
        if (c.loop)
            t.link (0, 5, 5, 4); // the root below one of its own slaves
        RenderSnapshotBuilder builder;
        builder.keepTreeSumsFrom (c.sumsFrom);
        uint64_t generation = 1;
        ASSERT_NO_FATAL_FAILURE (expectBuildIsWhole (builder, t.p, generation++));
        EXPECT_FALSE (builder.lastBuildReused());

        apply (t, TreeEdit::cascadedRootRatio);
        ASSERT_NO_FATAL_FAILURE (expectBuildIsWhole (builder, t.p, generation++));
        EXPECT_EQ (builder.lastBuildOnTreeSums(), c.kept);

        // The delete: the notes' pitches written, a leaf gone with its link.
        for (auto& n : t.p.freeNotes)
            n.centsOffset = 0.5f + 0.01f * static_cast<float> (n.id % 50);
        t.erase (t.someLeaf());
        ASSERT_NO_FATAL_FAILURE (expectBuildIsWhole (builder, t.p, generation++));
        EXPECT_FALSE (builder.lastBuildReused());

        // A leaf of the first note's tree, the largest, moved.
        int leaf = t.someLeaf();
        const auto rootOf = [&t] (int note) {
            while (t.masterOf[static_cast<size_t> (note)] >= 0)
                note = t.masterOf[static_cast<size_t> (note)];
            return note;
        };
        while (rootOf (leaf) != 0)
            leaf = t.someLeaf();
        t.p.freeNotes[static_cast<size_t> (leaf)].startBeat += 0.125f;
        ASSERT_NO_FATAL_FAILURE (expectBuildIsWhole (builder, t.p, generation++));
        EXPECT_EQ (builder.lastBuildOnTreeSums(), c.kept);
        apply (t, TreeEdit::rootLinkRatio);
        ASSERT_NO_FATAL_FAILURE (expectBuildIsWhole (builder, t.p, generation++));
        EXPECT_EQ (builder.lastBuildOnTreeSums(), c.kept);
        ASSERT_NO_FATAL_FAILURE (expectKeptTablesOfAWholeBuild (builder, t.p));
        EXPECT_TRUE (builder.keptLinkRowsHold());
    }
}

// A deletion as the processor makes it: the group's solved pitches written
// (key and cents of each slave) and a note taken out, in one reading of the
// store, its hint naming the runs written and the splice. Each build equals
// a whole build; where only slaves' pitches were written, the edits build on
// the kept sums and the removal on what they left, no full build. Edits
// beside the removal that a slave's pitch does not cover (the root's pitch,
// a note moved) still give the whole build's answers.
TEST (RenderSnapshotTreeSums, ADeletionThatWritesItsGroupsPitchesEqualsAWholeBuild)
{
    enum class Beside
    {
        slavePitches, // every slave's key and cents, as the solve gives them
        someCents,    // the cents of a few slaves alone
        rootPitch,    // the slaves' and the root's
        velocities,   // nothing the solve reads
        noteMoved     // the slaves' pitches and one note's start: not in place
    };
    for (const auto beside : { Beside::slavePitches, Beside::someCents, Beside::rootPitch, Beside::velocities, Beside::noteMoved })
        for (const uint32_t seed : { 41u, 42u })
        {
            SCOPED_TRACE (::testing::Message() << "case " << static_cast<int> (beside) << ", seed " << seed);
            TreeProject t (seed, 700);
            StoreBuilds s (t);
            auto& store = s.store;
        auto& builder = s.builder;
        const auto& generation = s.generation;
        auto& linkGeneration = s.linkGeneration;
            builder.keepTreeSumsFrom (1);
            uint64_t reading = 0;
            NoteChangeHint hint; // every note, at first
            const auto buildAndCompare = [&] {
                hint.from = reading;
                hint.to = ++reading;
                ASSERT_NO_FATAL_FAILURE (s.buildAndCompare (&hint));
                hint = {};
                hint.everyNote = false;
                hint.positionsExact = true;
            };
            ASSERT_NO_FATAL_FAILURE (buildAndCompare());
            store.linkForEditAt (0).slaveHarmonic = 5; // the root's link retuned: its tree's sums kept
            ASSERT_NO_FATAL_FAILURE (buildAndCompare());
            ASSERT_TRUE (builder.treeSumsKept());

            const auto whole = wholeBuild (t.p, generation);
            std::vector<uint32_t> written;
            const auto write = [&] (size_t at) {
                written.push_back (static_cast<uint32_t> (at));
                return &t.p.freeNotes[at];
            };
            for (size_t at = 0; at < t.p.freeNotes.size(); ++at)
            {
                const auto& n = t.p.freeNotes[at];
                const bool slave = t.masterOf[at] >= 0;
                const bool root = at == 0;
                if (beside == Beside::velocities)
                {
                    if (at % 7 == 3)
                        write (at)->velocity = 1 + (n.velocity + 11) % 126;
                    continue;
                }
                if (beside == Beside::someCents && at % 50 != 7)
                    continue;
                if (! slave && ! (root && beside == Beside::rootPitch))
                    continue;
                const auto it = whole->frequencies.find (n.id);
                if (it == whole->frequencies.end() || ! (it->second > 0.0f))
                    continue;
                const float x = 12.0f * std::log2 (it->second / 440.0f) + 69.0f;
                const float nearest = std::round (x);
                auto* note = write (at);
                note->centsOffset = (x - nearest) * 100.0f + (root ? 3.0f : 0.0f);
                if (beside != Beside::someCents)
                    note->midiNote = static_cast<int> (std::clamp (nearest, 0.0f, 127.0f));
            }
            if (beside == Beside::noteMoved)
                write (t.p.freeNotes.size() / 2)->startBeat += 0.0625f;
            std::sort (written.begin(), written.end());
            written.erase (std::unique (written.begin(), written.end()), written.end());

            // Then a leaf of the sums goes, with its link.
            const int leaf = t.someLinkedIn (builder.treeSumsOf (generation), false);
            ASSERT_GE (leaf, 0);
            const auto id = t.p.freeNotes[static_cast<size_t> (leaf)].id;
            t.erase (leaf);
            store.eraseLinksOfNotes (std::vector<int32_t> { id }, linkGeneration);
            hint.splice = { static_cast<size_t> (leaf), 1, 0 };
            for (const auto at : written)
                if (at != static_cast<uint32_t> (leaf))
                    hint.positions.push_back (at > static_cast<uint32_t> (leaf) ? at - 1 : at);
            ASSERT_NO_FATAL_FAILURE (buildAndCompare());
            if (beside == Beside::slavePitches || beside == Beside::someCents || beside == Beside::velocities)
            {
                EXPECT_TRUE (builder.lastBuildReused());
                EXPECT_TRUE (builder.treeSumsKept());
            }
            ASSERT_NO_FATAL_FAILURE (expectKeptTablesOfAWholeBuild (builder, t.p));

            // A ratio edit after it builds on what the deletion left.
            store.linkForEditAt (0).slaveHarmonic = 7;
            ASSERT_NO_FATAL_FAILURE (buildAndCompare());
            ASSERT_NO_FATAL_FAILURE (expectKeptTablesOfAWholeBuild (builder, t.p));
        }
}

// A chain and a deep tree of 40k notes, edited through the link store as
// the editor edits them: a link near the first note taken out (tens of
// thousands of notes below it become a group of their own), made again,
// and a note with as many below it erased, its slaves linked to its
// master. So many notes move that their pitches are worked out on a few
// threads; each build equals a whole build, and follows the sums.
TEST (RenderSnapshotTreeSums, LargeSubtreesMovedThroughTheStoreMatchAWholeBuild)
{
    for (const bool chain : { true, false })
    {
        SCOPED_TRACE (chain ? "chain" : "deep tree");
        constexpr int notes = 40000;
        constexpr int manyBelow = 34000; // more than two threads' share of pitches
        TreeProject t (17, 0);
        std::vector<int> depth;
        for (int i = 0; i < notes; ++i)
        {
            Note n;
            n.id = t.p.nextNoteId++;
            n.midiNote = 48 + i % 24;
            n.startBeat = 0.25f * static_cast<float> (i);
            n.lengthBeats = 0.5f;
            n.isRoot = i == 0;
            t.p.freeNotes.push_back (n);
            const int master = i == 0 ? -1 : chain ? i - 1 : std::max (0, i - 1 - t.pick (3));
            t.masterOf.push_back (master);
            depth.push_back (master < 0 ? 0 : depth[static_cast<size_t> (master)] + 1);
            // Up and down by depth, so the sums stay within range.
            if (master >= 0)
                depth.back() % 2 == 0 ? t.link (i, master, 2, 3) : t.link (i, master, 3, 2);
        }
        // How many notes lie below each (or are it).
        const auto below = [&t] {
            std::vector<int> count (t.masterOf.size(), 1);
            for (auto i = static_cast<int> (count.size()); i-- > 0;)
                if (const int m = t.masterOf[static_cast<size_t> (i)]; m >= 0)
                    count[static_cast<size_t> (m)] += count[static_cast<size_t> (i)];
            return count;
        };
        const auto firstWithManyBelow = [&] (int from) {
            const auto count = below();
            for (int i = from; i < static_cast<int> (count.size()); ++i)
                if (t.masterOf[static_cast<size_t> (i)] >= 0 && count[static_cast<size_t> (i)] >= manyBelow)
                    return i;
            return -1;
        };
        StoreBuilds s (t);
        auto& store = s.store;
        auto& builder = s.builder;
        auto& linkGeneration = s.linkGeneration;
        const auto buildAndCompare = [&] { s.buildAndCompare(); };
        ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        store.linkForEditAt (0).octaveTranspose = 1; // the tree solved, its sums kept
        ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        ASSERT_TRUE (builder.treeSumsKept());

        const int moved = firstWithManyBelow (1000);
        ASSERT_GT (moved, 0);
        const auto movedId = t.p.freeNotes[static_cast<size_t> (moved)].id;
        const auto at = store.linksWithSlave (movedId).front();
        auto link = store.links()[at];
        store.eraseLinksAt ({ at }, linkGeneration);
        t.masterOf[static_cast<size_t> (moved)] = -1;
        ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        EXPECT_TRUE (builder.lastBuildOnTreeSums());
        link.id = t.p.nextLinkId++;
        store.appendLink (link);
        t.masterOf[static_cast<size_t> (moved)] = chain ? moved - 1 : t.masterOf[static_cast<size_t> (moved)];
        ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        EXPECT_TRUE (builder.lastBuildOnTreeSums());

        // A note with many below it erased, its slaves linked to its master
        // (the editor's delete): at ratios that move their sums, then, after
        // another's own link is made 1:1, at their own ratios, which sum as before.
        int from = moved + 1000;
        for (const bool sameSums : { false, true })
        {
            SCOPED_TRACE (sameSums ? "same sums" : "new sums");
            const int erased = firstWithManyBelow (from);
            ASSERT_GT (erased, 0);
            from = erased + 1000;
            const auto erasedId = t.p.freeNotes[static_cast<size_t> (erased)].id;
            if (sameSums)
            {
                const auto own = store.linksWithSlave (erasedId).front();
                store.linkForEditAt (own).slaveHarmonic = 1;
                store.linkForEditAt (own).masterHarmonic = 1;
                ASSERT_NO_FATAL_FAILURE (buildAndCompare());
            }
            const auto masterId = t.p.freeNotes[static_cast<size_t> (t.masterOf[static_cast<size_t> (erased)])].id;
            std::vector<HarmonicLink> relinked;
            for (const auto p : store.linksWithMaster (erasedId))
            {
                auto l = store.links()[p];
                l.id = t.p.nextLinkId++;
                l.masterNoteId = masterId;
                if (! sameSums)
                    l.slaveHarmonic = 4, l.masterHarmonic = 9;
                relinked.push_back (l);
            }
            const int master = t.masterOf[static_cast<size_t> (erased)];
            std::vector<size_t> slaves; // where they stand once it is erased
            for (size_t i = 0; i < t.masterOf.size(); ++i)
                if (t.masterOf[i] == erased)
                    slaves.push_back (i - 1);
            t.erase (erased);
            for (const auto i : slaves)
                t.masterOf[i] = master;
            store.eraseLinksOfNotes (std::vector<int32_t> { erasedId }, linkGeneration);
            for (const auto& l : relinked)
                store.appendLink (l);
            ASSERT_NO_FATAL_FAILURE (buildAndCompare());
            EXPECT_TRUE (builder.lastBuildOnTreeSums());
        }
    }
}
