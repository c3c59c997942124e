// The projected render graph of looped clips with no links: graph ids
// assigned, then the note groups made (beside the link carry, which has
// nothing to carry here), so the time is the ids and the groups. Groups are
// made in chunks from 16,384 notes on.
// Args: clips (64 notes over 8 passes each, 512 timeline notes a clip).
// Counters: notes, groups.

#include "model/ProjectedHarmonicGraph.h"
#include "model/ProjectedRenderBuild.h"
#include "model/TimelineProjection.h"

#include "support/ClipProjectFixture.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
std::vector<Sonvale::Track> loopedClips (int clips)
{
    std::vector<Sonvale::Track> tracks;
    int noteId = 1;
    for (int c = 0; c < clips; ++c)
    {
        const int t = c / 25;
        if (static_cast<int> (tracks.size()) <= t)
            tracks.emplace_back (t);
        auto clip = zibrobench::loopedClip (t * 100 + c % 25, t, static_cast<float> ((c % 25) * 32), noteId);
        tracks.back().clips.push_back (std::move (clip));
    }
    return tracks;
}

void BM_ProjectedRenderGraphGroups (benchmark::State& state)
{
    const auto tracks = loopedClips (static_cast<int> (state.range (0)));
    size_t notes = 0, groups = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto timeline = Sonvale::buildTimelineRecordsWithClips ({}, tracks);
        state.ResumeTiming();
        auto graph = Sonvale::buildProjectedRenderGraph (std::move (timeline), {}, [] (const Sonvale::ProjectedRenderGraph&) {});
        notes = graph.notes.size();
        groups = graph.graphIdsByNoteId.size();
        benchmark::DoNotOptimize (graph);
        state.PauseTiming();
        graph = {};
        state.ResumeTiming();
    }
    state.counters["notes"] = static_cast<double> (notes);
    state.counters["groups"] = static_cast<double> (groups);
}
BENCHMARK (BM_ProjectedRenderGraphGroups)->Arg (2)->Arg (20)->Arg (200)->Unit (benchmark::kMillisecond);
} // namespace
