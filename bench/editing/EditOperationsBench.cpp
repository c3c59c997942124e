// The processor's public editing operations on projects of 1k, 10k and 100k
// free notes with as many links, in linked groups of eight (chords and
// phrases, each a small tree with one extra master). Every operation should
// cost the group it touches, so the time per operation stays flat as the
// project grows. The second argument 0 makes every edit solve the whole
// project instead (the reference, and the cost before the partial solves).
// BM_DeleteLink and BM_MoveNote time those edits alone; BM_StoredNoteEraseAndAppend
// the stored-note list's own share of a delete.
// BM_CreateAndDeleteLinkBesideClips does the create + delete on a project
// that also holds as many notes in a MIDI clip, which the link edits must
// tell apart from free notes; BM_DeleteClipNoteBesideLinks deletes clip notes
// of such a project, half of them linked to a free note, and
// BM_DeleteFreeNoteLinkedToClipNote free notes a clip note is linked to. BM_UndoStepOfNoteMove times one undo step of a
// moved note (its capture, then undo and redo of it), BM_UndoStepOfNoteDelete
// the same for a deleted linked note, and BM_SerializeSessionForUndo the
// session document the standalone adds to each undo step.
// BM_UndoStepInClipProject does one undo step of a free-note, clip-note or
// controller-point edit in a project of many looped clips. BM_ClipNoteEdit
// does one clip-note edit (move, add, ratio, link, delete with its undo).
// BM_BuildLinks makes every link through createLinkWithRatio
// and reports the total ("build_s", seconds). BM_ResidentMemory reports the
// resident memory of a 100k-note, 100k-link project ("project_mib", above an
// empty processor) and of one render snapshot of it ("snapshot_mib"), with
// the project broken down into its notes, links and indexes (and the bytes
// of a note, a clip note and a details block), the snapshot
// into its structures ("snap_*") and what the snapshot builder keeps beside
// them, and the freed heap the process still held after the snapshot
// ("freed_resident_mib", what malloc_trim gives back then, in "trim_ms"),
// and the free bytes left in the other threads' arenas ("worker_arenas_free_mib").

#include "editing/NoteStore.h"
#include "editing/ScopedNoteLock.h"
#include "harmony/LinkStore.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "processor/ProcessorStateSession.h"
#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "processor/NotesAndLinks.h"
#include "processor/ClipEditing.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"
#include "processor/RenderCopies.h"
#include "processor/ProjectSession.h"
#include "state/DocumentTextCache.h"
#include "ProcessorBenchSetUp.h"
#include "support/ResidentMemory.h"
#include "support/ClipProjectFixture.h"
#include "model/ChunkedLinkList.h"
#include "model/HarmonicLink.h"
#include "model/ClipNote.h"
#include "model/Note.h"
#include "processor/Recording.h"
#include "state/DocumentPieces.h"
#include "state/StateSaveContext.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>

#include <malloc.h>
#include <unistd.h>

namespace
{
using zibrobench::residentMiB;

constexpr int groupSize = 8;

struct Project
{
    std::unique_ptr<ProcessorFacets> p;
    std::vector<int> notes;
    double buildSeconds = 0.0;
};

void linkGroups (Project& pr, std::mt19937& rng)
{
    auto& p = *pr.p;
    const auto start = std::chrono::steady_clock::now();
    zibrobench::linkNoteGroupsInCycles (p, pr.notes, groupSize, rng);
    pr.buildSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

Project makeProject (int numNotes, bool withLinks)
{
    zibrobench::startInTempHome();
    Project pr;
    pr.p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/bench-host"));
    auto& p = *pr.p;
    std::mt19937 rng (7);
    pr.notes = zibrobench::addFreeNotes (p, numNotes, groupSize, rng);
    if (withLinks)
        linkGroups (pr, rng);
    return pr;
}

// Built once per size and reused by the benchmarks that keep it intact.
Project& project (int numNotes)
{
    // Never destroyed: processors must not outlive JUCE's own shutdown at exit.
    static auto& projects = *new std::map<int, Project>();
    auto it = projects.find (numNotes);
    if (it == projects.end())
        it = projects.emplace (numNotes, makeProject (numNotes, true)).first;
    return it->second;
}

int randomLinkId (ProcessorFacets& p, std::mt19937& rng)
{
    const auto& links = p.getNotesAndLinks().getLinkStore().links();
    return links[rng() % links.size()].id;
}

// Never destroyed: closing a processor writes its autosave, which for a
// 100k-note project takes minutes.
void keep (Project&& pr)
{
    static auto& kept = *new std::vector<Project>();
    kept.push_back (std::move (pr));
}

double heapMiB()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// Free bytes glibc holds in the arenas other than the main one (the pool
// workers' own, and any other thread's), in MiB: malloc_trim does not give
// back the top of those arenas, so what the workers free stays resident.
double otherArenasFreeMiB()
{
    char* text = nullptr;
    size_t length = 0;
    FILE* out = open_memstream (&text, &length);
    if (out == nullptr)
        return 0.0;
    malloc_info (0, out);
    std::fclose (out);
    double free = 0.0;
    for (const char* at = text; (at = std::strstr (at, "<heap nr=\"")) != nullptr;)
    {
        const int arena = std::atoi (at + 10);
        const char* rest = std::strstr (at, "<total type=\"rest\"");
        const char* size = rest != nullptr ? std::strstr (rest, "size=\"") : nullptr;
        if (size == nullptr)
            break;
        if (arena != 0)
            free += std::atof (size + 6) / (1024.0 * 1024.0);
        at = size;
    }
    std::free (text);
    return free;
}

// Heap bytes of a copy of a structure: what its blocks take (a hash table's
// slots whatever its load), in MiB.
template <typename T>
double heapCopyMiB (const T& structure)
{
    const double before = heapMiB();
    const auto copy = std::make_unique<T> (structure);
    return heapMiB() - before;
}

template <typename T>
double capacityMiB (const std::vector<T>& list)
{
    return (double) (list.capacity() * sizeof (T)) / (1024.0 * 1024.0);
}

// The project's resident memory in parts: the notes (before any link is
// made), then what the links add. The stores' parts are heap bytes: the note
// and link lists by capacity, and each index measured on a fresh store given
// the same records (the index alone: the fresh store's list is subtracted).
void BM_ResidentMemory (benchmark::State& state)
{
    for (auto _ : state)
    {
        const double before = residentMiB();
        auto empty = makeProject (0, false);
        const double processor = residentMiB() - before;
        const double start = residentMiB();
        auto pr = makeProject ((int) state.range (0), false);
        const double withNotes = residentMiB();
        std::mt19937 rng (7); // as makeProject: one draw per note, then the links
        rng.discard ((unsigned long long) state.range (0));
        linkGroups (pr, rng);
        const double withLinks = residentMiB();
        const double project = withLinks - start - processor;
        const double beforeSnapshot = residentMiB();
        const double heapBeforeSnapshot = heapMiB();
        pr.p->getRenderCopies().refreshRenderSnapshot();
        state.counters["snapshot_mib"] = residentMiB() - beforeSnapshot;
        state.counters["snapshot_heap_mib"] = heapMiB() - heapBeforeSnapshot;
        state.counters["worker_arenas_free_mib"] = otherArenasFreeMiB();
        { // before the breakdown below, whose copies leave freed heap of their own
            const double held = residentMiB();
            const auto trimStart = std::chrono::steady_clock::now();
            malloc_trim (0);
            state.counters["trim_ms"] = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - trimStart).count();
            state.counters["freed_resident_mib"] = held - residentMiB();
        }
        {
            const Sonvale::harmony::RealtimeFrequencyCache::ScopedRead read (pr.p->getRenderCopies().getRenderFrequencyCache());
            const auto& s = read.snapshot();
            const double records = (double) s.notes.bytes() / (1024.0 * 1024.0) + capacityMiB (s.wholeNotes);
            const double groups = (double) s.noteGroups.bytes() / (1024.0 * 1024.0); // a copy would share its pages
            const double index = (double) s.noteIndex.bytes() / (1024.0 * 1024.0); // a copy would share its tables
            const double byStart = (double) s.notesByStart.bytes() / (1024.0 * 1024.0) + capacityMiB (s.sampleNotes);
            const double links = capacityMiB (s.links.vector());
            // A copy shares the maps' window chunks: their bytes are counted apart.
            const double frequencies = heapCopyMiB (s.frequencies) + heapCopyMiB (s.groupFrequencies)
                                       + (double) (s.frequencies.chunkBytes() + s.groupFrequencies.chunkBytes()) / (1024.0 * 1024.0);
            state.counters["snap_records_mib"] = records;
            state.counters["snap_note_groups_mib"] = groups;
            state.counters["snap_note_index_mib"] = index;
            state.counters["snap_by_start_mib"] = byStart;
            state.counters["snap_links_mib"] = links;
            state.counters["snap_frequencies_mib"] = frequencies;
            // The builder's kept state for the next edit (inputs, links, keys, solved maps).
            state.counters["builder_kept_mib"] = state.counters["snapshot_heap_mib"] - (records + groups + index + byStart + links + frequencies);
        }
        state.counters["project_mib"] = project;
        state.counters["processor_mib"] = processor;
        state.counters["notes_resident_mib"] = withNotes - start - processor;
        state.counters["links_resident_mib"] = withLinks - withNotes;

        const auto& notes = pr.p->getNotesAndLinks().getNoteStore().notes();
        const auto& links = pr.p->getNotesAndLinks().getLinkStore().links();
        constexpr double mib = 1024.0 * 1024.0;
        state.counters["note_bytes"] = (double) sizeof (Sonvale::Note);
        state.counters["clip_note_bytes"] = (double) sizeof (Sonvale::ClipNote);
        state.counters["note_details_bytes"] = (double) sizeof (Sonvale::NoteDetails); // a note with details holds one block
        {
            std::size_t withDetails = 0;
            for (const auto& n : notes)
                withDetails += n.sharedDetails.hasBlock() ? 1 : 0;
            state.counters["notes_with_details"] = (double) withDetails;
        }
        state.counters["note_list_mib"] = (double) (notes.size() * sizeof (Sonvale::Note)) / mib;
        state.counters["note_list_used_mib"] = (double) (notes.size() * sizeof (Sonvale::Note)) / mib;
        state.counters["link_list_mib"] = (double) (links.runCount() * Sonvale::ChunkedLinkList::chunkLinks * sizeof (Sonvale::HarmonicLink)) / mib;
        {
            const double heap = heapMiB();
            auto store = std::make_unique<Sonvale::harmony::LinkStore>();
            for (const auto& l : links)
                store->appendLink (l);
            state.counters["link_index_mib"] = heapMiB() - heap - (double) (store->links().runCount() * Sonvale::ChunkedLinkList::chunkLinks * sizeof (Sonvale::HarmonicLink)) / mib;
        }
        {
            std::atomic<std::uint64_t> generation { 0 };
            auto store = std::make_unique<Sonvale::editing::NoteStore> (generation);
            const double heap = heapMiB();
            for (const auto& n : notes)
            {
                Sonvale::Note plain;
                plain.id = n.id;
                store->appendIndexed (plain);
            }
            state.counters["note_index_mib"] = heapMiB() - heap - (double) (store->notes().size() * sizeof (Sonvale::Note)) / mib;
        }
        state.counters["links"] = (double) links.size();
        keep (std::move (empty));
        keep (std::move (pr));
    }
}

void BM_BuildLinks (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto pr = makeProject ((int) state.range (0), false);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        std::mt19937 rng (7);
        auto& p = *pr.p;
        for (int g = 0; g + groupSize <= (int) pr.notes.size(); g += groupSize)
            for (int i = 1; i < groupSize; ++i)
                p.getNotesAndLinks().createLinkWithRatio (pr.notes[(size_t) (g + i)], pr.notes[(size_t) (g + (int) (rng() % (unsigned) i))], 3, 2, false, true);
        state.counters["build_s"] = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.counters["links"] = (double) p.getNotesAndLinks().getLinkStore().links().size();
        keep (std::move (pr));
    }
}

// Links a note to a note of another group with a cascade, then deletes the
// link again: create + cascade + delete, the project unchanged afterwards.
void BM_CreateAndDeleteLink (benchmark::State& state)
{
    auto& pr = project ((int) state.range (0));
    auto& p = *pr.p;
    std::mt19937 rng (11);
    const auto n = pr.notes.size();
    p.getNotesAndLinks().setPartialLinkSolves (state.range (1) != 0);
    for (auto _ : state)
    {
        const int slave = pr.notes[rng() % n];
        const int master = pr.notes[rng() % n];
        if (p.getNotesAndLinks().createLinkWithRatio (slave, master, 7, 4, true, true))
            p.getNotesAndLinks().deleteLinkById (p.getNotesAndLinks().getLinkStore().links().back().id);
    }
    state.counters["notes"] = (double) n;
    p.getNotesAndLinks().setPartialLinkSolves (true);
}

void BM_SetLinkRatioCascade (benchmark::State& state)
{
    auto& pr = project ((int) state.range (0));
    auto& p = *pr.p;
    std::mt19937 rng (13);
    p.getNotesAndLinks().setPartialLinkSolves (state.range (1) != 0);
    for (auto _ : state)
        p.getNotesAndLinks().setLinkRatio (randomLinkId (p, rng), 3 + (int) (rng() % 4), 2, true);
    p.getNotesAndLinks().setPartialLinkSolves (true);
}

// A MIDI clip of numNotes notes on the first track; the notes' ids.
std::vector<int> addClipOfNotes (ProcessorFacets& p, int numNotes) { return zibrobench::addClipOfNotes (p, numNotes, groupSize); }

// The same project with a MIDI clip of as many notes on the first track.
Project& projectBesideClip (int numNotes)
{
    static auto& projects = *new std::map<int, Project>();
    auto it = projects.find (numNotes);
    if (it == projects.end())
    {
        auto pr = makeProject (numNotes, true);
        auto& p = *pr.p;
        addClipOfNotes (p, numNotes);
        it = projects.emplace (numNotes, std::move (pr)).first;
    }
    return it->second;
}

void BM_CreateAndDeleteLinkBesideClips (benchmark::State& state)
{
    auto& pr = projectBesideClip ((int) state.range (0));
    auto& p = *pr.p;
    std::mt19937 rng (11);
    const auto n = pr.notes.size();
    for (auto _ : state)
    {
        const int slave = pr.notes[rng() % n];
        const int master = pr.notes[rng() % n];
        if (p.getNotesAndLinks().createLinkWithRatio (slave, master, 7, 4, true, true))
            p.getNotesAndLinks().deleteLinkById (p.getNotesAndLinks().getLinkStore().links().back().id);
    }
    state.counters["notes"] = (double) n;
}

// Deleting clip notes of that project: a fresh copy per size, a fixed number
// of deletions, each of a clip note not deleted before, every second one
// linked to a free note.
constexpr int pickCount = 200;
void BM_DeleteClipNoteBesideLinks (benchmark::State& state)
{
    const int numNotes = (int) state.range (0);
    auto pr = makeProject (numNotes, true);
    auto& p = *pr.p;
    const auto clipNotes = addClipOfNotes (p, numNotes);
    // Few links: each link to a clip note solves the whole clip.
    std::vector<int> picks;
    for (int k = 0; k < pickCount; ++k)
    {
        const auto at = (std::size_t) k * clipNotes.size() / (std::size_t) pickCount;
        picks.push_back (clipNotes[at]);
        if (k % 2 == 0)
            p.getNotesAndLinks().createLinkWithRatio (clipNotes[at], pr.notes[at], 3, 2, false, true);
    }
    std::mt19937 rng (47);
    std::shuffle (picks.begin(), picks.end(), rng);
    std::size_t next = 0;
    for (auto _ : state)
        p.getNotesAndLinks().deleteNoteById (picks[next++ % picks.size()]);
    state.counters["links"] = (double) p.getNotesAndLinks().getLinkStore().links().size();
    keep (std::move (pr));
}

// Deleting free notes of that project that a clip note is linked to (the
// clip note the slave): a fresh copy per size, a fixed number of deletions,
// each of a free note not deleted before. Each hands its slaves, the clip
// note among them, to its own master.
void BM_DeleteFreeNoteLinkedToClipNote (benchmark::State& state)
{
    const int numNotes = (int) state.range (0);
    auto pr = makeProject (numNotes, true);
    auto& p = *pr.p;
    const auto clipNotes = addClipOfNotes (p, numNotes);
    std::vector<int> picks;
    for (int k = 0; k < pickCount; ++k)
    {
        const auto at = (std::size_t) k * clipNotes.size() / (std::size_t) pickCount;
        if (p.getNotesAndLinks().createLinkWithRatio (clipNotes[at], pr.notes[at], 3, 2, false, true))
            picks.push_back (pr.notes[at]);
    }
    std::mt19937 rng (61);
    std::shuffle (picks.begin(), picks.end(), rng);
    std::size_t next = 0;
    for (auto _ : state)
        p.getNotesAndLinks().deleteNoteById (picks[next++ % picks.size()]);
    state.counters["links"] = (double) p.getNotesAndLinks().getLinkStore().links().size();
    keep (std::move (pr));
}

// The first capture of a history has no entry to share runs with and copies
// every note: taken once before the timed steps and reported on its own
// ("first_capture_us"), so "capture_us" is the capture of one edit.
double firstCaptureSeconds (ProcessorFacets& p, const char* label)
{
    const auto start = std::chrono::steady_clock::now();
    p.getUndoSteps().saveUndoState (label);
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// One edit's undo step: the step is captured, a note moves, then the move is
// undone and redone. "capture_us" is the capture alone.
void BM_UndoStepOfNoteMove (benchmark::State& state)
{
    auto& pr = project ((int) state.range (0));
    auto& p = *pr.p;
    std::mt19937 rng (31);
    const auto firstCapture = firstCaptureSeconds (p, "Move Note");
    double captureSeconds = 0.0;
    for (auto _ : state)
    {
        const int id = pr.notes[rng() % pr.notes.size()];
        const auto start = std::chrono::steady_clock::now();
        p.getUndoSteps().saveUndoState ("Move Note");
        captureSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        {
            auto held = p.getNotesAndLinks().lockNotes();
            if (auto* note = p.getNotesAndLinks().getNoteStore().findNoteForEdit (id))
                note->startBeat += 0.5f;
        }
        p.getNotesAndLinks().markNoteLinkDataChanged (true);
        p.getUndoSteps().undo();
        p.getUndoSteps().redo();
    }
    state.counters["capture_us"] = benchmark::Counter (captureSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["first_capture_us"] = firstCapture * 1e6;
}

// One delete's undo step: captured, the note deleted, then undone and redone
// (so the project loses one note per iteration: a fresh copy per size).
// "undo_redo_us" is the undo and redo alone; per step, "link_rebuilds" counts
// link restores that rebuilt the link indexes and "link_restore_edits" the
// links the two restores dropped or wrote.
void BM_UndoStepOfNoteDelete (benchmark::State& state)
{
    auto pr = makeProject ((int) state.range (0), true);
    auto& p = *pr.p;
    std::mt19937 rng (37);
    const auto firstCapture = firstCaptureSeconds (p, "Delete Note");
    double captureSeconds = 0.0, stepSeconds = 0.0, linkRebuilds = 0.0, linkEdits = 0.0;
    for (auto _ : state)
    {
        const int id = pr.notes[rng() % pr.notes.size()];
        const auto start = std::chrono::steady_clock::now();
        p.getUndoSteps().saveUndoState ("Delete Note");
        captureSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        p.getNotesAndLinks().deleteNoteById (id);
        const auto stepStart = std::chrono::steady_clock::now();
        p.getUndoSteps().undo();
        linkRebuilds += p.getNotesAndLinks().getLinkStore().lastRestoreRebuilt() ? 1.0 : 0.0;
        linkEdits += (double) p.getNotesAndLinks().getLinkStore().lastRestoreEdits();
        p.getUndoSteps().redo();
        linkRebuilds += p.getNotesAndLinks().getLinkStore().lastRestoreRebuilt() ? 1.0 : 0.0;
        linkEdits += (double) p.getNotesAndLinks().getLinkStore().lastRestoreEdits();
        stepSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - stepStart).count();
    }
    state.counters["capture_us"] = benchmark::Counter (captureSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["undo_redo_us"] = benchmark::Counter (stepSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["link_rebuilds"] = benchmark::Counter (linkRebuilds, benchmark::Counter::kAvgIterations);
    state.counters["link_restore_edits"] = benchmark::Counter (linkEdits, benchmark::Counter::kAvgIterations);
    state.counters["first_capture_us"] = firstCapture * 1e6;
    keep (std::move (pr));
}

// What the standalone adds to every undo step and every undo or redo: the
// whole session as a Duplicate document.
void BM_SerializeSessionForUndo (benchmark::State& state)
{
    auto& p = *project ((int) state.range (0)).p;
    juce::MemoryBlock block;
    for (auto _ : state)
        p.getProjectSession().serializeState (block, StateSaveContext::Duplicate, false);
    state.counters["kib"] = (double) block.getSize() / 1024.0;
}

// The document of one undo step as the standalone writes it (through the
// text cache of the last one), after one note moved (second argument 0) or
// was deleted (1): "step_ms" is the document alone, "notes_written" the
// notes it wrote afresh, "notes_looked_at" those it compared or wrote;
// BM_SerializeSessionForUndo is the whole document. Third argument 1: the
// writer is told what the note store's change record says since the last
// undo capture, as the standalone's undo steps are (the bench takes the
// capture's place: a copy of the notes, then the record starts afresh); 0:
// nothing is known, every note is compared. "ten_documents_mib": what the
// last ten documents hold together (their shared pieces counted once).
void BM_UndoDocumentStep (benchmark::State& state)
{
    auto pr = makeProject ((int) state.range (0), true);
    auto& p = *pr.p;
    const bool deletes = state.range (1) != 0;
    const bool known = state.range (2) != 0;
    std::mt19937 rng (41);
    zibro::state::DocumentTextCache cache;
    zibro::state::DocumentPieces document;
    UndoNoteRuns reference; // the notes at the store's last markUnchanged
    auto& store = p.getNotesAndLinks().getNoteStore();
    const auto capture = [&] {
        auto held = p.getNotesAndLinks().lockNotes();
        const auto record = store.changeRecord();
        UndoNoteRuns next;
        next.capture (
            store.notes(), nullptr, reference, [&record] (std::size_t begin, std::size_t end) { return record.mayDiffer (begin, end); },
            record.splice);
        reference = std::move (next);
        store.markUnchanged();
    };
    const auto write = [&] {
        ProcessorStateSession session (p);
        StateSerializer::serializeReusing (session, document, StateSaveContext::Duplicate, false, cache, [&]() -> zibro::state::NotesSinceCopy {
            if (! known)
                return {};
            auto record = store.changeRecord();
            if (record.everyNote)
                return {};
            auto splice = record.splice;
            return { &reference,
                     [record = std::move (record)] (std::size_t begin, std::size_t end) { return record.mayDiffer (begin, end); },
                     true, splice };
        });
    };
    {
        juce::MemoryBlock block;
        p.getProjectSession().serializeState (block, StateSaveContext::Duplicate, false); // the instance id is made once
    }
    capture();
    write();
    std::deque<zibro::state::DocumentPieces> lastTen;
    double seconds = 0.0, written = 0.0, lookedAt = 0.0, everyNote = 0.0, markedRuns = 0.0;
    for (auto _ : state)
    {
        const int id = p.getNotesAndLinks().getNoteStore().notes()[rng() % p.getNotesAndLinks().getNoteStore().notes().size()].id;
        if (deletes)
            p.getNotesAndLinks().deleteNoteById (id);
        else
        {
            {
                auto held = p.getNotesAndLinks().lockNotes();
                if (auto* note = p.getNotesAndLinks().getNoteStore().findNoteForEdit (id))
                    note->startBeat += 0.5f;
            }
            p.getNotesAndLinks().markNoteLinkDataChanged (true);
        }
        const auto record = store.changeRecord();
        everyNote += record.everyNote ? 1.0 : 0.0;
        markedRuns += (double) record.runs.size();
        const auto start = std::chrono::steady_clock::now();
        write();
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        written += (double) cache.notesWritten();
        lookedAt += (double) cache.notesLookedAt();
        capture();
        lastTen.push_back (document);
        if (lastTen.size() > 10)
            lastTen.pop_front();
    }
    std::set<const void*> counted;
    std::size_t heldBytes = 0;
    for (const auto& d : lastTen)
        for (std::size_t k = 0; k < d.pieceCount(); ++k)
            if (counted.insert (d.pieceAt (k).get()).second)
                heldBytes += d.pieceAt (k)->bytes.getSize() + d.pieceAt (k)->ends.size() * sizeof (std::uint32_t);
    state.counters["step_ms"] = benchmark::Counter (seconds * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["notes_written"] = benchmark::Counter (written, benchmark::Counter::kAvgIterations);
    state.counters["notes_looked_at"] = benchmark::Counter (lookedAt, benchmark::Counter::kAvgIterations);
    // What the store's change record said before each write (steps with every note marked, marked runs).
    state.counters["every_note_steps"] = everyNote;
    state.counters["marked_runs"] = benchmark::Counter (markedRuns, benchmark::Counter::kAvgIterations);
    state.counters["kib"] = (double) document.getSize() / 1024.0;
    state.counters["ten_documents_mib"] = (double) heldBytes / (1024.0 * 1024.0);
    keep (std::move (pr));
}

void BM_CycleCheck (benchmark::State& state)
{
    auto& pr = project ((int) state.range (0));
    auto& p = *pr.p;
    std::mt19937 rng (17);
    const auto n = pr.notes.size();
    for (auto _ : state)
        benchmark::DoNotOptimize (p.getNotesAndLinks().getLinkStore().wouldCreateCycle (pr.notes[rng() % n], pr.notes[rng() % n]));
}

// Deleting linked notes changes the project: a fresh copy per size, a fixed
// number of deletions (each re-links the slaves of the note it removes).
void BM_DeleteLinkedNote (benchmark::State& state)
{
    auto pr = makeProject ((int) state.range (0), true);
    auto& p = *pr.p;
    std::mt19937 rng (19);
    for (auto _ : state)
        p.getNotesAndLinks().deleteNoteById (pr.notes[rng() % pr.notes.size()]);
    keep (std::move (pr));
}

// Deleting links changes the project: a fresh copy per size, a fixed number.
void BM_DeleteLink (benchmark::State& state)
{
    auto pr = makeProject ((int) state.range (0), true);
    auto& p = *pr.p;
    std::mt19937 rng (23);
    for (auto _ : state)
        p.getNotesAndLinks().deleteLinkById (randomLinkId (p, rng));
    keep (std::move (pr));
}

// The stored-note list alone: one note erased at a random place and put
// back at the end, so the list keeps its size. The erase moves every later
// note down one place.
void BM_StoredNoteEraseAndAppend (benchmark::State& state)
{
    std::atomic<std::uint64_t> generation { 0 };
    Sonvale::editing::NoteStore store (generation);
    for (int k = 0; k < (int) state.range (0); ++k)
    {
        Sonvale::Note n;
        n.id = store.allocateNoteId();
        n.startBeat = 0.5f * (float) k;
        store.appendIndexed (n);
    }
    std::mt19937 rng (67);
    for (auto _ : state)
    {
        const auto& notes = store.notes();
        auto n = notes[rng() % notes.size()];
        store.eraseNotesWithId (n.id);
        store.appendIndexed (std::move (n));
    }
}

// A note dragged to a new start, as the editor does it: the start changes
// under the note lock and the edit is committed.
void BM_MoveNote (benchmark::State& state)
{
    auto& pr = project ((int) state.range (0));
    auto& p = *pr.p;
    std::mt19937 rng (29);
    for (auto _ : state)
    {
        const int id = pr.notes[rng() % pr.notes.size()];
        {
            auto held = p.getNotesAndLinks().lockNotes();
            if (auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (id))
                n->startBeat = 0.5f * (float) (rng() % (pr.notes.size() / groupSize + 1));
        }
        p.getNotesAndLinks().markNoteLinkDataChanged (true);
    }
}

void BM_AddNote (benchmark::State& state)
{
    auto& pr = project ((int) state.range (0));
    auto& p = *pr.p;
    float at = 0.0f;
    for (auto _ : state)
        p.getNotesAndLinks().addNoteWithParams (60, at += 0.25f, 0.5f, 100, 0);
}

// The render snapshot after one undo step of a moved note: the step is
// captured, a note moves and the snapshot follows ("edit_refresh_us"), then
// the move is undone and the snapshot follows again ("undo_refresh_us", the
// undo included). Both should cost the note, not the project.
void BM_SnapshotAfterUndoOfNoteMove (benchmark::State& state)
{
    auto& pr = project ((int) state.range (0));
    auto& p = *pr.p;
    std::mt19937 rng (71);
    p.getUndoSteps().saveUndoState ("Move Note");
    p.getRenderCopies().refreshRenderSnapshot();
    double editSeconds = 0.0, undoSeconds = 0.0;
    for (auto _ : state)
    {
        const int id = pr.notes[rng() % pr.notes.size()];
        p.getUndoSteps().saveUndoState ("Move Note");
        const auto start = std::chrono::steady_clock::now();
        {
            auto held = p.getNotesAndLinks().lockNotes();
            if (auto* note = p.getNotesAndLinks().getNoteStore().findNoteForEdit (id))
                note->startBeat += 0.5f;
        }
        p.getNotesAndLinks().markNoteLinkDataChanged (true);
        p.getRenderCopies().refreshRenderSnapshot();
        const auto undoStart = std::chrono::steady_clock::now();
        p.getUndoSteps().undo();
        p.getRenderCopies().refreshRenderSnapshot();
        const auto end = std::chrono::steady_clock::now();
        editSeconds += std::chrono::duration<double> (undoStart - start).count();
        undoSeconds += std::chrono::duration<double> (end - undoStart).count();
    }
    state.counters["edit_refresh_us"] = benchmark::Counter (editSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["undo_refresh_us"] = benchmark::Counter (undoSeconds * 1e6, benchmark::Counter::kAvgIterations);
}

// A project of free notes and links beside a clip of as many notes, eight
// of whose groups of eight clip notes are linked among themselves as the
// free notes are; the clip notes' ids and the links between clip notes.
struct ClipNoteProject
{
    Project pr;
    std::vector<int> clipNotes;
    std::vector<int> clipLinks;
};

ClipNoteProject makeClipNoteProject (int numNotes)
{
    ClipNoteProject cp { makeProject (numNotes, true), {}, {} };
    auto& p = *cp.pr.p;
    cp.clipNotes = addClipOfNotes (p, numNotes);
    std::mt19937 rng (53);
    cp.clipLinks = zibrobench::linkClipNoteGroups (p, cp.clipNotes, groupSize, rng);
    return cp;
}

// One clip-note edit through the processor on that project (a fresh copy
// per size): 0 moves a clip note through its scratch note (made, moved,
// committed back, as the piano roll drags one), 1 adds a note into the
// clip, 2 sets the ratio of a link between clip notes, 3 links two clip
// notes of different groups and deletes the link again, 4 deletes a clip
// note (captured first) and undoes and redoes the delete ("undo_redo_us"
// the undo and redo alone). "op_us": the edit alone. The first edit after
// the project is made reads every note once for the tables later edits
// keep: done before the timed ones and reported apart ("first_op_us").
void BM_ClipNoteEdit (benchmark::State& state)
{
    auto cp = makeClipNoteProject ((int) state.range (0));
    auto& p = *cp.pr.p;
    const int kind = (int) state.range (1);
    const int trackId = p.getTrackSettings().getTracks().front().id;
    const float clipLength = p.getTrackSettings().getTracks().front().clips.front().lengthBeats;
    std::mt19937 rng (59);
    const auto pickClipNote = [&] {
        const auto& notes = p.getTrackSettings().getTracks().front().clips.front().notes;
        return notes[rng() % notes.size()].id;
    };
    if (kind == 4)
        firstCaptureSeconds (p, "Delete Note");
    const auto edit = [&] {
        if (kind == 0)
        {
            const int id = pickClipNote();
            int scratch = -1;
            if (p.getClipEditing().createLinkedMidiClipNoteEditableProjection (trackId, 1, id, 0, &scratch, true, false))
            {
                {
                    auto held = p.getNotesAndLinks().lockNotes();
                    if (auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (scratch))
                        n->startBeat = std::fmod (n->startBeat + 0.5f, clipLength - 1.0f);
                }
                p.getClipEditing().commitLinkedMidiClipNoteEditableProjections ({ { scratch, trackId, 1, id, 0 } });
            }
        }
        else if (kind == 1)
            p.getNotesAndLinks().addNoteWithParamsTargetingClipByStart (60, 0.25f + 0.5f * (float) (rng() % (unsigned) (clipLength - 1.0f)), 0.25f, 100, trackId);
        else if (kind == 2)
            p.getNotesAndLinks().setLinkRatio (cp.clipLinks[rng() % cp.clipLinks.size()], 3 + (int) (rng() % 4), 2, true);
        else if (kind == 3)
        {
            if (p.getNotesAndLinks().createLinkWithRatio (pickClipNote(), pickClipNote(), 7, 4, true, true))
                p.getNotesAndLinks().deleteLinkById (p.getNotesAndLinks().getLinkStore().links().back().id);
        }
        else
        {
            p.getUndoSteps().saveUndoState ("Delete Note");
            p.getNotesAndLinks().deleteNoteById (pickClipNote());
        }
    };
    const auto firstStart = std::chrono::steady_clock::now();
    edit();
    const double firstSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - firstStart).count();
    double opSeconds = 0.0, stepSeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        edit();
        opSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        if (kind == 4)
        {
            const auto stepStart = std::chrono::steady_clock::now();
            p.getUndoSteps().undo();
            p.getUndoSteps().redo();
            stepSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - stepStart).count();
        }
    }
    state.counters["op_us"] = benchmark::Counter (opSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["first_op_us"] = firstSeconds * 1e6;
    if (kind == 4)
        state.counters["undo_redo_us"] = benchmark::Counter (stepSeconds * 1e6, benchmark::Counter::kAvgIterations);
    keep (std::move (cp.pr));
}
} // namespace

BENCHMARK (BM_ResidentMemory)->Arg (100000)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BuildLinks)->Arg (10000)->Arg (100000)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CreateAndDeleteLink)->ArgsProduct ({ { 1000, 10000, 100000 }, { 1 } })->Args ({ 1000, 0 })->Args ({ 10000, 0 })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SetLinkRatioCascade)->ArgsProduct ({ { 1000, 10000, 100000 }, { 1 } })->Args ({ 1000, 0 })->Args ({ 10000, 0 })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CreateAndDeleteLinkBesideClips)->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DeleteClipNoteBesideLinks)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (pickCount)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DeleteFreeNoteLinkedToClipNote)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (pickCount)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_UndoStepOfNoteMove)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (20)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_UndoStepOfNoteDelete)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (20)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SerializeSessionForUndo)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_UndoDocumentStep)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1 }, { 0, 1 } })->Iterations (10)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CycleCheck)->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DeleteLinkedNote)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DeleteLink)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StoredNoteEraseAndAppend)->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_MoveNote)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (2000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_AddNote)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (2000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SnapshotAfterUndoOfNoteMove)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ClipNoteEdit)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1, 2, 3, 4 } })->Iterations (50)->Unit (benchmark::kMicrosecond);

namespace
{
// A processor holding 1,000 linked free notes beside the looped clips of the
// snapshot benchmarks on `trackCount` tracks (25 clips of 64 notes, 8 passes
// each), with three controller lanes of 4,000 points on each of the first
// two tracks.
Project makeClipHeavyProject (int trackCount)
{
    auto pr = makeProject (1000, true);
    auto& p = *pr.p;
    while ((int) p.getTrackSettings().getTracks().size() < trackCount)
        if (p.getTrackSettings().addTrack (false) < 0)
            break;
    const auto source = zibrobench::makeClipProject (trackCount);
    {
        auto held = p.getNotesAndLinks().lockNotes();
        auto& tracks = p.getTrackSettings().getTracksForEdit();
        for (std::size_t t = 0; t < source.tracks.size() && t < tracks.size(); ++t)
            for (auto clip : source.tracks[t].clips)
            {
                clip.id = 1 + (int) t * 100 + (int) tracks[t].clips.size();
                clip.trackId = tracks[t].id;
                for (auto& note : clip.notes.edit())
                    note.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
                tracks[t].clips.push_back (std::move (clip));
            }
    }
    for (std::size_t t = 0; t < 2 && t < p.getTrackSettings().getTracks().size(); ++t)
    {
        auto& automation = p.getRecording().getCCAutomation (p.getTrackSettings().getTracks()[t].id);
        const juce::SpinLock::ScopedLockType lanesHeld (automation.lock);
        for (const int cc : { 1, 7, 11 })
        {
            auto& lane = automation.getOrCreateLane (cc);
            for (int k = 1; k < 4000; ++k)
                lane.points.push_back ({ 0.25f * (float) k, (float) ((k * 37) % 128) / 127.0f });
        }
    }
    p.getNotesAndLinks().markNoteLinkDataChanged (true);
    return pr;
}
} // namespace

// One undo step in a clip-heavy project: the step is captured, then one free
// note moves (second argument 0), one clip note changes (1) or one controller
// point moves (2), and the edit is undone and redone. "capture_us" is the
// capture alone, "undo_redo_us" the undo and redo (each captures the state it
// leaves, then restores).
void BM_UndoStepInClipProject (benchmark::State& state)
{
    auto pr = makeClipHeavyProject ((int) state.range (0));
    auto& p = *pr.p;
    const int kind = (int) state.range (1);
    std::mt19937 rng (43);
    std::size_t clipNotes = 0;
    for (const auto& t : p.getTrackSettings().getTracks())
        for (const auto& c : t.clips)
            clipNotes += c.notes.size();
    double captureSeconds = 0.0, stepSeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        p.getUndoSteps().saveUndoState ("Edit");
        captureSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        if (kind == 0)
        {
            const int id = pr.notes[rng() % pr.notes.size()];
            auto held = p.getNotesAndLinks().lockNotes();
            if (auto* note = p.getNotesAndLinks().getNoteStore().findNoteForEdit (id))
                note->startBeat += 0.5f;
        }
        else if (kind == 1)
        {
            auto held = p.getNotesAndLinks().lockNotes();
            auto& track = p.getTrackSettings().getTracksForEdit()[rng() % p.getTrackSettings().getTracks().size()];
            if (! track.clips.empty())
            {
                auto& clip = track.clips[rng() % track.clips.size()];
                if (! clip.notes.empty())
                    clip.notes.edit()[rng() % clip.notes.size()].velocity = 1 + (int) (rng() % 126);
            }
        }
        else
        {
            auto& automation = p.getRecording().getCCAutomation (p.getTrackSettings().getTracks()[rng() % 2].id);
            const juce::SpinLock::ScopedLockType lanesHeld (automation.lock);
            auto& lane = automation.lanes[rng() % automation.lanes.size()];
            lane.points[rng() % lane.points.size()].value = (float) (rng() % 128) / 127.0f;
        }
        p.getNotesAndLinks().markNoteLinkDataChanged (true);
        const auto stepStart = std::chrono::steady_clock::now();
        p.getUndoSteps().undo();
        p.getUndoSteps().redo();
        stepSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - stepStart).count();
    }
    state.counters["capture_us"] = benchmark::Counter (captureSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["undo_redo_us"] = benchmark::Counter (stepSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["clip_notes"] = (double) clipNotes;
    keep (std::move (pr));
}
BENCHMARK (BM_UndoStepInClipProject)->ArgsProduct ({ { 1, 8 }, { 0, 1, 2 } })->Iterations (20)->Unit (benchmark::kMillisecond);
