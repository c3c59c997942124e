#include "RenderSnapshotBuilderFixture.h"
#include "harmony/LinkStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>

// The builder's kept sums of linked trees: a ratio edit (below a group's
// start path: the sums below it; on it: the group's) and keys written in
// place redo those sums alone, and every
// build, on them or not, equals a whole build of the same project.

using namespace buildertest;

namespace
{
// Free notes alone, linked as a tree (each note to a random earlier one,
// the first the root), with a few notes left unlinked. startLinked: the
// first note is linked below the second, the root, so the sums start below it.
struct TreeProject
{
    Project p;
    std::vector<int> masterOf; // index of each note's master, -1: none
    std::mt19937 rng;

    TreeProject (uint32_t seed, int notes, bool startLinked = false) : rng (seed)
    {
        for (int i = 0; i < notes; ++i)
        {
            Note n;
            n.id = p.nextNoteId++;
            n.midiNote = 48 + static_cast<int> (rng() % 24);
            n.startBeat = 0.25f * static_cast<float> (i);
            n.lengthBeats = 0.5f;
            n.isRoot = i == (startLinked ? 1 : 0);
            p.freeNotes.push_back (n);
            int master = i == 0 || i % 13 == 12 ? -1 : static_cast<int> (rng() % static_cast<unsigned> (i));
            if (startLinked && i < 2)
                master = i == 0 ? -1 : -2;
            masterOf.push_back (std::max (master, -1));
            if (master >= 0)
                link (i, master, 3, 2);
            if (master == -2)
            {
                masterOf[0] = 1;
                link (0, 1, 2, 3);
            }
        }
    }

    void link (int slave, int master, int slaveHarmonic, int masterHarmonic)
    {
        HarmonicLink l;
        l.id = p.nextLinkId++;
        l.slaveNoteId = p.freeNotes[static_cast<size_t> (slave)].id;
        l.masterNoteId = p.freeNotes[static_cast<size_t> (master)].id;
        l.slaveHarmonic = slaveHarmonic;
        l.masterHarmonic = masterHarmonic;
        p.links.push_back (l);
    }

    HarmonicLink* linkOfSlave (int slave)
    {
        for (auto& l : p.links)
            if (l.slaveNoteId == p.freeNotes[static_cast<size_t> (slave)].id)
                return &l;
        return nullptr;
    }

    // The note and every link naming it taken out; the notes below it
    // become roots of groups of their own.
    void erase (int note)
    {
        const auto id = p.freeNotes[static_cast<size_t> (note)].id;
        std::erase_if (p.links, [id] (const HarmonicLink& l) { return l.slaveNoteId == id || l.masterNoteId == id; });
        p.freeNotes.erase (p.freeNotes.begin() + note);
        masterOf.erase (masterOf.begin() + note);
        for (auto& m : masterOf)
            m = m == note ? -1 : m > note ? m - 1 : m;
    }

    bool hasSlaves (int note) const
    {
        for (const auto m : masterOf)
            if (m == note)
                return true;
        return false;
    }

    int pick (int n) { return static_cast<int> (rng() % static_cast<unsigned> (n)); }
    int someLinked()
    {
        for (;;)
            if (const int i = pick (static_cast<int> (p.freeNotes.size())); masterOf[static_cast<size_t> (i)] >= 0)
                return i;
    }
    int someLeaf()
    {
        for (;;)
            if (const int i = someLinked(); ! hasSlaves (i))
                return i;
    }
    // A linked note, with notes below it or none, of a group the sums hold
    // (any group without them); none (-1) when there is none such.
    int someLinkedIn (const KeptTreeSolve* sums, bool withSlaves)
    {
        std::vector<int> found;
        for (int i = 0; i < static_cast<int> (p.freeNotes.size()); ++i)
            if (masterOf[static_cast<size_t> (i)] >= 0 && hasSlaves (i) == withSlaves
                && (sums == nullptr || sums->slotOf (p.freeNotes[static_cast<size_t> (i)].id) != KeptTreeSolve::none))
                found.push_back (i);
        return found.empty() ? -1 : found[static_cast<size_t> (pick (static_cast<int> (found.size())))];
    }
};

void expectBuildIsWhole (RenderSnapshotBuilder& builder, const Project& p, uint64_t generation)
{
    builder.take (p.freeNotes, p.tracks, p.links);
    const auto got = builder.build (generation);
    ASSERT_NE (got, nullptr);
    ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (p, generation)));
}

enum class TreeEdit
{
    leafRatio,       // a leaf's link, its key written as the editor writes it
    middleRatio,     // a link with notes below it
    rootLinkRatio,   // the link of the second note, to the first (the start and root): most notes below it
    startPathRatio,  // the first note's link, when it is a slave: on the start path
    twoRatios,       // a link and one below it, in one edit
    octave,          // a link's octave
    unusableRatio,   // a harmonic of 0: the link leaves the solve
    rootKey,         // the root's key
    velocity,        // nothing the solve reads
    linkMade,        // an unlinked note linked to the tree
    linkErased,      // a leaf's link taken out
    noteMoved,       // a note's start
    noteMovedPast,   // a note with notes below it, past others in time, and its key
    startMoved,      // the first note (where the sums start) moved later
    movedToStart,    // a leaf moved to start with the first note
    noteAdded,
    noteErased,
    cascadedRootRatio, // the root link's ratio, the key of every note below it rewritten (the editor's cascade)
    startPathAndLeaf,  // the first note's link on the start path and a leaf's link, in one edit
    leafNoteErased,    // a linked note nothing hangs below, with its link
    middleNoteErased,  // a linked note with notes below it, with its links: they become groups of their own
    count
};

// sums: the builder's kept sums, when an erasure is to take a note they hold.
void apply (TreeProject& t, TreeEdit edit, const KeptTreeSolve* sums = nullptr)
{
    auto& notes = t.p.freeNotes;
    switch (edit)
    {
        case TreeEdit::leafRatio:
        {
            const int leaf = t.someLeaf();
            auto* l = t.linkOfSlave (leaf);
            l->slaveHarmonic = 4 + t.pick (4);
            l->masterHarmonic = 3 + t.pick (3);
            notes[static_cast<size_t> (leaf)].midiNote = 40 + t.pick (40);
            break;
        }
        case TreeEdit::middleRatio:
        {
            int note = t.someLinked();
            while (! t.hasSlaves (note))
                note = t.someLinked();
            auto* l = t.linkOfSlave (note);
            l->slaveHarmonic = 5;
            l->masterHarmonic = 4 + t.pick (2);
            break;
        }
        case TreeEdit::rootLinkRatio:
            if (auto* l = t.linkOfSlave (1))
                l->slaveHarmonic = l->slaveHarmonic == 3 ? 5 : 3;
            break;
        case TreeEdit::startPathRatio:
            if (auto* l = t.linkOfSlave (0))
                l->slaveHarmonic = l->slaveHarmonic == 2 ? 4 : 2;
            break;
        case TreeEdit::twoRatios:
        {
            const int leaf = t.someLeaf();
            const int master = t.masterOf[static_cast<size_t> (leaf)];
            t.linkOfSlave (leaf)->slaveHarmonic = 7;
            if (auto* above = t.linkOfSlave (master))
                above->masterHarmonic = 5;
            break;
        }
        case TreeEdit::octave: t.linkOfSlave (t.someLinked())->octaveTranspose = t.pick (3) - 1; break;
        case TreeEdit::unusableRatio: t.linkOfSlave (t.someLeaf())->slaveHarmonic = 0; break;
        case TreeEdit::rootKey: notes.front().midiNote = 40 + t.pick (40); break;
        case TreeEdit::velocity: notes[static_cast<size_t> (t.pick (static_cast<int> (notes.size())))].velocity = 1 + t.pick (126); break;
        case TreeEdit::linkMade:
            for (size_t i = 1; i < notes.size(); ++i)
                if (t.masterOf[i] < 0)
                {
                    const int master = t.pick (static_cast<int> (i));
                    t.masterOf[i] = master;
                    t.link (static_cast<int> (i), master, 5, 4);
                    break;
                }
            break;
        case TreeEdit::linkErased:
        {
            const int leaf = t.someLeaf();
            const auto id = notes[static_cast<size_t> (leaf)].id;
            std::erase_if (t.p.links, [id] (const HarmonicLink& l) { return l.slaveNoteId == id; });
            t.masterOf[static_cast<size_t> (leaf)] = -1;
            break;
        }
        case TreeEdit::noteMoved: notes[static_cast<size_t> (t.someLeaf())].startBeat += 0.125f; break;
        case TreeEdit::noteMovedPast:
        {
            int note = t.someLinked();
            while (! t.hasSlaves (note))
                note = t.someLinked();
            auto& n = notes[static_cast<size_t> (note)];
            n.startBeat += 1.3f;
            n.midiNote = 40 + t.pick (40);
            break;
        }
        case TreeEdit::startMoved: notes.front().startBeat += 0.3f; break;
        case TreeEdit::movedToStart: notes[static_cast<size_t> (t.someLeaf())].startBeat = notes.front().startBeat; break;
        case TreeEdit::noteAdded:
        {
            Note n = notes.back();
            n.id = t.p.nextNoteId++;
            n.startBeat += 0.1f;
            notes.push_back (n);
            t.masterOf.push_back (-1);
            break;
        }
        case TreeEdit::noteErased:
        {
            // The last note, with its links, when nothing hangs below it.
            const auto last = static_cast<int> (notes.size()) - 1;
            if (t.hasSlaves (last))
                break;
            const auto id = notes.back().id;
            std::erase_if (t.p.links, [id] (const HarmonicLink& l) { return l.slaveNoteId == id || l.masterNoteId == id; });
            notes.pop_back();
            t.masterOf.pop_back();
            break;
        }
        case TreeEdit::cascadedRootRatio:
            if (auto* l = t.linkOfSlave (1))
            {
                l->slaveHarmonic = l->slaveHarmonic == 3 ? 5 : 3;
                // Masters come before their slaves: one pass finds every note below.
                std::vector<bool> below (notes.size(), false);
                below[1] = true;
                for (size_t i = 2; i < notes.size(); ++i)
                    below[i] = t.masterOf[i] >= 0 && below[static_cast<size_t> (t.masterOf[i])];
                for (size_t i = 1; i < notes.size(); ++i)
                    if (below[i])
                        notes[i].midiNote = 40 + t.pick (40);
            }
            break;
        case TreeEdit::startPathAndLeaf:
        {
            const int leaf = t.someLeaf();
            t.linkOfSlave (leaf)->masterHarmonic = 5;
            if (auto* l = t.linkOfSlave (0))
                l->slaveHarmonic = l->slaveHarmonic == 2 ? 4 : 2;
            break;
        }
        case TreeEdit::leafNoteErased:
        case TreeEdit::middleNoteErased:
            if (const int note = t.someLinkedIn (sums, edit == TreeEdit::middleNoteErased); note >= 0)
                t.erase (note);
            break;
        case TreeEdit::count: break;
    }
}
} // namespace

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
        std::atomic<uint64_t> linkGeneration { 1 };
        LinkStore store;
        for (const auto& l : t.p.links)
            store.appendLink (l);
        store.rebuildLinkIdIndex (linkGeneration);
        RenderSnapshotBuilder builder;
        builder.keepTreeSumsFrom (1);
        uint64_t generation = 0;
        const auto buildAndCompare = [&] {
            builder.take (t.p.freeNotes, t.p.tracks, store, nullptr, store.takeLinkChangeHint());
            const auto got = builder.build (++generation);
            ASSERT_NE (got, nullptr);
            t.p.links = store.links();
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (t.p, generation)));
        };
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
            std::atomic<uint64_t> linkGeneration { 1 };
            LinkStore store;
            for (const auto& l : t.p.links)
                store.appendLink (l);
            store.rebuildLinkIdIndex (linkGeneration);
            RenderSnapshotBuilder builder;
            builder.keepTreeSumsFrom (1);
            uint64_t generation = 0;
            uint64_t reading = 0;
            NoteChangeHint hint; // every note, at first
            const auto buildAndCompare = [&] {
                hint.from = reading;
                hint.to = ++reading;
                builder.take (t.p.freeNotes, t.p.tracks, store, &hint, store.takeLinkChangeHint());
                const auto got = builder.build (++generation);
                ASSERT_NE (got, nullptr);
                t.p.links = store.links();
                ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (t.p, generation)));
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
