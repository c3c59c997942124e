// The note clipboard and the insert duplicate, on 4 tracks with 4 CC lanes of
// 10k points each (16 lanes):
//   - copy of a time selection holding 2,000 notes and 1,000 links among them
//     (target: under 100 ms), and its paste (target: under 100 ms), undone
//     outside the timing;
//   - one insert duplicate over a time selection of 4 beats in 10k notes,
//     pushing the 9,800 after it (target: under 100 ms), undone outside the timing.

#include "arranger/BeatRulerComponent.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using zibrobench::TempHome;

// `count` notes, 8 to a quarter beat over 4 tracks, every other one the slave
// of the note before it; 4 lanes of 10k points on each track.
std::unique_ptr<ProcessorFacets> makeProject (int count, int links)
{
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    processor->getTrackSettings().initializeTracks (4);
    auto& notes = processor->getNotesAndLinks();
    std::vector<int> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back (notes.addNoteWithParams (30 + i % 60, (float) (i / 8) * 0.25f, 0.25f, 100, i % 4));
    for (int i = 0; i < links; ++i)
        notes.createLinkWithRatio (ids[(size_t) (2 * i + 1)], ids[(size_t) (2 * i)], 3, 2, false, false);
    notes.markNoteLinkDataChanged (true);
    for (const auto& track : processor->getTrackSettings().getTracks())
    {
        auto& automation = processor->getRecording().getCCAutomation (track.id);
        const juce::SpinLock::ScopedLockType held (automation.lock);
        for (const int cc : { 1, 7, 11, 74 })
        {
            auto& lane = automation.getOrCreateLane (cc);
            lane.points.clear();
            for (int p = 0; p < 10000; ++p)
                lane.points.push_back ({ (float) p * 0.05f, (float) (p % 128) / 127.0f });
        }
    }
    return processor;
}

void BM_Copy2000Notes1000Links16Lanes (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = makeProject (2000, 1000);
    PianoRollComponent roll (*processor);
    roll.debugLog = [] (const juce::String&) {};
    BeatRulerComponent ruler (*processor);
    roll.setBeatRuler (&ruler);
    for (auto _ : state)
    {
        ruler.selectionStartBeat = 0.0f;
        ruler.selectionEndBeat = 62.5f;
        roll.copyNotesToClipboard();
    }
    state.counters["notes"] = (double) roll.clipboardNotes.size();
    state.counters["links"] = (double) roll.clipboardLinks.size();
    state.counters["lanes"] = (double) roll.clipboardCCAutomation.size();
    roll.setBeatRuler (nullptr);
}

void BM_Paste2000Notes1000Links16Lanes (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = makeProject (2000, 1000);
    PianoRollComponent roll (*processor);
    roll.debugLog = [] (const juce::String&) {};
    BeatRulerComponent ruler (*processor);
    roll.setBeatRuler (&ruler);
    ruler.selectionStartBeat = 0.0f;
    ruler.selectionEndBeat = 62.5f;
    roll.copyNotesToClipboard();
    for (auto _ : state)
    {
        ruler.selectionStartBeat = 100.0f;
        ruler.selectionEndBeat = 110.0f;
        roll.pasteNotesFromClipboard();
        state.PauseTiming();
        processor->getUndoSteps().undo();
        state.ResumeTiming();
    }
    state.counters["notes"] = (double) processor->getNotesAndLinks().getNotes().size();
    roll.setBeatRuler (nullptr);
}

// The processor's undo step alone on the paste's project, which the paste takes first.
void BM_UndoStepOfThePasteProject (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = makeProject (2000, 1000);
    for (auto _ : state)
        processor->getUndoSteps().saveUndoState();
}

void BM_InsertDuplicateIn10kNotes (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = makeProject (10000, 1000);
    PianoRollComponent roll (*processor);
    roll.debugLog = [] (const juce::String&) {};
    roll.snapDivision = 4;
    BeatRulerComponent ruler (*processor);
    roll.setBeatRuler (&ruler);
    processor->getUndoSteps().saveUndoState();
    for (auto _ : state)
    {
        ruler.selectionStartBeat = 20.0f;
        ruler.selectionEndBeat = 24.0f;
        roll.duplicateNotes (false);
        state.PauseTiming();
        state.counters["copies"] = (double) roll.selectedNoteIds.size();
        processor->getUndoSteps().undo();
        processor->getUndoSteps().saveUndoState();
        state.ResumeTiming();
    }
    roll.setBeatRuler (nullptr);
}
} // namespace

BENCHMARK (BM_Copy2000Notes1000Links16Lanes)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Paste2000Notes1000Links16Lanes)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_UndoStepOfThePasteProject)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_InsertDuplicateIn10kNotes)->Unit (benchmark::kMillisecond);
