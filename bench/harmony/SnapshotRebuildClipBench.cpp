// The render snapshot builder after clip edits in the clip project of
// SnapshotRebuildBench.cpp: a clip note drawn or erased, a clip's loop count
// changed (after other edits, first after a full build, and alone after a
// wait that lets the worker pool sleep).

#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "support/ClipProjectFixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include <sys/resource.h>
#include <time.h>

namespace
{
// The clip project's size from the benchmark's first two args.
std::pair<int, int> clipProjectSize (const benchmark::State& state)
{
    return { static_cast<int> (state.range (0)), static_cast<int> (state.range (1)) };
}

// Drawing and erasing a note in one clip of the same project (a note with the
// next id, 8 loop passes: 8 timeline notes come or go and every later clip
// note's graph id moves): added (timed) and deleted again (untimed), or the
// other way round.
// Args: tracks, clips a track (8 x 25 clips: 102,400 timeline notes; 1 x 20:
// 10,240; 1 x 2: 1,024); the clip changed sits in the middle.
void snapshotAfterClipNoteChange (benchmark::State& state, bool timeTheAdd)
{
    const auto [tracks, clips] = clipProjectSize (state);
    auto project = zibrobench::makeClipProject (tracks, clips);
    auto& clip = project.tracks[static_cast<size_t> ((tracks - 1) / 2)].clips[static_cast<size_t> ((clips - 1) / 2)];
    Sonvale::ClipNote drawn;
    drawn.id = 1'000'000;
    drawn.startBeat = 2.03125f;
    drawn.lengthBeats = 0.25f;
    drawn.midiNote = 64;
    Sonvale::harmony::RenderSnapshotBuilder builder;
    builder.take ({}, project.tracks, project.links);
    auto snapshot = builder.build (1);
    uint64_t generation = 1;
    const auto rebuild = [&] {
        builder.take ({}, project.tracks, project.links);
        snapshot = builder.build (++generation);
        benchmark::DoNotOptimize (snapshot);
    };
    const auto setDrawn = [&] (bool present) {
        if (present && clip.notes.size() == 64)
            clip.notes.edit().insert (clip.notes.begin() + 32, drawn);
        else if (! present && clip.notes.size() == 65)
            clip.notes.edit().erase (clip.notes.begin() + 32);
    };
    double reused = 1.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        setDrawn (! timeTheAdd);
        rebuild();
        state.ResumeTiming();
        setDrawn (timeTheAdd);
        rebuild();
        reused = std::min (reused, builder.lastBuildReused() ? 1.0 : 0.0);
    }
    state.counters["reused"] = reused;
    state.counters["notes"] = static_cast<double> (tracks * clips * 512);
}
void BM_RenderSnapshotAfterAddClipNote (benchmark::State& state) { snapshotAfterClipNoteChange (state, true); }
void BM_RenderSnapshotAfterDeleteClipNote (benchmark::State& state) { snapshotAfterClipNoteChange (state, false); }
BENCHMARK (BM_RenderSnapshotAfterAddClipNote)->Args ({ 1, 2 })->Args ({ 1, 20 })->Args ({ 8, 25 })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RenderSnapshotAfterDeleteClipNote)->Args ({ 1, 2 })->Args ({ 1, 20 })->Args ({ 8, 25 })->Unit (benchmark::kMillisecond);

// What the processor does with the snapshot of an edit: swapped in, the one
// it replaces handed to the releasing thread to be freed.
void publishAfterEdit (Sonvale::harmony::RealtimeFrequencyCache& cache, std::unique_ptr<Sonvale::harmony::FrequencySnapshot> snapshot)
{
    cache.publish (std::move (snapshot));
    cache.collectRetiredBeside();
}

// One clip's looping turned off and on again (loop count 1 and 8: its 8
// passes of 64 notes become one, and back). Args as above.
void BM_RenderSnapshotAfterLoopCountChange (benchmark::State& state)
{
    const auto [tracks, clips] = clipProjectSize (state);
    auto project = zibrobench::makeClipProject (tracks, clips);
    auto& clip = project.tracks[static_cast<size_t> ((tracks - 1) / 2)].clips[static_cast<size_t> ((clips - 1) / 2)];
    Sonvale::harmony::RenderSnapshotBuilder builder;
    builder.take ({}, project.tracks, project.links);
    Sonvale::harmony::RealtimeFrequencyCache cache;
    publishAfterEdit (cache, builder.build (1));
    uint64_t generation = 1;
    double reused = 1.0;
    for (auto _ : state)
    {
        clip.loopCount = clip.loopCount == 8 ? 1 : 8;
        builder.take ({}, project.tracks, project.links);
        publishAfterEdit (cache, builder.build (++generation));
        reused = std::min (reused, builder.lastBuildReused() ? 1.0 : 0.0);
    }
    state.counters["reused"] = reused;
    state.counters["notes"] = static_cast<double> (tracks * clips * 512);
}
BENCHMARK (BM_RenderSnapshotAfterLoopCountChange)->Args ({ 1, 2 })->Args ({ 1, 20 })->Args ({ 8, 25 })->Unit (benchmark::kMillisecond);

// The same loop count change as the first edit after a full build (untimed:
// the builder reset and the full build), when what the builder keeps
// between clip edits is only what the full build left. Args as above.
void BM_RenderSnapshotFirstLoopCountChangeAfterFullBuild (benchmark::State& state)
{
    const auto [tracks, clips] = clipProjectSize (state);
    auto project = zibrobench::makeClipProject (tracks, clips);
    auto& clip = project.tracks[static_cast<size_t> ((tracks - 1) / 2)].clips[static_cast<size_t> ((clips - 1) / 2)];
    Sonvale::harmony::RenderSnapshotBuilder builder;
    std::unique_ptr<Sonvale::harmony::FrequencySnapshot> snapshot;
    uint64_t generation = 0;
    double reused = 1.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        builder.reset();
        builder.take ({}, project.tracks, project.links);
        snapshot = builder.build (++generation);
        clip.loopCount = clip.loopCount == 8 ? 1 : 8;
        state.ResumeTiming();
        builder.take ({}, project.tracks, project.links);
        snapshot = builder.build (++generation);
        benchmark::DoNotOptimize (snapshot);
        reused = std::min (reused, builder.lastBuildReused() ? 1.0 : 0.0);
    }
    state.counters["reused"] = reused;
    state.counters["notes"] = static_cast<double> (tracks * clips * 512);
}
BENCHMARK (BM_RenderSnapshotFirstLoopCountChangeAfterFullBuild)->Args ({ 1, 20 })->Args ({ 8, 25 })->Unit (benchmark::kMillisecond);
} // namespace

namespace
{
// The loop count change above as a composer makes it: alone, long enough
// after the edit before it for the worker pool's threads to have gone to
// sleep (and the caches to have cooled), so the edit pays for waking them.
// Untimed between edits: a wait of `gap_ms`. Counters: the take's and the
// build's wall time (the build published as publishAfterEdit does) and the
// calling thread's CPU in each, in microseconds,
// and the calling thread's page faults in an edit. Args as above.
double threadCpuMicros() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) * 1e6 + static_cast<double> (t.tv_nsec) * 1e-3;
}

double threadPageFaults() noexcept
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return static_cast<double> (usage.ru_minflt + usage.ru_majflt);
}

void BM_RenderSnapshotAfterLoneLoopCountChange (benchmark::State& state)
{
    constexpr int gapMs = 30;
    const auto [tracks, clips] = clipProjectSize (state);
    auto project = zibrobench::makeClipProject (tracks, clips);
    auto& clip = project.tracks[static_cast<size_t> ((tracks - 1) / 2)].clips[static_cast<size_t> ((clips - 1) / 2)];
    Sonvale::harmony::RenderSnapshotBuilder builder;
    builder.take ({}, project.tracks, project.links);
    Sonvale::harmony::RealtimeFrequencyCache cache;
    publishAfterEdit (cache, builder.build (1));
    uint64_t generation = 1;
    double reused = 1.0;
    double takeWall = 0.0, buildWall = 0.0, takeCpu = 0.0, buildCpu = 0.0, faults = 0.0;
    using Clock = std::chrono::steady_clock;
    const auto micros = [] (Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::micro> (b - a).count(); };
    for (auto _ : state)
    {
        state.PauseTiming();
        std::this_thread::sleep_for (std::chrono::milliseconds (gapMs));
        state.ResumeTiming();
        clip.loopCount = clip.loopCount == 8 ? 1 : 8;
        const double faults0 = threadPageFaults();
        const double cpu0 = threadCpuMicros();
        const auto wall0 = Clock::now();
        builder.take ({}, project.tracks, project.links);
        const double cpu1 = threadCpuMicros();
        const auto wall1 = Clock::now();
        publishAfterEdit (cache, builder.build (++generation));
        const double cpu2 = threadCpuMicros();
        const auto wall2 = Clock::now();
        faults += threadPageFaults() - faults0;
        takeWall += micros (wall0, wall1);
        buildWall += micros (wall1, wall2);
        takeCpu += cpu1 - cpu0;
        buildCpu += cpu2 - cpu1;
        reused = std::min (reused, builder.lastBuildReused() ? 1.0 : 0.0);
    }
    const auto edits = static_cast<double> (state.iterations());
    state.counters["take_us"] = takeWall / edits;
    state.counters["build_us"] = buildWall / edits;
    state.counters["take_cpu_us"] = takeCpu / edits;
    state.counters["build_cpu_us"] = buildCpu / edits;
    state.counters["page_faults"] = faults / edits;
    state.counters["reused"] = reused;
    state.counters["notes"] = static_cast<double> (tracks * clips * 512);
    state.counters["gap_ms"] = gapMs;
}
// Each edit waits out the gap: a fixed count.
BENCHMARK (BM_RenderSnapshotAfterLoneLoopCountChange)
    ->Args ({ 1, 2 })
    ->Args ({ 1, 20 })
    ->Args ({ 8, 25 })
    ->Iterations (150)
    ->Unit (benchmark::kMillisecond);
} // namespace
