// The note drags on 10k notes on four tracks:
//   - one move step of 1,000 selected notes, 500 of them masters of links to
//     notes that stay (re-measured every step) (target: under 4 ms): in time
//     only, and in time and pitch (every selected note previewed again);
//   - the link graph snap against 11 masters with the generated ratio set
//     at Tenney ceiling 14 (target: under 2 ms);
//   - one resize step of 1,000 selected notes with Ctrl ripple (target: under 2 ms).

#include "pianoroll/NoteMoveModifier.h"
#include "pianoroll/NoteResizeModifier.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "support/RollMouseEvent.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
using zibrobench::TempHome;

// Position i in ids is the note made from i, which the benches rely on to pick notes by pitch and
// start. The change is not marked here, so the move bench can mark once after its links are in.
std::unique_ptr<ProcessorFacets> processorWithNotes (std::vector<int>& ids)
{
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    processor->getTrackSettings().initializeTracks (4);
    auto& notes = processor->getNotesAndLinks();
    for (int i = 0; i < 10000; ++i)
        ids.push_back (notes.addNoteWithParams (30 + i % 60, (float) (i / 8) * 0.25f, 0.25f, 100, i % 4));
    return processor;
}

using zibrobench::eventAt;

void BM_MoveStep1000SelectedWith500StayingLinks (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    std::vector<int> ids;
    auto processor = processorWithNotes (ids);
    auto& notes = processor->getNotesAndLinks();
    // The second id is the master. Masters are the even positions 0 to 998, inside the selection
    // of the first 1000, and slaves are 5000 to 5499, outside it, so every link has one moving and
    // one staying end.
    for (int i = 0; i < 500; ++i)
        notes.createLinkWithRatio (ids[(size_t) (5000 + i)], ids[(size_t) (i * 2)], 3, 2, false, false);
    notes.markNoteLinkDataChanged (true);
    PianoRollComponent roll (*processor);
    roll.updateSize();
    for (int i = 0; i < 1000; ++i)
        roll.selectedNoteIds.insert (ids[(size_t) i]);
    const auto press = juce::Point<int> (roll.beatToX (1.0f), roll.midiNoteToY (60));
    // Installing the modifier directly starts the drag on ids[0] without a mouse press, so no hit
    // test is involved. It has to be in place before the loop calls the drag handler.
    roll.installDragModifier (
        std::make_unique<PianoRollComponent::NoteMoveModifier> (roll, ids[0], press, false, std::set<int> {}, 1));
    int step = 0;
    for (auto _ : state)
    {
        // With pitch 1 the pointer alternates between (54, -27) and (0, 0); with pitch 0 the row
        // offset stays 0 and the time offset alone changes.
        const int rows = state.range (0) != 0 && step % 2 == 0 ? -27 : 0;
        roll.handleNoteMoveDragAt (press + juce::Point<int> (step % 2 == 0 ? 54 : 0, rows));
        ++step;
    }
    roll.cancelActiveDragModifier();
}

void BM_GraphSnapElevenMastersCeiling14 (benchmark::State& state)
{
    std::vector<PianoRollComponent::GraphSnapAnchor> anchors;
    // Masters sit on every second semitone from 48 to 68, with the equal-tempered frequency at A4
    // = 440 Hz: note 48 gives 440 * 2^(-21/12), about 130.8 Hz.
    for (int i = 0; i < 11; ++i)
        anchors.push_back ({ i, true, 100 + i, 48 + i * 2, 440.0 * std::pow (2.0, (48 + i * 2 - 69) / 12.0) });
    const auto ratios = PianoRollComponent::generatedGraphSnapRatios (14.0);
    float target = 66.3f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (PianoRollComponent::snapToLinkGraph (anchors, target, ratios));
        // The target climbs in steps of 0.37 and drops back to 62 once past 70, so the timing
        // averages over many distances to the masters instead of one lucky or unlucky pitch.
        target = target > 70.0f ? 62.0f : target + 0.37f;
    }
    // The number of ratios is reported because the search time is only comparable between runs
    // that search the same set.
    state.counters["ratios"] = (double) ratios.size();
}

void BM_ResizeStep1000SelectedWithRipple (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    std::vector<int> ids;
    auto processor = processorWithNotes (ids);
    PianoRollComponent roll (*processor);
    roll.updateSize();
    for (int i = 0; i < 1000; ++i)
        roll.selectedNoteIds.insert (ids[(size_t) i]);
    roll.installDragModifier (std::make_unique<PianoRollComponent::NoteResizeModifier> (roll, ids[0], false));
    // Row 30 is the pitch of ids[0], the note the resize is anchored on, which runs from beat 0 to
    // 0.25.
    const int y = roll.midiNoteToY (30);
    int step = 0;
    for (auto _ : state)
    {
        // The pointer switches between beats 1 and 0.5, so no step repeats the position before it.
        // Ctrl travels in the event's own modifiers; the process-wide modifier state is left
        // alone.
        roll.handleNoteResizeDrag (eventAt (roll, { roll.beatToX (step % 2 == 0 ? 1.0f : 0.5f), y },
                                            juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier),
                                   false);
        ++step;
    }
    // The drag is ended by cancelling, after the timed loop, so no release work enters the result
    // and the modifier is gone before the roll is destroyed.
    roll.cancelActiveDragModifier();
}
} // namespace

// The argument reaches the bench as state.range (0): 0 runs the drag in time only, 1 adds the
// pitch change.
BENCHMARK (BM_MoveStep1000SelectedWith500StayingLinks)->ArgName ("pitch")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_GraphSnapElevenMastersCeiling14)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ResizeStep1000SelectedWithRipple)->Unit (benchmark::kMillisecond);
