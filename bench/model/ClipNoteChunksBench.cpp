// A clip's notes written once after a copy is taken, as the first edit after
// an undo capture is: the copy shares every note, and the write copies what
// it reaches. Args: notes (1k/10k/100k), write (0: one note's velocity, 1:
// one note erased and one inserted elsewhere, so the count stays). Each
// round takes a new copy and
// lets the one before go, so the round also pays for freeing what only that
// copy held. BM_ClipNotesRead reads notes by position at random, the way
// the projection reads the notes its origins name. BM_ClipNotesMoveOne
// erases one note and inserts it elsewhere with no copy held, after a
// warm-up that leaves the chunks as edits leave them (split, not full):
// what an insert or erase costs beyond the notes it moves.
// Counters: "notes", "chunks". Under callgrind, --toggle-collect=*writeAfterCopy*,
// *moveOne* or *readAt* counts one round alone.

#include "model/Clip.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
Sonvale::ClipNotes notesOf (int count)
{
    std::vector<Sonvale::ClipNote> v ((std::size_t) count);
    for (int i = 0; i < count; ++i)
    {
        v[(std::size_t) i].id = i + 1;
        v[(std::size_t) i].startBeat = 0.25f * (float) i;
    }
    return Sonvale::ClipNotes (std::move (v));
}

// One round, apart (a profile can count it alone).
__attribute__ ((noinline)) void writeAfterCopy (Sonvale::ClipNotes& notes, Sonvale::ClipNotes& held, long kind, std::mt19937& rng)
{
    held = notes;
    const auto at = rng() % notes.size();
    if (kind == 0)
        notes.edit()[at].velocity = (int) (rng() % 128);
    else
    {
        notes.edit().erase (at);
        notes.edit().insert (rng() % notes.size(), Sonvale::ClipNote {});
    }
}

__attribute__ ((noinline)) void moveOne (Sonvale::ClipNotes& notes, std::mt19937& rng)
{
    const auto from = rng() % notes.size();
    auto note = notes[from];
    notes.edit().erase (from);
    notes.edit().insert (rng() % (notes.size() + 1), std::move (note));
}

__attribute__ ((noinline)) int readAt (const Sonvale::ClipNotes& notes, const std::vector<std::uint32_t>& at)
{
    int sum = 0;
    for (const auto a : at)
        sum += notes[a].id;
    return sum;
}

void BM_ClipNotesWriteAfterCopy (benchmark::State& state)
{
    auto notes = notesOf ((int) state.range (0));
    const auto kind = state.range (1);
    std::mt19937 rng (7);
    Sonvale::ClipNotes held;
    for (auto _ : state)
    {
        writeAfterCopy (notes, held, kind, rng);
        benchmark::DoNotOptimize (notes.revision());
    }
    state.counters["notes"] = (double) notes.size();
    state.counters["chunks"] = (double) notes.chunkCount();
}

void BM_ClipNotesMoveOne (benchmark::State& state)
{
    auto notes = notesOf ((int) state.range (0));
    std::mt19937 rng (5);
    for (std::size_t k = 0; k < notes.size() / 8; ++k)
        notes.edit().insert (rng() % (notes.size() + 1), Sonvale::ClipNote {});
    for (auto _ : state)
    {
        moveOne (notes, rng);
        benchmark::DoNotOptimize (notes.revision());
    }
    state.counters["notes"] = (double) notes.size();
    state.counters["chunks"] = (double) notes.chunkCount();
}

void BM_ClipNotesRead (benchmark::State& state)
{
    const auto notes = notesOf ((int) state.range (0));
    std::mt19937 rng (11);
    std::vector<std::uint32_t> at (4096);
    for (auto& a : at)
        a = (std::uint32_t) (rng() % notes.size());
    for (auto _ : state)
        benchmark::DoNotOptimize (readAt (notes, at));
    state.SetItemsProcessed ((int64_t) state.iterations() * (int64_t) at.size());
}
} // namespace

BENCHMARK (BM_ClipNotesWriteAfterCopy)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ClipNotesMoveOne)->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ClipNotesRead)->Arg (1000)->Arg (10000)->Arg (100000);
