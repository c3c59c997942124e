// The pen's creation drag and the hover on 10k notes on four tracks:
//   - one drag step's anchor search along a 40 px path segment through the
//     notes, every track a candidate (ghost notes shown) (target: under 1 ms);
//   - one hover move of the pointer over a note (target: under 0.2 ms).

#include "pianoroll/PianoRollComponent.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "support/RollMouseEvent.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using zibrobench::TempHome;

std::unique_ptr<ProcessorFacets> processorWithNotes()
{
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    processor->getTrackSettings().initializeTracks (4);
    auto& notes = processor->getNotesAndLinks();
    for (int i = 0; i < 10000; ++i)
        notes.addNoteWithParams (30 + i % 60, (float) (i / 8) * 0.25f, 0.25f, 100, i % 4);
    notes.markNoteLinkDataChanged (true);
    return processor;
}

using zibrobench::eventAt;

void BM_CreationAnchorsAlongOneSegment (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = processorWithNotes();
    PianoRollComponent roll (*processor);
    roll.updateSize();
    roll.setCurrentTool (PianoRollComponent::Pen);
    const juce::Point<int> press (roll.beatToX (100.0f), roll.midiNoteToY (60));
    roll.beginDeferredNoteCreationDrag (eventAt (roll, press, juce::ModifierKeys::leftButtonModifier), press, 60, 100.0f);
    int step = 0;
    for (auto _ : state)
    {
        // A fresh anchor set each step, so that every segment may still find partners.
        roll.resetCreationDragLinkAnchors (press);
        const juce::Point<int> from (press.x + (step % 50) * 40, press.y + (step % 7) * 27);
        benchmark::DoNotOptimize (roll.addCreationDragLinksAlongPath (from, from + juce::Point<int> (40, 27)));
        ++step;
    }
    roll.cancelActiveDragModifier();
}

void BM_HoverMoveOverANote (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = processorWithNotes();
    PianoRollComponent roll (*processor);
    roll.updateSize();
    const auto first = processor->getNotesAndLinks().getNotes()[4000];
    const juce::Point<int> over (roll.beatToX (first.startBeat) + 6, roll.midiNoteToY (first.midiNote) + 10);
    int step = 0;
    for (auto _ : state)
    {
        roll.mouseMove (eventAt (roll, over + juce::Point<int> (step % 3, 0), 0));
        ++step;
    }
}
} // namespace

BENCHMARK (BM_CreationAnchorsAlongOneSegment)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HoverMoveOverANote)->Unit (benchmark::kMillisecond);
