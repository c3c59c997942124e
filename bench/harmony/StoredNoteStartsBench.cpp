// The kept stored starts the cascade's partial solves read, brought up to
// date after one note put in mid-list and after it is taken out again (as a
// note add and its undo report them), beside 1k to 100k stored notes; and
// made again from every note, as after a whole-list write (BM_StoredNoteStartsFullRead).

#include "harmony/StoredNoteStarts.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
void BM_StoredNoteStartsInsertErase (benchmark::State& state)
{
    std::vector<Sonvale::Note> notes (static_cast<size_t> (state.range (0)));
    for (size_t i = 0; i < notes.size(); ++i)
        notes[i].startBeat = static_cast<float> ((i * 7919) % notes.size()) * 0.25f;
    Sonvale::harmony::StoredNoteStarts starts;
    Sonvale::NoteChangeHint hint;
    hint.to = 1;
    starts.refresh (notes, hint);
    hint.everyNote = false;
    hint.positionsExact = true;
    const size_t at = notes.size() / 3;
    Sonvale::Note added;
    added.startBeat = static_cast<float> (notes.size()) * 0.125f + 0.5f;
    for (auto _ : state)
    {
        notes.insert (notes.begin() + static_cast<std::ptrdiff_t> (at), added);
        hint.from = hint.to++;
        hint.splice = { at, 0, 1 };
        starts.refresh (notes, hint);
        notes.erase (notes.begin() + static_cast<std::ptrdiff_t> (at));
        hint.from = hint.to++;
        hint.splice = { at, 1, 0 };
        starts.refresh (notes, hint);
        benchmark::DoNotOptimize (starts.size());
    }
}

void BM_StoredNoteStartsFullRead (benchmark::State& state)
{
    std::vector<Sonvale::Note> notes (static_cast<size_t> (state.range (0)));
    for (size_t i = 0; i < notes.size(); ++i)
    {
        notes[i].id = static_cast<int32_t> (i + 1);
        notes[i].startBeat = static_cast<float> ((i * 7919) % notes.size()) * 0.25f;
    }
    Sonvale::harmony::StoredNoteStarts starts;
    Sonvale::NoteChangeHint everyNote;
    for (auto _ : state)
    {
        everyNote.from = everyNote.to++;
        starts.refresh (notes, everyNote);
        benchmark::DoNotOptimize (starts.size());
    }
}
} // namespace

BENCHMARK (BM_StoredNoteStartsInsertErase)->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StoredNoteStartsFullRead)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (20)->Unit (benchmark::kMicrosecond);
