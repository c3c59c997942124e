#pragma once

// The stored notes' starts in ascending order, kept between the cascade's
// partial solves so a solve that must order notes within the timeline's
// start tolerance reads the few starts near them instead of every stored
// note. Brought up to date from the note store's record of what changed,
// at the cost of the notes written (a whole rebuild when every note may
// have changed). Both lists are kept in chunks of a few hundred starts, so a
// note put in or taken out moves one chunk's starts, not every later one.
//
// Message thread, note lock held while refreshed; plain value.

#include "model/Note.h"
#include "model/NoteListView.h"
#include "model/NoteChangeHint.h"

#include <cstdint>
#include <vector>

namespace Sonvale::harmony
{
class StoredNoteStarts
{
public:
    // The notes as they are now, and what changed since the last refresh
    // (a hint whose `from` is not the last one's `to`: read every note).
    void refresh (NoteListView notes, const NoteChangeHint& changes);

    // Every start in [from, to], ascending, into `out` (cleared first).
    void startsIn (float from, float to, std::vector<float>& out) const;

    std::size_t size() const noexcept { return stored; }

private:
    using Chunk = std::vector<float>;

    void rebuild (NoteListView notes);
    void take (float start);
    void drop (float start);
    // The chunk of startAt holding stored position p (p below `stored`).
    std::size_t chunkAt (std::size_t p) const noexcept;
    float& startAtPosition (std::size_t p) noexcept;
    void spliceStartAt (std::size_t at, std::size_t removed, std::size_t inserted);
    void renumberFrom (std::size_t chunk) noexcept;
    // The first sorted chunk whose last start is not below `start` (the
    // count of chunks when none is).
    std::size_t sortedChunkFrom (float start) const noexcept;

    std::vector<Chunk> startAt;      // by stored position, in order
    std::vector<std::size_t> firstOf; // the stored position each chunk of startAt begins at
    std::size_t stored = 0;
    std::vector<Chunk> sorted;       // the starts but NaN, ascending through the chunks; none empty
    std::uint64_t reading = 0;  // the `to` of the last hint taken
    bool made = false;
};
} // namespace Sonvale::harmony
