// The main editor in its full frame (aux roll, lanes, device panel, side
// browser and overlays): resized(), the playhead handler and the 30 Hz
// refresh tick; the targets are listed in EditorBench.cpp.
// Run with a display (xvfb-run) like the program itself.

#include "EditorBenchRig.h"

#include "editor/PluginEditor.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/EditorLink.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/Transport.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

#include <memory>

void ignoreXServerErrors(); // BenchXErrors.cpp

namespace
{
using zibrobench::TempHome;

void BM_EditorResized (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    auto editor = makeFullEditor (*processor);
    int n = 0;
    for (auto _ : state)
    {
        // A size that differs each time, so no bounds are left as they were.
        editor->setSize (1400 + (n & 1), 900 + (n & 1));
        editor->resized();
        benchmark::DoNotOptimize (editor->auxSplitY);
        if (++n % 256 == 0)
            forgetCalls (*editor);
    }
    state.counters["split"] = editor->auxPianoRollShown ? 1 : 0;
    detachOverlays (*editor);
}

void BM_PlayheadUpdate (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    auto editor = makeFullEditor (*processor);
    // The handler only runs for an editor that shows.
    ignoreXServerErrors();
    editor->addToDesktop (juce::ComponentPeer::windowIsResizable);
    editor->setVisible (true);
    editor->setArrangerViewVisible (state.range (0) == 1);
    auto& transport = processor->getTransport();
    auto& onUpdate = processor->getProgramServices().getEditorLink().onAsyncUpdate;
    transport.setPreviewPlaying (true);
    double beat = 0.0;
    int n = 0;
    for (auto _ : state)
    {
        // About one block's worth of playhead at 120 bpm, wrapping after 2000 beats.
        beat = beat >= 2000.0 ? 0.0 : beat + 0.02;
        transport.setPreviewPlayheadBeat (beat);
        onUpdate();
        if (++n % 256 == 0)
        {
            state.PauseTiming();
            forgetCalls (*editor);
            state.ResumeTiming();
        }
    }
    state.counters["aux"] = editor->auxPianoRollShown ? 1 : 0;
    transport.setPreviewPlaying (false);
    detachOverlays (*editor);
    processor->getAudioProcessor().editorBeingDeleted (editor.get());
    editor.reset();
}
void BM_RefreshTick (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    auto editor = makeFullEditor (*processor);
    auto& e = *editor;
    e.capsLockProbe = [] { return false; };
    e.pianoRoll.totalBeats = 4096; // room to scroll without growing
    e.pianoRoll.updateSize();
    for (int i = 0; i < 4; ++i)
        e.timerCallback();
    const bool scroll = state.range (0) == 1;
    int n = 0;
    for (auto _ : state)
    {
        if (scroll)
        {
            state.PauseTiming();
            e.pianoRollViewport.setViewPosition ((n & 1) != 0 ? 1200 : 1000, e.pianoRollViewport.getViewPositionY());
            state.ResumeTiming();
        }
        e.timerCallback();
        benchmark::DoNotOptimize (e.viewRefreshFlags);
        if (++n % 256 == 0)
        {
            state.PauseTiming();
            forgetCalls (e);
            e.windowRequests.clear();
            state.ResumeTiming();
        }
    }
    state.counters["aux"] = e.auxPianoRollShown ? 1 : 0;
    detachOverlays (e);
}
} // namespace

BENCHMARK (BM_RefreshTick)->Unit (benchmark::kMillisecond)->Arg (0)->Arg (1);
BENCHMARK (BM_PlayheadUpdate)->Unit (benchmark::kMicrosecond)->Arg (0)->Arg (1);
BENCHMARK (BM_EditorResized)->Unit (benchmark::kMillisecond);
