// Beat-to-time conversion and tempo lookup on the published tempo map, as the
// audio block does them; the argument is the number of tempo points.

#include "model/TempoMap.h"

#include <benchmark/benchmark.h>

namespace
{
// Neighbouring points never share a tempo, since the 80 comes and goes with each step while i % 7
// shifts it by at most 6: points 0, 1 and 2 get 60, 141 and 62 at beats 0, 4 and 8.
void fillRamps (TempoMap& map, int count)
{
    TempoMap::Points points;
    for (int i = 0; i < count; ++i)
        points.push_back ({ 4.0 * i, 60.0 + (i % 2 == 0 ? 0.0 : 80.0) + (i % 7) });
    map.setPoints (std::move (points));
}

void beatToSeconds (benchmark::State& state)
{
    TempoMap map;
    const int count = (int) state.range (0);
    fillRamps (map, count);
    // The last point sits at 4 * (count - 1), so the sweep runs 12 beats past it and also times
    // lookups beyond the final point; with one point it covers beats 0 to 12.
    const double end = 4.0 * count + 8.0;
    double beat = 0.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (map.beatToSeconds (beat));
        beat += 0.37;
        if (beat > end)
            beat = 0.0;
    }
}

void tempoAtBeat (benchmark::State& state)
{
    TempoMap map;
    const int count = (int) state.range (0);
    fillRamps (map, count);
    const double end = 4.0 * count + 8.0;
    double beat = 0.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (map.getTempoAtBeat (beat));
        beat += 0.37;
        if (beat > end)
            beat = 0.0;
    }
}

void publish (benchmark::State& state)
{
    TempoMap map;
    TempoMap::Points points;
    for (int i = 0; i < state.range (0); ++i)
        points.push_back ({ (double) i, 100.0 + i % 50 });
    // The list is passed without a move because each iteration needs it whole again.
    for (auto _ : state)
        map.setPoints (points);
}
} // namespace

BENCHMARK (beatToSeconds)->Arg (1)->Arg (16)->Arg (256)->Arg (4096);
BENCHMARK (tempoAtBeat)->Arg (1)->Arg (16)->Arg (256)->Arg (4096);
BENCHMARK (publish)->Arg (16)->Arg (1024);
