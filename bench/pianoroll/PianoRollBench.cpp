// The piano roll on a processor in a temporary home:
//   - one paint of an 800 x 600 view of an empty project: every layer's
//     conditions, the snapshot, the timing and the background fill (target:
//     under 0.5 ms), and the same into an 8 x 8 clip, the pass's own cost
//     without the fill (target: under 10 us);
//   - the visibility test and the memoised visual height of 10k notes on
//     four tracks, as one drawing routine asks them (target: under 2 ms);
//   - snapBeatToGrid and dualSnap over 10k notes, the work of one drag event
//     (target: under 0.2 ms each);
//   - drawNotes of 10k notes in a 1400 x 900 view with a tenth of them
//     visible (target: under 8 ms), and with all of them visible (measured);
//   - one rebuild of the grid image at 4000 x 2800 (target: under 16 ms).

#include "pianoroll/PianoRollComponent.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
using zibrobench::TempHome;

void BM_EmptyPaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    PianoRollComponent roll (*processor);
    roll.updateSize();
    juce::Image image (juce::Image::ARGB, 800, 600, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        roll.paint (g);
        benchmark::ClobberMemory();
    }
}

void BM_VisibilityAndVisualYOf10kNotes (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    processor->getTrackSettings().initializeTracks (4);
    auto& notes = processor->getNotesAndLinks();
    for (int i = 0; i < 10000; ++i)
        notes.addNoteWithParams (30 + i % 60, (float) (i / 8) * 0.25f, 0.25f, 100, i % 4);
    PianoRollComponent roll (*processor);
    roll.setTrackFilter ({ 0, 1, 2 });
    const auto timeline = notes.getTimelineNotesShared();
    for (auto _ : state)
    {
        PianoRollComponent::PaintGeometryCache cache (roll, *timeline, {});
        float sum = 0.0f;
        for (const auto& n : *timeline)
            if (roll.isNoteVisibleInFilter (n.trackId))
                sum += cache.getVisualY (n.id, n.midiNote);
        benchmark::DoNotOptimize (sum);
    }
    state.SetItemsProcessed (state.iterations() * (int64_t) timeline->size());
}
// 10k notes on four tracks, 128 beats long at 0.5 beat a step.
std::unique_ptr<ProcessorFacets> processorWith10kNotes()
{
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    processor->getTrackSettings().initializeTracks (4);
    auto& notes = processor->getNotesAndLinks();
    for (int i = 0; i < 10000; ++i)
        notes.addNoteWithParams (30 + i % 60, (float) (i / 8) * 0.1f, 0.4f, 100, i % 4);
    return processor;
}

void BM_SnapOf10kNotes (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = processorWith10kNotes();
    PianoRollComponent roll (*processor);
    roll.multiTrackMode = true;
    roll.setGridSwingSettings (true, 0.3f, 4);
    const bool dual = state.range (0) != 0;
    float beat = 3.03f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (dual ? roll.dualSnap (beat, 1.1f, -1) : roll.snapBeatToGrid (beat));
        beat = beat > 120.0f ? 3.03f : beat + 0.37f;
    }
}

// 10k half-beat notes over 40 rows at the roll's default 54 px a beat: spread
// over 250 beats (a tenth inside the 1400 px view) or packed into 25 (all inside).
void BM_DrawNotesOf10k (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    processor->getTrackSettings().initializeTracks (4);
    auto& store = processor->getNotesAndLinks();
    const float spacing = (state.range (0) != 0 ? 25.0f : 250.0f) / 10000.0f;
    for (int i = 0; i < 10000; ++i)
        store.addNoteWithParams (40 + i % 40, (float) i * spacing, 0.5f, 100, i % 4);
    PianoRollComponent roll (*processor);
    roll.multiTrackMode = true;
    roll.noteHeight = 22.0f;
    roll.pixelsPerBeat = 54.0f;
    roll.updateSize();
    const auto notes = store.getTimelineNotes();
    const auto links = store.getLinks();
    juce::Image image (juce::Image::ARGB, 1400, 900, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.setOrigin (0, -(127 - 80) * 22);
        roll.drawNotes (g, notes, links, 0);
        benchmark::ClobberMemory();
    }
}

void BM_GridRebuild4000x2800 (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    PianoRollComponent roll (*processor);
    roll.pixelsPerBeat = 64.0f;
    roll.setGridSwingSettings (true, 0.3f, 4);
    roll.updateSize();
    // The cache area is the whole 4000 x 2800; the paint itself covers a view inside it.
    roll.viewportCacheBounds = { 0, 0, 4000, 2800 };
    juce::Image image (juce::Image::RGB, 1400, 900, false);
    float swing = 0.3f;
    for (auto _ : state)
    {
        // A new swing amount each time: every paint rebuilds the image.
        swing = swing > 0.6f ? 0.3f : swing + 0.01f;
        roll.setGridSwingSettings (true, swing, 4);
        juce::Graphics g (image);
        roll.drawGrid (g);
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (BM_SnapOf10kNotes)->ArgName ("dual")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DrawNotesOf10k)->ArgName ("allVisible")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_GridRebuild4000x2800)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EmptyPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_VisibilityAndVisualYOf10kNotes)->Unit (benchmark::kMicrosecond);

namespace
{
void BM_EmptyPaintTinyClip (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    PianoRollComponent roll (*processor);
    roll.updateSize();
    juce::Image image (juce::Image::ARGB, 8, 8, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        roll.paint (g);
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (BM_EmptyPaintTinyClip)->Unit (benchmark::kMicrosecond);
