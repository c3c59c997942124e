// The chord panel's refresh, SonvaleEditor::updateChordSuggestions, on a
// changed selection of 4, 8 and 16 distinct tones among 10,000 notes (the
// selection alternates between two of the same size, so every run searches):
// exact matches and every near match. Targets: 4 tones under 2 ms, 8 under
// 50 ms; 16 is reported with the length of its list.
// Run with a display (xvfb-run) like the program itself.

#include "editing/ProcessorBenchSetUp.h"
#include "chordpanel/ChordPanelComponent.h"
#include "editor/PluginEditor.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/RenderCopies.h"

#include <benchmark/benchmark.h>

namespace
{
// n notes of n distinct tones: the twelve pitch classes, then again a quarter tone up.
std::set<int> addTones (ProcessorFacets& p, int n, int lowest)
{
    std::set<int> ids;
    for (int k = 0; k < n; ++k)
    {
        Sonvale::Note note;
        note.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
        note.midiNote = lowest + (k * 7) % 12 + 12 * (k / 12);
        note.centsOffset = k < 12 ? 0.0f : 50.0f;
        note.startBeat = 100.0f;
        note.lengthBeats = 1.0f;
        note.trackId = p.getTrackSettings().getTracks().empty() ? 0 : p.getTrackSettings().getTracks().front().id;
        ids.insert (note.id);
        p.getNotesAndLinks().appendStoredNote (note);
    }
    return ids;
}

void BM_ChordSuggestionRefresh (benchmark::State& state)
{
    zibrobench::startInTempHome();
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *processor;
    std::mt19937 rng (186);
    const auto notes = zibrobench::addFreeNotes (p, 10000, 4, rng);
    zibrobench::linkNoteGroupsInCycles (p, notes, 4, rng);
    const int tones = (int) state.range (0);
    const std::array<std::set<int>, 2> selections { addTones (p, tones, 48), addTones (p, tones, 55) };
    p.getRenderCopies().refreshRenderSnapshot();
    auto editor = std::make_unique<SonvaleEditor> (p);
    editor->setSize (1400, 900);
    editor->chordPanelVisible = true;
    std::size_t turn = 0;
    for (auto _ : state)
    {
        editor->pianoRoll.selectedNoteIds = selections[turn++ % 2];
        editor->updateChordSuggestions();
        benchmark::DoNotOptimize (editor->chordPanel.suggestions.data());
    }
    state.counters["suggestions"] = (double) editor->chordPanel.suggestions.size();
    p.getAudioProcessor().editorBeingDeleted (editor.get());
}
} // namespace

BENCHMARK (BM_ChordSuggestionRefresh)->Arg (4)->Arg (8)->Arg (16)->Unit (benchmark::kMillisecond);
