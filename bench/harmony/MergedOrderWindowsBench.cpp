// The windows of the timeline order a loop count change makes in the
// looped-clip project (102,400 timeline notes; one clip's 8 passes become
// one, arg 0, or its one pass becomes 8 again, arg 1: 448 notes leave or
// come among the 4,096 of its 32 beats), as the clip take finds them from
// the kept starts and keys.

#include "harmony/MergedTimelineOrder.h"
#include "model/ChunkedTable.h"
#include "model/TimelineProjection.h"
#include "support/ClipProjectFixture.h"

#include <benchmark/benchmark.h>

namespace
{
struct KeptKey
{
    int32_t timelineId;
};
struct Arriving
{
    Sonvale::Note note;
    int32_t timelineId;
};

void BM_MergedOrderWindowsOfLoopCountChange (benchmark::State& state)
{
    const bool passesCome = state.range (0) == 1;
    auto project = zibrobench::makeClipProject (8);
    auto& clip = project.tracks[3].clips[12];
    const auto looped = Sonvale::buildTimelineNotesWithClips ({}, project.tracks);
    clip.loopCount = 1;
    const auto once = Sonvale::buildTimelineNotesWithClips ({}, project.tracks);
    const auto& kept = passesCome ? once : looped;

    std::vector<float> startList;
    std::vector<KeptKey> keyList;
    std::vector<uint32_t> departed;
    std::vector<Arriving> arrivals;
    for (uint32_t at = 0; at < kept.size(); ++at)
    {
        startList.push_back (kept[at].startBeat);
        keyList.push_back ({ kept[at].id });
        if (! passesCome && kept[at].fromClipId == clip.id && kept[at].fromClipRepeatIndex > 0)
            departed.push_back (at);
    }
    if (passesCome)
        for (const auto& note : looped)
            if (note.fromClipId == clip.id && note.fromClipRepeatIndex > 0)
                arrivals.push_back ({ note, note.id });
    const Sonvale::ChunkedTable<float> starts (startList);
    const Sonvale::ChunkedTable<KeptKey> keys (keyList);
    size_t entries = 0;
    for (auto _ : state)
    {
        const auto windows = Sonvale::harmony::snapshotbuilder::mergedOrderWindows (
            starts, keys, departed, arrivals, Sonvale::timelineStartTolerance, 32);
        entries = 0;
        for (const auto& w : windows)
            entries += w.entries.size();
        benchmark::DoNotOptimize (windows.data());
    }
    state.counters["entries"] = static_cast<double> (entries);
    state.counters["changes"] = static_cast<double> (departed.size() + arrivals.size());
}
BENCHMARK (BM_MergedOrderWindowsOfLoopCountChange)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace
