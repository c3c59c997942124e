// The note store's kept questions (names a sample, is a scratch note, comes
// from a clip), each asked once after a write, as the edits ask them.
// BM_StoredNoteQuestionsAfterWholeListWrite: one note written through
// editAllNotes (the store then takes every note as changed), so the next
// askings read the notes again. BM_StoredNoteQuestionsAfterOneWrite: one note
// written in place through findNoteForEdit, which the askings read alone.
// Sizes: stored notes, one in 500 naming a sample.

#include "editing/NoteStore.h"

#include <benchmark/benchmark.h>

#include <atomic>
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
            n.samplePath = "/samples/kick.wav";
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
} // namespace

BENCHMARK (BM_StoredNoteQuestionsAfterWholeListWrite)->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StoredNoteQuestionsAfterOneWrite)->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMicrosecond);
