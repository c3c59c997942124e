#pragma once

// What the steps of a build of free notes added or deleted share: the kept
// records' new order (where each kept position went, the new notes' places)
// and the ids that came and went, then the graph's links and what to solve.

#include "harmony/RenderSnapshotBuilderKept.h"
#include "harmony/PatchedFreeNoteLinks.h"
#include "harmony/RenderSnapshotBuilderShared.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Sonvale::harmony
{
struct RenderSnapshotBuilder::FreeNoteEdit
{
    FreeNoteEdit (const RenderNoteRecords& keptRecords, uint32_t keptCount, uint32_t newCount, int32_t idShift, int32_t clipLo,
                  int32_t clipHi, std::vector<uint32_t>& placedAtSpare)
        : before (keptRecords), count (keptCount), total (newCount), shift (idShift), lo (clipLo), hi (clipHi),
          countChange (static_cast<int64_t> (newCount) - keptCount), placedAt (placedAtSpare), lastEnd (keptCount)
    {
    }

    const RenderNoteRecords& before;
    const uint32_t count, total;
    // Clip notes' graph ids are lo up to hi; every other id is a note's own.
    const int32_t shift, lo, hi;
    const int64_t countChange; // total less count
    int32_t renamed (int32_t id) const noexcept { return id >= lo && id < hi ? id + shift : id; }

    std::vector<uint32_t>& placedAt;
    std::vector<uint32_t> arrivedAt;
    std::shared_ptr<ProjectedNotes> projected;
    std::vector<RenderNoteList::Splice> splices;
    std::vector<uint32_t> reordered; // kept notes that changed place among the others
    // Where a kept position went (none: gone): kept positions before the
    // first splice stay, those after the last move by the count's change.
    uint32_t firstMoved = 0, lastEnd;
    __attribute__ ((always_inline)) uint32_t movedTo (size_t at) const noexcept
    {
        if (at < firstMoved)
            return static_cast<uint32_t> (at);
        if (at >= lastEnd)
            return static_cast<uint32_t> (static_cast<int64_t> (at) + countChange);
        return placedAt[at];
    }
    std::vector<int32_t> removedIds, addedIds;

    // The kept keys as they read with the clip notes' held shift (Kept::keyAt).
    struct KeysNow
    {
        const Kept& k;
        Kept::NoteKeys operator[] (size_t at) const noexcept { return k.keyAt (at); }
    };

    // The held moves of the link ends: none held before this edit's, and
    // whether it undid the last erasures (keys: the link rows' keys then).
    bool onlyThisMoveHeld = false;
    bool undone = false;
    uint32_t keys = 0;

    // The graph's links and what to solve.
    bool relink = false;
    bool storedNowAscending = false;
    bool takenAsGraph = false; // the links taken became the graph's list
    snapshotbuilder::GraphLinkStretch stretch;
    std::vector<uint32_t> seeds;
    bool linksHeld = false;
    std::vector<std::pair<uint32_t, uint32_t>> linkEnds;
    Kept::Adjacency adjacency;
    std::vector<uint32_t> reachedAt;
    bool endsKept = false;
    FrequencyMap solved;
    // The kept sums of linked trees stood for the notes that changed place: they stand on.
    bool onTreeSums = false;
    // A root erased on the sums, its groups large, every note group one note:
    // the members of these groups answer from the sums, by slot (reachedAt
    // leaves them out).
    std::vector<uint32_t> answeredBelowRoots;
};
} // namespace Sonvale::harmony
