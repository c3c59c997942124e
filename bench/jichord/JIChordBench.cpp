// The chord explorer's lists are built on the message thread when a limit,
// palette or selection changes. Targets per call: generateRatios (19, 14,
// 384) under 20 ms; a six-prime palette at reach 6 under 100 ms;
// solutionsFromRatios over 384 ratios, 2 to 8 voices, under 30 ms;
// suggestCompletions of 256 chords against 8 tones under 20 ms.

#include "jichord/JIChordSolutions.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
void BM_GenerateRatiosLimit19 (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (JIChord::generateRatios (19, 14.0, 384, false));
}
BENCHMARK (BM_GenerateRatiosLimit19)->Unit (benchmark::kMillisecond);

void BM_GenerateRatiosOddLimit19 (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (JIChord::generateRatios (19, 14.0, 384, true));
}
BENCHMARK (BM_GenerateRatiosOddLimit19)->Unit (benchmark::kMillisecond);

void BM_GenerateRatiosSixPrimePalette (benchmark::State& state)
{
    const std::vector<int> palette { 3, 5, 7, 11, 13, 17 };
    for (auto _ : state)
        benchmark::DoNotOptimize (JIChord::generateRatiosFromPrimes (palette, 6, 512));
}
BENCHMARK (BM_GenerateRatiosSixPrimePalette)->Unit (benchmark::kMillisecond);

void BM_SolutionsFromRatios (benchmark::State& state)
{
    const auto ratios = JIChord::generateRatios (13, 14.0, 384, false);
    const int voices = (int) state.range (0);
    for (auto _ : state)
        benchmark::DoNotOptimize (JIChord::solutionsFromRatios (ratios, voices, 12.0, 1200.0, 96));
}
BENCHMARK (BM_SolutionsFromRatios)->DenseRange (2, 8)->Unit (benchmark::kMillisecond);

void BM_SuggestCompletions (benchmark::State& state)
{
    const auto ratios = JIChord::generateRatios (13, 14.0, 384, false);
    auto chords = JIChord::solutionsFromRatios (ratios, 8, 14.0, 1200.0, 256);
    for (size_t i = 0; chords.size() < 256; ++i)
        chords.push_back (chords[i]);
    chords.resize (256);
    // Eight sounding notes on the first chord, a few cents out.
    std::vector<JIChord::SelectedTone> tones;
    for (size_t i = 0; i < 8; ++i)
    {
        const auto& r = chords[0].ratios[i % chords[0].ratios.size()];
        const double detune = std::pow (2.0, ((double) (i % 3) - 1.0) * 3.0 / 1200.0);
        tones.push_back ({ (int) i + 1, 60, 261.63 * r.numerator / r.denominator * detune, false });
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (JIChord::suggestCompletions (chords, tones, 20.0, 200, true, false, -1));
}
BENCHMARK (BM_SuggestCompletions)->Unit (benchmark::kMillisecond);
} // namespace
