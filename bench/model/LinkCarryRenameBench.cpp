// Carrying the links onto the graph nodes after a clip edit, in a project of
// looped clips (64 notes, 8 passes each; 1k, 10k, 100k timeline notes, ten
// links per clip, or at 100k notes from 2k to 100k links): the middle clip's
// instances all leave and come back, as a clip edit renews them. A whole
// carry against one that renames the output of every link the clip does
// not touch.

#include "model/ProjectedGraphNodes.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineProjection.h"

#include "support/ClipProjectFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
using namespace Sonvale;

struct Project
{
    std::vector<HarmonicLink> links;
    std::shared_ptr<const ProjectedGraphNodes> nodes, renamed;
    std::vector<ProjectedGraphNodes::ClipInstance> arrivals;
    std::vector<int32_t> graphIdOf; // INT32_MIN: left
    int32_t firstKept = 0;
};

// Link l of a clip joins two of its notes, no two links the same two (up to
// 63 * 64 links a clip); the first ten join the second to eleventh notes to
// the first.
HarmonicLink clipLink (int32_t id, const Clip& clip, int l)
{
    auto slave = 1 + l % 63, master = (l / 63) % 64;
    if (slave == master)
        slave = 0;
    return { id, clip.notes[static_cast<size_t> (slave)].id, clip.notes[static_cast<size_t> (master)].id, 3, 2, 0 };
}

Project makeProject (int64_t notes, int linksPerClip = 10)
{
    Project p;
    const auto clips = std::max<int64_t> (1, notes / 512);
    std::vector<Track> tracks;
    Track track (0);
    int noteId = 1, linkId = 1;
    for (int64_t c = 0; c < clips; ++c)
    {
        auto clip = zibrobench::loopedClip (static_cast<int> (c), 0, static_cast<float> (c * 32), noteId);
        for (int l = 0; l < linksPerClip; ++l)
            p.links.push_back (clipLink (linkId++, clip, l));
        track.clips.push_back (std::move (clip));
    }
    tracks.push_back (std::move (track));
    ProjectedRenderGraph graph;
    graph.notes = buildTimelineRecordsWithClips ({}, tracks);
    p.nodes = ProjectedGraphNodes::assign (graph, p.links);
    const auto& records = graph.notes.records();
    const auto timeline = buildTimelineNotesWithClips ({}, tracks);
    const auto changed = static_cast<int32_t> (clips / 2);
    for (size_t i = 0; i < records.size(); ++i)
        if (const auto& n = timeline[i]; n.fromClipId >= 0)
        {
            const ProjectedGraphNodes::ClipInstance instance { n.trackId, n.fromClipId, std::max (n.fromClipRepeatIndex, 0),
                                                               n.sourceNoteId >= 0 ? n.sourceNoteId : n.id, records[i].id, n.id };
            if (p.graphIdOf.empty())
                p.firstKept = instance.graphId;
            p.graphIdOf.push_back (n.fromClipId == changed ? INT32_MIN : instance.graphId);
            if (n.fromClipId == changed)
                p.arrivals.push_back (instance);
        }
    p.renamed = ProjectedGraphNodes::withClipInstancesRenamed (p.nodes, p.firstKept, p.graphIdOf, INT32_MIN, p.arrivals,
                                                               static_cast<uint32_t> (p.graphIdOf.size()),
                                                               static_cast<int64_t> (noteId - 1), p.firstKept);
    return p;
}

void BM_LinkCarryAfterClipEdit (benchmark::State& state)
{
    const auto p = makeProject (state.range (0), state.range (2));
    if (p.renamed == nullptr)
    {
        state.SkipWithError ("no rename");
        return;
    }
    const bool byRenames = state.range (1) != 0;
    ProjectedGraphNodes::CarriedLinks record;
    size_t carried = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        ProjectedGraphNodes::carryKeeping (p.nodes, p.links, carried, record);
        state.ResumeTiming();
        if (byRenames)
        {
            auto links = ProjectedGraphNodes::carryRenamed (p.renamed, p.nodes, p.links, p.firstKept, p.graphIdOf, INT32_MIN,
                                                            p.arrivals, carried, record);
            carried = links->size();
            benchmark::DoNotOptimize (links);
        }
        else
        {
            auto links = p.renamed->carry (p.links, carried);
            carried = links.size();
            benchmark::DoNotOptimize (links);
        }
    }
    state.counters["carried"] = static_cast<double> (carried);
    state.counters["reused"] = static_cast<double> (byRenames ? record.linksReused : 0);
    state.counters["links"] = static_cast<double> (p.links.size());
}
// Args: timeline notes, 0 = whole carry, 1 = by renames, links per clip.
BENCHMARK (BM_LinkCarryAfterClipEdit)
    ->Args ({ 1024, 0, 10 })->Args ({ 1024, 1, 10 })
    ->Args ({ 10240, 0, 10 })->Args ({ 10240, 1, 10 })
    ->Args ({ 102400, 0, 10 })->Args ({ 102400, 1, 10 })
    ->Args ({ 102400, 1, 50 })->Args ({ 102400, 1, 100 })->Args ({ 102400, 1, 250 })->Args ({ 102400, 1, 500 })
    ->Unit (benchmark::kMicrosecond);
} // namespace
