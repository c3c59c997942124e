// The notes' part of one undo step on stores of 1k, 10k and 100k notes after
// an edit of one note: the capture (mode 0 compares every note with the
// previous entry; mode 1 shares the runs the store did not record as
// changed) and the restore of the entry one edit back (mode 0 compares every
// note; mode 1 skips the runs shared with the notes captured last). The
// processor's undo seam does mode 1.

#include "editing/NoteStore.h"
#include "state/UndoHistory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
struct Store
{
    explicit Store (int count)
    {
        std::mt19937 rng (7);
        for (int i = 0; i < count; ++i)
        {
            Sonvale::Note n;
            n.id = store.allocateNoteId();
            n.midiNote = 48 + (int) (rng() % 36);
            n.startBeat = 0.5f * (float) (i / 8);
            n.lengthBeats = 0.5f;
            store.appendIndexed (n);
        }
        store.rebuildNoteIdIndex();
        known.capture (store.notes(), nullptr);
        store.markUnchanged();
    }
    std::atomic<std::uint64_t> generation { 0 };
    Sonvale::editing::NoteStore store { generation };
    UndoNoteRuns known;
};

UndoNoteRuns::ChangedRange changedIn (const Sonvale::editing::NoteStore& store)
{
    return [&store] (std::size_t begin, std::size_t end) { return store.mayHaveChanged (begin, end); };
}

void BM_UndoNoteCapture (benchmark::State& state)
{
    Store s ((int) state.range (0));
    const bool recorded = state.range (1) != 0;
    std::mt19937 rng (11);
    for (auto _ : state)
    {
        s.store.findNoteForEdit (1 + (int) (rng() % (unsigned) state.range (0)))->velocity = (int) (rng() % 127);
        UndoNoteRuns taken;
        if (recorded)
            taken.capture (s.store.notes(), &s.known, s.known, changedIn (s.store));
        else
            taken.capture (s.store.notes(), &s.known);
        s.known = taken;
        s.store.markUnchanged();
    }
}

void BM_UndoNoteRestore (benchmark::State& state)
{
    Store s ((int) state.range (0));
    const bool recorded = state.range (1) != 0;
    std::mt19937 rng (13);
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto before = s.known;
        s.store.findNoteForEdit (1 + (int) (rng() % (unsigned) state.range (0)))->velocity = (int) (rng() % 127);
        UndoNoteRuns now;
        now.capture (s.store.notes(), &before, before, changedIn (s.store));
        s.known = now;
        s.store.markUnchanged();
        state.ResumeTiming();
        // Back to the entry one edit away, as an undo does (the record read
        // before the whole list is taken).
        std::vector<bool> runChanged;
        const auto count = s.store.notes().size();
        for (std::size_t begin = 0; recorded && begin < count; begin += UndoNoteRuns::runLength)
            runChanged.push_back (s.store.mayHaveChanged (begin, std::min (count, begin + UndoNoteRuns::runLength)));
        s.store.editAllNotes ([&] (std::vector<Sonvale::Note>& notes) {
            if (recorded)
                benchmark::DoNotOptimize (before.restoreInto (notes, s.known, [&runChanged] (std::size_t begin, std::size_t) {
                    return runChanged[begin / UndoNoteRuns::runLength];
                }));
            else
                benchmark::DoNotOptimize (before.restoreInto (notes));
        });
        s.known = before;
        s.store.markUnchanged();
    }
}
} // namespace

BENCHMARK (BM_UndoNoteCapture)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1 } })->ArgNames ({ "notes", "recorded" })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_UndoNoteRestore)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1 } })->ArgNames ({ "notes", "recorded" })->Unit (benchmark::kMicrosecond);
