#pragma once

// KeptLoopNotes: the ids of each note loop's stored notes (every note
// carrying the loop's id: sources, repeats and any other), kept for one
// change generation, so an edit of one loop reads that loop's notes through
// the store's id index instead of reading every stored note.
//
// Every edit of the notes advances the generation, so ids asked for at
// another generation than they were read or told at are read again from
// every stored note. A loop edit tells what it left of its loop's notes and
// the generation it left: that keeps the ids in step across it, since a loop
// edit writes no other loop's notes and tags or untags no note of another
// loop. A kept id that no longer names a note of its loop sends the asking
// to a full read too.
//
// Message thread, note lock held; for stores whose ids are unique and
// whose id index is in step (NoteStore::indexInStep).

#include "editing/NoteStore.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Sonvale::editing
{
class KeptLoopNotes
{
public:
    bool inStepAt (std::uint64_t generation) const noexcept { return known && at == generation; }

    // Positions of the loop's stored notes, ascending.
    std::vector<std::size_t> positionsOf (const NoteStore& store, std::int32_t loopId, std::uint64_t generation);

    // Reads every stored note's loop id; also (n, position) to `visit` for
    // each note, so a caller that must read every note anyway reads them once.
    template <typename Visit>
    void readAll (NoteListView notes, std::uint64_t generation, Visit&& visit)
    {
        byLoop.clear();
        notes.forEachSpan ([&] (const Note* first, const Note* last, std::size_t position) {
            for (auto* n = first; n != last; ++n, ++position)
            {
                if (n->loopId >= 0)
                    byLoop[n->loopId].push_back (n->id);
                visit (*n, position);
            }
        });
        known = true;
        at = generation;
    }

    // After an edit of this loop alone, from generation `from` to `to`: the
    // loop's notes are now these. Ids not in step at `from` stay unknown.
    void told (std::int32_t loopId, std::vector<std::int32_t> ids, std::uint64_t from, std::uint64_t to);
    // The same for an edit that put one note (of no loop before) into the loop.
    void toldJoined (std::int32_t loopId, std::int32_t id, std::uint64_t from, std::uint64_t to);
    // The same for an edit that put no note into a loop and took none out.
    void toldSame (std::uint64_t from, std::uint64_t to) noexcept
    {
        if (inStepAt (from))
            at = to;
        else
            known = false;
    }

    // After an edit that tags or untags notes without moving the generation
    // (a loop's bounds refreshed through the whole list): read again.
    void forget() noexcept { known = false; }

private:
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> byLoop; // in stored order when read
    std::uint64_t at = 0;
    bool known = false;
};
} // namespace Sonvale::editing
