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
// form still carries as it did. stepped: the renames are told stretches of
// ranks whose ids run on by one (parts of the true ones, some left out).
// endsUnread: stepped, and graphIdOf's first and last stretches in step are
// written only at their first ranks (the rest scribbled over), as a clip
// edit's plan leaves them.
static void editsInARowHoldTheNodesOfAWholeRegrouping (bool stepped, bool endsUnread = false)
{
    std::mt19937 random (endsUnread ? 31 : stepped ? 29 : 23);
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
    size_t inRuns = 0, gathered = 0, reused = 0, mostRuns = 0;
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

        std::vector<ProjectedGraphNodes::RankStretch> inStep;
        for (size_t i = 0; stepped && i < graphIdOf.size();)
        {
            if (graphIdOf[i] == INT32_MIN)
            {
                ++i;
                continue;
            }
            auto j = i + 1;
            while (j < graphIdOf.size() && graphIdOf[j] != INT32_MIN && graphIdOf[j] == graphIdOf[j - 1] + 1)
                ++j;
            const auto b = static_cast<uint32_t> (i + static_cast<size_t> (pick (2)));
            const auto e = static_cast<uint32_t> (j - static_cast<size_t> (pick (2)));
            if (b < e && pick (6) != 0)
            {
                const auto m = b + static_cast<uint32_t> (pick (static_cast<int> (e - b)));
                if (m > b && pick (2) == 0)
                    inStep.push_back ({ b, m });
                inStep.push_back ({ m, e });
            }
            i = j;
        }
        // The first and last stretches in step (any part of the longest
        // ones) left unwritten past their first ranks.
        ProjectedGraphNodes::RankIdEnds idEnds;
        auto idsRead = graphIdOf;
        if (endsUnread)
        {
            const auto n = graphIdOf.size();
            const auto onByOne = [&graphIdOf] (size_t r) { return graphIdOf[r] != INT32_MIN && graphIdOf[r] == graphIdOf[r - 1] + 1; };
            size_t head = graphIdOf[0] != INT32_MIN ? 1 : 0;
            while (head > 0 && head < n && onByOne (head))
                ++head;
            size_t tail = n;
            if (graphIdOf[n - 1] != INT32_MIN)
                for (tail = n - 1; tail > 0 && onByOne (tail); --tail)
                    ;
            const auto headEnd = static_cast<uint32_t> (pick (static_cast<int> (head) + 1));
            const auto tailFrom = static_cast<uint32_t> (tail + static_cast<size_t> (pick (static_cast<int> (n - tail) + 1)));
            idEnds = { headEnd, tailFrom == n && pick (2) == 0 ? UINT32_MAX : tailFrom };
            // Scribbled as if those ids stayed, or dropped.
            const bool asKept = pick (2) == 0;
            const auto scribble = [&] (size_t r) { return asKept ? firstKept + static_cast<int32_t> (r) : INT32_MIN; };
            for (size_t r = 1; r < headEnd; ++r)
                idsRead[r] = scribble (r);
            for (size_t r = static_cast<size_t> (tailFrom) + 1; r < n; ++r)
                if (r >= headEnd)
                    idsRead[r] = scribble (r);
        }
        const auto renamed = stepped ? ProjectedGraphNodes::withClipInstancesRenamed (current, firstKept, idsRead, INT32_MIN, arrivals,
                                                                                      static_cast<uint32_t> (now.size()), largest, first,
                                                                                      inStep, idEnds)
                                     : ProjectedGraphNodes::withClipInstancesRenamed (current, firstKept, graphIdOf, INT32_MIN, arrivals,
                                                                                      static_cast<uint32_t> (now.size()), largest, first);
        ASSERT_NE (renamed, nullptr);
        const auto whole = ProjectedGraphNodes::withClipInstances (current, now, largest, first);
        ASSERT_TRUE (renamed->sameNodesAs (*whole));
        ASSERT_TRUE (whole->sameNodesAs (*renamed));
        const auto want = whole->carry (links);
        ASSERT_TRUE (sameLinks (renamed->carry (links), want));
        ASSERT_TRUE (sameLinks (*(stepped ? ProjectedGraphNodes::carryRenamed (renamed, current, links, firstKept, idsRead, INT32_MIN,
                                                                               arrivals, 0, record, inStep, idEnds)
                                          : ProjectedGraphNodes::carryRenamed (renamed, current, links, firstKept, graphIdOf, INT32_MIN,
                                                                               arrivals, 0, record)),
                                want));
        reused += record.linksReused;
        const auto runs = renamed->instanceRuns();
        inRuns += runs > 1 ? 1 : 0;
        gathered += runs < lastRuns ? 1 : 0;
        mostRuns = std::max (mostRuns, runs);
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
    // Most renames were runs over earlier runs; those were gathered again
    // now and then, so they never grew many.
    EXPECT_GT (inRuns, 200u);
    EXPECT_GT (gathered, 0u);
    EXPECT_LE (mostRuns, 64u + 2160u / 64u + 16u);
    EXPECT_GT (reused, 300u * 100u);
}

TEST (GraphNodeRuns, EditsInARowHoldTheNodesOfAWholeRegrouping)
{
    editsInARowHoldTheNodesOfAWholeRegrouping (false);
}

TEST (GraphNodeRuns, EditsInARowToldTheStretchesInStepHoldTheNodesOfAWholeRegrouping)
{
    editsInARowHoldTheNodesOfAWholeRegrouping (true);
}

TEST (GraphNodeRuns, EditsInARowWithTheFirstAndLastStretchesReadFromTheirFirstRanksHoldTheNodesOfAWholeRegrouping)
{
    editsInARowHoldTheNodesOfAWholeRegrouping (true, true);
}

// The carry a build makes onto nodes with clip notes is the record the
// first clip edit's carry renames (no carry kept before it), for the same
// stored links only; nodes with their free notes patched since carry whole.
// Recorded with the list the snapshot holds, the rename says it renamed
// that list (what the walk after it reads).
TEST (GraphNodeRuns, TheBuildsCarryIsWhatTheFirstRenameReuses)
{
    std::vector<Track> tracks;
    Track track (0);
    std::vector<HarmonicLink> links;
    int32_t linkId = 1;
    for (int c = 0; c < 12; ++c)
    {
        Clip clip;
        clip.id = c + 1;
        clip.trackId = 0;
        clip.startBeat = static_cast<float> (c * 8);
        clip.lengthBeats = 6.0f;
        clip.loopCount = 3;
        clip.loopLengthBeats = 2.0f;
        for (int n = 0; n < 8; ++n)
            clip.notes.edit().push_back (cliptest::clipNote (100 * clip.id + n, static_cast<float> (n) * 0.25f, 0.25f));
        for (int n = 1; n < 4; ++n)
            links.push_back ({ linkId++, 100 * clip.id + n, 100 * clip.id, 3, 2, 0 });
        links.push_back ({ linkId++, 100 * clip.id + 5, 1 + c % 4, 5, 4, 0 }); // to a free note
        track.clips.push_back (clip);
    }
    tracks.push_back (track);
    std::vector<Note> freeNotes;
    for (int i = 0; i < 4; ++i)
    {
        Note n;
        n.id = 1 + i;
        n.startBeat = static_cast<float> (i) * 20.0f;
        freeNotes.push_back (n);
    }
    const auto timeline = buildTimelineNotesWithClips (freeNotes, tracks);
    ProjectedRenderGraph graph;
    graph.notes = buildTimelineRecordsWithClips (freeNotes, tracks);
    const auto nodes = ProjectedGraphNodes::assign (graph, links, [] (const ProjectedRenderGraph&) {});
    ASSERT_NE (nodes->builtCarry, nullptr);

    // The middle clip's instances all leave and come back, as a clip edit renews them.
    const auto& records = graph.notes.records();
    std::vector<ProjectedGraphNodes::ClipInstance> arrivals;
    std::vector<int32_t> graphIdOf;
    for (size_t i = 0; i < records.size(); ++i)
        if (const auto& n = timeline[i]; n.fromClipId >= 0)
        {
            const ProjectedGraphNodes::ClipInstance instance { n.trackId, n.fromClipId, std::max (n.fromClipRepeatIndex, 0),
                                                               n.sourceNoteId >= 0 ? n.sourceNoteId : n.id, records[i].id, n.id };
            graphIdOf.push_back (n.fromClipId == 6 ? INT32_MIN : instance.graphId);
            if (n.fromClipId == 6)
                arrivals.push_back (instance);
        }
    const int32_t firstKept = graphIdOf.front();
    int64_t largest = 0;
    for (const auto& n : timeline)
        largest = std::max<int64_t> (largest, n.id);
    const auto renamed = ProjectedGraphNodes::withClipInstancesRenamed (nodes, firstKept, graphIdOf, INT32_MIN, arrivals,
                                                                        static_cast<uint32_t> (graphIdOf.size()), largest, firstKept);
    ASSERT_NE (renamed, nullptr);
    EXPECT_TRUE (sameLinks (graph.links, nodes->carry (links)));

    auto edited = links;
    edited[5].masterNoteId = 301; // another clip's note: other pairs
    const auto patched = ProjectedGraphNodes::withFreeNotes (nodes, {}, {}, largest, firstKept);
    struct Case
    {
        const char* what;
        std::shared_ptr<const ProjectedGraphNodes> from;
        const std::vector<HarmonicLink>* links;
        bool reuses;
        bool recorded = false; // the record made by recordBuiltCarry first
    };
    const std::vector<Case> cases {
        { "the built nodes, the same links", nodes, &links, true },
        { "the built nodes, a link edited", nodes, &edited, false },
        { "nodes patched since", patched, &links, false },
        { "the build's carry recorded, the same links", nodes, &links, true, true },
        { "the build's carry recorded, a link edited", nodes, &edited, false, true },
        { "the build's carry recorded, nodes patched since", patched, &links, false, true },
    };
    const auto list = std::make_shared<const std::vector<HarmonicLink>> (graph.links);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProjectedGraphNodes::CarriedLinks record;
        if (c.recorded)
        {
            ProjectedGraphNodes::recordBuiltCarry (nodes, list, record);
            ASSERT_EQ (record.nodes.lock(), nodes);
            ASSERT_EQ (record.output, list);
            ASSERT_NE (record.storedStamp, 0u);
        }
        const auto got = ProjectedGraphNodes::carryRenamed (renamed, c.from, *c.links, firstKept, graphIdOf, INT32_MIN, arrivals, 0,
                                                            record);
        EXPECT_TRUE (sameLinks (*got, renamed->carry (*c.links)));
        EXPECT_EQ (record.linksReused > 0, c.reuses);
        EXPECT_EQ (c.recorded && c.reuses, record.renamedFrom.lock() == list);
        // What it keeps carries the next rename too.
        EXPECT_EQ (record.nodes.lock(), renamed);
    }
    // A list that is not the build's carry (another size) is not recorded.
    ProjectedGraphNodes::CarriedLinks other;
    ProjectedGraphNodes::recordBuiltCarry (nodes, std::make_shared<const std::vector<HarmonicLink>>(), other);
    EXPECT_EQ (other.output, nullptr);
    EXPECT_TRUE (other.nodes.expired());
}
