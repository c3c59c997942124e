// The main editor on a standalone processor in a temporary home:
//   - construction and first layout of the whole frame (target: under 150 ms);
//   - one tick of the master strip's 16 ms meter timer with moving peaks
//     (target: under 20 us).
// Run with a display (xvfb-run) like the program itself.

#include "editor/MasterOutputStrip.h"
#include "editor/PluginEditor.h"
#include "processor/BlockRenderContext.h"
#include "processor/ProcessorFacets.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
// HOME and the XDG folders in a fresh folder for the whole run.
struct TempHome
{
    juce::TemporaryFile dir;
    TempHome()
    {
        const auto root = dir.getFile();
        root.createDirectory();
        for (auto [name, sub] : { std::pair { "HOME", "" }, { "XDG_CONFIG_HOME", ".config" },
                                  { "XDG_DATA_HOME", ".local/share" }, { "XDG_CACHE_HOME", ".cache" },
                                  { "XDG_STATE_HOME", ".local/state" } })
            setenv (name, root.getChildFile (sub).getFullPathName().toRawUTF8(), 1);
    }
    ~TempHome() { dir.getFile().deleteRecursively(); }
};

void BM_EditorConstructionAndFirstLayout (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    for (auto _ : state)
    {
        auto editor = std::make_unique<SonvaleEditor> (*processor);
        benchmark::DoNotOptimize (editor->regions.pianoRoll.getWidth());
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}

void BM_MasterStripTick (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    double now = 1000.0;
    SonvaleEditor::MasterOutputStrip strip (*processor, [&now] { return now; });
    strip.stopTimer();
    strip.setSize (220, SonvaleEditor::MasterOutputStrip::stripHeight);
    auto& meters = processor->getRenderContext().getOutputMeters().getMasterMeasurements();
    int i = 0;
    for (auto _ : state)
    {
        // A level that rises and falls across the meter's steps.
        const float level = (float) ((i++ % 64) < 32 ? (i % 32) / 32.0 : 1.0 - (i % 32) / 32.0);
        meters.peakL.store (level);
        meters.peakR.store (1.0f - level);
        now += 16.0;
        strip.timerCallback();
        benchmark::DoNotOptimize (strip.smoothedLeft);
    }
    state.counters["repaints"] = strip.meterRepaints;
}
} // namespace

BENCHMARK (BM_EditorConstructionAndFirstLayout)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (BM_MasterStripTick)->Unit (benchmark::kMicrosecond);
