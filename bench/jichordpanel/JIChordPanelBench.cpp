// The chord panel rebuilds its list on the message thread after every
// setting change and selection. Targets: the worst uncached Browse rebuild
// (All, complexity 14, all voices) under 150 ms; the same served from the
// cache under 2 ms; completions of 8 selected tones, with the subset search,
// under 50 ms; 16 tones are reported.

#include "jichordpanel/JIChordPanelComponent.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// The panel's widgets need a message manager; it lives until the process ends.
void juceRuntime()
{
    juce::MessageManager::getInstance();
}

void worstBrowse (JIChordPanelComponent& panel)
{
    panel.chordLimit = 99;
    panel.complexityField.setText ("14", juce::dontSendNotification);
    panel.voicesField.setText ("All", juce::dontSendNotification);
}

void BM_BrowseRebuildUncached (benchmark::State& state)
{
    juceRuntime();
    JIChordPanelComponent panel;
    worstBrowse (panel);
    for (auto _ : state)
    {
        panel.solutionCache.clear();
        panel.rebuildSolutions();
    }
}
BENCHMARK (BM_BrowseRebuildUncached)->Unit (benchmark::kMillisecond);

void BM_BrowseRebuildCached (benchmark::State& state)
{
    juceRuntime();
    JIChordPanelComponent panel;
    worstBrowse (panel);
    panel.rebuildSolutions();
    for (auto _ : state)
        panel.rebuildSolutions();
}
BENCHMARK (BM_BrowseRebuildCached)->Unit (benchmark::kMillisecond);

// Tones of a 7-limit chord spread over two octaves, with one foreign tone
// every fourth place, so the subset search finds completions.
void BM_SelectionRebuild (benchmark::State& state)
{
    juceRuntime();
    JIChordPanelComponent panel;
    worstBrowse (panel);
    panel.pickLimit (7);
    const double steps[] { 1.0, 5.0 / 4.0, 3.0 / 2.0, 1.06, 7.0 / 4.0, 9.0 / 8.0, 15.0 / 8.0, 1.39 };
    const int n = (int) state.range (0);
    for (int i = 0; i < n; ++i)
    {
        const double hz = 200.0 * steps[i % 8] * (i >= 8 ? 2.0 : 1.0);
        panel.selectedTones.push_back ({ i + 1, (int) std::lround (12.0 * std::log2 (hz / 440.0) + 69.0), hz, false });
    }
    panel.rebuildSolutions();
    for (auto _ : state)
        panel.rebuildSolutions();
    state.counters["suggestions"] = (double) panel.suggestions.size();
}
BENCHMARK (BM_SelectionRebuild)->Arg (8)->Arg (16)->Unit (benchmark::kMillisecond);
} // namespace
