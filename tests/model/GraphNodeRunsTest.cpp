#include "model/ProjectedGraphNodes.h"
#include "model/ProjectedHarmonicGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace
{
using namespace Sonvale;

using Instances = std::vector<ProjectedGraphNodes::ClipInstance>;

bool sameLinks (const std::vector<HarmonicLink>& a, const std::vector<HarmonicLink>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].slaveNoteId != b[i].slaveNoteId || a[i].masterNoteId != b[i].masterNoteId
            || a[i].slaveHarmonic != b[i].slaveHarmonic || a[i].masterHarmonic != b[i].masterHarmonic
            || a[i].octaveTranspose != b[i].octaveTranspose)
            return false;
    return true;
}
} // namespace

// Small clip edits one after another on 2,160 instances (60 clips, 3 passes
// of 12 notes; repeat passes with ids of their own), now and then many at
// once, the free notes patched or the nodes regrouped whole: every renamed
// form (runs over earlier nodes' runs, gathered again when they grow many)
// holds what a whole regrouping of the same instances holds, carries links
// as it does (whole and by renames of the last carry), and every earlier
// form still carries as it did.
TEST (GraphNodeRuns, EditsInARowHoldTheNodesOfAWholeRegrouping)
{
    std::mt19937 random (23);
    const auto pick = [&random] (int n) { return static_cast<int> (random() % static_cast<uint32_t> (n)); };

    ProjectedHarmonicGraph graph;
    for (int i = 0; i < 6; ++i)
    {
        Note n;
        n.id = 1 + i;
        n.startBeat = static_cast<float> (i);
        graph.notes.push_back (n);
    }
    const auto freeOnly = ProjectedGraphNodes::assign (graph, {});
    int32_t nextOwnId = -500000, nextSource = 5000;
    Instances kept;
    for (int c = 0; c < 60; ++c)
        for (int pass = 0; pass < 3; ++pass)
            for (int n = 0; n < 12; ++n)
            {
                const int32_t source = 100 + 12 * c + n;
                kept.push_back ({ 0, c, pass, source, 0, pass == 0 ? source : nextOwnId-- });
            }
    int32_t first = 100000;
    for (size_t k = 0; k < kept.size(); ++k)
        kept[k].graphId = first + static_cast<int32_t> (k);
    const int64_t largest = 90000;
    std::shared_ptr<const ProjectedGraphNodes> current = ProjectedGraphNodes::withClipInstances (freeOnly, kept, largest, first);

    const auto someEnd = [&] (const Instances& instances) {
        const auto& instance = instances[static_cast<size_t> (pick (static_cast<int> (instances.size())))];
        switch (pick (4))
        {
            case 0:
            case 1: return instance.sourceId;
            case 2: return instance.timelineId;
            default: return 1 + pick (6);
        }
    };
    std::vector<HarmonicLink> links;
    for (int l = 0; l < 150; ++l)
        links.push_back ({ l + 1, someEnd (kept), someEnd (kept), 3, 2, 0 });

    ProjectedGraphNodes::CarriedLinks record;
    ProjectedGraphNodes::carryKeeping (current, links, 0, record);
    struct Earlier
    {
        std::shared_ptr<const ProjectedGraphNodes> nodes;
        std::vector<HarmonicLink> links, carried;
    };
    std::vector<Earlier> earlier;
    size_t inRuns = 0, gathered = 0, reused = 0;
    size_t lastRuns = current->instanceRuns();
    for (int round = 0; round < 300; ++round)
    {
        SCOPED_TRACE (round);
        const int32_t firstKept = kept.front().graphId;
        // The edit: one source's instances leave, a new one's arrive (one to
        // three, anywhere), or both; now and then a good part at once.
        const int kind = pick (20) == 0 ? 3 : pick (3);
        const int32_t leavingSource = kind != 1 ? kept[static_cast<size_t> (pick (static_cast<int> (kept.size())))].sourceId : -1;
        const int dropOdds = kind == 3 ? 20 : 0;
        std::vector<int> arriveAt;
        if (kind != 0)
            for (int n = kind == 3 ? 100 : 1 + pick (3); n > 0; --n)
                arriveAt.push_back (pick (static_cast<int> (kept.size()) + 1));
        std::sort (arriveAt.begin(), arriveAt.end());
        const int32_t arrivingSource = nextSource++;

        Instances now, arrivals;
        std::vector<int32_t> graphIdOf (kept.size(), INT32_MIN);
        std::vector<int64_t> keptAt (kept.size(), -1);
        size_t nextArrival = 0;
        int arrivingPass = 0;
        for (size_t i = 0; i <= kept.size(); ++i)
        {
            for (; nextArrival < arriveAt.size() && arriveAt[nextArrival] == static_cast<int> (i); ++nextArrival)
            {
                auto arrival = kept[std::min (i, kept.size() - 1)];
                arrival.sourceId = arrivingSource;
                arrival.passIndex = arrivingPass++;
                arrival.timelineId = arrival.passIndex == 0 ? arrivingSource : nextOwnId--;
                now.push_back (arrival);
            }
            if (i == kept.size())
                break;
            if (kept[i].sourceId == leavingSource || (dropOdds != 0 && pick (dropOdds) == 0))
                continue;
            keptAt[i] = static_cast<int64_t> (now.size());
            now.push_back (kept[i]);
        }
        first = std::max (first + pick (5) - 2, 100000);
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
        std::shuffle (arrivals.begin(), arrivals.end(), random);
        if (pick (10) == 0)
            links[static_cast<size_t> (pick (static_cast<int> (links.size())))] = { 1000 + round, someEnd (now), someEnd (now), 5, 4, 0 };

        const auto renamed = ProjectedGraphNodes::withClipInstancesRenamed (current, firstKept, graphIdOf, INT32_MIN, arrivals,
                                                                            static_cast<uint32_t> (now.size()), largest, first);
        ASSERT_NE (renamed, nullptr);
        const auto whole = ProjectedGraphNodes::withClipInstances (current, now, largest, first);
        ASSERT_TRUE (renamed->sameNodesAs (*whole));
        ASSERT_TRUE (whole->sameNodesAs (*renamed));
        const auto want = whole->carry (links);
        ASSERT_TRUE (sameLinks (renamed->carry (links), want));
        ASSERT_TRUE (sameLinks (ProjectedGraphNodes::carryRenamed (renamed, current, links, firstKept, graphIdOf, INT32_MIN, arrivals, 0,
                                                                   record),
                                want));
        reused += record.linksReused;
        const auto runs = renamed->instanceRuns();
        inRuns += runs > 1 ? 1 : 0;
        gathered += runs == 1 && lastRuns > 1 ? 1 : 0;
        lastRuns = runs;

        for (const auto& each : earlier)
            ASSERT_TRUE (sameLinks (each.nodes->carry (each.links), each.carried));
        earlier.push_back ({ renamed, links, want });
        if (earlier.size() > 8)
            earlier.erase (earlier.begin());

        switch (pick (10))
        {
            case 0: current = whole; lastRuns = 1; ProjectedGraphNodes::carryKeeping (current, links, 0, record); break;
            case 1: current = ProjectedGraphNodes::withFreeNotes (renamed, {}, {}, largest, first); break;
            default: current = renamed; break;
        }
        kept = now;
    }
    // Most renames were runs over earlier runs, and those were gathered again now and then.
    EXPECT_GT (inRuns, 200u);
    EXPECT_GT (gathered, 0u);
    EXPECT_GT (reused, 300u * 100u);
}
