// The chord panel rebuilds its list on the message thread after every
// setting change and selection. Targets: the worst uncached Browse rebuild
// (All, complexity 14, all voices) under 150 ms; the same served from the
// cache under 2 ms; completions of 8 selected tones, with the subset search,
// under 50 ms; 16 tones are reported. The map's layout and paint of 256
// chords (one hovered) under 4 ms.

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

// The first 256 chords of the widest Browse list (All, complexity 14), as
// the map shows them, laid out and painted into an image of the canvas.
void BM_MapLayoutAndPaint256 (benchmark::State& state)
{
    juceRuntime();
    JIChordPanelComponent panel;
    panel.setSize (460, 520);
    worstBrowse (panel);
    panel.setMapView (true);
    panel.rebuildSolutions();
    std::vector<JIChordPanelComponent::Item> chords;
    for (const auto& item : panel.items)
        if (! item.isHeader && chords.size() < 256)
            chords.push_back (item);
    panel.items = chords;
    panel.hoveredIndex = 17;
    panel.layoutContent();
    juce::Image image (juce::Image::ARGB, panel.content.getWidth(), panel.content.getHeight(), true);
    for (auto _ : state)
    {
        panel.layoutContent();
        juce::Graphics g (image);
        panel.content.paint (g);
    }
    state.counters["chords"] = (double) panel.items.size();
}
BENCHMARK (BM_MapLayoutAndPaint256)->Unit (benchmark::kMillisecond);
} // namespace
