// The roll's one-shot transforms on 5,000 selected notes of 5,000 stored
// ones (chords of four on a quarter grid, a tenth of them with a two-word
// lyric): quantize, double, halve, reverse, legato, lyric split and swing,
// each one applyTransform with its undo snapshot (target: under 20 ms each).
// The undo between runs is not timed.

#include "pianoroll/PianoRollComponent.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using zibrobench::TempHome;

void BM_TransformOf5000SelectedNotes (benchmark::State& state)
{
    const int transform = (int) state.range (0);
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    processor->getTrackSettings().initializeTracks (1);
    auto& notes = processor->getNotesAndLinks();
    PianoRollComponent roll (*processor);
    roll.updateSize();
    roll.setSnapDivision (4);
    const int track = roll.getEffectiveSelectedTrackId();
    std::set<int> selection;
    for (int i = 0; i < 5000; ++i)
        selection.insert (notes.addNoteWithParams (48 + (i % 4) * 4, (float) (i / 4) * 0.27f, 0.5f, 100, track));
    {
        const auto held = notes.lockNotes();
        int k = 0;
        for (const int id : selection)
            if (k++ % 10 == 0)
                notes.findNoteForEdit (id)->editDetails().lyrics = "la lo";
    }
    notes.markNoteLinkDataChanged (true);

    for (auto _ : state)
    {
        roll.selectedNoteIds = selection;
        roll.applyTransform (transform);
        state.PauseTiming();
        if (transform == 5 && notes.getNotes().size() != 5500)
            state.SkipWithError ("the lyric split did not split every two-word note");
        processor->getUndoSteps().undo();
        state.ResumeTiming();
    }
}
} // namespace

BENCHMARK (BM_TransformOf5000SelectedNotes)->ArgName ("transform")->DenseRange (0, 5)->Arg (7)->Unit (benchmark::kMillisecond);
