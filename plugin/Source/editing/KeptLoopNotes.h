#pragma once

// KeptLoopNotes: the ids of each note loop's stored notes (every note
// carrying the loop's id: sources, repeats and any other), kept across
// edits, so an edit of one loop reads that loop's notes through the store's
// id index instead of reading every stored note.
//
// The ids stay in step by two rules. Every note the store records as
// written or put in is shown here (through the stored starts' refresh,
// which takes the store's one stream of those records): one carrying a
// loop's id that is not kept for that loop puts the ids out of step, so the
// next asking reads every stored note again; so does a record that may
// cover every note or that does not follow on from the last one shown. A
// kept id that no longer names a stored note of its loop (the note erased,
// untagged, retagged or its id changed) is dropped when the loop is asked
// for. Notes moved, sounded differently or put in outside every loop leave
// the ids alone. A loop edit tells what it left of its loop's notes.
//
// Message thread, note lock held; for stores whose ids are unique and
// whose id index is in step (NoteStore::indexInStep). An asker shows the
// ids the store's latest record first (StoredNoteStarts::refresh).

#include "editing/NoteStore.h"
#include "harmony/StoredNoteStarts.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Sonvale::editing
{
class KeptLoopNotes : public harmony::NoteChangeFollower
{
public:
    bool inStep() const noexcept { return known; }

    // Positions of the loop's stored notes, ascending.
    std::vector<std::size_t> positionsOf (const NoteStore& store, std::int32_t loopId);

    // Reads every stored note's loop id; also (n, position) to `visit` for
    // each note, so a caller that must read every note anyway reads them once.
    template <typename Visit>
    void readAll (NoteListView notes, Visit&& visit)
    {
        byLoop.clear();
        loopOf.clear();
        notes.forEachSpan ([&] (const Note* first, const Note* last, std::size_t position) {
            for (auto* n = first; n != last; ++n, ++position)
            {
                if (n->loopId >= 0)
                {
                    byLoop[n->loopId].push_back (n->id);
                    loopOf[n->id] = n->loopId;
                }
                visit (*n, position);
            }
        });
        known = true;
        ++reads;
    }

    // After an edit of this loop alone: the loop's notes are now these
    // (unique). Out of step, the ids stay unknown.
    void told (std::int32_t loopId, std::vector<std::int32_t> ids);
    // The same for an edit that put one note (of no loop before) into the loop.
    void toldJoined (std::int32_t loopId, std::int32_t id);

    // After an edit that tags or untags notes and tells none of it: read again.
    void forget() noexcept { known = false; }

    void follow (NoteListView notes, const NoteChangeHint& changes) override;

    // Times every stored note was read for the ids.
    std::size_t fullReads() const noexcept { return reads; }

private:
    void keep (std::int32_t loopId, std::int32_t id);
    void release (std::int32_t loopId, std::int32_t id);

    std::unordered_map<std::int32_t, std::vector<std::int32_t>> byLoop;
    std::unordered_map<std::int32_t, std::int32_t> loopOf; // kept id -> its loop
    std::uint64_t reading = 0;                             // the `to` of the last record shown
    bool known = false;
    std::size_t reads = 0;
};
} // namespace Sonvale::editing
