// The hint bar's refresh step, SonvaleEditor::updateHintText, on 10,000
// notes in groups of four with 10,000 links among them, the render snapshot
// warm: 16 selected notes named as a chord (target: under 0.3 ms) and
// 10,000 selected, which show their count (target: under 3 ms).
// Run with a display (xvfb-run) like the program itself.

#include "editing/ProcessorBenchSetUp.h"
#include "editor/PluginEditor.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/RenderCopies.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_HintTextTick (benchmark::State& state)
{
    zibrobench::startInTempHome();
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *processor;
    std::mt19937 rng (11);
    const auto notes = zibrobench::addFreeNotes (p, 10000, 4, rng);
    zibrobench::linkNoteGroupsInCycles (p, notes, 4, rng);
    p.getRenderCopies().refreshRenderSnapshot();
    auto editor = std::make_unique<SonvaleEditor> (p);
    editor->setSize (1400, 900);
    const auto selected = (std::size_t) state.range (0);
    editor->pianoRoll.selectedNoteIds = std::set<int> (notes.begin(), notes.begin() + (std::ptrdiff_t) selected);
    editor->updateHintText(); // the geometry of this generation made once
    for (auto _ : state)
    {
        editor->updateHintText();
        benchmark::DoNotOptimize (editor->hintBar.text);
    }
    state.counters["links"] = (double) p.getNotesAndLinks().getLinkStore().links().size();
    state.SetLabel (editor->hintBar.text.toStdString());
    p.getAudioProcessor().editorBeingDeleted (editor.get());
}
} // namespace

BENCHMARK (BM_HintTextTick)->Arg (16)->Arg (10000)->Unit (benchmark::kMicrosecond);
