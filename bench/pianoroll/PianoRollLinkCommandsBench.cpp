// The link commands on projects of 10k and 100k notes on four tracks (the
// command costs what it touches, not the project):
//   - auto link of 500 selected notes, each run replacing the links the
//     run before made (target: under 200 ms);
//   - auto-tune of 2,000 selected notes, overlapping chords, each run
//     replacing the links of the run before (target: under 200 ms).

#include "pianoroll/PianoRollComponent.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using zibrobench::TempHome;

// Four-note chords every half beat, one track each in turn.
std::unique_ptr<ProcessorFacets> processorWithNotes (int count, std::vector<int>& ids)
{
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    processor->getTrackSettings().initializeTracks (4);
    auto& notes = processor->getNotesAndLinks();
    static constexpr int chord[] = { 48, 55, 64, 67 };
    for (int i = 0; i < count; ++i)
        ids.push_back (notes.addNoteWithParams (chord[i % 4] + (i / 4) % 5, (float) (i / 4) * 0.5f, 0.5f, 100, (i / 4) % 4));
    notes.markNoteLinkDataChanged (true);
    return processor;
}

void BM_AutoLinkOf500Notes (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    std::vector<int> ids;
    auto processor = processorWithNotes ((int) state.range (0), ids);
    PianoRollComponent roll (*processor);
    roll.debugLog = [] (const juce::String&) {};
    for (size_t i = ids.size() / 2; i < ids.size() / 2 + 500; ++i)
        roll.selectedNoteIds.insert (ids[i]);
    for (auto _ : state)
        roll.autoLinkSelectedNotes();
    state.counters["links"] = (double) processor->getNotesAndLinks().getLinks().size();
}
BENCHMARK (BM_AutoLinkOf500Notes)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond)->Iterations (5);

void BM_AutoTuneOf2000Notes (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    std::vector<int> ids;
    auto processor = processorWithNotes ((int) state.range (0), ids);
    PianoRollComponent roll (*processor);
    roll.debugLog = [] (const juce::String&) {};
    for (size_t i = ids.size() / 2; i < ids.size() / 2 + 2000; ++i)
        roll.selectedNoteIds.insert (ids[i]);
    for (auto _ : state)
        roll.autoTuneNotes (roll.selectedNoteIds, 0);
    state.counters["links"] = (double) processor->getNotesAndLinks().getLinks().size();
}
BENCHMARK (BM_AutoTuneOf2000Notes)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace
