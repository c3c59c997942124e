// A run of 200 clip edits in a row on the looped-clip project (102,400
// timeline notes, 2,000 links): each draws a note into a clip (8 passes: 8
// timeline notes come, every later clip note's graph id moves) or erases one
// drawn before, then the builder takes and builds. Per edit, wall time:
// "mean_ms", "max_ms"; "fresh_indexes": edits whose note index was built
// afresh rather than patched (its places plain again).

#include "harmony/RenderSnapshotBuilder.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "support/ClipProjectFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace
{
void BM_RenderSnapshotRunOfClipEdits (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    constexpr int edits = 200;
    double sum = 0.0, most = 0.0, fresh = 0.0, runs = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto project = zibrobench::makeClipProject (8);
        Sonvale::harmony::RenderSnapshotBuilder builder;
        builder.take ({}, project.tracks, project.links);
        auto snapshot = builder.build (1);
        uint64_t generation = 1;
        std::mt19937 rng (20261220);
        int nextId = 1'000'000;
        std::vector<std::pair<Sonvale::Clip*, int>> drawn; // clip, note id
        for (int e = 0; e < edits; ++e)
        {
            if (e % 3 == 2 && ! drawn.empty())
            {
                const auto k = rng() % drawn.size();
                auto& notes = drawn[k].first->notes;
                const auto id = drawn[k].second;
                const auto it = std::find_if (notes.begin(), notes.end(), [id] (const Sonvale::ClipNote& n) { return n.id == id; });
                notes.edit().erase (notes.begin() + (it - notes.begin()));
                drawn.erase (drawn.begin() + static_cast<std::ptrdiff_t> (k));
            }
            else
            {
                auto& clip = project.tracks[rng() % project.tracks.size()].clips[rng() % 25];
                const auto at = static_cast<std::ptrdiff_t> (rng() % clip.notes.size());
                Sonvale::ClipNote note;
                note.id = nextId++;
                note.startBeat = clip.notes[static_cast<size_t> (at)].startBeat + 0.03125f;
                note.lengthBeats = 0.25f;
                note.midiNote = 60;
                clip.notes.edit().insert (clip.notes.begin() + at + 1, note);
                drawn.emplace_back (&clip, note.id);
            }
            const auto start = Clock::now();
            builder.take ({}, project.tracks, project.links);
            snapshot = builder.build (++generation);
            const double took = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
            benchmark::DoNotOptimize (snapshot);
            sum += took;
            most = std::max (most, took);
            fresh += snapshot->noteIndex.places()->plain() ? 1.0 : 0.0;
        }
        runs += 1.0;
        state.ResumeTiming();
    }
    state.counters["mean_ms"] = runs > 0 ? sum / (runs * edits) : 0.0;
    state.counters["max_ms"] = most;
    state.counters["fresh_indexes"] = runs > 0 ? fresh / runs : 0.0;
}
BENCHMARK (BM_RenderSnapshotRunOfClipEdits)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace
