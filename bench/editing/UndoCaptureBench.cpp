// The notes' part of one undo step on stores of 1k, 10k and 100k notes after
// an edit of one note: the capture (mode 0 compares every note with the
// previous entry; mode 1 shares the runs the store did not record as
// changed) and the restore of the entry one edit back (mode 0 compares every
// note; mode 1 skips the runs shared with the notes captured last). The
// processor's undo seam does mode 1. Then the same after a note is deleted
// from the middle (the later notes move up one place) and after a note is
// added at the end: the capture that follows the edit, and the restore of the
// entry before it (the undo step: the note comes back, or goes again), its
// id index kept as the processor keeps it.
// BM_UndoLinkStep is the links' part of the undo step of a deleted linked
// note on stores of as many links: two links taken from the middle and one
// appended (the note's slaves move to its master), the capture that follows
// (mode 0 compares every run with the entry before; mode 1 shares what the
// link store's change record says is untouched) and the restore of the entry
// before it and back (mode 0 compares every link; mode 1 writes the splices
// between the blocks of the copy taken last and the entry's), "capture_us"
// and "restore_us" per step.
// BM_UndoClipNoteStep is the tracks' part of the undo step of one clip note
// written in place, in a clip of 1k, 10k or 100k notes beside eight small
// clips: the capture before the write ("capture_us"), the write itself
// ("write_us": the clip's notes, shared with the entry, are copied first),
// the capture after it, and the restore of the entry before and back
// ("restore_us", both captures' shares included).

#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"
#include "state/UndoTracks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

// The seam's capture and restore (mode 1, with the store's record of where
// notes came or went), as one place for the cases below.
void captureLike (Store& s)
{
    const auto record = s.store.changeRecord();
    UndoNoteRuns taken;
    taken.capture (
        s.store.notes(), &s.known, s.known, [&record] (std::size_t b, std::size_t e) { return record.mayDiffer (b, e); },
        record.splice);
    s.known = std::move (taken);
    s.store.markUnchanged();
}

// With the id index as the seam keeps it: patched for the stretch the
// restore replaced, rebuilt only when ids moved outside it.
void restoreLike (Store& s, const UndoNoteRuns& entry)
{
    const auto record = s.store.changeRecord();
    UndoNoteRuns::Restored made;
    s.store.editAllNotes ([&] (std::vector<Sonvale::Note>& notes) {
        made = entry.restoreTelling (
            notes, s.known, [&record] (std::size_t b, std::size_t e) { return record.mayDiffer (b, e); }, record.splice);
    });
    if (made.idsKeptOutside && made.stretch.any() && ! made.sameIds)
        s.store.reindexStretch (made.stretch, made.goneIds);
    else if (! made.sameIds || ! s.store.indexInStep())
        s.store.rebuildNoteIdIndex();
    s.known = entry;
    s.store.markUnchanged();
}

// A note from the middle half of the store.
int middleNoteId (const Store& s, std::mt19937& rng)
{
    const auto count = s.store.notes().size();
    return s.store.notes()[count / 4 + rng() % (count / 2)].id;
}

Sonvale::Note freshNote (Store& s)
{
    Sonvale::Note n;
    n.id = s.store.allocateNoteId();
    n.midiNote = 60;
    n.startBeat = 1.0f;
    n.lengthBeats = 0.5f;
    return n;
}

// mode 0: the capture after a note deleted from the middle; mode 1: after a
// note added at the end. The store keeps its size (each delete is followed by
// an add, untimed).
void BM_UndoNoteCaptureAfterAddDelete (benchmark::State& state)
{
    Store s ((int) state.range (0));
    const bool afterAdd = state.range (1) != 0;
    std::mt19937 rng (17);
    for (auto _ : state)
    {
        state.PauseTiming();
        s.store.eraseNotesWithId (middleNoteId (s, rng));
        if (afterAdd)
        {
            captureLike (s);
            s.store.appendIndexed (freshNote (s));
        }
        state.ResumeTiming();
        captureLike (s);
        state.PauseTiming();
        if (! afterAdd)
        {
            s.store.appendIndexed (freshNote (s));
            captureLike (s);
        }
        state.ResumeTiming();
    }
}

// The undo step of the same edits: the entry before the edit restored over
// the store (mode 0: the deleted note comes back into the middle; mode 1: the
// added note goes).
void BM_UndoNoteRestoreAfterAddDelete (benchmark::State& state)
{
    Store s ((int) state.range (0));
    const bool afterAdd = state.range (1) != 0;
    std::mt19937 rng (19);
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto before = s.known;
        if (afterAdd)
            s.store.appendIndexed (freshNote (s));
        else
            s.store.eraseNotesWithId (middleNoteId (s, rng));
        captureLike (s);
        state.ResumeTiming();
        restoreLike (s, before);
    }
}
void BM_UndoLinkStep (benchmark::State& state)
{
    const auto count = (std::size_t) state.range (0);
    const bool recorded = state.range (1) != 0;
    std::atomic<std::uint64_t> generation { 0 };
    Sonvale::harmony::LinkStore store;
    for (std::size_t i = 0; i < count; ++i)
    {
        auto l = Sonvale::harmony::blankLink();
        l.id = store.allocateLinkId();
        l.slaveNoteId = (int) i + 1;
        l.masterNoteId = (int) (i / 8 * 8) + 1;
        store.appendLink (l);
    }
    UndoRecordRuns<Sonvale::HarmonicLink> reference;
    const auto capture = [&] (const UndoRecordRuns<Sonvale::HarmonicLink>& similar) {
        UndoRecordRuns<Sonvale::HarmonicLink> taken;
        const auto record = store.linkChangeRecord();
        if (recorded && ! record.everyLink)
            taken.capture (store.links(), &reference, record.sameFront, record.sameBack);
        else
            taken.capture (store.links(), &similar);
        reference = taken;
        store.markLinksUnchanged();
        return taken;
    };
    // As the undo seam restores: over the copy taken last, by the splices
    // between its blocks and the entry's (mode 1), or comparing every link.
    const auto restore = [&] (const UndoRecordRuns<Sonvale::HarmonicLink>& entry) {
        if (recorded)
        {
            std::vector<Sonvale::harmony::LinkStore::LinkSplice> splices;
            for (const auto& d : entry.splicesFrom (reference))
                splices.push_back ({ d.at, d.removed, d.targetAt, d.inserted });
            store.restoreLinksSpliced (entry.pieces(), splices, generation);
        }
        else
            store.restoreLinks (entry.pieces(), generation);
        reference = entry;
        store.markLinksUnchanged();
    };
    reference.capture (store.links(), nullptr);
    store.markLinksUnchanged();
    std::mt19937 rng (23);
    double captureSeconds = 0.0, restoreSeconds = 0.0;
    for (auto _ : state)
    {
        const auto before = capture (reference);
        const auto at = (std::size_t) (rng() % (count - 8));
        store.eraseLinksAt ({ at, at + 3 }, generation);
        auto l = Sonvale::harmony::blankLink();
        l.id = store.allocateLinkId();
        l.slaveNoteId = (int) at + 2;
        l.masterNoteId = (int) at + 1;
        store.appendLink (l);
        const auto start = std::chrono::steady_clock::now();
        const auto after = capture (before);
        const auto restoreStart = std::chrono::steady_clock::now();
        restore (before);
        restore (after);
        const auto end = std::chrono::steady_clock::now();
        captureSeconds += std::chrono::duration<double> (restoreStart - start).count();
        restoreSeconds += std::chrono::duration<double> (end - restoreStart).count();
        // Back to the size it had, untimed.
        state.PauseTiming();
        restore (before);
        state.ResumeTiming();
        benchmark::DoNotOptimize (after.size());
    }
    state.counters["capture_us"] = benchmark::Counter (captureSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["restore_us"] = benchmark::Counter (restoreSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["rebuilt"] = store.lastRestoreRebuilt() ? 1.0 : 0.0;
}
void BM_UndoClipNoteStep (benchmark::State& state)
{
    const auto count = (int) state.range (0);
    std::vector<Sonvale::Track> tracks;
    tracks.emplace_back (1);
    for (int c = 0; c <= 8; ++c)
    {
        Sonvale::Clip clip;
        clip.id = c + 1;
        clip.trackId = 1;
        auto& notes = clip.notes.edit();
        for (int n = 0; n < (c == 0 ? count : 64); ++n)
        {
            Sonvale::ClipNote cn;
            cn.id = (c + 1) * 1000000 + n;
            cn.midiNote = 48 + n % 36;
            cn.startBeat = 0.25f * (float) n;
            cn.editDetails().lyrics = "la";
            notes.push_back (cn);
        }
        tracks.back().clips.push_back (std::move (clip));
    }
    std::mt19937 rng (31);
    zibro::undo::UndoTracks previous;
    previous.capture (tracks, nullptr);
    double captureSeconds = 0.0, writeSeconds = 0.0, restoreSeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        zibro::undo::UndoTracks before;
        before.capture (tracks, &previous);
        const auto writeStart = std::chrono::steady_clock::now();
        tracks.front().clips.front().notes.edit()[rng() % (unsigned) count].velocity = 1 + (int) (rng() % 126);
        const auto restoreStart = std::chrono::steady_clock::now();
        zibro::undo::UndoTracks after;
        after.capture (tracks, &before);
        before.restoreInto (tracks);
        after.restoreInto (tracks);
        const auto end = std::chrono::steady_clock::now();
        captureSeconds += std::chrono::duration<double> (writeStart - start).count();
        writeSeconds += std::chrono::duration<double> (restoreStart - writeStart).count();
        restoreSeconds += std::chrono::duration<double> (end - restoreStart).count();
        previous = std::move (after);
    }
    state.counters["capture_us"] = benchmark::Counter (captureSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["write_us"] = benchmark::Counter (writeSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["restore_us"] = benchmark::Counter (restoreSeconds * 1e6, benchmark::Counter::kAvgIterations);
}
} // namespace

BENCHMARK (BM_UndoNoteCapture)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1 } })->ArgNames ({ "notes", "recorded" })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_UndoNoteRestore)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1 } })->ArgNames ({ "notes", "recorded" })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_UndoNoteCaptureAfterAddDelete)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1 } })->ArgNames ({ "notes", "add" })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_UndoNoteRestoreAfterAddDelete)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1 } })->ArgNames ({ "notes", "add" })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_UndoLinkStep)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1 } })->ArgNames ({ "links", "recorded" })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_UndoClipNoteStep)->Arg (1000)->Arg (10000)->Arg (100000)->ArgNames ({ "clip_notes" })->Unit (benchmark::kMicrosecond);
