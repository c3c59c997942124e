#pragma once

// What a render snapshot changed against the one before it, by who each
// record stands for (RenderNoteIdentity: a free note's id; a clip note's
// clip, source note and pass) and by link id, never by place in a list: the
// report a caller moves per-note state by (a voice, a tail, a cached answer).
// A clip note whose graph id moved is `renamed`, not removed and added.
//
// Threads: message thread (or any thread holding both snapshots); allocates,
// and costs a pass over both snapshots' notes and links.

#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Sonvale::harmony
{
struct SnapshotChanges
{
    std::vector<int32_t> added;   // record ids in the new snapshot of notes the old one lacked
    std::vector<int32_t> removed; // record ids in the old snapshot of notes the new one lacks
    // Record ids in the new snapshot of notes in both whose record (any
    // field but the id) or solved frequency differs, bit for bit.
    std::vector<int32_t> changed;
    std::vector<std::pair<int32_t, int32_t>> renamed; // (old id, new id) of notes in both under another id
    std::vector<int32_t> linksAdded, linksRemoved, linksChanged; // link ids

    bool empty() const noexcept
    {
        return added.empty() && removed.empty() && changed.empty() && renamed.empty() && linksAdded.empty()
               && linksRemoved.empty() && linksChanged.empty();
    }
};

// The parts of a snapshot the report reads (a built one, or what a builder keeps of its last).
struct SnapshotParts
{
    const RenderNoteRecords* notes = nullptr;
    const FrequencyMap* frequencies = nullptr;
    LinkListView links;
};

SnapshotParts partsOf (const FrequencySnapshot& s) noexcept;

// Each list ascending. Notes standing for one identity more than once (ids
// repeated) pair in list order.
SnapshotChanges changesBetween (const SnapshotParts& before, const SnapshotParts& after);
inline SnapshotChanges changesBetween (const FrequencySnapshot& before, const FrequencySnapshot& after)
{
    return changesBetween (partsOf (before), partsOf (after));
}
} // namespace Sonvale::harmony
