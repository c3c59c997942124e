// The walk along the links that finds the notes a partial solve takes again,
// against a plain breadth-first walk over a neighbour list, on random links:
// repeated and dangling ends, unusable harmonics, runs of links changed,
// added or dropped, and chains in scrambled order that take many passes.

#include "harmony/ReachAlongLinks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>

using namespace Sonvale;
using namespace Sonvale::harmony;
using namespace Sonvale::harmony::snapshotbuilder;

namespace
{
std::unique_ptr<FrequencySnapshot> snapshotOfIds (const std::vector<int32_t>& ids)
{
    std::vector<Note> notes;
    for (const auto id : ids)
    {
        Note n;
        n.id = id;
        n.midiNote = 60;
        notes.push_back (n);
    }
    auto projected = std::make_shared<ProjectedNotes>();
    projected->notes = RenderNoteList (notes);
    auto indexes = std::make_shared<NoteIndexes>();
    indexes->noteIndex = NoteIndexMap::of (projected->notes.records());
    projected->indexes = std::move (indexes);
    return std::make_unique<FrequencySnapshot> (std::move (projected));
}

struct Plain
{
    std::vector<uint32_t> reached;
    std::vector<HarmonicLink> joining;
};

bool sameForSolve (const HarmonicLink& a, const HarmonicLink& b)
{
    return a.slaveNoteId == b.slaveNoteId && a.masterNoteId == b.masterNoteId && a.slaveHarmonic == b.slaveHarmonic
           && a.masterHarmonic == b.masterHarmonic && a.octaveTranspose == b.octaveTranspose;
}

// The ends of the links that differ (outside the longest agreeing prefix and
// suffix), old and new, and the seeds, with every note a usable link joins
// to them, walked breadth first over a neighbour list.
Plain plainReach (const FrequencySnapshot& s, const std::vector<HarmonicLink>& before, const std::vector<uint32_t>& seeds)
{
    const auto& after = s.links;
    size_t prefix = 0, suffix = 0;
    const auto shorter = std::min (before.size(), after.size());
    while (prefix < shorter && sameForSolve (before[prefix], after[prefix]))
        ++prefix;
    while (suffix < shorter - prefix && sameForSolve (before[before.size() - 1 - suffix], after[after.size() - 1 - suffix]))
        ++suffix;
    std::vector<std::vector<uint32_t>> neighbours (s.notes.size());
    for (const auto& link : after)
    {
        const auto [a, b] = endsOf (s, link);
        if (link.slaveHarmonic > 0 && link.masterHarmonic > 0 && a != none && b != none)
        {
            neighbours[a].push_back (b);
            neighbours[b].push_back (a);
        }
    }
    std::vector<uint8_t> seen (s.notes.size(), 0);
    std::deque<uint32_t> queue;
    const auto reach = [&] (uint32_t at) {
        if (at != none && seen[at] == 0)
        {
            seen[at] = 1;
            queue.push_back (at);
        }
    };
    for (size_t i = prefix; i + suffix < before.size(); ++i)
    {
        const auto [a, b] = endsOf (s, before[i]);
        reach (a);
        reach (b);
    }
    for (size_t i = prefix; i + suffix < after.size(); ++i)
    {
        const auto [a, b] = endsOf (s, after[i]);
        reach (a);
        reach (b);
    }
    for (const auto at : seeds)
        reach (at);
    Plain plain;
    while (! queue.empty())
    {
        const auto at = queue.front();
        queue.pop_front();
        plain.reached.push_back (at);
        for (const auto n : neighbours[at])
            reach (n);
    }
    std::sort (plain.reached.begin(), plain.reached.end());
    for (const auto& link : after)
    {
        const auto [a, b] = endsOf (s, link);
        if (link.slaveHarmonic > 0 && link.masterHarmonic > 0 && a != none && b != none && seen[a] != 0 && seen[b] != 0)
            plain.joining.push_back (link);
    }
    return plain;
}
} // namespace

TEST (ReachAlongLinks, FindsWhatAPlainWalkFinds)
{
    int walked = 0, gaveUp = 0, walkedByNote = 0;
    LinkWalkSpare spare;
    for (uint32_t seed = 1; seed <= 400; ++seed)
    {
        std::mt19937 rng (seed);
        const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
        const int count = 20 + pick (200);
        std::vector<int32_t> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back (1000 + 3 * i + pick (3));
        std::shuffle (ids.begin(), ids.end(), rng);
        auto s = snapshotOfIds (ids);
        // An end among the notes, or (at times) one no note has.
        const auto end = [&] { return pick (12) == 0 ? 7 : ids[static_cast<size_t> (pick (count))]; };
        const auto link = [&] (int32_t slave, int32_t master) {
            HarmonicLink l;
            l.id = pick (1000);
            l.slaveNoteId = slave;
            l.masterNoteId = master;
            l.slaveHarmonic = pick (8) == 0 ? 0 : 1 + pick (5);
            l.masterHarmonic = 1 + pick (5);
            l.octaveTranspose = pick (3) - 1;
            return l;
        };
        std::vector<HarmonicLink> before;
        for (int i = 0, n = pick (3 * count); i < n; ++i)
            before.push_back (link (end(), end()));
        if (seed % 3 == 0)
        {
            // A chain through many notes, its links in scrambled order.
            std::vector<HarmonicLink> chain;
            for (int i = 0; i + 1 < count / 2; ++i)
            {
                chain.push_back (link (ids[static_cast<size_t> (i + 1)], ids[static_cast<size_t> (i)]));
                chain.back().slaveHarmonic = 1 + pick (5);
            }
            std::shuffle (chain.begin(), chain.end(), rng);
            before.insert (before.begin() + pick (static_cast<int> (before.size()) + 1), chain.begin(), chain.end());
        }
        // The new links: a run of the kept ones changed, dropped or added to.
        auto after = before;
        const auto at = static_cast<size_t> (pick (static_cast<int> (after.size()) + 1));
        switch (pick (7))
        {
            case 0: break;
            case 6:
                // Only an octave differs.
                if (at < after.size())
                    after[at].octaveTranspose += 1;
                break;
            case 5:
                // Only link ids differ: the same for the solve.
                for (int n = 1 + pick (3); n-- > 0;)
                    if (! after.empty())
                        after[static_cast<size_t> (pick (static_cast<int> (after.size())))].id += 1000;
                break;
            case 1:
                if (at < after.size())
                    after[at].slaveHarmonic = after[at].slaveHarmonic == 0 ? 2 : 0;
                break;
            case 2:
                if (at < after.size())
                    after[at].masterNoteId = end();
                break;
            case 3: after.erase (after.begin() + static_cast<std::ptrdiff_t> (at), after.begin() + static_cast<std::ptrdiff_t> (std::min (after.size(), at + 1 + static_cast<size_t> (pick (4))))); break;
            default:
                for (int n = 1 + pick (3); n-- > 0;)
                    after.insert (after.begin() + static_cast<std::ptrdiff_t> (at), link (end(), end()));
                break;
        }
        s->links = after;
        std::vector<std::pair<uint32_t, uint32_t>> keptEnds;
        for (const auto& l : before)
            keptEnds.push_back (endsOf (*s, l));
        std::vector<uint32_t> seeds;
        for (int n = pick (4); n-- > 0;)
            seeds.push_back (static_cast<uint32_t> (pick (count)));

        const auto plain = plainReach (*s, before, seeds);
        std::vector<std::pair<uint32_t, uint32_t>> ends;
        std::vector<uint32_t> reached;
        std::vector<HarmonicLink> joining;
        SCOPED_TRACE (testing::Message() << "seed " << seed);
        // Passes enough for any walk here, and a few: the same, or nothing.
        for (const size_t mostPasses : { size_t { 1000 }, size_t { 6 } })
        {
            const bool ok = reachAlongLinks (*s, before, keptEnds, seeds, ends, reached, joining, mostPasses);
            ASSERT_TRUE (ok || mostPasses < 1000);
            if (! ok)
            {
                ++gaveUp;
                continue;
            }
            ++walked;
            ASSERT_EQ (reached, plain.reached);
            ASSERT_EQ (joining.size(), plain.joining.size());
            for (size_t i = 0; i < joining.size(); ++i)
                ASSERT_TRUE (sameForSolve (joining[i], plain.joining[i]) && joining[i].id == plain.joining[i].id) << i;
            ASSERT_EQ (ends.size(), after.size());
            for (size_t i = 0; i < after.size(); ++i)
                ASSERT_EQ (ends[i], endsOf (*s, after[i])) << i;
        }
        // The walk on the kept links and ends, its buffers kept from the
        // last seed's: the same, and the kept ones made the new ones (or,
        // where it gives up, left as they were). Down to no pass at all:
        // the first pass is made while the usable links are gathered.
        for (const size_t mostPasses : { size_t { 1000 }, size_t { 6 }, size_t { 2 }, size_t { 1 }, size_t { 0 } })
        {
            auto keptLinks = before;
            auto kept = keptEnds;
            std::vector<uint32_t> plainReached;
            std::vector<HarmonicLink> plainJoining;
            const bool ok = reachAlongKeptLinks (*s, keptLinks, kept, seeds, reached, joining, spare, mostPasses);
            ASSERT_EQ (ok, reachAlongLinks (*s, before, keptEnds, seeds, ends, plainReached, plainJoining, mostPasses));
            ASSERT_TRUE (std::all_of (spare.marks.begin(), spare.marks.end(), [] (uint8_t m) { return m == 0; }));
            if (! ok)
            {
                ASSERT_TRUE (reached.empty() && joining.empty());
                ASSERT_EQ (kept, keptEnds);
                ASSERT_EQ (keptLinks.size(), before.size());
                for (size_t i = 0; i < before.size(); ++i)
                    ASSERT_TRUE (sameForSolve (keptLinks[i], before[i]) && keptLinks[i].id == before[i].id) << i;
                continue;
            }
            ASSERT_EQ (reached, plain.reached);
            ASSERT_EQ (joining.size(), plain.joining.size());
            for (size_t i = 0; i < joining.size(); ++i)
                ASSERT_TRUE (sameForSolve (joining[i], plain.joining[i]) && joining[i].id == plain.joining[i].id) << i;
            ASSERT_EQ (keptLinks.size(), after.size());
            ASSERT_EQ (kept.size(), after.size());
            for (size_t i = 0; i < after.size(); ++i)
            {
                ASSERT_TRUE (sameForSolve (keptLinks[i], after[i]) && keptLinks[i].id == after[i].id) << i;
                ASSERT_EQ (kept[i], endsOf (*s, after[i])) << i;
            }
        }
        // The same walked by note: the new links as the copies of stored
        // links, each a run of them whose ends' keys are the stored link's
        // ends. The keys are the ids or, for odd seeds, coarse ones many
        // notes share (so a walk may read past its budget and go on over
        // every link); some stored links name a repeat note, so are read
        // whole. With no passes allowed, only a walk by note succeeds.
        const int32_t keyStep = seed % 2 == 0 ? 1 : 200;
        const auto keyOfId = [keyStep] (int32_t id) { return id / keyStep; };
        std::vector<HarmonicLink> stored;
        std::vector<uint32_t> outputStart;
        for (size_t i = 0; i < after.size();)
        {
            auto l = after[i];
            l.slaveNoteId = keyOfId (l.slaveNoteId);
            l.masterNoteId = keyOfId (l.masterNoteId);
            const auto keyed = [&] (int32_t id) { return keyOfId (id) == l.slaveNoteId || keyOfId (id) == l.masterNoteId; };
            outputStart.push_back (static_cast<uint32_t> (i));
            auto j = i + 1;
            while (j < after.size() && after[j].slaveHarmonic == l.slaveHarmonic && after[j].masterHarmonic == l.masterHarmonic
                   && keyed (after[j].slaveNoteId) && keyed (after[j].masterNoteId))
                ++j;
            if (pick (6) == 0)
                l.masterNoteId = -1 - pick (5);
            stored.push_back (l);
            i = j;
        }
        outputStart.push_back (static_cast<uint32_t> (after.size()));
        StoredLinkKeys keys;
        keys.rebuild (stored);
        const LinksByNote byNote { keys, outputStart, [&] (uint32_t at) { return keyOfId (s->notes[at].id); } };
        for (const size_t mostPasses : { size_t { 1000 }, size_t { 0 } })
        {
            auto keptLinks = before;
            auto kept = keptEnds;
            const bool ok = reachAlongKeptLinks (*s, keptLinks, kept, seeds, reached, joining, spare, mostPasses, &byNote);
            ASSERT_TRUE (ok || mostPasses == 0);
            ASSERT_TRUE (std::all_of (spare.marks.begin(), spare.marks.end(), [] (uint8_t m) { return m == 0; }));
            if (! ok)
                continue;
            if (mostPasses == 0 && ! reached.empty())
                ++walkedByNote;
            ASSERT_EQ (reached, plain.reached);
            ASSERT_EQ (joining.size(), plain.joining.size());
            for (size_t i = 0; i < joining.size(); ++i)
                ASSERT_TRUE (sameForSolve (joining[i], plain.joining[i]) && joining[i].id == plain.joining[i].id) << i;
            ASSERT_EQ (keptLinks.size(), after.size());
            for (size_t i = 0; i < after.size(); ++i)
                ASSERT_EQ (kept[i], endsOf (*s, after[i])) << i;
        }
    }
    // Both outcomes met: long scrambled chains give up, the rest walk.
    EXPECT_GT (gaveUp, 10);
    EXPECT_GT (walked, 400);
    EXPECT_GT (walkedByNote, 20); // the rest read past the budget: most of their notes are linked
}

TEST (ReachAlongLinks, RepeatedIdsOrUnknownEndsAreLeftToThePlainWalk)
{
    auto s = snapshotOfIds ({ 5, 6, 5 });
    HarmonicLink link;
    link.slaveNoteId = 5;
    link.masterNoteId = 6;
    link.slaveHarmonic = link.masterHarmonic = 1;
    s->links = { link };
    std::vector<std::pair<uint32_t, uint32_t>> ends;
    std::vector<uint32_t> reached;
    std::vector<HarmonicLink> joining;
    EXPECT_FALSE (reachAlongLinks (*s, s->links, { { 0, 1 } }, { 0 }, ends, reached, joining));
    auto t = snapshotOfIds ({ 5, 6 });
    t->links = { link };
    EXPECT_FALSE (reachAlongLinks (*t, t->links, {}, { 0 }, ends, reached, joining)); // no kept ends
    EXPECT_TRUE (reachAlongLinks (*t, t->links, { { 0, 1 } }, { 0 }, ends, reached, joining));
    EXPECT_EQ (reached, (std::vector<uint32_t> { 0, 1 }));
    EXPECT_EQ (joining.size(), 1u);
}

// The stored links by key as a look at every link finds them: links in note
// order (keys met in order, merged without a sort), scrambled, rebuilt over
// the last storage, with links from a note to itself, naming repeat notes
// or with a harmonic no solve uses.
TEST (ReachAlongLinks, StoredLinksByKeyAreEveryLinkNamingTheKey)
{
    std::mt19937 rng (11);
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
    StoredLinkKeys keys;
    for (const bool inNoteOrder : { true, false, true })
        for (int round = 0; round < 40; ++round)
        {
            std::vector<HarmonicLink> stored;
            int32_t note = 1;
            for (int l = 0, count = pick (60); l < count; ++l)
            {
                note += pick (3);
                HarmonicLink link { l + 1, note + pick (2), note + pick (4) - 1, 1 + pick (4), 1 + pick (4), 0 };
                if (! inNoteOrder)
                    link.slaveNoteId = 1 + pick (80);
                if (pick (10) == 0)
                    link.masterNoteId = -1 - pick (3);
                if (pick (10) == 0)
                    link.slaveHarmonic = 0;
                stored.push_back (link);
            }
            keys.rebuild (stored);
            std::vector<uint32_t> unkeyed;
            for (uint32_t l = 0; l < stored.size(); ++l)
                if (const auto& link = stored[l];
                    link.slaveHarmonic > 0 && link.masterHarmonic > 0 && (link.slaveNoteId < 0 || link.masterNoteId < 0))
                    unkeyed.push_back (l);
            SCOPED_TRACE (testing::Message() << "in note order " << inNoteOrder << " round " << round);
            ASSERT_EQ (std::vector<uint32_t> (keys.unkeyed().begin(), keys.unkeyed().end()), unkeyed);
            for (int32_t key = -4; key < 100; ++key)
            {
                std::vector<uint32_t> want;
                for (uint32_t l = 0; l < stored.size(); ++l)
                    if (const auto& link = stored[l]; link.slaveHarmonic > 0 && link.masterHarmonic > 0 && link.slaveNoteId >= 0
                                                      && link.masterNoteId >= 0
                                                      && (link.slaveNoteId == key || link.masterNoteId == key))
                        want.push_back (l);
                const auto got = keys.linksOf (key);
                ASSERT_EQ (std::vector<uint32_t> (got.begin(), got.end()), want) << "key " << key;
            }
        }
}
