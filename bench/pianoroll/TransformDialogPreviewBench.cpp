// One live preview of the strum and the arpeggio dialog (the restore of the
// opening state and the transform) over 1,000 selected notes, 250 chords of
// four, in a project of 10k notes (target: under 15 ms each) and of 100k
// (measured: the restore copies every note). The chords are 4 beats long,
// so the arpeggio at 1/8 also makes 1,000 notes each run.

#include "pianoroll/ArpeggioTransformDialog.h"
#include "pianoroll/StrumTransformDialog.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "support/TempHome.h"

#include "DialogBench.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <type_traits>

namespace
{
using zibrobench::TempHome;

using BenchRoll = zibrobench::DialogBenchRoll;

template <typename Dialog>
void BM_DialogPreview (benchmark::State& state)
{
    const int total = (int) state.range (0);
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& notes = processor->getNotesAndLinks();
    const auto ids = zibrobench::addFourNoteChords (*processor, total);
    BenchRoll roll;
    roll.selection.insert (ids.begin(), ids.begin() + 1000);

    Dialog dialog (*processor, roll);
    dialog.setSize (dialog.getDialogWidth(), dialog.getDialogHeight());
    dialog.begin();
    for (auto _ : state)
    {
        dialog.runPreview();
        benchmark::ClobberMemory();
    }
    if (notes.getNotes().size() < (std::size_t) total + (std::is_same_v<Dialog, ArpeggioTransformDialog> ? 1000 : 0))
        state.SkipWithError ("the preview lost notes");
    dialog.cancel();
}
} // namespace

BENCHMARK (BM_DialogPreview<StrumTransformDialog>)->ArgName ("notes")->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DialogPreview<ArpeggioTransformDialog>)->ArgName ("notes")->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
