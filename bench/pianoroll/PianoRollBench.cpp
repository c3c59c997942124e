// The piano roll on a processor in a temporary home:
//   - one paint of an 800 x 600 view of an empty project: every layer's
//     conditions, the snapshot, the timing and the background fill (target:
//     under 0.5 ms), and the same into an 8 x 8 clip, the pass's own cost
//     without the fill (target: under 10 us);
//   - the visibility test and the memoised visual height of 10k notes on
//     four tracks, as one drawing routine asks them (target: under 2 ms).

#include "pianoroll/PianoRollComponent.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"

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
} // namespace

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
