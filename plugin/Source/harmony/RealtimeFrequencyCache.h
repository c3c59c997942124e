#pragma once

// The audio thread's view of note frequencies: one immutable snapshot (the
// projected notes, their links, the note groups, an id index and the solved
// frequencies) published through an atomic pointer. A rebuild makes a whole
// new snapshot and swaps it in; readers never see a half-built one.
//
// Threads: publish() from one writer at a time (the playback generator on the
// audio thread, inside its try-locked section). frequencyFor() from any
// thread: lock-free and allocation-free. Replaced snapshots go on a lock-free
// retired list and are freed by collectRetired() on the message thread, once
// no reader can hold them, so the audio thread never frees memory.
// Lifecycle: starts with an empty snapshot of generation 0, so the first
// block always rebuilds; no reader may outlive the cache.

#include "harmony/HarmonicGraphSolver.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/NoteIndex.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/RenderNote.h"
#include "model/SharedLinkList.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Sonvale::harmony
{
// The indexes of projected notes that only the notes' places and ids decide,
// so an edit that leaves every note where it was keeps them.
struct NoteIndexes
{
    IdGroups noteGroups;   // note id -> projected ids standing for it
    NoteIndexMap noteIndex; // note id -> position in notes
    NoteStartOrder notesByStart; // positions in notes, by start beat, then id
};

// The projected notes and their indexes. A link edit leaves them as they
// are, so snapshots share one until the notes or clips change.
struct ProjectedNotes
{
    RenderNoteList notes; // render records; the few whole notes beside them
    std::shared_ptr<const NoteIndexes> indexes = std::make_shared<const NoteIndexes>(); // never null
    // Positions in notes.wholeNotes() of the notes that carry a sample
    // (samplePath set), in list order, so a block finds them without walking
    // every note.
    std::vector<size_t> sampleNotes;
    bool sampleNotesIndexed = false; // false: walk every whole note
};

struct FrequencySnapshot
{
    // Empty projected notes by default (a snapshot made by hand passes its own).
    explicit FrequencySnapshot (std::shared_ptr<const ProjectedNotes> shared = std::make_shared<const ProjectedNotes>());
    FrequencySnapshot (const FrequencySnapshot&) = delete;
    FrequencySnapshot& operator= (const FrequencySnapshot&) = delete;

    // Never null. Released only where the snapshot is freed (the message thread).
    const std::shared_ptr<const ProjectedNotes> projected;
    // Readers' names for the projected parts.
    const RenderNoteRecords& notes;
    const std::vector<Note>& wholeNotes; // what records with `whole` set point to
    const IdGroups& noteGroups;
    const NoteIndexMap& noteIndex;
    const NoteStartOrder& notesByStart;
    const std::vector<size_t>& sampleNotes;
    const bool& sampleNotesIndexed;

    SharedLinkList links; // shared with the snapshots whose links are the same
    FrequencyMap frequencies;
    // The answer for each note group the solve decides (its instances agree,
    // or they disagree and the group's first note's key stands), worked out
    // once here so a query for a clip note is one lookup, not one per pass.
    FrequencyMap groupFrequencies;
    bool groupsResolved = false; // false (a snapshot made by hand): work each group out per query
    uint64_t generation = 0;
    // The longest note length among notes, set before publishing so
    // a block finds what sounds near the playhead without a walk over every
    // note; negative: not worked out.
    double longestNoteLength = -1.0;

    mutable const FrequencySnapshot* nextRetired = nullptr;
};

// The index parts of projected notes: their indexes (with these groups) and sampleNotes.
void indexProjectedNotes (ProjectedNotes& projected, IdGroups noteGroups);
// sampleNotes alone.
void indexSampleNotes (ProjectedNotes& projected);

// The group answers of a solved snapshot, for the given group keys (all
// groups when keys is null); keys whose id the solve answers are skipped.
void resolveGroupFrequencies (FrequencySnapshot& snapshot, const std::vector<int32_t>* keys = nullptr);

// Moves the graph's notes, links and groups in, indexes and solves them.
// Any thread; allocates.
std::unique_ptr<FrequencySnapshot> buildFrequencySnapshot (ProjectedHarmonicGraph graph, uint64_t generation);
// The same from the graph on render records (buildProjectedRenderGraph).
std::unique_ptr<FrequencySnapshot> buildFrequencySnapshot (ProjectedRenderGraph graph, uint64_t generation);

// solveHarmonicGraphFrequencies on the notes the records stand for, the same
// answers bit for bit, with the notes no link names (a group of one each)
// answered from one solve per distinct pitch and cents.
FrequencyMap solveProjectedNotes (RenderNoteView notes, const std::vector<HarmonicLink>& links);

class RealtimeFrequencyCache
{
public:
    RealtimeFrequencyCache();
    ~RealtimeFrequencyCache();
    RealtimeFrequencyCache (const RealtimeFrequencyCache&) = delete;
    RealtimeFrequencyCache& operator= (const RealtimeFrequencyCache&) = delete;

    // Writer thread. Swaps the snapshot in and retires the old one without
    // freeing it (no allocation, no lock).
    void publish (std::unique_ptr<FrequencySnapshot> snapshot) noexcept;

    // Message thread. Frees retired snapshots when no reader is active.
    void collectRetired() noexcept;
    // The same, but those snapshots are freed on the releasing thread (see
    // releaseBeside), so the caller does not wait while they are taken apart.
    void collectRetiredBeside() noexcept;

    // Any thread, lock-free and allocation-free. A snapshot older than
    // modelGeneration is still used; the call is counted as stale.
    float frequencyFor (int32_t noteId, uint64_t modelGeneration) const noexcept;

    uint64_t snapshotGeneration() const noexcept;

    // Holds the current snapshot for the length of a scope (the playback
    // generator walks its notes for a block). Lock- and allocation-free; a
    // snapshot held here is never freed under the reader.
    class ScopedRead
    {
    public:
        explicit ScopedRead (const RealtimeFrequencyCache& c) noexcept;
        ~ScopedRead();
        ScopedRead (const ScopedRead&) = delete;
        ScopedRead& operator= (const ScopedRead&) = delete;
        const FrequencySnapshot& snapshot() const noexcept { return *held; }

    private:
        const RealtimeFrequencyCache& cache;
        const FrequencySnapshot* held;
    };
    uint64_t staleRequests() const noexcept { return staleCount.load (std::memory_order_relaxed); }
    size_t retiredCount() const noexcept;

private:
    std::atomic<const FrequencySnapshot*> current;
    std::atomic<const FrequencySnapshot*> retired { nullptr };
    mutable std::atomic<uint32_t> activeReaders { 0 };
    mutable std::atomic<uint64_t> staleCount { 0 };

    void pushRetiredChain (const FrequencySnapshot* head, const FrequencySnapshot* tail) noexcept;
    // The retired snapshots no reader can hold, taken off the list (null: none).
    const FrequencySnapshot* takeUnreadRetired() noexcept;
};
} // namespace Sonvale::harmony
