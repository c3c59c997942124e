// The main editor on a standalone processor in a temporary home:
//   - construction and first layout of the whole frame (target: under 150 ms);
//   - one tick of the master strip's 16 ms meter timer with moving peaks
//     (target: under 20 us);
//   - resized() at 1400 x 900 in the split view with every stand-in and
//     panel laid out (target: under 0.3 ms);
//   - paint() and the held-key overlay with six keys at 1400 x 900 (target:
//     under 1 ms);
//   - the playhead handler for one update while playing, the piano roll or
//     the arranger shown with the aux roll beside it, repaints only marked
//     (target: under 50 us an update, paint excluded);
//   - the 30 Hz refresh tick of the split view: idle (target: under 0.2 ms)
//     and after a horizontal scroll of the roll (target: under 2 ms, paint
//     excluded: the repaints are only marked).
//   - one follow-playhead step of the piano roll over 5,000 notes, the
//     playhead moving (target: under 1 ms).
// The full-frame ones are in EditorBenchFullFrame.cpp, on EditorBenchRig.h.
// Run with a display (xvfb-run) like the program itself.

#include "editor/MasterOutputStrip.h"
#include "editor/PluginEditor.h"
#include "processor/BlockRenderContext.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

void ignoreXServerErrors(); // BenchXErrors.cpp

namespace
{
using zibrobench::TempHome;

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
void BM_EditorPaintWithSixHeldKeys (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    auto editor = std::make_unique<SonvaleEditor> (*processor);
    editor->setSize (1400, 900);
    editor->followPlayheadMode = true;
    editor->heldKeyLabels = { "Ctrl", "Shift", "Alt", "Space", "K", "Backspace" };
    editor->heldKeysText = editor->heldKeyLabels.joinIntoString (" + ");
    juce::Image image (juce::Image::ARGB, 1400, 900, true);
    const int part = (int) state.range (0); // 0 both, 1 paint only, 2 overlay only
    for (auto _ : state)
    {
        juce::Graphics g (image);
        if (part != 2)
            editor->paint (g);
        if (part != 1)
            editor->paintOverChildren (g);
    }
}
} // namespace

void BM_FollowStepWith5000Notes (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    std::vector<NotesAndLinks::NoteToAdd> batch;
    for (int i = 0; i < 5000; ++i)
        batch.push_back ({ 36 + (i * 7) % 48, (float) (i / 4) * 0.5f, 0.5f, 100, 0, false });
    processor->getNotesAndLinks().addNotesResolvingOverlaps (batch);
    auto editor = std::make_unique<SonvaleEditor> (*processor);
    editor->setSize (1400, 900);
    auto& e = *editor;
    double beat = 0.0;
    for (auto _ : state)
    {
        beat = beat >= 600.0 ? 0.0 : beat + 0.02;
        bool rollDirty = false, keyboardDirty = false;
        e.applyYoutubeModeFollowFor (e.pianoRollViewport, e.pianoRoll, e.pianoKeyboard, rollDirty, keyboardDirty, beat);
        benchmark::DoNotOptimize (rollDirty);
    }
    state.counters["notes"] = (double) processor->getNotesAndLinks().getNotes().size();
    processor->getAudioProcessor().editorBeingDeleted (editor.get());
    editor.reset();
}

BENCHMARK (BM_FollowStepWith5000Notes)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorPaintWithSixHeldKeys)->Unit (benchmark::kMillisecond)->Arg (0)->Arg (1)->Arg (2);
BENCHMARK (BM_EditorConstructionAndFirstLayout)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (BM_MasterStripTick)->Unit (benchmark::kMicrosecond);
