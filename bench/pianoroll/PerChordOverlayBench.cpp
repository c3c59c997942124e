// The per-chord overlay in a project of 10k notes with 100 selected chords of
// three (voicing spread, extra notes on): placing the 100 panels clear of
// 10k drawn notes (target: under 5 ms) and one panel change, which restores
// the opening state and re-applies every chord (target: under 30 ms).

#include "pianoroll/PerChordTransform.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "support/TempHome.h"
#include "transforms/PerChordDescriptors.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using zibrobench::TempHome;

// Both benchmarks build one of these before their timed loop, so creating the notes and opening
// the overlay stay out of the measurement. The host callbacks capture this object and work on its
// members, so it has to outlive the controller.
struct Overlay
{
    Overlay()
    {
        processor->getTrackSettings().initializeTracks (1);
        auto& notes = processor->getNotesAndLinks();
        // front() needs at least one track, which the initializeTracks call just before provides.
        const int track = processor->getTrackSettings().getTracks().front().id;
        std::vector<NotesAndLinks::NoteToAdd> batch;
        // 100 chords of C E G a beat apart, then single notes after them.
        for (int c = 0; c < 100; ++c)
            for (const int k : { 0, 4, 7 })
                batch.push_back ({ 60 + k, (float) c, 1.0f, 100, track, false });
        // Starting at 300 brings the total to 10,000 notes. Since 300 / 8 is 37, the first of
        // these falls on beat 118.5, clear of the last chord, which ends at beat 100. A pitch
        // comes back only after 48 notes, or 3 beats, so these half-beat notes never overlap on
        // one pitch.
        for (int i = 300; i < 10000; ++i)
            batch.push_back ({ 36 + i % 48, 100.0f + (float) (i / 8) * 0.5f, 0.5f, 100, track, false });
        const auto ids = notes.addNotesResolvingOverlaps (batch);
        // The chords went into the batch first, so this takes the first 300 ids as theirs and
        // relies on the ids coming back in batch order.
        selection.insert (ids.begin(), ids.begin() + 300);
        // Uses the same scale as beatToX and noteToY below: note 60 at beat 2 for one beat gives x
        // 80, y 804, width 40. The rectangles are computed once, before the controller opens, and
        // are not refreshed when a panel change alters the notes.
        for (const auto& n : notes.getNotes())
            rects.emplace_back ((int) (n.startBeat * 40.0f), (127 - n.midiNote) * 12, (int) (n.lengthBeats * 40.0f), 12);

        PerChord::Host host;
        host.beatToX = [] (float b) { return (int) (b * 40.0f); };
        host.noteToY = [] (int m) { return (127 - m) * 12; };
        host.noteRects = [this] { return rects; };
        host.addOverlay = [this] (juce::Component& c) { parent.addAndMakeVisible (c); };
        host.removeOverlay = [this] (juce::Component& c) { parent.removeChildComponent (&c); };
        // The explicit return type matters: a deduced one would drop the reference and hand out a
        // copy of the set.
        host.selectedNoteIds = [this]() -> std::set<int>& { return selection; };
        host.markDirty = [] {};
        host.repaint = [] {};
        host.onClosed = [] {};
        controller = std::make_unique<PerChord::PerChordTransformController> (*processor, std::move (host),
                                                                              PerChord::makeVoicingDescriptor());
        // The group count is read only if begin() succeeds.
        started = controller->begin() && controller->getNumGroups() == 100;
    }
    ~Overlay() { controller.reset(); }

    // Members are constructed in this order and destroyed in reverse, so JUCE and the temporary
    // home exist before the processor and outlast it.
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
    juce::Component parent;
    std::set<int> selection;
    std::vector<juce::Rectangle<int>> rects;
    std::unique_ptr<PerChord::PerChordTransformController> controller;
    bool started = false;
};

void BM_PerChordRelayout (benchmark::State& state)
{
    Overlay overlay;
    // There is no return here: after SkipWithError the range-based loop runs no iterations.
    if (! overlay.started)
        state.SkipWithError ("the overlay did not open on 100 chords");
    for (auto _ : state)
    {
        overlay.controller->relayout();
        benchmark::ClobberMemory();
    }
}

void BM_PerChordPanelChange (benchmark::State& state)
{
    Overlay overlay;
    if (! overlay.started)
        state.SkipWithError ("the overlay did not open on 100 chords");
    int spread = 4;
    for (auto _ : state)
    {
        // The first pass sends 7, the next 4, so no two calls in a row carry the same value.
        spread = spread == 4 ? 7 : 4;
        overlay.controller->setParam (0, 0, spread);
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (BM_PerChordRelayout)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PerChordPanelChange)->Unit (benchmark::kMillisecond);
