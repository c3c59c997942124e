/*
 * Checks that renumbering the clip instances of a ProjectedGraphNodes gives the same nodes as
 * grouping the whole instance list again. Project builds a small timeline and lists its clip notes
 * as instances. Each test derives a new list from these, hands withClipInstancesRenamed only the
 * change (a table of new graph ids plus the arrivals) and hands withClipInstances the full list,
 * then compares the results with sameNodesAs and, in two tests, with carry. The table is indexed
 * by an instance's place in the old list, so that list has to stay in graph id order without gaps.
 */
#include "model/ProjectedGraphNodes.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineProjection.h"

#include "ClipTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace
{
using namespace Sonvale;

using Instances = std::vector<ProjectedGraphNodes::ClipInstance>;

// Equal means the same five fields at the same positions, so the same links in another order count
// as different.
bool sameLinks (const std::vector<HarmonicLink>& a, const std::vector<HarmonicLink>& b)
{
    // Has to come first, since the loop indexes b with positions taken from a.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].slaveNoteId != b[i].slaveNoteId || a[i].masterNoteId != b[i].masterNoteId
            || a[i].slaveHarmonic != b[i].slaveHarmonic || a[i].masterHarmonic != b[i].masterHarmonic)
            return false;
    return true;
}

// Two tracks of four clips (one to three passes of five notes) and six free notes.
struct Project
{
    std::vector<Track> tracks;
    std::vector<Note> freeNotes;
    std::vector<Note> timeline;
    ProjectedHarmonicGraph graph;
    std::shared_ptr<const ProjectedGraphNodes> nodes;
    // One entry per clip note and pass, in timeline order. The tests take entry i to have graph id
    // front().graphId + i.
    Instances instances;

    Project()
    {
        for (int t = 0; t < 2; ++t)
        {
            Track track (t);
            for (int c = 0; c < 4; ++c)
            {
                Clip clip;
                // Gives clip ids 1 to 4 and 11 to 14, so the note ids (100 * clip id + n) run from
                // 100 to 1404 without repeats and stay clear of the free notes' 1 to 6.
                clip.id = 10 * t + c + 1;
                clip.trackId = t;
                clip.startBeat = static_cast<float> (c * 8);
                clip.lengthBeats = 6.0f;
                // Gives 1, 2, 3 and 1 passes. Three passes of 2 beats just fill the 6 beat clip,
                // and clips start 8 beats apart, so they never overlap.
                clip.loopCount = 1 + c % 3;
                clip.loopLengthBeats = 2.0f;
                for (int n = 0; n < 5; ++n)
                    clip.notes.edit().push_back (cliptest::clipNote (100 * clip.id + n, static_cast<float> (n) * 0.25f, 0.25f));
                track.clips.push_back (clip);
            }
            tracks.push_back (track);
        }
        for (int i = 0; i < 6; ++i)
        {
            Note n;
            n.id = 1 + i;
            n.startBeat = static_cast<float> (i) * 3.0f;
            freeNotes.push_back (n);
        }
        timeline = buildTimelineNotesWithClips (freeNotes, tracks);
        // The graph gets its own copy, so timeline keeps its ids whatever happens to those in
        // graph.notes.
        graph.notes = timeline;
        nodes = ProjectedGraphNodes::assign (graph, {});
        // Pairs timeline[i] with graph.notes[i] by position, so the order of both must agree here.
        // A note without a source note id counts as its own source, and a negative repeat index
        // counts as pass 0.
        for (size_t i = 0; i < timeline.size(); ++i)
            if (const auto& n = timeline[i]; n.fromClipId >= 0)
                instances.push_back ({ n.trackId, n.fromClipId, std::max (n.fromClipRepeatIndex, 0),
                                       n.sourceNoteId >= 0 ? n.sourceNoteId : n.id, graph.notes[i].id, n.id });
    }
};
} // namespace

// Renames chained one on another (from renamed nodes, from nodes a whole
// regrouping made, from nodes with their free notes patched) each hold the
// nodes withClipInstances makes for the same instances, carry links as they
// do, and leave every earlier copy carrying as it did.
TEST (GraphNodeRename, ChainedRenamesHoldTheNodesOfAWholeRegrouping)
{
    std::mt19937 random (7);
    // n must be above zero. Every draw comes from the one generator, so adding or removing a pick
    // changes all later rounds.
    const auto pick = [&random] (int n) { return static_cast<int> (random() % static_cast<uint32_t> (n)); };
    Project p;
    ASSERT_GT (p.instances.size(), 40u);
    auto current = p.nodes;
    auto kept = p.instances;
    // Picks a link end: a source id, a timeline id, a free note, or one of 9000 to 9002, which the
    // test gives to no note, so that links with an unknown end are carried too.
    const auto someEnd = [&] (const Instances& instances) {
        const auto& instance = instances[static_cast<size_t> (pick (static_cast<int> (instances.size())))];
        switch (pick (4))
        {
            case 0: return instance.sourceId;
            case 1: return instance.timelineId;
            case 2: return p.freeNotes[static_cast<size_t> (pick (6))].id;
            default: return 9000 + pick (3);
        }
    };
    // Nodes with the links they were given and what they carried then. The shared pointer keeps
    // the old nodes alive for the replay.
    std::vector<std::pair<std::shared_ptr<const ProjectedGraphNodes>, std::pair<std::vector<HarmonicLink>, std::vector<HarmonicLink>>>> earlier;
    int32_t nextOwnId = -700000;
    size_t renames = 0, fromRenamed = 0;
    bool lastWasRenamed = false;
    for (int round = 0; round < 400; ++round)
    {
        SCOPED_TRACE (round);
        const int32_t firstKept = kept.front().graphId;
        Instances now, arrivals;
        // graphIdOf[i] is the new graph id of kept[i], with INT32_MIN for one that left; keptAt[i]
        // is its position in now, or -1.
        std::vector<int32_t> graphIdOf (kept.size(), INT32_MIN);
        std::vector<int64_t> keptAt (kept.size(), -1);
        const int dropOdds = pick (3) == 0 ? 2 : 12; // sometimes many leave at once
        // Runs one turn past the last kept instance so that arrivals can also land at the end.
        // That turn also fills now up to 30 entries, so the next round's kept is never empty.
        for (size_t i = 0; i <= kept.size(); ++i)
        {
            while (pick (7) == 0 || (i == kept.size() && now.size() < 30))
            {
                auto arrival = kept[static_cast<size_t> (pick (static_cast<int> (kept.size())))];
                // Half the arrivals take a source id from a handful of new ones, so several
                // instances come to share a source; the others share that of the instance they
                // were copied from.
                if (pick (2) == 0)
                    arrival.sourceId = pick (2) == 0 ? 5000 + pick (4) : 1'000'000 + pick (3);
                arrival.passIndex = pick (3);
                // Pass 0 goes by its source's id, while later passes each get an unused negative
                // one.
                arrival.timelineId = arrival.passIndex == 0 ? arrival.sourceId : nextOwnId--;
                now.push_back (arrival);
            }
            if (i < kept.size() && pick (dropOdds) != 0)
            {
                keptAt[i] = static_cast<int64_t> (now.size());
                now.push_back (kept[i]);
            }
        }
        // Moves the start of the numbering by -3 to +3, but never below 1, so even instances that
        // keep their place can get a new id.
        const int32_t first = std::max (firstKept + pick (7) - 3, 1);
        for (size_t k = 0; k < now.size(); ++k)
            now[k].graphId = first + static_cast<int32_t> (k);
        std::vector<uint8_t> isKept (now.size(), 0);
        for (size_t i = 0; i < kept.size(); ++i)
            if (keptAt[i] >= 0)
            {
                graphIdOf[i] = now[static_cast<size_t> (keptAt[i])].graphId;
                isKept[static_cast<size_t> (keptAt[i])] = 1;
            }
        for (size_t k = 0; k < now.size(); ++k)
            if (isKept[k] == 0)
                arrivals.push_back (now[k]);
        // Each arrival carries its own graph id, so the order they are handed over in must not
        // matter.
        std::shuffle (arrivals.begin(), arrivals.end(), random);

        const auto largest = int64_t { 2'000'000 } + round;
        const auto renamed = ProjectedGraphNodes::withClipInstancesRenamed (current, firstKept, graphIdOf, INT32_MIN, arrivals,
                                                                            static_cast<uint32_t> (now.size()), largest, first);
        ASSERT_NE (renamed, nullptr);
        const auto whole = ProjectedGraphNodes::withClipInstances (current, now, largest, first);
        // Asked both ways round, so a comparison that only looked for one side's nodes in the
        // other would not be enough.
        ASSERT_TRUE (renamed->sameNodesAs (*whole));
        ASSERT_TRUE (whole->sameNodesAs (*renamed));
        ++renames;
        fromRenamed += lastWasRenamed ? 1 : 0;
        std::vector<HarmonicLink> links;
        for (int l = 0; l < 60; ++l)
            links.push_back ({ l + 1, someEnd (now), someEnd (now), 3, 2, 0 });
        const auto carried = renamed->carry (links);
        EXPECT_TRUE (sameLinks (carried, whole->carry (links)));

        // Every earlier copy still carries as it did.
        for (const auto& [nodes, memo] : earlier)
            ASSERT_TRUE (sameLinks (nodes->carry (memo.first), memo.second));
        earlier.push_back ({ renamed, { links, carried } });
        // Replaying six at most keeps the cost of each round bounded.
        if (earlier.size() > 6)
            earlier.erase (earlier.begin());

        // Half the rounds go on from the renamed nodes, a quarter from the whole regrouping and a
        // quarter from renamed nodes passed through withFreeNotes with empty lists.
        switch (pick (4))
        {
            case 0: current = whole; lastWasRenamed = false; break;
            case 1:
                current = ProjectedGraphNodes::withFreeNotes (renamed, {}, {}, largest, first);
                lastWasRenamed = true;
                break;
            default: current = renamed; lastWasRenamed = true; break;
        }
        // The ids in now run on by one from first, which is what lets the next round index its
        // table by position.
        kept = now;
    }
    EXPECT_EQ (renames, 400u);
    // About three rounds in four start from renamed nodes, some 300 of 400, so 200 leaves room for
    // chance.
    EXPECT_GT (fromRenamed, 200u);
}

// Instances that cannot be the renamed ones give no nodes.
TEST (GraphNodeRename, IdsThatDoNotRunOnByOneGiveNothing)
{
    Project p;
    const auto& kept = p.instances;
    const auto n = static_cast<uint32_t> (kept.size());
    const int32_t firstKept = kept.front().graphId;
    std::vector<int32_t> same (kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        same[i] = firstKept + static_cast<int32_t> (i);
    auto arrival = kept[3];
    arrival.sourceId = 5001;
    arrival.timelineId = -900;

    struct Case
    {
        const char* what;
        std::vector<int32_t> graphIdOf;
        Instances arrivals;
        // Kept and arriving instances together, as the caller counts them.
        uint32_t clipNotes;
        bool gives;
    };
    auto swapped = same;
    std::swap (swapped[4], swapped[5]);
    // Everything from index 10 on moves up by one, leaving firstKept + 10 free; fill below takes
    // exactly that id.
    auto gap = same;
    for (size_t i = 10; i < gap.size(); ++i)
        ++gap[i];
    auto filled = gap;
    auto fill = arrival;
    fill.graphId = firstKept + 10;
    auto clash = arrival;
    clash.graphId = firstKept + 7;
    // One past the next free id, so firstKept + n stays unused.
    auto beyond = arrival;
    beyond.graphId = firstKept + static_cast<int32_t> (n) + 1;
    auto last = arrival;
    last.graphId = firstKept + static_cast<int32_t> (n);
    auto dropFirst = same;
    dropFirst[0] = INT32_MIN;
    // kept[1] moves from firstKept + 1 to firstKept, and so on, closing the hole at the front.
    for (size_t i = 1; i < dropFirst.size(); ++i)
        --dropFirst[i];
    auto twice = fill;
    // To give nodes, the ids must cover firstKept to firstKept + clipNotes - 1 once each, with the
    // kept ones still in their old order. The swapped case covers the range exactly and fails on
    // order alone. Dropping everything is valid and gives nodes without clip notes, not null.
    const std::vector<Case> cases {
        { "the same ids", same, {}, n, true },
        { "two kept swapped", swapped, {}, n, false },
        { "a gap", gap, {}, n + 1, false },
        { "a gap an arrival fills", filled, { fill }, n + 1, true },
        { "the same arrival twice", filled, { fill, twice }, n + 2, false },
        { "an arrival on a kept id", same, { clash }, n + 1, false },
        { "an arrival past the end", same, { beyond }, n + 1, false },
        { "an arrival last", same, { last }, n + 1, true },
        { "one fewer than counted", same, {}, n + 1, false },
        { "one more than counted", same, {}, n - 1, false },
        { "the first dropped", dropFirst, {}, n - 1, true },
        { "all dropped", std::vector<int32_t> (kept.size(), INT32_MIN), {}, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto renamed = ProjectedGraphNodes::withClipInstancesRenamed (p.nodes, firstKept, c.graphIdOf, INT32_MIN, c.arrivals,
                                                                            c.clipNotes, 2'000'000, firstKept);
        ASSERT_EQ (renamed != nullptr, c.gives);
        if (renamed == nullptr)
            continue;
        // What it gives is the whole regrouping of the same instances.
        Instances now;
        for (size_t i = 0; i < kept.size(); ++i)
            if (c.graphIdOf[i] != INT32_MIN)
            {
                now.push_back (kept[i]);
                now.back().graphId = c.graphIdOf[i];
            }
        now.insert (now.end(), c.arrivals.begin(), c.arrivals.end());
        // Arrivals were appended at the end, so sorting puts the list back in graph id order, as
        // the other tests pass it.
        std::sort (now.begin(), now.end(), [] (const auto& x, const auto& y) { return x.graphId < y.graphId; });
        EXPECT_TRUE (renamed->sameNodesAs (*ProjectedGraphNodes::withClipInstances (p.nodes, now, 2'000'000, firstKept)));
    }
}

// A rename that gathers instances from stores far apart in handles (the
// first nodes' flat tables and a large run of arrivals before them): their
// new handles are found by windows, not by one table over the whole range,
// and the nodes still hold what a whole regrouping makes, carrying links as
// it does (links between clips, to free notes, at the ends of the run).
TEST (GraphNodeRename, GatheringFromStoresFarApartHoldsTheNodesOfAWholeRegrouping)
{
    Project p;
    const int64_t largest = 2'000'000;
    const auto renameTo = [&] (const std::shared_ptr<const ProjectedGraphNodes>& from, const Instances& kept, const Instances& now,
                               const std::vector<int32_t>& graphIdOf, const Instances& arrivals) {
        const auto renamed = ProjectedGraphNodes::withClipInstancesRenamed (from, kept.front().graphId, graphIdOf, INT32_MIN, arrivals,
                                                                            static_cast<uint32_t> (now.size()), largest, now.front().graphId);
        EXPECT_NE (renamed, nullptr);
        // ASSERT macros need a function returning void, so the lambda returns the null and leaves
        // it to the caller's ASSERT_NE to stop the test.
        if (renamed == nullptr)
            return renamed;
        const auto whole = ProjectedGraphNodes::withClipInstances (from, now, largest, now.front().graphId);
        EXPECT_TRUE (renamed->sameNodesAs (*whole));
        const std::vector<HarmonicLink> links { { 1, now.front().sourceId, now.back().sourceId, 3, 2, 0 },
                                                { 2, now[now.size() / 2].sourceId, now[40].sourceId, 5, 4, 0 },
                                                { 3, now[70].sourceId, p.freeNotes[0].id, 7, 4, 0 },
                                                { 4, now[now.size() - 2].timelineId, now[75].timelineId, 9, 8, 0 } };
        EXPECT_TRUE (sameLinks (renamed->carry (links), whole->carry (links)));
        return renamed;
    };

    // A long run of arrivals before every kept instance: one store, whose
    // handles follow the first nodes' last.
    const auto& kept = p.instances;
    const auto firstKept = kept.front().graphId;
    Instances now, arrivals;
    constexpr int runLength = 5000;
    int32_t ownId = -800000;
    for (int k = 0; k < runLength; ++k)
    {
        auto arrival = kept[static_cast<size_t> (k) % kept.size()];
        arrival.sourceId = 5000 + k % 7;
        arrival.passIndex = 1 + k % 3;
        // No arrival here is pass 0, so each one has its own timeline id although only seven
        // source ids are shared among them.
        arrival.timelineId = ownId--;
        arrival.graphId = firstKept + static_cast<int32_t> (now.size());
        now.push_back (arrival);
        arrivals.push_back (arrival);
    }
    std::vector<int32_t> graphIdOf (kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
    {
        // Read before the push, so kept[0] gets firstKept + 5000, right after the last arrival's
        // firstKept + 4999.
        graphIdOf[i] = firstKept + static_cast<int32_t> (now.size());
        now.push_back (kept[i]);
        now.back().graphId = graphIdOf[i];
    }
    const auto first = renameTo (p.nodes, kept, now, graphIdOf, arrivals);
    ASSERT_NE (first, nullptr);

    // Every third instance around where the run ends leaves: the stretches
    // between are gathered from both stores, their handles far apart.
    const auto& before = now;
    const size_t boundary = runLength;
    Instances after;
    std::vector<int32_t> ids (before.size(), INT32_MIN);
    for (size_t i = 0; i < before.size(); ++i)
    {
        // Covers 4960 to 5039, of which the multiples of three from 4962 to 5037 leave: 26
        // instances, with pairs staying between them.
        const bool near = i + 40 >= boundary && i < boundary + 40;
        if (near && i % 3 == 0)
            continue;
        // Counts only those that stay: 4963 follows the first one dropped and gets firstKept +
        // 4962.
        ids[i] = firstKept + static_cast<int32_t> (after.size());
        after.push_back (before[i]);
        after.back().graphId = ids[i];
    }
    ASSERT_NE (renameTo (first, before, after, ids, {}), nullptr);
}
