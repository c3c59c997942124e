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
//     children (target: under 8 ms a frame); frame_cpu_ms, the message
//     thread's CPU time over the frames drawn (a frame of opaque children
//     alone never reaches the editor's paint, so is not in paint_ms);
//   - roll_px and roll_w: the share of the roll's visible area repainted a
//     frame, in percent, and the mean width of the roll's repainted area in
//     pixels (the playhead's strips only, some 50 pixels, not the roll's 1,168);
//   - gl: 1 when the OpenGL context drew.
// A second run drags one note among them with the pointer, 60 moves a
// second (target: 60 frames a second, each under 8 ms), and reports the
// same figures with the drag's own: drag_ms, the roll's time to take one move.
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
#include "support/RollMouseEvent.h"
#include "support/TempHome.h"

#include <juce_opengl/juce_opengl.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <utility>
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
        opened = true;
        SonvaleEditor::paint (g);
    }
    // A frame that covers only opaque children never calls paint(): it
    // counts as a frame, but only frames that opened here are timed.
    void paintOverChildren (juce::Graphics& g) override
    {
        SonvaleEditor::paintOverChildren (g);
        ++frames;
        if (! std::exchange (opened, false))
            return;
        const double ms = std::chrono::duration<double, std::milli> (Clock::now() - frameStart).count();
        ++timedFrames;
        totalMs += ms;
        maxMs = juce::jmax (maxMs, ms);
    }

    Clock::time_point frameStart;
    bool opened = false;
    int frames = 0, timedFrames = 0;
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

// Four-note chords every half beat: 2,500 beats of them.
std::vector<int> addChords (ProcessorFacets& processor)
{
    std::vector<NotesAndLinks::NoteToAdd> batch;
    for (int i = 0; i < 20000; ++i)
        batch.push_back ({ 48 + (i % 4) * 4 + (i / 4) % 12, (float) (i / 4) * 0.5f, 0.5f, 100, 0, false });
    return processor.getNotesAndLinks().addNotesResolvingOverlaps (batch);
}

// Sends the roll a pointer move every 16 ms, to and fro over a beat.
class DragDriver : public juce::Timer
{
public:
    DragDriver (PianoRollComponent& r, juce::Point<int> from) : roll (r), start (from) {}
    void timerCallback() override
    {
        const int span = roll.beatToX (1.0f);
        const int phase = step++ % 40;
        const int dx = (phase < 20 ? phase : 40 - phase) * span / 20;
        const auto t0 = Clock::now();
        roll.mouseDrag (zibrobench::eventAt (roll, start + juce::Point<int> (dx, 0), juce::ModifierKeys::leftButtonModifier));
        totalMs += std::chrono::duration<double, std::milli> (Clock::now() - t0).count();
        ++moves;
    }
    PianoRollComponent& roll;
    juce::Point<int> start;
    int step = 0, moves = 0;
    double totalMs = 0.0;
};

// The editor over the 20,000 notes, shown at 1400 x 900 and drawn as the
// program draws it (through OpenGL or in software), with its roll's probe.
struct ShownEditor
{
    explicit ShownEditor (bool openGL)
    {
        ignoreXServerErrors();
        // The program attaches its context a moment after opening unless the
        // session asks for software drawing.
        if (openGL)
            ::unsetenv ("ZIBRO_NO_OPENGL");
        else
            ::setenv ("ZIBRO_NO_OPENGL", "1", 1);
        editor = std::make_unique<TimedEditor> (*processor);
        auto& e = *editor;
        e.setSize (1400, 900);
        // The start-up splash fades over the whole editor for its first seconds.
        for (int i = e.getNumChildComponents(); --i >= 0;)
            if (auto* splash = dynamic_cast<ZibroSplash*> (e.getChildComponent (i)))
                delete splash;
        e.addToDesktop (juce::ComponentPeer::windowIsResizable | juce::ComponentPeer::windowHasTitleBar);
        e.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
        if (e.isOpenGLAttached())
            e.openGLContext->executeOnGLThread ([this] (juce::OpenGLContext&) { glDrew = true; }, false);
    }
    ~ShownEditor()
    {
        probe.reset();
        editor->openGLContext.detach();
        ::unsetenv ("ZIBRO_NO_OPENGL");
        processor->getAudioProcessor().editorBeingDeleted (editor.get());
        editor.reset();
    }

    // Three seconds of the message loop after half a second to settle: the
    // figures every run reports. Returns the wall time.
    double measure (benchmark::State& state)
    {
        auto& e = *editor;
        if (probe == nullptr)
            probe = std::make_unique<RollClipProbe> (e.pianoRoll);
        probe->follow();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        e.frames = e.timedFrames = 0;
        e.totalMs = e.maxMs = 0.0;
        probe->pixels = probe->widths = 0.0;
        probe->paints = 0;
        if (beforeMeasuring)
            beforeMeasuring();
        const auto wallStart = Clock::now();
        const double cpuStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID), mainStart = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (3000);
        const double cpu = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
        const double mainCpu = cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - mainStart;
        const double wall = std::chrono::duration<double> (Clock::now() - wallStart).count();
        const int rollVisiblePixels = juce::jmax (1, e.pianoRollViewport.getViewWidth() * e.pianoRollViewport.getViewHeight());
        state.counters["cpu_pct"] = 100.0 * cpu / wall;
        state.counters["main_cpu_pct"] = 100.0 * mainCpu / wall;
        state.counters["fps"] = e.frames / wall;
        state.counters["paint_ms"] = e.timedFrames > 0 ? e.totalMs / e.timedFrames : 0.0;
        state.counters["frame_cpu_ms"] = e.frames > 0 ? 1000.0 * mainCpu / e.frames : 0.0;
        state.counters["paint_ms_max"] = e.maxMs;
        state.counters["roll_w"] = probe->paints > 0 ? probe->widths / probe->paints : 0.0;
        state.counters["roll_px"] = e.frames > 0 ? 100.0 * probe->pixels / e.frames / rollVisiblePixels : 0.0;
        state.counters["gl"] = glDrew ? 1 : 0;
        return wall;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
    std::vector<int> ids = addChords (*processor);
    std::unique_ptr<TimedEditor> editor;
    std::unique_ptr<RollClipProbe> probe;
    std::atomic<bool> glDrew { false };
    std::function<void()> beforeMeasuring; // the run's own counters start here
};

void BM_EditorPlaying20000Notes (benchmark::State& state)
{
    const bool playing = state.range (1) == 1;
    ShownEditor shown (state.range (0) == 1);
    PlayheadDriver driver (*shown.processor);
    auto& transport = shown.processor->getTransport();
    for (auto _ : state)
    {
        transport.setPreviewPlaying (playing);
        if (playing)
            driver.startTimer (6);
        shown.measure (state);
        driver.stopTimer();
        transport.setPreviewPlaying (false);
    }
    state.counters["notes"] = (double) shown.processor->getNotesAndLinks().getNotes().size();
}

void BM_EditorDraggingANoteAmong20000Notes (benchmark::State& state)
{
    ShownEditor shown (state.range (0) == 1);
    auto& e = *shown.editor;
    // The 41st note (beat 5, in view at the start) under the pointer.
    auto& roll = e.pianoRoll;
    const auto note = *shown.processor->getNotesAndLinks().copyStoredNote (shown.ids[40]);
    const juce::Point<int> at (roll.beatToX (note.startBeat + note.lengthBeats * 0.5f),
                               roll.midiNoteToY (note.midiNote) + (int) roll.noteHeight / 2);
    e.pianoRollViewport.setViewPosition (0, juce::jmax (0, at.y - e.pianoRollViewport.getViewHeight() / 2));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    double moved = 0.0;
    for (auto _ : state)
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        roll.mouseDown (zibrobench::eventAt (roll, at, juce::ModifierKeys::leftButtonModifier));
        DragDriver driver (roll, at);
        driver.startTimer (16);
        shown.beforeMeasuring = [&driver] {
            driver.moves = 0;
            driver.totalMs = 0.0;
        };
        const double wall = shown.measure (state);
        driver.stopTimer();
        // Half a beat along before the release, so "moved" does not hang on where the swing stopped.
        const auto end = at + juce::Point<int> (roll.beatToX (0.5f), 0);
        roll.mouseDrag (zibrobench::eventAt (roll, end, juce::ModifierKeys::leftButtonModifier));
        const auto where = shown.processor->getNotesAndLinks().copyStoredNote (shown.ids[40]);
        moved = where && where->startBeat != note.startBeat ? 1.0 : 0.0;
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        roll.mouseUp (zibrobench::eventAt (roll, end, 0));
        state.counters["drag_ms"] = driver.moves > 0 ? driver.totalMs / driver.moves : 0.0;
        state.counters["moves_per_s"] = driver.moves / wall;
        shown.beforeMeasuring = nullptr;
    }
    state.counters["moved"] = moved;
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

BENCHMARK (BM_EditorDraggingANoteAmong20000Notes)
    ->ArgNames ({ "gl" })
    ->Arg (0)
    ->Arg (1)
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
