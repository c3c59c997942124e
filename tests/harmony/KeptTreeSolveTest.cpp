#include "harmony/KeptTreeSolve.h"

#include "model/TimelineProjection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace
{
using Sonvale::HarmonicLink;
using Sonvale::Note;
using namespace Sonvale::harmony;

Note note (int32_t id, int32_t midi, float start)
{
    Note n;
    n.id = id;
    n.midiNote = midi;
    n.startBeat = start;
    return n;
}

HarmonicLink link (int32_t slave, int32_t master, int32_t sh, int32_t mh, int32_t oct)
{
    HarmonicLink l;
    l.slaveNoteId = slave;
    l.masterNoteId = master;
    l.slaveHarmonic = sh;
    l.masterHarmonic = mh;
    l.octaveTranspose = oct;
    return l;
}

void expectSameAsWholeSolve (const KeptTreeSolve& kept, const std::vector<Note>& notes, const std::vector<HarmonicLink>& links)
{
    const auto whole = solveHarmonicGraphFrequencies (notes, links);
    for (const auto& n : notes)
    {
        const auto slot = kept.slotOf (n.id);
        ASSERT_NE (slot, KeptTreeSolve::none) << "note " << n.id;
        ASSERT_NE (whole.valueOf (n.id), nullptr) << "note " << n.id;
        ASSERT_EQ (kept.frequencyAt (slot), *whole.valueOf (n.id)) << "note " << n.id;
    }
}

// Solves the project whole and keeps its sums, as the builder keeps a large tree's.
void keepWholeSolve (KeptTreeSolve& kept, const std::vector<Note>& notes, const std::vector<HarmonicLink>& links)
{
    ForestSums sums;
    (void) solveHarmonicGraphFrequencies (notes, links, &sums);
    kept.keep (std::move (sums), notes, 1);
}

std::vector<HarmonicLink>::iterator linkOfSlave (std::vector<HarmonicLink>& links, int32_t slave)
{
    return std::find_if (links.begin(), links.end(), [slave] (const HarmonicLink& l) { return l.slaveNoteId == slave; });
}
} // namespace

// Leaves joined and ratios changed below a group's start give the bits a
// whole solve gives; what could move the start is declined.
TEST (KeptTreeSolve, EditsBelowTheStartMatchAWholeSolve)
{
    std::mt19937 rng (5);
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    std::vector<Note> notes;
    std::vector<HarmonicLink> links;
    for (int i = 0; i < 300; ++i)
    {
        // Note 7 starts first: the group is summed from it, up to the root.
        notes.push_back (note (100 + i, 40 + pick (40), i == 7 ? -1.0f : 0.5f * static_cast<float> (i)));
        if (i > 0)
            links.push_back (link (100 + i, 100 + pick (i), 1 + pick (9), 1 + pick (9), pick (3) - 1));
    }
    ForestSums sums;
    (void) solveHarmonicGraphFrequencies (notes, links, &sums);
    ASSERT_EQ (sums.ids.size(), notes.size());
    KeptTreeSolve kept;
    kept.keep (std::move (sums), notes, 1);
    ASSERT_TRUE (kept.answersAt (1));
    expectSameAsWholeSolve (kept, notes, links);

    // The path from the start up to the root is summed upwards: not redone below.
    for (auto s = kept.slotOf (107); s != KeptTreeSolve::none; s = kept.masterAt (s))
        EXPECT_FALSE (kept.retunesBelow (s)) << kept.idAt (s);

    int nextId = 1000;
    for (int step = 0; step < 200; ++step)
    {
        SCOPED_TRACE (step);
        if (step % 2 == 0)
        {
            const auto n = note (nextId++, 40 + pick (40), 200.0f + static_cast<float> (step));
            const auto l = link (n.id, notes[(size_t) pick ((int) notes.size())].id, 1 + pick (9), 1 + pick (9), pick (3) - 1);
            ASSERT_TRUE (kept.join (n, kept.slotOf (l.masterNoteId), linkRatioLog (l)));
            notes.push_back (n);
            links.push_back (l);
        }
        else
        {
            auto& l = links[(size_t) pick ((int) links.size())];
            const auto slot = kept.slotOf (l.slaveNoteId);
            if (! kept.retunesBelow (slot))
                continue;
            l.slaveHarmonic = 1 + pick (15);
            l.masterHarmonic = 1 + pick (15);
            kept.setRatio (slot, linkRatioLog (l));
        }
        expectSameAsWholeSolve (kept, notes, links);
        if (::testing::Test::HasFatalFailure())
            return;
    }

    // Links taken out and made again elsewhere: the notes below split off
    // into a group summed from its own start, then move under another note.
    const auto mainStart = kept.slotOf (107);
    for (int step = 0; step < 60; ++step)
    {
        SCOPED_TRACE (step);
        const auto at = (size_t) pick ((int) links.size());
        const auto slot = kept.slotOf (links[at].slaveNoteId);
        if (! kept.retunesBelow (slot))
            continue;
        ASSERT_TRUE (kept.split (slot));
        links.erase (links.begin() + static_cast<std::ptrdiff_t> (at));
        ASSERT_TRUE (kept.apart (slot, mainStart));
        expectSameAsWholeSolve (kept, notes, links);
        if (::testing::Test::HasFatalFailure())
            return;
        if (step % 3 == 0)
            continue; // left as a group of its own
        auto master = kept.slotOf (notes[(size_t) pick ((int) notes.size())].id);
        while (kept.apart (master, mainStart))
            master = kept.slotOf (notes[(size_t) pick ((int) notes.size())].id);
        const auto l = link (kept.idAt (slot), kept.idAt (master), 1 + pick (9), 1 + pick (9), pick (3) - 1);
        ASSERT_TRUE (kept.graft (slot, master, linkRatioLog (l)));
        links.push_back (l);
        expectSameAsWholeSolve (kept, notes, links);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    // A group with a member just after its first is left to the timeline's order.
    {
        const auto leaf = note (nextId++, 50, 400.0f + 0.5f * Sonvale::timelineStartTolerance);
        const auto below = note (nextId++, 52, 400.0f);
        const auto l1 = link (leaf.id, notes[150].id, 3, 2, 0);
        ASSERT_TRUE (kept.join (leaf, kept.slotOf (l1.masterNoteId), linkRatioLog (l1)));
        const auto l2 = link (below.id, leaf.id, 5, 4, 0);
        ASSERT_TRUE (kept.join (below, kept.slotOf (leaf.id), linkRatioLog (l2)));
        EXPECT_FALSE (kept.split (kept.slotOf (leaf.id)));
        notes.push_back (leaf);
        notes.push_back (below);
        links.push_back (l1);
        links.push_back (l2);
        expectSameAsWholeSolve (kept, notes, links);
    }

    // A note starting with the start, or before it, could take its place.
    for (const float start : { -1.0f, -2.0f })
        EXPECT_FALSE (kept.join (note (nextId++, 50, start), kept.slotOf (150), 0.5));
    // So could a key written to a note starting with it.
    kept.keyWritten (kept.slotOf (150), 60);
    EXPECT_TRUE (kept.answersAt (1));
    const auto tied = kept.slotOf (107);
    kept.keyWritten (tied, kept.keyAt (tied) + 1);
    EXPECT_FALSE (kept.answersAt (1));
}

// A new ratio on the path from a group's start up to its root changes the
// sums of every note on the root's side of the link (the root is the
// anchor, keeping its pitch) and the pitch of every note: the bits must be
// those of a whole solve, on a chain and on a tree, with the start at the
// root, at a leaf and in the middle, and later edits must go on from them.
TEST (KeptTreeSolve, RatiosOnTheStartPathMatchAWholeSolve)
{
    struct Case
    {
        const char* name;
        bool chain;
        int firstToStart; // the note that starts first (0: the root)
    };
    const Case cases[] = {
        { "chain, summed from the root", true, 0 },
        { "chain, summed from its far end", true, 199 },
        { "chain, summed from the middle", true, 90 },
        { "tree, summed from the root", false, 0 },
        { "tree, summed from a deep note", false, 170 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::mt19937 rng (41);
        const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
        std::vector<Note> notes;
        std::vector<HarmonicLink> links;
        for (int i = 0; i < 200; ++i)
        {
            notes.push_back (note (100 + i, 40 + pick (40), i == c.firstToStart ? -1.0f : 0.5f * static_cast<float> (i)));
            if (i > 0)
                links.push_back (link (100 + i, c.chain ? 100 + i - 1 : 100 + pick (i), 1 + pick (9), 1 + pick (9), pick (3) - 1));
        }
        ForestSums sums;
        (void) solveHarmonicGraphFrequencies (notes, links, &sums);
        ASSERT_EQ (sums.ids.size(), notes.size());
        KeptTreeSolve kept;
        kept.keep (std::move (sums), notes, 1);
        ASSERT_TRUE (kept.answersAt (1));

        // The links from the start up to the root, each a note's own.
        std::vector<size_t> onPath;
        for (size_t at = 0; at < links.size(); ++at)
            if (const auto s = kept.slotOf (links[at].slaveNoteId); ! kept.retunesBelow (s))
            {
                ASSERT_TRUE (kept.hasMaster (s));
                onPath.push_back (at);
            }
        ASSERT_EQ (onPath.empty(), c.firstToStart == 0);

        int nextId = 1000;
        for (int step = 0; step < 120; ++step)
        {
            SCOPED_TRACE (step);
            if (step % 4 == 3)
            {
                // A leaf after a retune is summed from its master's new sum.
                const auto n = note (nextId++, 40 + pick (40), 200.0f + static_cast<float> (step));
                const auto l = link (n.id, notes[(size_t) pick ((int) notes.size())].id, 1 + pick (9), 1 + pick (9), pick (3) - 1);
                ASSERT_TRUE (kept.join (n, kept.slotOf (l.masterNoteId), linkRatioLog (l)));
                notes.push_back (n);
                links.push_back (l);
            }
            else
            {
                // Mostly the start path; else any link, the root's own first.
                const auto at = ! onPath.empty() && step % 4 != 2 ? onPath[(size_t) pick ((int) onPath.size())]
                                : step < 8                         ? 0
                                                                   : (size_t) pick ((int) links.size());
                auto& l = links[at];
                l.slaveHarmonic = 1 + pick (15);
                l.masterHarmonic = 1 + pick (15);
                l.octaveTranspose = pick (5) - 2;
                kept.setRatio (kept.slotOf (l.slaveNoteId), linkRatioLog (l));
            }
            expectSameAsWholeSolve (kept, notes, links);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

// Whether one kept note lies below another (a link making the first the
// second's slave closes a loop), against the links themselves: after the
// keep, after splits and grafts, and after leaves joined one below the
// other, past the room the labels leave for them.
TEST (KeptTreeSolve, BelowAnswersAsTheLinksDo)
{
    std::mt19937 rng (9);
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    std::vector<Note> notes;
    std::vector<HarmonicLink> links;
    std::map<int32_t, int32_t> masterOf; // by slave id
    for (int i = 0; i < 300; ++i)
    {
        notes.push_back (note (100 + i, 40 + pick (40), 0.5f * static_cast<float> (i)));
        if (i > 0)
        {
            links.push_back (link (100 + i, 100 + pick (i), 3, 2, 0));
            masterOf[100 + i] = links.back().masterNoteId;
        }
    }
    KeptTreeSolve kept;
    keepWholeSolve (kept, notes, links);
    ASSERT_TRUE (kept.answersAt (1));

    const auto truth = [&] (int32_t a, int32_t b) {
        for (auto u = b;; u = masterOf.at (u))
        {
            if (u == a)
                return true;
            if (masterOf.count (u) == 0)
                return false;
        }
    };
    const auto expectAsLinks = [&] (const char* when) {
        SCOPED_TRACE (when);
        for (int q = 0; q < 3000; ++q)
        {
            const auto a = notes[(size_t) pick ((int) notes.size())].id;
            // Half the time a note on b's way up, so most answers are not trivially false.
            auto b = notes[(size_t) pick ((int) notes.size())].id;
            if (q % 2 == 0)
                for (int up = pick (4); up > 0 && masterOf.count (b) != 0; --up)
                    b = masterOf.at (b);
            const auto sa = kept.slotOf (a), sb = kept.slotOf (b);
            if (kept.apart (sa, sb))
                continue;
            ASSERT_EQ (kept.below (sa, sb), truth (a, b)) << a << " above " << b;
            ASSERT_EQ (kept.below (sb, sa), truth (b, a)) << b << " above " << a;
        }
    };
    expectAsLinks ("kept");
    if (::testing::Test::HasFatalFailure())
        return;

    for (int step = 0; step < 40; ++step)
    {
        SCOPED_TRACE (step);
        const auto at = (size_t) pick ((int) links.size());
        const auto slave = links[at].slaveNoteId;
        const auto slot = kept.slotOf (slave);
        if (! kept.retunesBelow (slot) || ! kept.split (slot))
            continue;
        links.erase (links.begin() + static_cast<std::ptrdiff_t> (at));
        masterOf.erase (slave);
        expectAsLinks ("split");
        if (::testing::Test::HasFatalFailure())
            return;
        // Back below a note of the main group.
        auto master = kept.slotOf (notes[(size_t) pick ((int) notes.size())].id);
        while (kept.apart (master, kept.slotOf (100)))
            master = kept.slotOf (notes[(size_t) pick ((int) notes.size())].id);
        ASSERT_TRUE (kept.graft (slot, master, 0.5));
        links.push_back (link (slave, kept.idAt (master), 2, 1, 0));
        masterOf[slave] = kept.idAt (master);
        expectAsLinks ("grafted");
        if (::testing::Test::HasFatalFailure())
            return;
    }

    // Chains of leaves each below the last: each takes half its master's room.
    // Past some depth no room is left: the answers stay right.
    int nextId = 1000;
    for (const int deepest : { 20, 80, 80 })
    {
        auto master = notes[(size_t) pick ((int) notes.size())].id;
        for (int depth = 0; depth < deepest; ++depth)
        {
            const int id = nextId++;
            const auto n = note (id, 60, 300.0f + static_cast<float> (id));
            ASSERT_TRUE (kept.join (n, kept.slotOf (master), 0.25));
            notes.push_back (n);
            links.push_back (link (n.id, master, 5, 4, 0));
            masterOf[n.id] = master;
            master = n.id;
        }
        expectAsLinks ("joined");
        if (::testing::Test::HasFatalFailure())
            return;
    }
}


// Notes taken out of a tree: a middle note's slaves moved to its master, a
// leaf, then the root (its start deep in one subtree), each group left
// summed from its own start; and a root's new pitch retuning its group.
TEST (KeptTreeSolve, ErasedNotesAndRootPitchesMatchAWholeSolve)
{
    std::mt19937 rng (17);
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    std::vector<Note> notes;
    std::vector<HarmonicLink> links;
    std::vector<int> parent;
    for (int i = 0; i < 200; ++i)
    {
        // Note 150 starts first: the group is summed from it, up to the root.
        notes.push_back (note (100 + i, 40 + pick (40), i == 150 ? -1.0f : 0.5f * static_cast<float> (i)));
        parent.push_back (i == 0 ? -1 : pick (i));
        if (i > 0)
            links.push_back (link (100 + i, 100 + parent.back(), 1 + pick (9), 1 + pick (9), pick (3) - 1));
    }
    KeptTreeSolve kept;
    keepWholeSolve (kept, notes, links);
    ASSERT_TRUE (kept.answersAt (1));

    const auto eraseNote = [&] (int32_t id) {
        notes.erase (std::find_if (notes.begin(), notes.end(), [id] (const Note& n) { return n.id == id; }));
        links.erase (std::remove_if (links.begin(), links.end(), [id] (const HarmonicLink& l) { return l.slaveNoteId == id || l.masterNoteId == id; }),
                     links.end());
    };
    // Middle notes off the start path: their slaves move to their master.
    int moved = 0;
    for (int i = 20; i < 200 && moved < 15; ++i)
    {
        const auto slot = kept.slotOf (100 + i);
        if (slot == KeptTreeSolve::none || ! kept.retunesBelow (slot) || ! kept.hasNotesBelow (slot))
            continue;
        SCOPED_TRACE (100 + i);
        const auto master = kept.masterAt (slot);
        std::vector<uint32_t> slaves;
        kept.forEachBelow (slot, [&] (uint32_t s) {
            if (kept.masterAt (s) == slot)
                slaves.push_back (s);
        });
        for (const auto s : slaves)
        {
            const auto l = link (kept.idAt (s), kept.idAt (master), 1 + pick (9), 1 + pick (9), pick (3) - 1);
            kept.rehang (s, master, linkRatioLog (l));
            links.push_back (l);
        }
        ASSERT_TRUE (kept.erase (slot));
        EXPECT_EQ (kept.slotOf (100 + i), KeptTreeSolve::none);
        eraseNote (100 + i);
        expectSameAsWholeSolve (kept, notes, links);
        if (::testing::Test::HasFatalFailure())
            return;
        ++moved;
    }
    EXPECT_EQ (moved, 15);
    // A leaf.
    for (int i = 199; i > 0; --i)
        if (const auto slot = kept.slotOf (100 + i); slot != KeptTreeSolve::none && kept.retunesBelow (slot) && ! kept.hasNotesBelow (slot))
        {
            ASSERT_TRUE (kept.erase (slot));
            eraseNote (100 + i);
            break;
        }
    expectSameAsWholeSolve (kept, notes, links);

    // The root: each of its slaves roots a group of its own, one of them
    // summed from note 150, which the old start path ran through.
    ASSERT_TRUE (kept.erase (kept.slotOf (100)));
    eraseNote (100);
    ASSERT_TRUE (kept.answersAt (1));
    expectSameAsWholeSolve (kept, notes, links);

    // A new pitch on a root not summed from: its group's frequencies move.
    bool wrote = false;
    for (const auto& n : notes)
    {
        const auto slot = kept.slotOf (n.id);
        if (kept.masterAt (slot) != KeptTreeSolve::none || ! kept.hasNotesBelow (slot) || kept.startsWithItsGroup (slot))
            continue;
        auto& written = *std::find_if (notes.begin(), notes.end(), [&] (const Note& m) { return m.id == n.id; });
        written.midiNote += 3;
        written.centsOffset = 17.5f;
        kept.pitchWritten (slot, written.midiNote, written.centsOffset);
        wrote = true;
        break;
    }
    ASSERT_TRUE (wrote);
    ASSERT_TRUE (kept.answersAt (1));
    expectSameAsWholeSolve (kept, notes, links);

    // New pitches on notes below a master, as a deletion writes them: new
    // cents on the same key, then a new key; their frequencies stay.
    int written = 0;
    for (auto& n : notes)
    {
        const auto slot = kept.slotOf (n.id);
        if (kept.masterAt (slot) == KeptTreeSolve::none || kept.startsWithItsGroup (slot))
            continue;
        if (written % 2 == 1)
            n.midiNote += 1;
        n.centsOffset = -12.25f + static_cast<float> (written);
        kept.pitchWritten (slot, n.midiNote, n.centsOffset);
        if (++written == 10)
            break;
    }
    ASSERT_EQ (written, 10);
    ASSERT_TRUE (kept.answersAt (1));
    expectSameAsWholeSolve (kept, notes, links);
}

// The notes below a link near the root, walked once, follow leaves drawn and
// deleted, links taken out and made again below it and retunes of a few
// notes: each retune of that
// link after such an edit gives the bits of a whole solve, and the notes it
// walks are those below the link, each master before its slaves.
TEST (KeptTreeSolve, RetunesAfterTreeEditsWalkTheNotesBelowAsTheyAre)
{
    std::mt19937 rng (29);
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    std::vector<Note> notes;
    std::vector<HarmonicLink> links;
    for (int i = 0; i < 400; ++i)
    {
        // The root starts first: every other link lies off the start path. Every
    // note but the root lies below note 101.
        notes.push_back (note (100 + i, 40 + pick (40), 0.5f * static_cast<float> (i)));
        if (i > 0)
            links.push_back (link (100 + i, 100 + (i == 1 ? 0 : 1 + pick (i - 1)), 1 + pick (9), 1 + pick (9), pick (3) - 1));
    }
    KeptTreeSolve kept;
    keepWholeSolve (kept, notes, links);
    ASSERT_TRUE (kept.answersAt (1));
    const auto retuned = kept.slotOf (101);
    ASSERT_TRUE (kept.retunesBelow (retuned));
    const auto expectWalkAsTheLinksAre = [&] {
        std::vector<uint32_t> fresh;
        kept.forEachBelow (retuned, [&fresh] (uint32_t s) { fresh.push_back (s); });
        const auto walked = kept.walkBelow (retuned);
        std::vector<size_t> placeOf (kept.slotCount(), SIZE_MAX);
        for (size_t i = 0; i < walked.size(); ++i)
            placeOf[walked[i]] = i;
        for (const auto s : walked)
            if (s != retuned)
            {
                ASSERT_LT (placeOf[kept.masterAt (s)], placeOf[s]) << "note " << kept.idAt (s);
            }
        auto bySlot = kept.slotsBelow (retuned);
        std::sort (fresh.begin(), fresh.end());
        std::sort (bySlot.begin(), bySlot.end());
        ASSERT_EQ (bySlot, fresh);
    };

    int nextId = 1000;
    for (int step = 0; step < 160; ++step)
    {
        SCOPED_TRACE (step);
        if (step % 4 == 0)
        {
            const auto n = note (nextId++, 40 + pick (40), 300.0f + static_cast<float> (step));
            const auto l = link (n.id, notes[(size_t) pick ((int) notes.size())].id, 1 + pick (9), 1 + pick (9), pick (3) - 1);
            ASSERT_TRUE (kept.join (n, kept.slotOf (l.masterNoteId), linkRatioLog (l)));
            notes.push_back (n);
            links.push_back (l);
        }
        else if (step % 4 == 1)
        {
            // A leaf deleted.
            auto at = (size_t) pick ((int) notes.size());
            while (notes[at].id == 100 || kept.hasNotesBelow (kept.slotOf (notes[at].id)))
                at = (size_t) pick ((int) notes.size());
            const auto id = notes[at].id;
            ASSERT_TRUE (kept.erase (kept.slotOf (id)));
            notes.erase (notes.begin() + static_cast<std::ptrdiff_t> (at));
            links.erase (linkOfSlave (links, id));
        }
        else if (step % 4 == 2)
        {
            // A link taken out, then made again to another note of the group.
            const auto& taken = links[(size_t) pick ((int) links.size())];
            const auto slave = taken.slaveNoteId;
            const auto slot = kept.slotOf (slave);
            ASSERT_TRUE (kept.split (slot));
            links.erase (linkOfSlave (links, slave));
            auto master = kept.slotOf (notes[(size_t) pick ((int) notes.size())].id);
            while (kept.apart (master, kept.slotOf (100)))
                master = kept.slotOf (notes[(size_t) pick ((int) notes.size())].id);
            const auto l = link (slave, kept.idAt (master), 1 + pick (9), 1 + pick (9), pick (3) - 1);
            ASSERT_TRUE (kept.graft (slot, master, linkRatioLog (l)));
            links.push_back (l);
        }
        else
        {
            // A note's own ratio, with the few notes below it.
            auto& l = links[(size_t) pick ((int) links.size())];
            if (l.slaveNoteId != 101)
            {
                l.slaveHarmonic = 1 + pick (15);
                kept.setRatio (kept.slotOf (l.slaveNoteId), linkRatioLog (l));
            }
        }
        auto& l = *linkOfSlave (links, 101);
        l.slaveHarmonic = 1 + pick (15);
        l.masterHarmonic = 1 + pick (15);
        kept.setRatio (retuned, linkRatioLog (l));
        expectSameAsWholeSolve (kept, notes, links);
        expectWalkAsTheLinksAre();
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// The root of a large tree erased: its slaves' trees are summed again by
// slot when each note comes after its master there, else walked; either way
// with the bits of a whole solve, each from its own start (a deep note that
// starts first in one of them). Two notes of one tree within the start
// tolerance of its first leave its order unknown: the sums answer no more.
TEST (KeptTreeSolve, ARootErasedSplitsItsTreeAsAWholeSolveInAnySlotOrder)
{
    for (const unsigned seed : { 1u, 2u, 3u, 4u, 5u, 6u })
    {
        SCOPED_TRACE (seed);
        std::mt19937 rng (seed);
        const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
        const bool tiedStarts = seed == 6;
        std::vector<Note> notes;
        std::vector<HarmonicLink> links;
        for (int i = 0; i < 300; ++i)
        {
            float start = 0.5f * static_cast<float> (i);
            if (i == 200)
                start = -1.0f;
            if (tiedStarts && i == 201)
                start = -1.0f + 0.5f * Sonvale::timelineStartTolerance;
            notes.push_back (note (100 + i, 40 + pick (40), start));
            if (i > 0)
                links.push_back (link (100 + i, 100 + (i < 8 ? 0 : i == 201 ? 200 : pick (i)), 1 + pick (9), 1 + pick (9), pick (3) - 1));
        }
        // Slots in the notes' order: by index (each master first), or shuffled.
        if (seed % 2 == 0)
            std::shuffle (notes.begin(), notes.end(), rng);
        KeptTreeSolve kept;
        keepWholeSolve (kept, notes, links);
        ASSERT_TRUE (kept.answersAt (1));
        const bool erased = kept.erase (kept.slotOf (100));
        notes.erase (std::find_if (notes.begin(), notes.end(), [] (const Note& n) { return n.id == 100; }));
        links.erase (std::remove_if (links.begin(), links.end(), [] (const HarmonicLink& l) { return l.masterNoteId == 100; }), links.end());
        if (tiedStarts)
        {
            EXPECT_FALSE (erased);
            EXPECT_FALSE (kept.answersAt (1));
            continue;
        }
        ASSERT_TRUE (erased);
        ASSERT_TRUE (kept.answersAt (1));
        expectSameAsWholeSolve (kept, notes, links);
        if (::testing::Test::HasFatalFailure())
            return;
        // A ratio below one of the new roots, on the sums the split left.
        for (const auto& n : notes)
            if (const auto slot = kept.slotOf (n.id); kept.retunesBelow (slot))
            {
                const auto l = link (n.id, kept.idAt (kept.masterAt (slot)), 7, 4, 0);
                kept.setRatio (slot, linkRatioLog (l));
                for (auto& old : links)
                    if (old.slaveNoteId == n.id)
                        old = l;
                break;
            }
        expectSameAsWholeSolve (kept, notes, links);
    }
}

// The root of a tree of tens of thousands erased, every note checked
// before: summed again by slot (each group from its own root, its first
// note, or from a deep note that starts first in one of them), with the
// bits of a whole solve; and each new group's check afterwards visits every
// member whose frequency moved.
TEST (KeptTreeSolve, ARootErasedFromALargeCheckedTreeListsEveryMovedPitch)
{
    struct Case
    {
        int deepFirst; // a note that starts before its group's root, or -1
    };
    for (const auto& c : { Case { -1 }, Case { 30000 } })
    {
        SCOPED_TRACE (c.deepFirst);
        std::mt19937 rng (41);
        const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
        constexpr int count = 50000;
        std::vector<Note> notes;
        std::vector<HarmonicLink> links;
        for (int i = 0; i < count; ++i)
        {
            notes.push_back (note (100 + i, 40 + pick (40), i == c.deepFirst ? -1.0f : 0.25f * static_cast<float> (i)));
            if (i > 0)
                links.push_back (link (100 + i, 100 + pick (i), 1 + pick (9), 1 + pick (9), pick (3) - 1));
        }
        KeptTreeSolve kept;
        keepWholeSolve (kept, notes, links);
        ASSERT_TRUE (kept.answersAt (1));
        std::vector<float> before (kept.slotCount());
        for (uint32_t s = 0; s < kept.slotCount(); ++s)
            before[s] = kept.frequencyAt (s);
        kept.forEachPitchUnchecked (kept.slotOf (100), [] (uint32_t) { return false; });

        ASSERT_TRUE (kept.erase (kept.slotOf (100)));
        notes.erase (notes.begin());
        links.erase (std::remove_if (links.begin(), links.end(), [] (const HarmonicLink& l) { return l.masterNoteId == 100; }), links.end());
        ASSERT_TRUE (kept.answersAt (1));
        expectSameAsWholeSolve (kept, notes, links);
        if (::testing::Test::HasFatalFailure())
            return;

        std::map<uint32_t, std::vector<uint32_t>> moved; // by new root
        for (const auto& n : notes)
            if (const auto s = kept.slotOf (n.id); kept.frequencyAt (s) != before[s])
                moved[kept.rootAt (s)].push_back (s);
        ASSERT_GT (moved.size(), 1u);
        for (const auto& [root, slots] : moved)
        {
            std::vector<uint32_t> visited;
            kept.forEachPitchUnchecked (root, [&visited] (uint32_t s) {
                visited.push_back (s);
                return false;
            });
            std::sort (visited.begin(), visited.end());
            for (const auto s : slots)
                ASSERT_TRUE (std::binary_search (visited.begin(), visited.end(), s)) << "note " << kept.idAt (s);
        }
    }
}

// Many notes below a link (more than one thread's share of their
// frequencies) split off, grafted back below another note and moved below
// another master of their group, on a chain and on a random tree: every
// frequency has the bits of a whole solve, and the group's check afterwards
// visits every member whose frequency moved.
TEST (KeptTreeSolve, LargeSubtreesMovedMatchAWholeSolve)
{
    struct Case
    {
        bool chain;
        int edits;
    };
    for (const auto& c : { Case { true, 4 }, Case { false, 4 } })
    {
        SCOPED_TRACE (c.chain ? "chain" : "tree");
        std::mt19937 rng (c.chain ? 71 : 74);
        const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
        constexpr int count = 80000;
        std::vector<Note> notes;
        std::vector<HarmonicLink> links;
        // A chain's links go up and down by turns: its pitches stay in range.
        int up = 1, down = 1;
        for (int i = 0; i < count; ++i)
        {
            notes.push_back (note (100 + i, 40 + pick (40), 0.25f * static_cast<float> (i)));
            if (i == 0)
                continue;
            if (! c.chain || i % 2 == 1)
            {
                up = 1 + pick (9);
                down = 1 + pick (9);
                links.push_back (link (100 + i, 100 + (c.chain ? i - 1 : pick (i)), up, down, 0));
            }
            else
                links.push_back (link (100 + i, 100 + i - 1, down, up, 0));
        }
        KeptTreeSolve kept;
        keepWholeSolve (kept, notes, links);
        ASSERT_TRUE (kept.answersAt (1));
        const auto root = kept.slotOf (100);
        // Every group checked now: what the next check visits is what moved since.
        std::vector<float> before (kept.slotCount());
        uint32_t other = root; // the group split off, while it is one
        const auto checkAll = [&] {
            kept.forEachPitchUnchecked (root, [] (uint32_t) { return false; });
            kept.forEachPitchUnchecked (other, [] (uint32_t) { return false; });
            for (uint32_t s = 0; s < kept.slotCount(); ++s)
                before[s] = kept.frequencyAt (s);
        };
        const auto expectMovedVisited = [&] {
            std::vector<uint32_t> visited;
            kept.forEachPitchUnchecked (root, [&visited] (uint32_t s) {
                visited.push_back (s);
                return false;
            });
            std::sort (visited.begin(), visited.end());
            size_t moved = 0;
            for (uint32_t s = 0; s < kept.slotCount(); ++s)
                if (kept.frequencyAt (s) != before[s])
                {
                    ++moved;
                    ASSERT_TRUE (std::binary_search (visited.begin(), visited.end(), s)) << "note " << kept.idAt (s);
                }
            EXPECT_GT (moved, 0u);
        };
        for (int edit = 0; edit < c.edits; ++edit)
        {
            SCOPED_TRACE (edit);
            // A note with more than 32k notes below it (the pool's share): a
            // chain's in its first third, one of a random tree's first.
            int at = c.chain ? 1 + pick (count / 3) : 1 + pick (8);
            for (int tries = 0; ! kept.reachesMoreThan (kept.slotOf (100 + at), 33000) && tries < 40; ++tries)
                at = c.chain ? 1 + pick (count / 3) : 1 + pick (8);
            const auto slot = kept.slotOf (100 + at);
            ASSERT_TRUE (kept.reachesMoreThan (slot, 33000));
            ASSERT_TRUE (kept.retunesBelow (slot));
            checkAll();
            const auto it = linkOfSlave (links, 100 + at);
            ASSERT_NE (it, links.end());
            links.erase (it);
            ASSERT_TRUE (kept.split (slot));
            ASSERT_TRUE (kept.apart (slot, root));
            other = slot;
            expectSameAsWholeSolve (kept, notes, links);
            if (::testing::Test::HasFatalFailure())
                return;

            // Back below a note before it (so in the root's group).
            const auto l = link (100 + at, 100 + pick (at), 1 + pick (9), 1 + pick (9), 0);
            checkAll();
            ASSERT_TRUE (kept.graft (slot, kept.slotOf (l.masterNoteId), linkRatioLog (l)));
            links.push_back (l);
            other = root;
            expectSameAsWholeSolve (kept, notes, links);
            expectMovedVisited();
            if (::testing::Test::HasFatalFailure())
                return;

            // Moved below another note before it, at a new ratio.
            auto& moving = *linkOfSlave (links, 100 + at);
            const auto was = moving.masterNoteId;
            while (moving.masterNoteId == was)
                moving.masterNoteId = 100 + pick (at);
            moving.slaveHarmonic = 1 + pick (9);
            moving.masterHarmonic = 1 + pick (9);
            checkAll();
            kept.rehang (slot, kept.slotOf (moving.masterNoteId), linkRatioLog (moving));
            expectSameAsWholeSolve (kept, notes, links);
            expectMovedVisited();
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}
