// The main editor shown at 1400 x 900 over 20,000 notes at the default zoom,
// its message loop run for three seconds of wall time, idle or with the
// transport playing at 120 bpm (the playhead moved and the editor told every
// 6 ms, as the processor's blocks do), drawn in software or through an OpenGL
// context as the program attaches it:
//   - cpu_pct and main_cpu_pct: the CPU time of the whole process (the
//     renderer's threads and the processor's background work included) and
//     of the message thread over the wall time, in percent of one core
//     (target: playing, under 25; idle, under 2);
//   - fps and paint_ms / paint_ms_max: frames the editor painted a second and
//     the message thread's time from the editor's paint to the end of its
//     children (target: under 8 ms a frame);
//   - roll_px and roll_w: the share of the roll's visible area repainted a
//     frame, in percent, and the mean width of the roll's repainted area in
//     pixels (the playhead's strips only, some 50 pixels, not the roll's 1,168);
//   - gl: 1 when the OpenGL context drew.
// Run with a display (xvfb-run); the OpenGL mode draws on whatever renderer
// the display has (Mesa's software one under Xvfb).

#include "editor/PluginEditor.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/EditorLink.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/Transport.h"
#include "shell/ZibroSplash.h"
#include "support/TempHome.h"

#include <juce_opengl/juce_opengl.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

void ignoreXServerErrors(); // BenchXErrors.cpp

namespace
{
using zibrobench::TempHome;
using Clock = std::chrono::steady_clock;

double cpuSeconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

// The editor with its frames timed: its own paint opens a frame, the end of
// its children's closes it, on either drawing path.
class TimedEditor : public SonvaleEditor
{
public:
    using SonvaleEditor::SonvaleEditor;

    void paint (juce::Graphics& g) override
    {
        frameStart = Clock::now();
        SonvaleEditor::paint (g);
    }
    void paintOverChildren (juce::Graphics& g) override
    {
        SonvaleEditor::paintOverChildren (g);
        const double ms = std::chrono::duration<double, std::milli> (Clock::now() - frameStart).count();
        ++frames;
        totalMs += ms;
        maxMs = juce::jmax (maxMs, ms);
    }

    Clock::time_point frameStart;
    int frames = 0;
    double totalMs = 0.0, maxMs = 0.0;
};

// The roll's repainted share: every paint of the roll adds its clip's area.
class RollClipProbe : public juce::Component
{
public:
    explicit RollClipProbe (PianoRollComponent& r) : roll (r)
    {
        setInterceptsMouseClicks (false, false);
        roll.addAndMakeVisible (this);
    }
    ~RollClipProbe() override { roll.removeChildComponent (this); }
    void follow() { setBounds (roll.getLocalBounds()); }
    void paint (juce::Graphics& g) override
    {
        const auto clip = g.getClipBounds();
        pixels += (double) clip.getWidth() * (double) clip.getHeight();
        widths += clip.getWidth();
        ++paints;
    }
    double widths = 0.0;
    int paints = 0;

    PianoRollComponent& roll;
    double pixels = 0.0;
};

// Moves the playhead as the audio blocks would and tells the editor after each.
class PlayheadDriver : public juce::Timer
{
public:
    PlayheadDriver (ProcessorFacets& p) : processor (p) {}
    void timerCallback() override
    {
        const auto now = Clock::now();
        beat += std::chrono::duration<double> (now - last).count() * 2.0; // 120 bpm
        last = now;
        if (beat > 2400.0)
            beat = 0.0;
        processor.getTransport().setPreviewPlayheadBeat (beat);
        EditorLink::call (processor.getProgramServices().getEditorLink().onAsyncUpdate);
    }
    ProcessorFacets& processor;
    Clock::time_point last = Clock::now();
    double beat = 0.0;
};

void BM_EditorPlaying20000Notes (benchmark::State& state)
{
    const bool openGL = state.range (0) == 1, playing = state.range (1) == 1;
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    ignoreXServerErrors();
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    // Four-note chords every half beat: 2,500 beats of them.
    std::vector<NotesAndLinks::NoteToAdd> batch;
    for (int i = 0; i < 20000; ++i)
        batch.push_back ({ 48 + (i % 4) * 4 + (i / 4) % 12, (float) (i / 4) * 0.5f, 0.5f, 100, 0, false });
    processor->getNotesAndLinks().addNotesResolvingOverlaps (batch);
    // The program attaches its context a moment after opening unless the
    // session asks for software drawing.
    if (openGL)
        ::unsetenv ("ZIBRO_NO_OPENGL");
    else
        ::setenv ("ZIBRO_NO_OPENGL", "1", 1);
    auto editor = std::make_unique<TimedEditor> (*processor);
    auto& e = *editor;
    e.setSize (1400, 900);
    // The start-up splash fades over the whole editor for its first seconds.
    for (int i = e.getNumChildComponents(); --i >= 0;)
        if (auto* splash = dynamic_cast<ZibroSplash*> (e.getChildComponent (i)))
            delete splash;
    e.addToDesktop (juce::ComponentPeer::windowIsResizable | juce::ComponentPeer::windowHasTitleBar);
    e.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    std::atomic<bool> glDrew { false };
    if (e.isOpenGLAttached())
        e.openGLContext->executeOnGLThread ([&glDrew] (juce::OpenGLContext&) { glDrew = true; }, false);
    RollClipProbe probe (e.pianoRoll);
    PlayheadDriver driver (*processor);
    auto& transport = processor->getTransport();
    const int rollVisiblePixels = juce::jmax (1, e.pianoRollViewport.getViewWidth() * e.pianoRollViewport.getViewHeight());
    for (auto _ : state)
    {
        transport.setPreviewPlaying (playing);
        if (playing)
            driver.startTimer (6);
        probe.follow();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        e.frames = 0;
        e.totalMs = e.maxMs = 0.0;
        probe.pixels = 0.0;
        const auto wallStart = Clock::now();
        const double cpuStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID), mainStart = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (3000);
        const double cpu = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
        const double mainCpu = cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - mainStart;
        const double wall = std::chrono::duration<double> (Clock::now() - wallStart).count();
        driver.stopTimer();
        transport.setPreviewPlaying (false);
        state.counters["cpu_pct"] = 100.0 * cpu / wall;
        state.counters["main_cpu_pct"] = 100.0 * mainCpu / wall;
        state.counters["fps"] = e.frames / wall;
        state.counters["paint_ms"] = e.frames > 0 ? e.totalMs / e.frames : 0.0;
        state.counters["paint_ms_max"] = e.maxMs;
        state.counters["roll_w"] = probe.paints > 0 ? probe.widths / probe.paints : 0.0;
        state.counters["roll_px"] = e.frames > 0 ? 100.0 * probe.pixels / e.frames / rollVisiblePixels : 0.0;
    }
    state.counters["gl"] = glDrew ? 1 : 0;
    state.counters["notes"] = (double) processor->getNotesAndLinks().getNotes().size();
    e.openGLContext.detach();
    ::unsetenv ("ZIBRO_NO_OPENGL");
    processor->getAudioProcessor().editorBeingDeleted (editor.get());
    editor.reset();
}
} // namespace

BENCHMARK (BM_EditorPlaying20000Notes)
    ->ArgNames ({ "gl", "playing" })
    ->Args ({ 0, 0 })
    ->Args ({ 0, 1 })
    ->Args ({ 1, 0 })
    ->Args ({ 1, 1 })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
