// The note store's kept questions (names a sample, is a scratch note, comes
// from a clip), each asked once after a write, as the edits ask them.
// BM_StoredNoteQuestionsAfterWholeListWrite: one note written through
// editAllNotes (the store then takes every note as changed), so the next
// askings read the notes again. BM_StoredNoteQuestionsAfterOneWrite: one note
// written in place through findNoteForEdit, which the askings read alone.
// Sizes: stored notes, one in 500 naming a sample.
// BM_DeleteStoredLoopSource: a note-loop source deleted with its repeats
// from a processor of that many free notes, with the undo step taken before
// it, the next one after it and the render snapshot between ("op_us" the
// delete alone, "snapshot_us" the refresh, "capture_us" the step after);
// undone untimed.
// BM_StoredNoteEraseAndPutBack: a note erased at a random place and put back
// there through the chunked list, its index entry patched, as an undo of a
// delete does it: both should cost the note's chunk, not the list.
// BM_EditsAfterStateLoad: a processor of that many free notes loads its own
// saved state, then one note moves with an undo step before and after it
// and the render snapshot between, as the first edit after opening a
// project: "capture_before_us", "edit_us" (the move and the snapshot) and
// "capture_after_us"; the load itself is untimed.

#include "editing/NoteStore.h"
#include "ProcessorBenchSetUp.h"

#include "processor/RenderCopies.h"
#include "model/Note.h"
#include "model/NoteSplice.h"
#include "model/StoredNoteChunks.h"
#include "processor/NotesAndLinks.h"
#include "processor/UndoSteps.h"
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>

namespace
{
void fill (Sonvale::editing::NoteStore& store, int count)
{
    for (int k = 0; k < count; ++k)
    {
        Sonvale::Note n;
        n.id = store.allocateNoteId();
        n.startBeat = 0.5f * (float) k;
        if (k % 500 == 499)
            n.editDetails().samplePath = "/samples/kick.wav";
        store.appendIndexed (std::move (n));
    }
}

void askAll (Sonvale::editing::NoteStore& store)
{
    benchmark::DoNotOptimize (store.anyScratchNote());
    benchmark::DoNotOptimize (store.anyNamesASample());
    benchmark::DoNotOptimize (store.anyFromClip());
}

void BM_StoredNoteQuestionsAfterWholeListWrite (benchmark::State& state)
{
    std::atomic<std::uint64_t> generation { 0 };
    Sonvale::editing::NoteStore store (generation);
    fill (store, (int) state.range (0));
    askAll (store);
    std::mt19937 rng (31);
    for (auto _ : state)
    {
        store.editAllNotes ([&rng] (std::vector<Sonvale::Note>& notes) { notes[rng() % notes.size()].velocity ^= 1; });
        askAll (store);
    }
}

void BM_StoredNoteQuestionsAfterOneWrite (benchmark::State& state)
{
    std::atomic<std::uint64_t> generation { 0 };
    Sonvale::editing::NoteStore store (generation);
    fill (store, (int) state.range (0));
    askAll (store);
    std::mt19937 rng (37);
    for (auto _ : state)
    {
        if (auto* n = store.findNoteForEdit ((int) (1 + rng() % (unsigned) state.range (0))))
            n->velocity ^= 1;
        askAll (store);
    }
}

void BM_DeleteStoredLoopSource (benchmark::State& state)
{
    zibrobench::startInTempHome();
    auto p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    std::mt19937 rng (41);
    const auto ids = zibrobench::addFreeNotes (*p, (int) state.range (0), 4, rng);
    // The first two beats' notes (16) loop three times after them.
    const int loop = p->getNotesAndLinks().createNoteLoop (0.0f, 2.0f, 127.0f, 0.0f, 0);
    p->getNotesAndLinks().setLoopRepetitions (loop, 3);
    const auto count = p->getNotesAndLinks().getNoteStore().notes().size();
    p->getRenderCopies().refreshRenderSnapshot();
    double opSeconds = 0.0, snapshotSeconds = 0.0, captureSeconds = 0.0;
    for (auto _ : state)
    {
        const int source = ids[rng() % 16];
        p->getUndoSteps().saveUndoState ("Delete Note");
        const auto start = std::chrono::steady_clock::now();
        p->getNotesAndLinks().deleteNoteById (source);
        const auto deleted = std::chrono::steady_clock::now();
        p->getRenderCopies().refreshRenderSnapshot();
        const auto refreshed = std::chrono::steady_clock::now();
        p->getUndoSteps().saveUndoState ("Next");
        const auto end = std::chrono::steady_clock::now();
        opSeconds += std::chrono::duration<double> (deleted - start).count();
        snapshotSeconds += std::chrono::duration<double> (refreshed - deleted).count();
        captureSeconds += std::chrono::duration<double> (end - refreshed).count();
        state.PauseTiming();
        for (int k = 0; k < 3 && p->getNotesAndLinks().getNoteStore().notes().size() != count; ++k)
            p->getUndoSteps().undo();
        if (p->getNotesAndLinks().getNoteStore().notes().size() != count)
            state.SkipWithError ("the undo did not bring the notes back");
        p->getRenderCopies().refreshRenderSnapshot();
        state.ResumeTiming();
    }
    state.counters["op_us"] = benchmark::Counter (opSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["snapshot_us"] = benchmark::Counter (snapshotSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["capture_us"] = benchmark::Counter (captureSeconds * 1e6, benchmark::Counter::kAvgIterations);
}

void BM_EditsAfterStateLoad (benchmark::State& state)
{
    zibrobench::startInTempHome();
    auto p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    std::mt19937 rng (43);
    const auto ids = zibrobench::addFreeNotes (*p, (int) state.range (0), 4, rng);
    juce::MemoryBlock saved;
    p->getStateInformation (saved);
    double beforeSeconds = 0.0, editSeconds = 0.0, afterSeconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        p->setStateInformation (saved.getData(), (int) saved.getSize());
        if (p->getNotesAndLinks().getNoteStore().notes().size() != ids.size())
            state.SkipWithError ("the load did not bring every note back");
        p->getRenderCopies().refreshRenderSnapshot();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        p->getUndoSteps().saveUndoState ("Move Note");
        const auto captured = std::chrono::steady_clock::now();
        {
            auto held = p->getNotesAndLinks().lockNotes();
            if (auto* n = p->getNotesAndLinks().getNoteStore().findNoteForEdit (ids[rng() % ids.size()]))
                n->startBeat += 0.5f;
        }
        p->getNotesAndLinks().markNoteLinkDataChanged (true);
        p->getRenderCopies().refreshRenderSnapshot();
        const auto edited = std::chrono::steady_clock::now();
        p->getUndoSteps().saveUndoState ("Next");
        const auto end = std::chrono::steady_clock::now();
        beforeSeconds += std::chrono::duration<double> (captured - start).count();
        editSeconds += std::chrono::duration<double> (edited - captured).count();
        afterSeconds += std::chrono::duration<double> (end - edited).count();
    }
    state.counters["capture_before_us"] = benchmark::Counter (beforeSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["edit_us"] = benchmark::Counter (editSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["capture_after_us"] = benchmark::Counter (afterSeconds * 1e6, benchmark::Counter::kAvgIterations);
}
void BM_StoredNoteEraseAndPutBack (benchmark::State& state)
{
    std::atomic<std::uint64_t> generation { 0 };
    Sonvale::editing::NoteStore store (generation);
    fill (store, (int) state.range (0));
    store.rebuildNoteIdIndex();
    askAll (store);
    std::mt19937 rng (47);
    for (auto _ : state)
    {
        const auto at = rng() % store.notes().size();
        auto note = store.notes()[at];
        store.eraseNotesWithId (note.id);
        store.editTelling ([&] (Sonvale::StoredNoteChunks& notes, std::vector<std::size_t>&, Sonvale::NoteSplice& moved) {
            Sonvale::insertNotesRelocating (notes, at, &note, &note + 1);
            moved = { at, 0, 1 };
            return true;
        });
        store.reindexStretch ({ at, 0, 1 }, {});
        askAll (store);
    }
}
} // namespace

BENCHMARK (BM_StoredNoteQuestionsAfterWholeListWrite)->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StoredNoteQuestionsAfterOneWrite)->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StoredNoteEraseAndPutBack)->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EditsAfterStateLoad)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (5)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DeleteStoredLoopSource)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (20)->Unit (benchmark::kMicrosecond);
