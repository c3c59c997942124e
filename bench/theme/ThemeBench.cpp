// The theme's paint-time costs: a palette recompute as a settings slider
// drives it (each step a new hue through the theme manager), and a screen of
// 200 glass knobs of 40 px. Targets: recompute under 50 us with no allocation
// after the first call; 200 knobs under 5 ms.

#include "support/HeapCounter.h"
#include "theme/ColorPalette.h"
#include "theme/ThemeManager.h"

#include <benchmark/benchmark.h>


namespace
{
void BM_RecomputeOnSliderPath (benchmark::State& state)
{
    auto& themes = ThemeManager::getInstance();
    ThemeParams p;
    p.name = "Slider";
    themes.setCurrentParams (p); // the first call: the fixed accents are set up here
    int step = 0;
    const auto before = zibrobench::heapAllocations();
    for (auto _ : state)
    {
        p.hueBase = (float) (step % 360);
        p.brightness = 0.5f + (float) (step % 100) / 100.0f;
        ++step;
        themes.setCurrentParams (p);
        benchmark::DoNotOptimize (ColorPalette::bgBase);
    }
    state.counters["allocs_per_recompute"] =
        benchmark::Counter ((double) (zibrobench::heapAllocations() - before) / (double) state.iterations());
    themes.resetToDefaultTheme();
}
BENCHMARK (BM_RecomputeOnSliderPath)->Unit (benchmark::kMicrosecond);

void BM_TwoHundredGlassKnobs (benchmark::State& state)
{
    // 20 x 10 knobs of 40 px, values spread over the sweep.
    juce::Image image (juce::Image::ARGB, 20 * 44, 10 * 44, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.fillAll (ColorPalette::bgBase);
        for (int i = 0; i < 200; ++i)
        {
            const float x = (float) (i % 20) * 44.0f, y = (float) (i / 20) * 44.0f;
            ColorPalette::paintGlassKnob (g, { x, y, 40.0f, 40.0f }, ColorPalette::knobVolume, (float) i / 199.0f);
        }
    }
    state.counters["knobs"] = 200;
}
BENCHMARK (BM_TwoHundredGlassKnobs)->Unit (benchmark::kMillisecond);
} // namespace
