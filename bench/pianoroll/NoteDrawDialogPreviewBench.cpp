// One live preview of the humanize dialog and of the generative dialog's
// random line (the restore of the opening state and the transform) over
// 5,000 selected notes, 1,250 chords of four, in a project of 5k and of 10k
// notes (target: under 20 ms each). The random line, at 100 % (every group
// draws from the same seed, so a lower chance may place nothing anywhere),
// replaces each 4-beat chord by four notes on a quarter grid.

#include "pianoroll/GenerativeTransformDialog.h"
#include "pianoroll/HumanizeTransformDialog.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "support/TempHome.h"

#include "DialogBench.h"

#include <benchmark/benchmark.h>

#include <type_traits>

namespace
{
template <typename Dialog>
void BM_NoteDrawPreview (benchmark::State& state)
{
    const int total = (int) state.range (0);
    juce::ScopedJuceInitialiser_GUI gui;
    zibrobench::TempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& notes = processor->getNotesAndLinks();
    const auto ids = zibrobench::addFourNoteChords (*processor, total);
    zibrobench::DialogBenchRoll roll;
    roll.selection.insert (ids.begin(), ids.begin() + 5000);

    Dialog dialog (*processor, roll);
    dialog.setSize (dialog.getDialogWidth(), dialog.getDialogHeight());
    dialog.begin();
    if constexpr (std::is_same_v<Dialog, GenerativeTransformDialog>)
    {
        dialog.mode.buttons[GenerativeTransformDialog::stochastic]->onClick();
        dialog.probability.slider.setValue (100.0, juce::sendNotificationSync);
    }
    for (auto _ : state)
    {
        dialog.runPreview();
        benchmark::ClobberMemory();
    }
    if (roll.selection.size() != 5000)
        state.SkipWithError ("the preview should leave 5,000 notes selected");
    dialog.cancel();
    if (notes.getNotes().size() != (std::size_t) total)
        state.SkipWithError ("Cancel did not give the notes back");
}
} // namespace

BENCHMARK (BM_NoteDrawPreview<HumanizeTransformDialog>)->ArgName ("notes")->Arg (5000)->Arg (10000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_NoteDrawPreview<GenerativeTransformDialog>)->ArgName ("notes")->Arg (5000)->Arg (10000)->Unit (benchmark::kMillisecond);
