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
// Run with a display (xvfb-run) like the program itself.

#include "arranger/ArrangerViewComponent.h"
#include "chordpanel/ChordPanelComponent.h"
#include "devicechain/DevicePanel.h"
#include "editor/MasterOutputStrip.h"
#include "editor/PluginEditor.h"
#include "lanes/AutomationPanelComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "pianoroll/PianoRollComponent.h"
#include "presets/ProjectBrowserComponent.h"
#include "processor/BlockRenderContext.h"
#include "processor/EditorLink.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "samplelib/MediaBrowserPanel.h"
#include "score/PianoKeyboardComponent.h"
#include "settings/SettingsOverlayComponent.h"
#include "sidebar/TrackSidebarComponent.h"
#include "store/StoreOverlayComponent.h"
#include "support/TempHome.h"
#include "synth/SynthEditorOverlay.h"
#include "tutorial/TutorialOverlay.h"
#include "video/VideoViews.h"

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
// The editor with the aux roll, lanes, device panel, side browser and overlays all in the layout.
std::unique_ptr<SonvaleEditor> makeFullEditor (ProcessorFacets& processor)
{
    auto& tracks = processor.getTrackSettings();
    for (int i = 0; i < 6; ++i)
        tracks.addTrack (false);
    tracks.moveTrackToAux (tracks.addTrack (false));
    auto editor = std::make_unique<SonvaleEditor> (processor);
    auto& e = *editor;
    e.automationPanelShown = true;
    e.ccLanePanel.desiredHeight = 80;
    e.auxCcLanePanel.desiredHeight = 60;
    e.devicePanel.panelHeight = 160;
    e.updateBanner.setVisible (true);
    e.mediaBrowserPanel = std::make_unique<MediaBrowserPanel>();
    e.mediaBrowserPanel->setSize (280, 100);
    e.sampleBrowser = std::make_unique<SampleBrowserComponent>();
    e.videoBrowser = std::make_unique<VideoBrowserComponent>();
    e.mediaBrowserPanel->addAndMakeVisible (*e.sampleBrowser);
    e.mediaBrowserPanel->addAndMakeVisible (*e.videoBrowser);
    e.addAndMakeVisible (*e.mediaBrowserPanel);
    e.browserPanelVisible = true;
    e.latticePanel = std::make_unique<juce::Component>();
    e.scoreView = std::make_unique<juce::Component>();
    e.synthEditorOverlay = std::make_unique<SynthEditorOverlay>();
    e.settingsOverlay = std::make_unique<SettingsOverlayComponent>();
    e.projectBrowser = std::make_unique<ProjectBrowserComponent>();
    e.storeOverlay = std::make_unique<StoreOverlayComponent>();
    e.dockedVideoEditor = std::make_unique<VideoEditorContent>();
    e.tutorialOverlay = std::make_unique<TutorialOverlay>();
    e.tutorialPicker = std::make_unique<TutorialPickerOverlay>();
    for (juce::Component* overlay :
         std::initializer_list<juce::Component*> { e.latticePanel.get(), e.scoreView.get(), e.synthEditorOverlay.get(),
                                                   e.settingsOverlay.get(), e.projectBrowser.get(), e.storeOverlay.get(),
                                                   e.dockedVideoEditor.get(), e.tutorialOverlay.get(),
                                                   e.tutorialPicker.get() })
        e.addChildComponent (overlay);
    e.latticePanel->setBounds (1300, 800, 300, 300);
    e.latticePanel->setVisible (true);
    e.chordPanel.setBounds (100, 100, 400, 300);
    e.chordPanel.setVisible (true);
    e.musicalTyping.setVisible (true);
    e.setSize (1400, 900);
    return editor;
}

// The stand-ins record every call; emptied now and then so the record does not grow.
void forgetCalls (SonvaleEditor& e)
{
    for (auto* calls : { &e.pianoRoll.calls, &e.auxPianoRoll.calls, &e.trackSidebar.calls, &e.auxTrackSidebar.calls,
                         &e.arrangerView.calls, &e.ccLanePanel.calls, &e.auxCcLanePanel.calls,
                         &e.automationPanel.calls, &e.auxAutomationPanel.calls })
        calls->clear();
}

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
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             editor->mediaBrowserPanel.get(), editor->latticePanel.get(), editor->scoreView.get(),
             editor->synthEditorOverlay.get(), editor->settingsOverlay.get(), editor->projectBrowser.get(),
             editor->storeOverlay.get(), editor->dockedVideoEditor.get(), editor->tutorialOverlay.get(),
             editor->tutorialPicker.get() })
        editor->removeChildComponent (c);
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
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             editor->mediaBrowserPanel.get(), editor->latticePanel.get(), editor->scoreView.get(),
             editor->synthEditorOverlay.get(), editor->settingsOverlay.get(), editor->projectBrowser.get(),
             editor->storeOverlay.get(), editor->dockedVideoEditor.get(), editor->tutorialOverlay.get(),
             editor->tutorialPicker.get() })
        editor->removeChildComponent (c);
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
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             e.mediaBrowserPanel.get(), e.latticePanel.get(), e.scoreView.get(), e.synthEditorOverlay.get(),
             e.settingsOverlay.get(), e.projectBrowser.get(), e.storeOverlay.get(), e.dockedVideoEditor.get(),
             e.tutorialOverlay.get(), e.tutorialPicker.get() })
        e.removeChildComponent (c);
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
BENCHMARK (BM_RefreshTick)->Unit (benchmark::kMillisecond)->Arg (0)->Arg (1);
BENCHMARK (BM_PlayheadUpdate)->Unit (benchmark::kMicrosecond)->Arg (0)->Arg (1);
BENCHMARK (BM_EditorResized)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorPaintWithSixHeldKeys)->Unit (benchmark::kMillisecond)->Arg (0)->Arg (1)->Arg (2);
BENCHMARK (BM_EditorConstructionAndFirstLayout)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (BM_MasterStripTick)->Unit (benchmark::kMicrosecond);
