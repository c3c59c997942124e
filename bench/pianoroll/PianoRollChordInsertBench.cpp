// Chord insertion on a project of 10k notes on four tracks with 5k links
// (pairs of notes, each a 3/2 over the other):
//   - one four-voice template chord through insertChord: undo step, root,
//     voices, links and their template ratios, every frequency its log lines
//     read (target: under 30 ms);
//   - the same chord as a JI solution through insertJIChord (ten links).
// Each chord lands at a beat of its own after the notes, so the project
// grows by five notes an iteration.

#include "chords/ChordTemplates.h"
#include "harmony/LinkStore.h"
#include "jichord/JIChordSolutions.h"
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

std::unique_ptr<ProcessorFacets> processorWithLinkedNotes()
{
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    processor->getTrackSettings().initializeTracks (4);
    auto& notes = processor->getNotesAndLinks();
    std::vector<int> ids;
    for (int i = 0; i < 10000; ++i)
        ids.push_back (notes.addNoteWithParams (40 + (i % 2) * 7 + (i / 2) % 30, (float) (i / 8) * 0.25f, 0.25f, 100,
                                                (i / 2) % 4));
    {
        const auto held = notes.lockNotes();
        auto& links = notes.getLinkStore();
        for (size_t i = 0; i + 1 < ids.size(); i += 2)
        {
            auto link = Sonvale::harmony::blankLink();
            link.id = links.allocateLinkId();
            link.slaveNoteId = ids[i + 1];
            link.masterNoteId = ids[i];
            link.slaveHarmonic = 3;
            link.masterHarmonic = 2;
            links.appendLink (link);
        }
    }
    notes.markNoteLinkDataChanged (true);
    return processor;
}

const Sonvale::chords::ChordTemplate ninth { "Dominant 9", "4. Dominant", { { 5, 4, 0 }, { 3, 2, 0 }, { 7, 4, 0 }, { 9, 4, 0 } } };

void BM_InsertFourVoiceChordIn10kNotes (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = processorWithLinkedNotes();
    PianoRollComponent roll (*processor);
    roll.debugLog = [] (const juce::String&) {};
    roll.updateSize();
    float beat = 400.0f;
    for (auto _ : state)
    {
        roll.insertChord (ninth, 48 + (int) beat % 24, beat, -1, -1, 0, -1);
        beat += 1.0f;
    }
    state.counters["links"] = (double) processor->getNotesAndLinks().getLinks().size();
}

void BM_InsertFiveToneJIChordIn10kNotes (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = processorWithLinkedNotes();
    PianoRollComponent roll (*processor);
    roll.updateSize();
    const auto chord = JIChord::makeSolution ({ { 1, 1 }, { 5, 4 }, { 3, 2 }, { 7, 4 }, { 9, 4 } });
    float beat = 400.0f;
    for (auto _ : state)
    {
        roll.insertJIChord (chord, 48 + (int) beat % 24, beat, 0, -1, -1, -1);
        beat += 1.0f;
    }
}
} // namespace

BENCHMARK (BM_InsertFourVoiceChordIn10kNotes)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_InsertFiveToneJIChordIn10kNotes)->Unit (benchmark::kMillisecond);
