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

void expectSameLinks (const std::vector<HarmonicLink>& got, const std::vector<HarmonicLink>& want)
{
    ASSERT_EQ (got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
    {
        const auto& a = got[i];
        const auto& b = want[i];
        ASSERT_TRUE (a.id == b.id && a.slaveNoteId == b.slaveNoteId && a.masterNoteId == b.masterNoteId
                     && a.slaveHarmonic == b.slaveHarmonic && a.masterHarmonic == b.masterHarmonic
                     && a.octaveTranspose == b.octaveTranspose)
            << "link " << i;
    }
}

// Two tracks of four clips (one to three passes of five notes) and six free
// notes; graph ids from 10,000 (a link names note 9,999), so the new
// sources the renames bring (5,000 up) stay below them, as note ids do.
struct Project
{
    std::vector<Note> freeNotes;
    std::shared_ptr<const ProjectedGraphNodes> nodes;
    Instances instances;

    // The instances' graph ids as they are: a rename that moves none.
    std::vector<int32_t> idsAsTheyAre() const
    {
        std::vector<int32_t> ids (instances.size());
        for (size_t i = 0; i < instances.size(); ++i)
            ids[i] = instances.front().graphId + static_cast<int32_t> (i);
        return ids;
    }

    Project()
    {
        std::vector<Track> tracks;
        for (int t = 0; t < 2; ++t)
        {
            Track track (t);
            for (int c = 0; c < 4; ++c)
            {
                Clip clip;
                clip.id = 10 * t + c + 1;
                clip.trackId = t;
                clip.startBeat = static_cast<float> (c * 8);
                clip.lengthBeats = 6.0f;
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
        const auto timeline = buildTimelineNotesWithClips (freeNotes, tracks);
        ProjectedHarmonicGraph graph;
        graph.notes = timeline;
        nodes = ProjectedGraphNodes::assign (graph, { { 1, 9999, 9999, 3, 2, 0 } });
        for (size_t i = 0; i < timeline.size(); ++i)
            if (const auto& n = timeline[i]; n.fromClipId >= 0)
                instances.push_back ({ n.trackId, n.fromClipId, std::max (n.fromClipRepeatIndex, 0),
                                       n.sourceNoteId >= 0 ? n.sourceNoteId : n.id, graph.notes[i].id, n.id });
    }
};
} // namespace

// Clip instances leaving and arriving a few or many at a time (the stretches
// of ranks in step told or not), links kept from round to round or edited,
// between clip notes (sources and repeat notes' own ids), free notes and
// notes that are not there, some named twice so their copies dedupe:
// carrying by renames gives what a whole carry onto the same nodes gives,
// link for link, ids and order included.
TEST (LinkCarryRename, RenamedCarriesMatchAWholeCarry)
{
    std::mt19937 random (11);
    const auto pick = [&random] (int n) { return static_cast<int> (random() % static_cast<uint32_t> (n)); };
    Project p;
    ASSERT_GT (p.instances.size(), 40u);
    auto current = p.nodes;
    auto kept = p.instances;
    const auto someEnd = [&] (const Instances& instances) {
        const auto& instance = instances[static_cast<size_t> (pick (static_cast<int> (instances.size())))];
        switch (pick (5))
        {
            case 0:
            case 1: return instance.sourceId;
            case 2: return instance.timelineId;
            case 3: return p.freeNotes[static_cast<size_t> (pick (6))].id;
            default: return pick (2) == 0 ? 9000 + pick (3) : 5000 + pick (4);
        }
    };
    std::vector<HarmonicLink> links;
    int32_t nextLinkId = 1;
    const auto addLink = [&] (const Instances& instances) {
        if (! links.empty() && pick (6) == 0)
        {
            // The same ends again: its copies dedupe against the first's.
            auto twin = links[static_cast<size_t> (pick (static_cast<int> (links.size())))];
            twin.id = nextLinkId++;
            links.insert (links.begin() + pick (static_cast<int> (links.size()) + 1), twin);
            return;
        }
        links.push_back ({ nextLinkId++, someEnd (instances), someEnd (instances), 3, 2, pick (3) - 1 });
    };
    for (int l = 0; l < 50; ++l)
        addLink (kept);

    ProjectedGraphNodes::CarriedLinks record;
    int32_t nextOwnId = -700000;
    size_t fastRounds = 0, linksReused = 0, linksCarried = 0;
    for (int round = 0; round < 600; ++round)
    {
        SCOPED_TRACE (round);
        const int32_t firstKept = kept.front().graphId;
        Instances now, arrivals;
        std::vector<int32_t> graphIdOf (kept.size(), INT32_MIN);
        std::vector<int64_t> keptAt (kept.size(), -1);
        // Mostly one clip note's instances or a few; sometimes many at once.
        const bool many = pick (5) == 0;
        const int arriveOdds = many ? 6 : 60, dropOdds = many ? 4 : 50;
        for (size_t i = 0; i <= kept.size(); ++i)
        {
            while (pick (arriveOdds) == 0 || (i == kept.size() && now.size() < 30))
            {
                auto arrival = kept[static_cast<size_t> (pick (static_cast<int> (kept.size())))];
                if (pick (2) == 0)
                    arrival.sourceId = 5000 + pick (4);
                else if (pick (8) == 0)
                {
                    // A source that is another instance's own timeline id:
                    // links naming it then reach that instance's source too.
                    arrival.sourceId = kept[static_cast<size_t> (pick (static_cast<int> (kept.size())))].timelineId;
                }
                arrival.passIndex = pick (3);
                arrival.timelineId = arrival.passIndex == 0 ? arrival.sourceId : nextOwnId--;
                now.push_back (arrival);
            }
            if (i < kept.size() && pick (dropOdds) != 0)
            {
                keptAt[i] = static_cast<int64_t> (now.size());
                now.push_back (kept[i]);
            }
        }
        const int32_t first = std::max (firstKept + pick (7) - 3, 10000);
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

        // Now and then the links change too (a whole carry then).
        if (pick (8) == 0)
        {
            if (pick (2) == 0 && links.size() > 20)
                links.erase (links.begin() + pick (static_cast<int> (links.size())));
            else
                addLink (now);
        }

        // Every other round is told the stretches of ranks in step.
        std::vector<ProjectedGraphNodes::RankStretch> inStep;
        const bool told = pick (2) == 0;
        for (size_t i = 0; told && i < graphIdOf.size();)
        {
            auto j = i + 1;
            while (graphIdOf[i] != INT32_MIN && j < graphIdOf.size() && graphIdOf[j] != INT32_MIN && graphIdOf[j] == graphIdOf[j - 1] + 1)
                ++j;
            if (graphIdOf[i] != INT32_MIN && j - i >= 2)
                inStep.push_back ({ static_cast<uint32_t> (i), static_cast<uint32_t> (j) });
            i = j;
        }
        const auto renamed = ProjectedGraphNodes::withClipInstancesRenamed (current, firstKept, graphIdOf, INT32_MIN, arrivals,
                                                                            static_cast<uint32_t> (now.size()), 9999, first, inStep);
        ASSERT_NE (renamed, nullptr);
        const auto got = ProjectedGraphNodes::carryRenamed (renamed, current, links, firstKept, graphIdOf, INT32_MIN, arrivals,
                                                            0, record, inStep);
        ASSERT_NO_FATAL_FAILURE (expectSameLinks (*got, renamed->carry (links)));
        fastRounds += record.linksReused > 0 ? 1 : 0;
        linksReused += record.linksReused;
        linksCarried += links.size();

        // Nodes with free notes patched are not the ones the record is of.
        if (pick (10) == 0)
            current = ProjectedGraphNodes::withFreeNotes (renamed, {}, {}, 9999, first);
        else
            current = renamed;
        kept = now;
    }
    // Most rounds renamed most links' output rather than carrying it again.
    EXPECT_GT (fastRounds, 300u);
    EXPECT_GT (linksReused, linksCarried / 3);
}

// A record of other nodes or other links, or none, gives a whole carry.
TEST (LinkCarryRename, ARecordOfOtherNodesOrLinksCarriesAgain)
{
    Project p;
    const auto& kept = p.instances;
    const int32_t firstKept = kept.front().graphId;
    const auto same = p.idsAsTheyAre();
    const auto renamed = ProjectedGraphNodes::withClipInstancesRenamed (p.nodes, firstKept, same, INT32_MIN, {},
                                                                        static_cast<uint32_t> (kept.size()), 9999, firstKept);
    ASSERT_NE (renamed, nullptr);
    const std::vector<HarmonicLink> links { { 1, kept[0].sourceId, kept[1].sourceId, 3, 2, 0 },
                                            { 2, kept[2].sourceId, p.freeNotes[0].id, 5, 4, 0 } };
    auto edited = links;
    edited[1].slaveHarmonic = 7;

    struct Case
    {
        const char* what;
        std::shared_ptr<const ProjectedGraphNodes> recordedOn;
        std::vector<HarmonicLink> recordedLinks;
        std::vector<HarmonicLink> carried;
        bool reuses;
    };
    const std::vector<Case> cases {
        { "the same nodes and links", p.nodes, links, links, true },
        { "no record", nullptr, links, links, false },
        { "a record of other nodes", renamed, links, links, false },
        { "a record of other links", p.nodes, links, edited, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProjectedGraphNodes::CarriedLinks record;
        if (c.recordedOn != nullptr)
            ProjectedGraphNodes::carryKeeping (c.recordedOn, c.recordedLinks, 0, record);
        const auto got = ProjectedGraphNodes::carryRenamed (renamed, p.nodes, c.carried, firstKept, same, INT32_MIN, {}, 0, record);
        ASSERT_NO_FATAL_FAILURE (expectSameLinks (*got, renamed->carry (c.carried)));
        EXPECT_EQ (record.linksReused > 0, c.reuses);
        // Either way the record is now of the renamed nodes and these links.
        const auto again = ProjectedGraphNodes::carryRenamed (renamed, renamed, c.carried, firstKept, same, INT32_MIN, {}, 0, record);
        EXPECT_EQ (record.linksReused, c.carried.size());
        ASSERT_NO_FATAL_FAILURE (expectSameLinks (*again, *got));
    }
}

// Links copied to every pass of a clip, with ids at the top of the range so
// the copies' ids saturate: kept runs number them as a whole carry does.
TEST (LinkCarryRename, KeptCopiesNumberOnAsAWholeCarryAtTheTopOfTheIds)
{
    Project p;
    const auto& kept = p.instances;
    const int32_t firstKept = kept.front().graphId;
    const auto same = p.idsAsTheyAre();
    // Sources of a clip with three passes: each link between two of them has three copies.
    std::vector<int32_t> looped;
    for (const auto& instance : kept)
        if (instance.passIndex == 2)
            looped.push_back (instance.sourceId);
    ASSERT_GE (looped.size(), 4u);
    const auto renamed = ProjectedGraphNodes::withClipInstancesRenamed (p.nodes, firstKept, same, INT32_MIN, {},
                                                                        static_cast<uint32_t> (kept.size()), 9999, firstKept);
    ASSERT_NE (renamed, nullptr);
    for (const int32_t topId : { INT32_MAX - 4, INT32_MAX - 1, INT32_MAX })
    {
        SCOPED_TRACE (topId);
        const std::vector<HarmonicLink> links { { 1, looped[0], looped[1], 3, 2, 0 },
                                                { topId, looped[1], looped[2], 5, 4, 0 },
                                                { 2, looped[2], looped[3], 7, 4, -1 },
                                                { 3, looped[3], p.freeNotes[0].id, 9, 8, 0 } };
        ProjectedGraphNodes::CarriedLinks record;
        ProjectedGraphNodes::carryKeeping (p.nodes, links, 0, record);
        const auto got = ProjectedGraphNodes::carryRenamed (renamed, p.nodes, links, firstKept, same, INT32_MIN, {}, 0, record);
        EXPECT_EQ (record.linksReused, links.size());
        ASSERT_NO_FATAL_FAILURE (expectSameLinks (*got, renamed->carry (links)));
    }
}

// One instance leaves from the middle of the ranks: those after it move
// down by one (a stretch with a shift), those before keep their ids. Links
// whose copies end only before it, only after it, on both sides, or at
// free notes alone keep their last output renamed, with or without the
// stretches told, and give what a whole carry gives.
TEST (LinkCarryRename, KeptCopiesEndingEitherSideOfTheMovedRanks)
{
    Project p;
    const auto& kept = p.instances;
    const int32_t firstKept = kept.front().graphId;
    const auto size = kept.size();
    const auto gone = size / 2;
    std::vector<int32_t> graphIdOf (size);
    for (size_t i = 0; i < size; ++i)
        graphIdOf[i] = i < gone ? firstKept + static_cast<int32_t> (i) : i == gone ? INT32_MIN : firstKept + static_cast<int32_t> (i) - 1;
    const std::vector<ProjectedGraphNodes::RankStretch> stretches { { 0, static_cast<uint32_t> (gone) },
                                                                    { static_cast<uint32_t> (gone + 1), static_cast<uint32_t> (size) } };
    // Sources whose instances all lie before the one leaving, or all after.
    std::vector<int32_t> before, after;
    for (const auto& instance : kept)
    {
        if (instance.sourceId == kept[gone].sourceId)
            continue;
        size_t lowest = size, highest = 0;
        for (size_t i = 0; i < size; ++i)
            if (kept[i].sourceId == instance.sourceId)
            {
                lowest = std::min (lowest, i);
                highest = std::max (highest, i);
            }
        auto& side = highest < gone ? before : lowest > gone ? after : before;
        if ((highest < gone || lowest > gone) && std::find (side.begin(), side.end(), instance.sourceId) == side.end())
            side.push_back (instance.sourceId);
    }
    ASSERT_GE (before.size(), 3u);
    ASSERT_GE (after.size(), 3u);
    const auto freeA = p.freeNotes[0].id, freeB = p.freeNotes[1].id;
    struct Case
    {
        const char* what;
        std::vector<HarmonicLink> links;
    };
    const std::vector<Case> cases {
        { "ends before only", { { 1, before[0], before[1], 3, 2, 0 }, { 2, before[1], before[2], 5, 4, 0 } } },
        { "ends after only", { { 1, after[0], after[1], 3, 2, 0 }, { 2, after[2], after[0], 5, 4, 1 } } },
        { "ends on both sides",
          { { 1, before[0], after[0], 3, 2, 0 }, { 2, after[1], before[1], 5, 4, 0 }, { 3, after[2], freeA, 7, 4, 0 } } },
        { "no end at a clip note", { { 1, freeA, freeB, 3, 2, 0 }, { 2, freeB, freeA, 5, 4, -1 } } },
    };
    for (const bool told : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.what) + (told ? ", stretches told" : ""));
            const auto& inStep = told ? stretches : std::vector<ProjectedGraphNodes::RankStretch> {};
            const auto renamed = ProjectedGraphNodes::withClipInstancesRenamed (
                p.nodes, firstKept, graphIdOf, INT32_MIN, {}, static_cast<uint32_t> (size - 1), 9999, firstKept, inStep);
            ASSERT_NE (renamed, nullptr);
            ProjectedGraphNodes::CarriedLinks record;
            ProjectedGraphNodes::carryKeeping (p.nodes, c.links, 0, record);
            const auto got = ProjectedGraphNodes::carryRenamed (renamed, p.nodes, c.links, firstKept, graphIdOf, INT32_MIN, {}, 0,
                                                                record, inStep);
            EXPECT_EQ (record.linksReused, c.links.size());
            ASSERT_NO_FATAL_FAILURE (expectSameLinks (*got, renamed->carry (c.links)));
        }
}

// An edit that moves no kept instance's id: one instance leaves and one
// comes back with its graph id, as it was or from another source. Back as
// it was, the last output is the new one, shared; from another source the
// links naming either source give other copies, carried again.
TEST (LinkCarryRename, AnEditThatMovesNoIdKeepsTheLastOutputOnlyWhenTheCopiesAreTheSame)
{
    Project p;
    const auto& kept = p.instances;
    const int32_t firstKept = kept.front().graphId;
    const auto size = kept.size();
    const auto at = size / 2;
    auto graphIdOf = p.idsAsTheyAre();
    graphIdOf[at] = INT32_MIN;
    const auto& leaving = kept[at];
    const auto other = kept[at == 0 ? 1 : 0].sourceId != leaving.sourceId ? kept[at == 0 ? 1 : 0].sourceId : kept[size - 1].sourceId;
    ASSERT_NE (other, leaving.sourceId);
    const std::vector<HarmonicLink> links { { 1, leaving.sourceId, p.freeNotes[0].id, 3, 2, 0 },
                                            { 2, other, p.freeNotes[1].id, 5, 4, 0 },
                                            { 3, kept[size - 1].sourceId, kept[size - 2].sourceId, 7, 4, 0 } };
    struct Case
    {
        const char* what;
        int32_t arrivingSource;
        bool shared;
    };
    const std::vector<Case> cases { { "back as it was", leaving.sourceId, true }, { "back from another source", other, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto arrival = leaving;
        arrival.sourceId = c.arrivingSource;
        if (arrival.passIndex == 0)
            arrival.timelineId = arrival.sourceId;
        const auto renamed = ProjectedGraphNodes::withClipInstancesRenamed (p.nodes, firstKept, graphIdOf, INT32_MIN, { arrival },
                                                                            static_cast<uint32_t> (size), 9999, firstKept);
        ASSERT_NE (renamed, nullptr);
        ProjectedGraphNodes::CarriedLinks record;
        const auto last = ProjectedGraphNodes::carryKeeping (p.nodes, links, 0, record);
        const auto got = ProjectedGraphNodes::carryRenamed (renamed, p.nodes, links, firstKept, graphIdOf, INT32_MIN, { arrival }, 0,
                                                            record);
        ASSERT_NO_FATAL_FAILURE (expectSameLinks (*got, renamed->carry (links)));
        EXPECT_EQ (got == last, c.shared);
        EXPECT_GT (record.linksReused, 0u);
        // The record is of the renamed nodes either way.
        const auto again = ProjectedGraphNodes::carryRenamed (renamed, renamed, links, firstKept, p.idsAsTheyAre(), INT32_MIN, {}, 0,
                                                              record);
        ASSERT_NO_FATAL_FAILURE (expectSameLinks (*again, *got));
    }
}

// Edits that move no kept instance's id, round after round: a few instances
// (now and then many) leave and come back with their graph ids, as they were
// or from other sources, among links that name sources, repeat notes, free
// notes and notes that are not there, some twice (runs of them far from the
// changes are passed over by their ends' spans). Each round's carry gives
// what a whole carry gives, and most rounds hand on the last output itself.
TEST (LinkCarryRename, EditsThatMoveNoIdMatchAWholeCarry)
{
    std::mt19937 random (23);
    const auto pick = [&random] (int n) { return static_cast<int> (random() % static_cast<uint32_t> (n)); };
    Project p;
    auto current = p.nodes;
    auto kept = p.instances;
    const int32_t firstKept = kept.front().graphId;
    const auto someEnd = [&] {
        const auto& instance = kept[static_cast<size_t> (pick (static_cast<int> (kept.size())))];
        switch (pick (5))
        {
            case 0:
            case 1: return instance.sourceId;
            case 2: return instance.timelineId;
            case 3: return p.freeNotes[static_cast<size_t> (pick (6))].id;
            default: return 5000 + pick (4);
        }
    };
    // Enough links for several runs of them, in the order of their lower
    // ends, so most runs lie apart from a change.
    std::vector<HarmonicLink> links;
    for (int32_t l = 1; l <= 300; ++l)
        if (l > 1 && pick (6) == 0)
            links.push_back (links[static_cast<size_t> (pick (static_cast<int> (links.size())))]);
        else
            links.push_back ({ 0, someEnd(), someEnd(), 3, 2, pick (3) - 1 });
    std::stable_sort (links.begin(), links.end(), [] (const HarmonicLink& a, const HarmonicLink& b) {
        return std::min (a.slaveNoteId, a.masterNoteId) < std::min (b.slaveNoteId, b.masterNoteId);
    });
    for (size_t l = 0; l < links.size(); ++l)
        links[l].id = static_cast<int32_t> (l + 1);

    ProjectedGraphNodes::CarriedLinks record;
    ProjectedGraphNodes::carryKeeping (current, links, 0, record);
    auto last = record.output;
    int32_t nextOwnId = -800000;
    size_t shared = 0;
    constexpr int rounds = 400;
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE (round);
        std::vector<int32_t> graphIdOf (kept.size());
        for (size_t i = 0; i < kept.size(); ++i)
            graphIdOf[i] = firstKept + static_cast<int32_t> (i);
        Instances arrivals;
        const int leaving = pick (6) == 0 ? 12 : 1 + pick (3);
        for (int n = 0; n < leaving; ++n)
        {
            const auto at = static_cast<size_t> (pick (static_cast<int> (kept.size())));
            if (graphIdOf[at] == INT32_MIN)
                continue;
            graphIdOf[at] = INT32_MIN;
            auto arrival = kept[at];
            switch (pick (4))
            {
                case 0: arrival.sourceId = 5000 + pick (4); break;
                case 1: arrival.sourceId = kept[static_cast<size_t> (pick (static_cast<int> (kept.size())))].sourceId; break;
                default: break; // back as it was
            }
            if (arrival.passIndex == 0)
                arrival.timelineId = arrival.sourceId;
            else if (arrival.sourceId != kept[at].sourceId)
                arrival.timelineId = nextOwnId--;
            arrivals.push_back (arrival);
        }
        auto now = kept;
        for (const auto& arrival : arrivals)
            now[static_cast<size_t> (arrival.graphId - firstKept)] = arrival;
        std::shuffle (arrivals.begin(), arrivals.end(), random);

        const auto renamed = ProjectedGraphNodes::withClipInstancesRenamed (current, firstKept, graphIdOf, INT32_MIN, arrivals,
                                                                            static_cast<uint32_t> (now.size()), 9999, firstKept);
        ASSERT_NE (renamed, nullptr);
        const auto got = ProjectedGraphNodes::carryRenamed (renamed, current, links, firstKept, graphIdOf, INT32_MIN, arrivals, 0,
                                                            record);
        ASSERT_NO_FATAL_FAILURE (expectSameLinks (*got, renamed->carry (links)));
        shared += got == last ? 1 : 0;
        last = got;
        current = renamed;
        kept = now;
    }
    EXPECT_GT (shared, static_cast<size_t> (rounds / 4));
}

// Runs of 64 links whose ends reach just to the changed sources: one whose
// highest end is the lower changed source, one whose lowest end is the
// higher. Either run's links are carried again, and the carry gives what a
// whole carry gives.
TEST (LinkCarryRename, RunsOfLinksEndingJustAtTheChangedSourcesAreCarriedAgain)
{
    Project p;
    const auto& kept = p.instances;
    const int32_t firstKept = kept.front().graphId;
    size_t at = 0; // an instance of the first pass, from a source below the highest
    while (kept[at].passIndex != 0 || kept[at].sourceId == kept.back().sourceId)
        ++at;
    const auto from = kept[at].sourceId;
    int32_t to = INT32_MAX, above = INT32_MAX; // a source above `from`, and one above that
    for (const auto& instance : kept)
        if (instance.sourceId > from)
            to = std::min (to, instance.sourceId);
    for (const auto& instance : kept)
        if (instance.sourceId > to)
            above = std::min (above, instance.sourceId);
    ASSERT_NE (above, INT32_MAX);
    auto graphIdOf = p.idsAsTheyAre();
    graphIdOf[at] = INT32_MIN;
    auto arrival = kept[at];
    arrival.sourceId = to;
    arrival.timelineId = to;
    const auto renamed = ProjectedGraphNodes::withClipInstancesRenamed (p.nodes, firstKept, graphIdOf, INT32_MIN, { arrival },
                                                                        static_cast<uint32_t> (kept.size()), 9999, firstKept);
    ASSERT_NE (renamed, nullptr);
    const auto freeA = p.freeNotes[0].id, freeB = p.freeNotes[1].id;
    struct Case
    {
        const char* what;
        HarmonicLink edge; // the run's last link, the others join free notes or sources above
        bool below;
    };
    const std::vector<Case> cases { { "highest end at the lower changed source", { 0, from, freeA, 3, 2, 0 }, true },
                                    { "lowest end at the higher changed source", { 0, to, above, 3, 2, 0 }, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<HarmonicLink> links;
        for (int32_t l = 0; l < 63; ++l)
            links.push_back (c.below ? HarmonicLink { 0, freeA + l % 2, freeB - l % 2, 3, 2, l % 3 - 1 }
                                     : HarmonicLink { 0, above, above, 3, 2, l % 3 - 1 });
        links.push_back (c.edge);
        for (size_t l = 0; l < links.size(); ++l)
            links[l].id = static_cast<int32_t> (l + 1);
        ProjectedGraphNodes::CarriedLinks record;
        ProjectedGraphNodes::carryKeeping (p.nodes, links, 0, record);
        const auto got = ProjectedGraphNodes::carryRenamed (renamed, p.nodes, links, firstKept, graphIdOf, INT32_MIN, { arrival }, 0,
                                                            record);
        ASSERT_NO_FATAL_FAILURE (expectSameLinks (*got, renamed->carry (links)));
    }
}
