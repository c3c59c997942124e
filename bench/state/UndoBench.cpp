// Undo entries on a 5,000-note session: the cost of saveUndoState, the
// memory the history holds after 60 edits, and undo/redo while an audio
// thread runs 128-sample blocks (each step waits for at most one block).

#include "processor/ProcessorFacets.h"
#include "processor/UndoSteps.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"

#include "support/ProjectBuilders.h"
#include "harmony/LinkStore.h"
#include "model/Clip.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/Track.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <thread>

namespace
{
struct Session
{
    Session()
    {
        home = juce::File::createTempFile ("zibro-bench-home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        processor = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/bench-host"));
        std::mt19937 random (7);
        for (int i = 0; i < 5000; ++i)
            zibrotest::addStoredNote (*processor, 36 + (int) (random() % 48), (float) (i % 2000) * 0.25f);
        for (int i = 1; i < 2000; i += 2)
            zibrotest::addLink (*processor, i + 1, i, 3, 2);
    }
    ~Session()
    {
        processor.reset();
        home.deleteRecursively();
    }
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File home;
    std::unique_ptr<ProcessorFacets> processor;
};

// An entry's bytes; note and link runs shared with an entry already counted
// (in `counted`, by the address of their first record) count once.
std::size_t entryBytes (const StateSnapshot& s, std::set<const void*>& counted)
{
    std::size_t bytes = sizeof (StateSnapshot);
    // Document pieces are shared between entries too.
    for (std::size_t k = 0; k < s.serializedState.pieceCount(); ++k)
        if (const auto& piece = s.serializedState.pieceAt (k); counted.insert (piece.get()).second)
            bytes += piece->bytes.getSize();
    using LinkRuns = decltype (s.links);
    for (std::size_t first = 0; first < s.links.size(); first += LinkRuns::runLength)
        if (counted.insert (&s.links[first]).second)
            bytes += std::min (LinkRuns::runLength, s.links.size() - first) * sizeof (Sonvale::HarmonicLink);
    // Note runs may be of any length: walk them as they are.
    for (std::size_t k = 0, first = 0; k < s.notes.runCount(); first += s.notes.runSize (k++))
        if (counted.insert (&s.notes[first]).second)
            bytes += s.notes.runSize (k) * sizeof (Sonvale::Note);
    // Track fields and clips shared with an entry already counted count once.
    for (std::size_t t = 0; t < s.tracks.size(); ++t)
    {
        if (counted.insert (&s.tracks.fields (t)).second)
            bytes += sizeof (Sonvale::Track);
        for (std::size_t c = 0; c < s.tracks.clipCount (t); ++c)
            if (counted.insert (&s.tracks.clip (t, c)).second)
                bytes += sizeof (Sonvale::Clip);
    }
    return bytes;
}

void BM_SaveUndoState (benchmark::State& state)
{
    Session s;
    auto& p = *s.processor;
    const bool serialized = state.range (0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (serialized ? p.getUndoSteps().saveUndoStateSerialized() : p.getUndoSteps().saveUndoState());

    p.getUndoSteps().getUndoHistoriesForEdit().clear();
    for (int i = 0; i < 60; ++i)
        serialized ? p.getUndoSteps().saveUndoStateSerialized() : p.getUndoSteps().saveUndoState();
    std::size_t bytes = 0;
    std::set<const void*> counted;
    for (const auto& e : p.getUndoSteps().getUndoHistories().undoStack())
        bytes += entryBytes (e, counted);
    state.counters["entries"] = (double) p.getUndoSteps().getUndoHistories().undoStack().size();
    state.counters["historyMB"] = (double) bytes / (1024.0 * 1024.0);
}
BENCHMARK (BM_SaveUndoState)->Arg (0)->Arg (1)->ArgNames ({ "serializedOnly" })->Unit (benchmark::kMillisecond);

void BM_UndoRedoWithAudioThread (benchmark::State& state)
{
    Session s;
    auto& p = *s.processor;
    constexpr int block = 128;
    constexpr double rate = 48000.0;
    p.prepareToPlay (rate, block);
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const auto period = std::chrono::microseconds ((int) (1.0e6 * block / rate));
        auto next = std::chrono::steady_clock::now();
        while (running.load())
        {
            buffer.clear();
            midi.clear();
            p.processBlock (buffer, midi);
            next += period;
            std::this_thread::sleep_until (next);
        }
    });
    p.getUndoSteps().saveUndoState();
    zibrotest::addStoredNote (p, 60, 0.0f);
    for (auto _ : state)
    {
        p.getUndoSteps().undo();
        p.getUndoSteps().redo();
    }
    running.store (false);
    audio.join();
    p.releaseResources();
    state.counters["blockMs"] = 1000.0 * block / rate;
    state.SetLabel ("one undo and one redo per iteration");
}
BENCHMARK (BM_UndoRedoWithAudioThread)->Unit (benchmark::kMillisecond)->UseRealTime();

// The standalone program's undo step of a note delete on a session of as
// many free notes as links (groups of eight, each note linked to one before
// it in its group): a note is deleted, then the step is saved, which writes
// the session document through the undo seam's text cache (told what the
// note and link stores changed) and captures the entry. "save_ms" is the
// save alone.
void BM_StandaloneUndoSaveAfterNoteDelete (benchmark::State& state)
{
    const auto count = (int) state.range (0);
    juce::ScopedJuceInitialiser_GUI juce;
    const auto home = juce::File::createTempFile ("zibro-bench-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    auto p = createProcessor (ProcessorFlavour::standaloneProgram());
    std::mt19937 random (13);
    std::vector<int> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back (zibrotest::addStoredNote (*p, 36 + (int) (random() % 48), 0.5f * (float) (i / 8)).id);
    {
        const auto held = p->getNotesAndLinks().lockNotes();
        for (int i = 0; i < count; ++i)
        {
            auto l = Sonvale::harmony::blankLink();
            l.id = p->getNotesAndLinks().getLinkStore().allocateLinkId();
            l.slaveNoteId = ids[(std::size_t) i];
            l.masterNoteId = ids[(std::size_t) (i / 8 * 8 + (i % 8 == 0 ? 1 : (int) (random() % (unsigned) (i % 8))))];
            l.slaveHarmonic = 3;
            l.masterHarmonic = 2;
            p->getNotesAndLinks().getLinkStore().appendLink (l);
        }
    }
    p->getNotesAndLinks().markNoteLinkDataChanged (true);
    p->getUndoSteps().saveUndoState ("Edit"); // the first document writes everything
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto& notes = p->getNotesAndLinks().getNoteStore().notes();
        p->getNotesAndLinks().deleteNoteById (notes[random() % notes.size()].id);
        const auto start = std::chrono::steady_clock::now();
        p->getUndoSteps().saveUndoState ("Delete Note");
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
    state.counters["save_ms"] = benchmark::Counter (seconds * 1e3, benchmark::Counter::kAvgIterations);
    p.reset();
    home.deleteRecursively();
}
BENCHMARK (BM_StandaloneUndoSaveAfterNoteDelete)->Arg (10000)->Arg (100000)->Iterations (10)->Unit (benchmark::kMillisecond);
} // namespace
