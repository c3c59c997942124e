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
//   - one rebuild of the grid image at 4000 x 2800 (target: under 16 ms);
//   - prepareRelationshipData of 10k links between 10k notes, cold (the
//     cache marked dirty each time) and cached (measured);
//   - one paint of 10k notes and 10k links over 128 beats in a 1400 x 900
//     view with a tenth of them in view: the link caches valid (target: under
//     8 ms), both link layers rebuilt (target: under 16.7 ms, one frame at
//     60 Hz); and with all of them in view (measured);
//   - the pointer's queries over 10k notes on four tracks: findNoteAtPosition
//     as a hover asks it (target: under 50 us), updateSelectionFromBox for a
//     1400 x 900 box, as each drag event of a box asks it (target: under 1 ms),
//     and findLinkAtPosition with Alt held over 10k links (target: under 1 ms;
//     the first query after an edit rebuilds the labels of the whole
//     timeline: measured).

#include "harmony/LinkStore.h"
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

namespace
{
// 10k notes over 128 beats in chords of four: the third, fifth and seventh
// link to the root, and the seventh also to the fifth (10k links in all).
std::unique_ptr<ProcessorFacets> processorWith10kLinkedNotes()
{
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    processor->getTrackSettings().initializeTracks (1);
    auto& store = processor->getNotesAndLinks();
    std::vector<int> ids;
    for (int i = 0; i < 10000; ++i)
    {
        const int chord = i / 4, voice = i % 4;
        const int root = 40 + (chord * 5) % 24;
        const int offsets[] = { 0, 4, 7, 10 };
        ids.push_back (store.addNoteWithParams (root + offsets[voice], (float) chord * 128.0f / 2500.0f, 0.4f, 100, 0));
    }
    {
        const auto held = store.lockNotes();
        auto add = [&] (int slave, int master, int sh, int mh) {
            auto l = Sonvale::harmony::blankLink();
            l.id = store.getLinkStore().allocateLinkId();
            l.slaveNoteId = slave;
            l.masterNoteId = master;
            l.slaveHarmonic = sh;
            l.masterHarmonic = mh;
            store.getLinkStore().appendLink (l);
        };
        for (int c = 0; c < 2500; ++c)
        {
            const int r = ids[(size_t) c * 4];
            add (ids[(size_t) c * 4 + 1], r, 5, 4);
            add (ids[(size_t) c * 4 + 2], r, 3, 2);
            add (ids[(size_t) c * 4 + 3], r, 7, 4);
            add (ids[(size_t) c * 4 + 3], ids[(size_t) c * 4 + 2], 6, 5);
        }
    }
    store.markNoteLinkDataChanged (false);
    return processor;
}

void BM_PrepareRelationshipData10kLinks (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = processorWith10kLinkedNotes();
    PianoRollComponent roll (*processor);
    roll.pixelsPerBeat = 110.0f; // 128 beats = 14080 px: the whole timeline is the area
    roll.noteHeight = 22.0f;
    roll.updateSize();
    const auto notes = processor->getNotesAndLinks().getTimelineNotes();
    const auto links = processor->getNotesAndLinks().getLinks();
    const bool cold = state.range (0) != 0;
    for (auto _ : state)
    {
        if (cold)
            roll.markRelationshipCacheDirty();
        auto labels = roll.prepareRelationshipData (false, notes, links, { 0, 0, 14080, 2816 });
        benchmark::DoNotOptimize (labels.data());
    }
    state.counters["labels"] = (double) roll.relationshipLabels.size();
    state.counters["notes"] = (double) notes.size();
    state.counters["links"] = (double) links.size();
}

// mode 0: link caches valid; 1: both link layers rebuilt each paint. allVisible: the 128 beats fit the view.
void BM_PaintWith10kNotesAnd10kLinks (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = processorWith10kLinkedNotes();
    PianoRollComponent roll (*processor);
    roll.multiTrackMode = true;
    roll.pixelsPerBeat = state.range (1) != 0 ? 1400.0f / 128.0f : 14000.0f / 128.0f;
    roll.noteHeight = 22.0f;
    roll.updateSize();
    const bool rebuild = state.range (0) != 0;
    juce::String slowLine; // the paint's own breakdown of its time, when over 16 ms
    roll.debugLog = [&] (const juce::String& line) { slowLine = line; };
    juce::Image image (juce::Image::ARGB, 1400, 900, true);
    const juce::Rectangle<int> view (0, (127 - 75) * 22, 1400, 900);
    for (auto _ : state)
    {
        if (rebuild)
            roll.relationshipLayersDirty = true;
        juce::Graphics g (image);
        g.setOrigin (-view.getPosition());
        g.reduceClipRegion (view);
        roll.paint (g);
        benchmark::ClobberMemory();
    }
    state.counters["labels"] = (double) roll.relationshipLabels.size();
    if (slowLine.isNotEmpty())
        state.SetLabel (slowLine.toStdString());
}
} // namespace

BENCHMARK (BM_PrepareRelationshipData10kLinks)->ArgName ("cold")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PaintWith10kNotesAnd10kLinks)
    ->ArgNames ({ "rebuild", "allVisible" })
    ->Args ({ 0, 0 })
    ->Args ({ 1, 0 })
    ->Args ({ 0, 1 })
    ->Args ({ 1, 1 })
    ->Unit (benchmark::kMillisecond);

namespace
{
void BM_FindNoteAtPosition10k (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = processorWith10kNotes();
    PianoRollComponent roll (*processor);
    roll.multiTrackMode = true;
    roll.updateSize();
    // Over the middle of the notes, a few rows apart, as the pointer moves.
    int step = 0;
    for (auto _ : state)
    {
        const int x = roll.beatToX (60.0f) + (step % 40), y = roll.midiNoteToY (60 - step % 8) + 5;
        benchmark::DoNotOptimize (roll.findNoteAtPosition (x, y, false, false));
        ++step;
    }
}

void BM_UpdateSelectionFromBox10k (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = processorWith10kNotes();
    PianoRollComponent roll (*processor);
    roll.multiTrackMode = true;
    roll.updateSize();
    roll.isBoxSelecting = true;
    const int top = roll.midiNoteToY (89);
    int grow = 0;
    for (auto _ : state)
    {
        roll.selectionBox = { roll.beatToX (40.0f), top, 1400 - grow % 200, 900 };
        roll.updateSelectionFromBox();
        benchmark::DoNotOptimize (roll.selectedNoteIds.size());
        ++grow;
    }
    state.counters["selected"] = (double) roll.selectedNoteIds.size();
}

void BM_FindLinkAtPosition10kLinks (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = processorWith10kLinkedNotes();
    PianoRollComponent roll (*processor);
    roll.multiTrackMode = true;
    roll.pixelsPerBeat = 110.0f;
    roll.noteHeight = 22.0f;
    roll.updateSize();
    const auto before = juce::ModifierKeys::currentModifiers;
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    // 0: queries only; 1: an edit before each query; 2: the edit and the
    // timeline and geometry it makes the processor rebuild, without the query.
    const int mode = (int) state.range (0);
    int step = 0, hits = 0;
    for (auto _ : state)
    {
        auto& notes = processor->getNotesAndLinks();
        if (mode != 0)
            notes.markNoteLinkDataChanged (false);
        if (mode == 2)
        {
            benchmark::DoNotOptimize (notes.getTimelineNotesShared());
            benchmark::DoNotOptimize (notes.getResolvedNoteGeometrySnapshot());
            benchmark::DoNotOptimize (notes.getLinks());
            continue;
        }
        const int x = roll.beatToX (64.0f) + (step % 50) * 3, y = roll.midiNoteToY (52) + (step % 7) * 5;
        hits += roll.findLinkAtPosition (x, y) >= 0 ? 1 : 0;
        ++step;
    }
    juce::ModifierKeys::currentModifiers = before;
    state.counters["hits"] = (double) hits;
}
} // namespace

BENCHMARK (BM_FindNoteAtPosition10k)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_UpdateSelectionFromBox10k)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FindLinkAtPosition10kLinks)->ArgName ("edit")->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
