// A move of 1,000 selected notes on a 100k-note project, driven through the
// roll's mouse handlers as a user drags:
//   - the whole drag: the press (its undo capture), one step and the release
//     (the overlaps resolved, the change marked), alternately right and left;
//   - one step of a drag in progress, in time and pitch.

#include "pianoroll/PianoRollComponent.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"
#include "support/RollMouseEvent.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// projectNotes has to be at least selectedNotes: the rig picks ids with the integer stride
// projectNotes / selectedNotes, here 100, and a stride of 0 would collapse the selection to one
// note.
constexpr int projectNotes = 100000;
constexpr int selectedNotes = 1000;

std::unique_ptr<ProcessorFacets> largeProject (std::vector<int>& ids)
{
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    processor->getTrackSettings().initializeTracks (4);
    auto& notes = processor->getNotesAndLinks();
    std::vector<NotesAndLinks::NoteToAdd> batch;
    batch.reserve (projectNotes);
    // Eight notes share a start and starts lie a quarter beat apart. A pitch comes back after 60
    // notes, on the same track since 60 divides by 4, and 7 or 8 starts later: 1.75 or 2 beats,
    // more than the 1 beat length, so the project begins without same-pitch overlaps.
    for (int i = 0; i < projectNotes; ++i)
        batch.push_back ({ 30 + i % 60, (float) (i / 8) * 0.25f, 1.0f, 100, i % 4, false });
    ids = notes.addNotesResolvingOverlaps (batch);
    notes.markNoteLinkDataChanged (true);
    return processor;
}

using zibrobench::eventAt;

// Member order matters: largeProject fills ids while processor is initialised, so ids is declared
// first, and roll holds on to the processor, so it comes last and is destroyed first.
struct LargeMoveRig
{
    juce::ScopedJuceInitialiser_GUI gui;
    zibrobench::TempHome home;
    std::vector<int> ids;
    std::unique_ptr<ProcessorFacets> processor = largeProject (ids);
    PianoRollComponent roll { *processor };

    LargeMoveRig()
    {
        roll.updateSize();
        // The stride is a multiple of 4, so the chosen notes all get track 0, at pitches 30, 70
        // and 50 in turn. ids[0] is among them, which lets a press on it drag the whole selection.
        std::set<int> chosen;
        // Every 100th note, so the selection spans the project.
        for (int i = 0; i < selectedNotes; ++i)
            chosen.insert (ids[(size_t) (i * (projectNotes / selectedNotes))]);
        roll.setSelectedNotes (chosen);
    }

    // Reads the stored note afresh, so the point follows ids[0] after a completed drag. Half the
    // length keeps the press away from the note's ends.
    juce::Point<int> anchorCentre()
    {
        const auto n = *processor->getNotesAndLinks().copyStoredNote (ids[0]);
        return { roll.beatToX (n.startBeat + n.lengthBeats * 0.5f), roll.midiNoteToY (n.midiNote) + (int) roll.noteHeight / 2 };
    }

    // JUCE keeps currentModifiers for the whole process, apart from the modifiers in the event. It
    // is set here and stays set through drag until up clears it, so a press needs its matching
    // release.
    void down (juce::Point<int> at)
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        roll.mouseDown (eventAt (roll, at, juce::ModifierKeys::leftButtonModifier));
    }
    void drag (juce::Point<int> at) { roll.mouseDrag (eventAt (roll, at, juce::ModifierKeys::leftButtonModifier)); }
    void up (juce::Point<int> at)
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        roll.mouseUp (eventAt (roll, at, 0));
    }
};

void BM_DragOf1000SelectedOn100k (benchmark::State& state)
{
    LargeMoveRig r;
    int step = 0, moved = 0;
    double pressMs = 0.0, releaseMs = 0.0;
    for (auto _ : state)
    {
        const auto at = r.anchorCentre();
        const auto startBefore = r.processor->getNotesAndLinks().copyStoredNote (r.ids[0])->startBeat;
        // Even steps go 54 px right and odd ones 54 px left, so the selection swings around its
        // place instead of wandering off over a long run.
        const int dx = step % 2 == 0 ? 54 : -54;
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        r.down (at);
        const auto t1 = juce::Time::getMillisecondCounterHiRes();
        r.drag (at + juce::Point<int> (dx, 0));
        const auto t2 = juce::Time::getMillisecondCounterHiRes();
        r.up (at + juce::Point<int> (dx, 0));
        const auto t3 = juce::Time::getMillisecondCounterHiRes();
        pressMs += t1 - t0;
        releaseMs += t3 - t2;
        ++step;
        // The check and the release of dropped undo entries run with the timer stopped, so their
        // cost is not charged to the drag.
        state.PauseTiming();
        if (r.processor->getNotesAndLinks().copyStoredNote (r.ids[0])->startBeat != startBefore)
            ++moved;
        r.processor->getUndoSteps().releaseDroppedEntries();
        state.ResumeTiming();
    }
    // A share of the runs: 1.0 means that ids[0] changed its start in every drag, while a lower
    // value means that some timings cover drags that moved nothing. The max keeps the division
    // defined at zero steps.
    state.counters["moved"] = (double) moved / (double) std::max (1, step);
    state.counters["press_ms"] = pressMs / (double) std::max (1, step);
    state.counters["release_ms"] = releaseMs / (double) std::max (1, step);
}

void BM_MoveStepOf1000SelectedOn100k (benchmark::State& state)
{
    LargeMoveRig r;
    const auto at = r.anchorCentre();
    // The press stays outside the loop, and so does the release, leaving just the drag steps
    // timed. Offsets are taken from this fixed point, so step 0 goes to (54, -27) and step 1 back
    // to (0, 0).
    r.down (at);
    int step = 0;
    for (auto _ : state)
    {
        r.drag (at + (step % 2 == 0 ? juce::Point<int> (54, -27) : juce::Point<int> (0, 0)));
        ++step;
    }
    r.up (at);
}
} // namespace

BENCHMARK (BM_DragOf1000SelectedOn100k)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MoveStepOf1000SelectedOn100k)->Unit (benchmark::kMillisecond);
