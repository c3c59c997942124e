#pragma once

// The stored notes' starts in ascending order, each with its note's id,
// kept between the cascade's partial solves so a solve that must order notes
// within the timeline's start tolerance reads the few starts near them
// instead of every stored note, and a note loop's edit finds the notes in a
// stretch of time the same way. Brought up to date from the note store's
// record of what changed, at the cost of the notes written (a whole rebuild
// when every note may have changed). Both lists are kept in chunks of a few
// hundred starts, so a note put in or taken out moves one chunk's starts,
// not every later one.
//
// Message thread, note lock held while refreshed; plain value.

#include "model/Note.h"
#include "model/NoteListView.h"
#include "model/NoteChangeHint.h"

#include <cstdint>
#include <vector>

namespace Sonvale::harmony
{
// Another keeper of something made from the stored notes, shown each change
// hint the starts take (the one stream of them the store keeps for both).
class NoteChangeFollower
{
public:
    virtual void follow (NoteListView notes, const NoteChangeHint& changes) = 0;

protected:
    ~NoteChangeFollower() = default;
};

class StoredNoteStarts
{
public:
    // The notes as they are now, and what changed since the last refresh
    // (a hint whose `from` is not the last one's `to`: read every note).
    void refresh (NoteListView notes, const NoteChangeHint& changes);

    // Every start in [from, to], ascending, into `out` (cleared first).
    void startsIn (float from, float to, std::vector<float>& out) const;
    // The ids of the notes whose start is in [from, to], by ascending start
    // (equal starts by id), into `out` (cleared first).
    void idsIn (float from, float to, std::vector<std::int32_t>& out) const;

    std::size_t size() const noexcept { return stored; }

    // Shown every hint refresh takes from now on, before the starts take it;
    // the follower outlives these starts, or is let go first with null (a
    // copy shows it too).
    void alsoShow (NoteChangeFollower* follower) noexcept { showing = follower; }

private:
    struct Entry
    {
        float start = 0.0f;
        std::int32_t id = 0;
    };
    using Chunk = std::vector<Entry>;

    void rebuild (NoteListView notes);
    void take (Entry e);
    void drop (Entry e);
    template <typename Each>
    void forEachIn (float from, float to, Each&& each) const;
    // The chunk of startAt holding stored position p (p below `stored`).
    std::size_t chunkAt (std::size_t p) const noexcept;
    Entry& startAtPosition (std::size_t p) noexcept;
    void spliceStartAt (std::size_t at, std::size_t removed, std::size_t inserted);
    void renumberFrom (std::size_t chunk) noexcept;
    // The first sorted chunk whose last start is not below `start` (the
    // count of chunks when none is).
    std::size_t sortedChunkFrom (float start) const noexcept;

    std::vector<Chunk> startAt;      // by stored position, in order
    std::vector<std::size_t> firstOf; // the stored position each chunk of startAt begins at
    std::size_t stored = 0;
    std::vector<Chunk> sorted;       // the starts but NaN, ascending as idsIn lists them through the chunks; none empty
    std::uint64_t reading = 0;  // the `to` of the last hint taken
    bool made = false;
    NoteChangeFollower* showing = nullptr;
};
} // namespace Sonvale::harmony
