// What a clip edit costs the note groups and the graph nodes of a project
// of looped clips (64 notes, 8 passes each; 1k, 10k, 100k timeline notes,
// ten links per clip): one clip note's eight instances erased from the
// middle clip, so every later clip note's graph id moves down by eight.

#include "model/IdGroups.h"
#include "model/ProjectedGraphNodes.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineProjection.h"

#include "support/ClipProjectFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
using namespace Sonvale;

// The state before the erase plus the new ids it leads to. The benchmarks hold it const, so every
// round starts from the same state.
struct Project
{
    std::vector<Track> tracks;
    std::vector<HarmonicLink> links;
    ProjectedRenderGraph graph;
    std::shared_ptr<const ProjectedGraphNodes> nodes;
    std::vector<ProjectedGraphNodes::ClipInstance> instances; // timeline order
    // One clip note's instances gone: the kept ids' new ones (INT32_MIN: gone).
    std::vector<int32_t> graphIdOf;
    // Graph id of the first clip instance. graphIdOf is read at graph id minus firstKept, which
    // needs the instances' graph ids to run without gaps in timeline order.
    int32_t firstKept = 0;
    IdGroups groups;
};

Project makeProject (int64_t notes)
{
    Project p;
    // 512 is 64 notes times 8 passes, so 1024, 10240 and 102400 give 2, 20 and 200 clips. At least
    // one clip is made, as front() below needs an instance.
    const auto clips = std::max<int64_t> (1, notes / 512);
    Track track (0);
    int noteId = 1, linkId = 1;
    for (int64_t c = 0; c < clips; ++c)
    {
        auto clip = zibrobench::loopedClip (static_cast<int> (c), 0, static_cast<float> (c * 32), noteId);
        // Notes 1 to 10 are each linked with note 0, so a clip needs at least 11 notes. The ids
        // are read here because the clip is moved into the track right after.
        for (int l = 0; l < 10; ++l)
            p.links.push_back ({ linkId++, clip.notes[static_cast<size_t> (l + 1)].id, clip.notes[0].id, 3, 2, 0 });
        track.clips.push_back (std::move (clip));
    }
    p.tracks.push_back (std::move (track));
    p.graph.notes = buildTimelineRecordsWithClips ({}, p.tracks);
    p.nodes = ProjectedGraphNodes::assign (p.graph, p.links);
    const auto& records = p.graph.notes.records();
    // Built from the same tracks as the records and paired with them by index: the record gives
    // the graph id, the timeline note its clip, pass and source. Both builds must therefore keep
    // one order.
    const auto timeline = buildTimelineNotesWithClips ({}, p.tracks);
    // Notes outside a clip are skipped. A negative repeat index counts as pass 0, and a note
    // without a source id stands as its own source.
    for (size_t i = 0; i < records.size(); ++i)
        if (const auto& n = timeline[i]; n.fromClipId >= 0)
            p.instances.push_back ({ n.trackId, n.fromClipId, std::max (n.fromClipRepeatIndex, 0),
                                     n.sourceNoteId >= 0 ? n.sourceNoteId : n.id, records[i].id, n.id });
    p.firstKept = p.instances.front().graphId;
    p.graphIdOf.resize (p.instances.size());
    const auto gone = p.tracks[0].clips[static_cast<size_t> (clips / 2)].notes[32].id;
    int32_t next = p.firstKept;
    // An erased instance takes INT32_MIN and does not advance next, so the ids after it close the
    // gap. With firstKept 100 and the third instance gone, the new ids are 100, 101, INT32_MIN,
    // 102.
    for (size_t i = 0; i < p.instances.size(); ++i)
        p.graphIdOf[i] = p.instances[i].sourceId == gone ? INT32_MIN : next++;
    p.groups = p.graph.graphIdsByNoteId;
    return p;
}

void BM_GraphNodesRenamedAfterClipNoteErased (benchmark::State& state)
{
    const auto p = makeProject (state.range (0));
    // Instances that survive the erase, counted before the loop so that the count is not timed.
    const auto clipNotes = static_cast<uint32_t> (std::count_if (p.graphIdOf.begin(), p.graphIdOf.end(), [] (int32_t g) { return g != INT32_MIN; }));
    for (auto _ : state)
    {
        auto renamed = ProjectedGraphNodes::withClipInstancesRenamed (p.nodes, p.firstKept, p.graphIdOf, INT32_MIN, {}, clipNotes,
                                                                      p.instances.size(), p.firstKept);
        // A null result means no rename was made, so the run is reported as an error and not as a
        // very quick rename.
        if (renamed == nullptr)
            state.SkipWithError ("no rename");
        benchmark::DoNotOptimize (renamed);
    }
    state.counters["notes"] = static_cast<double> (p.instances.size());
}
BENCHMARK (BM_GraphNodesRenamedAfterClipNoteErased)->Arg (1024)->Arg (10240)->Arg (102400)->Unit (benchmark::kMicrosecond);

void BM_GraphNodesCarry (benchmark::State& state)
{
    const auto p = makeProject (state.range (0));
    size_t carried = 0;
    for (auto _ : state)
    {
        // Each round passes in the size the round before returned; the first passes 0.
        auto links = p.nodes->carry (p.links, carried);
        carried = links.size();
        benchmark::DoNotOptimize (links);
    }
    state.counters["carried"] = static_cast<double> (carried);
}
BENCHMARK (BM_GraphNodesCarry)->Arg (1024)->Arg (10240)->Arg (102400)->Unit (benchmark::kMicrosecond);

void BM_NoteGroupsRenamedAfterClipNoteErased (benchmark::State& state)
{
    const auto p = makeProject (state.range (0));
    const auto lo = p.firstKept;
    const auto hi = static_cast<int32_t> (p.firstKept + static_cast<int64_t> (p.instances.size()));
    const auto* const newIds = p.graphIdOf.data();
    // The bounds are tested before the lookup, since newIds covers only [lo, hi). Ids outside that
    // range keep their value.
    const auto rename = [lo, hi, newIds] (int32_t id) { return id >= lo && id < hi ? newIds[id - lo] : id; };
    size_t shared = 0;
    for (auto _ : state)
    {
        auto renamed = p.groups.renamed (rename, INT32_MIN, {});
        shared = renamed.sharedPagesWith (p.groups);
        benchmark::DoNotOptimize (renamed);
    }
    state.counters["pages"] = static_cast<double> (p.groups.pageCount());
    state.counters["shared"] = static_cast<double> (shared);
}
BENCHMARK (BM_NoteGroupsRenamedAfterClipNoteErased)->Arg (1024)->Arg (10240)->Arg (102400)->Unit (benchmark::kMicrosecond);

// A free note drawn with the next id: every clip note's graph id moves up by one.
void BM_NoteGroupsIdRangeShifted (benchmark::State& state)
{
    const auto p = makeProject (state.range (0));
    const auto lo = p.firstKept;
    const auto hi = static_cast<int32_t> (p.firstKept + static_cast<int64_t> (p.instances.size()));
    for (auto _ : state)
    {
        // The added group has key lo - 1 and holds that one id, below the range, so it cannot meet
        // a shifted one: with lo 100 the clip ids now start at 101 and the new id is 99.
        auto shifted = p.groups.withIdRangeShifted ({}, lo, hi, 1, { { lo - 1, { lo - 1 } } });
        benchmark::DoNotOptimize (shifted);
    }
}
BENCHMARK (BM_NoteGroupsIdRangeShifted)->Arg (1024)->Arg (10240)->Arg (102400)->Unit (benchmark::kMicrosecond);
} // namespace


namespace
{
// The same rename told the ids it keeps (below the first that moves).
void BM_NoteGroupsRenamedWithinAfterClipNoteErased (benchmark::State& state)
{
    const auto p = makeProject (state.range (0));
    const auto lo = p.firstKept;
    const auto hi = static_cast<int32_t> (p.firstKept + static_cast<int64_t> (p.instances.size()));
    const auto* const newIds = p.graphIdOf.data();
    const auto rename = [lo, hi, newIds] (int32_t id) { return id >= lo && id < hi ? newIds[id - lo] : id; };
    // Stays at hi if no id changes, which leaves an empty range to rename.
    auto from = hi;
    // Finds the first id that moves or is dropped. For new ids 100, 101, INT32_MIN, 102 from lo
    // 100, from becomes 102.
    for (size_t i = 0; i < p.graphIdOf.size(); ++i)
        if (p.graphIdOf[i] != lo + static_cast<int32_t> (i))
        {
            from = lo + static_cast<int32_t> (i);
            break;
        }
    size_t shared = 0;
    for (auto _ : state)
    {
        // The range given must cover every id that rename changes. Those below from map to
        // themselves, and so do those from hi up.
        auto renamed = p.groups.renamedWithin (from, hi, rename, INT32_MIN, {});
        shared = renamed.sharedPagesWith (p.groups);
        benchmark::DoNotOptimize (renamed);
    }
    state.counters["pages"] = static_cast<double> (p.groups.pageCount());
    state.counters["shared"] = static_cast<double> (shared);
}
BENCHMARK (BM_NoteGroupsRenamedWithinAfterClipNoteErased)->Arg (1024)->Arg (10240)->Arg (102400)->Unit (benchmark::kMicrosecond);
} // namespace
