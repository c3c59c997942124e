// The knife on a large selection: one press cuts 1,000 selected notes that
// carry 1,000 links (each note the slave of the one below it, the lowest the
// slave of an uncut note), with their bends and the links carried to the
// right parts (target: under 20 ms). The undo between presses is not timed.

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

void BM_KnifeCutOf1000NotesWith1000Links (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    processor->getTrackSettings().initializeTracks (1);
    auto& notes = processor->getNotesAndLinks();
    PianoRollComponent roll (*processor);
    roll.updateSize();
    const int track = roll.getEffectiveSelectedTrackId();
    const int outside = notes.addNoteWithParams (36, 10.0f, 1.0f, 100, track);
    std::vector<int> ids;
    for (int i = 0; i < 1000; ++i)
        ids.push_back (notes.addNoteWithParams (36, (float) (i % 4) * 0.25f, 4.0f, 100, track));
    {
        const auto held = notes.lockNotes();
        Sonvale::PitchBendPoint a, b;
        b.pos = 1.0f;
        b.semi = 1.0f;
        for (const int id : ids)
            notes.findNoteForEdit (id)->pitchBendPoints = { a, b };
    }
    notes.createLinkWithRatio (ids[0], outside, 1, 1, false, false);
    for (size_t i = 1; i < ids.size(); ++i)
        notes.createLinkWithRatio (ids[i], ids[i - 1], 1, 1, false, false);
    notes.markNoteLinkDataChanged (true);
    const std::set<int> selection (ids.begin(), ids.end());
    const juce::Point<int> at (roll.beatToX (2.0f), roll.midiNoteToY (36) + 5);

    for (auto _ : state)
    {
        roll.selectedNoteIds = selection;
        // The press's hit test is the press handler's; the cut starts at the hit.
        roll.lastHitClipId = roll.lastHitRepeatIndex = -1;
        roll.handleKnifeMouseDown (at, 2.0f);
        state.PauseTiming();
        if (notes.getNotes().size() != 2001)
            state.SkipWithError ("the cut did not cut every note");
        processor->getUndoSteps().undo();
        state.ResumeTiming();
    }
}
} // namespace

BENCHMARK (BM_KnifeCutOf1000NotesWith1000Links)->Unit (benchmark::kMillisecond);
