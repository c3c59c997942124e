#pragma once

// ClipSampleNames: whether a MIDI clip note names a sample (has a
// samplePath), kept per revision of each clip's notes (ClipNotes: equal
// revisions mean equal notes), so the question costs a walk over the clips
// and a pass over the notes of each revision not met before, unless the clip
// note id index counted them when it read that revision. An edit that
// reports itself (erased, changed) carries its clip's count (or the id
// index's) to the new revision.
//
// Message thread, note lock held. Plain value otherwise.

#include "editing/ClipNoteIdIndex.h"
#include "model/Track.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Sonvale::editing
{
class ClipSampleNames
{
public:
    ClipSampleNames() = default;
    // counted: where a revision's notes may have been counted already; it
    // must outlive these names.
    explicit ClipSampleNames (const ClipNoteIdIndex* counted) noexcept : known (counted) {}

    bool any (const std::vector<Track>& tracks);
    // Whether a note of these notes names a sample: their revision's count,
    // counted (and kept) when there is none yet.
    bool names (const ClipNotes& notes);
    // The notes were `before` (their revision) and lost notes of which
    // `namingLost` named a sample, as `after`.
    void erased (std::uint64_t before, const ClipNotes& after, std::size_t namingLost);
    // The notes were `before` and, written in place or added to, as `after`
    // name a sample `namingLost` fewer and `namingGained` more times.
    void changed (std::uint64_t before, const ClipNotes& after, std::size_t namingLost, std::size_t namingGained);

    static std::size_t countNaming (const ClipNotes& notes) noexcept;

private:
    struct Count
    {
        std::size_t naming = 0;
        std::uint64_t seen = 0;
    };
    // The count of these notes, from the id index when it read their revision.
    std::size_t count (const ClipNotes& notes) const noexcept;

    const ClipNoteIdIndex* known = nullptr;
    std::unordered_map<std::uint64_t, Count> counts; // by revision
    std::uint64_t walk = 1; // 0: a count no walk has met
    std::size_t keptByWalk = 0;
};
} // namespace Sonvale::editing
