/*
 * Keeps two views of which note belongs to which loop: an id list per loop, and a map from id to
 * its current loop that decides when they disagree. Edits report through told and toldJoined,
 * follow checks each change record against the map, and positionsOf either filters a loop's list
 * or rereads the whole store when out of step. Stale ids may sit in a list until that loop is
 * asked for. An edit that tags notes must report before its record reaches follow, or the ids go
 * out of step.
 */
#include "editing/KeptLoopNotes.h"

#include <algorithm>

namespace Sonvale::editing
{
std::vector<std::size_t> KeptLoopNotes::positionsOf (const NoteStore& store, std::int32_t loopId)
{
    std::vector<std::size_t> positions;
    const auto notes = store.notes();
    if (known)
    {
        const auto it = byLoop.find (loopId);
        if (it == byLoop.end())
            return positions;
        auto& ids = it->second;
        positions.reserve (ids.size());
        // Ids whose note left the loop (or the store) are dropped here.
        std::size_t kept = 0;
        for (const auto id : ids)
        {
            const auto p = store.positionOf (id);
            // The position is confirmed against the note itself, so an id that is gone or now
            // belongs to another loop is weeded out here.
            if (p < notes.size() && notes[p].id == id && notes[p].loopId == loopId)
            {
                positions.push_back (p);
                // Compacts in place: kept never runs ahead of the id being read.
                ids[kept++] = id;
            }
            else
                release (loopId, id);
        }
        std::sort (positions.begin(), positions.end());
        if (std::adjacent_find (positions.begin(), positions.end()) != positions.end())
        {
            // An id told twice (it joined, left through another edit and joined again).
            positions.erase (std::unique (positions.begin(), positions.end()), positions.end());
            kept = positions.size();
            for (std::size_t k = 0; k < kept; ++k)
                ids[k] = notes[positions[k]].id;
        }
        ids.resize (kept);
        if (ids.empty())
            byLoop.erase (it);
        return positions;
    }
    readAll (notes, [&] (const Note& n, std::size_t p) {
        if (n.loopId == loopId)
            positions.push_back (p);
    });
    return positions;
}

void KeptLoopNotes::keep (std::int32_t loopId, std::int32_t id)
{
    const auto [it, added] = loopOf.try_emplace (id, loopId);
    if (added)
    {
        byLoop[loopId].push_back (id);
        return;
    }
    if (it->second == loopId)
        return;
    // Kept for another loop it no longer carries: that loop drops it when asked.
    it->second = loopId;
    byLoop[loopId].push_back (id);
}

void KeptLoopNotes::release (std::int32_t loopId, std::int32_t id)
{
    // The loop is compared so that dropping a stale id from one list cannot erase the entry of the
    // loop that now holds it.
    if (const auto it = loopOf.find (id); it != loopOf.end() && it->second == loopId)
        loopOf.erase (it);
}

void KeptLoopNotes::told (std::int32_t loopId, std::vector<std::int32_t> ids)
{
    if (! known)
        return;
    // The old ids must be released before the new ones are kept. If loop 3 held 5 and 6 and is
    // told 6 and 8, a leftover entry for 6 would make keep return early and leave 6 out of the new
    // list.
    if (const auto it = byLoop.find (loopId); it != byLoop.end())
    {
        for (const auto id : it->second)
            release (loopId, id);
        byLoop.erase (it);
    }
    for (const auto id : ids)
        keep (loopId, id);
}

void KeptLoopNotes::toldJoined (std::int32_t loopId, std::int32_t id)
{
    if (known)
        keep (loopId, id);
}

void KeptLoopNotes::follow (NoteListView notes, const NoteChangeHint& changes)
{
    // A record starting from 0 never counts as following on, even though reading itself starts at
    // 0.
    const bool followsOn = changes.from != 0 && changes.from == reading;
    // Updated even while out of step, so that after a full read the next record can follow on from
    // this one.
    reading = changes.to;
    if (! known)
        return;
    if (! followsOn || changes.everyNote)
    {
        known = false;
        return;
    }
    // True when the note at p gives no reason to reread: there is none there, it has no loop, or
    // it is kept for the loop it carries. Removed notes need no test, as positionsOf drops their
    // ids.
    const auto holds = [&] (std::size_t p) {
        if (p >= notes.size())
            return true;
        const auto& n = notes[p];
        if (n.loopId < 0)
            return true;
        const auto it = loopOf.find (n.id);
        return it != loopOf.end() && it->second == n.loopId;
    };
    bool inStepStill = true;
    const auto& splice = changes.splice;
    if (splice.any())
        for (auto p = splice.at; inStepStill && p < splice.at + splice.inserted; ++p)
            inStepStill = holds (p);
    if (changes.positionsExact)
        for (std::size_t k = 0; inStepStill && k < changes.positions.size(); ++k)
            inStepStill = holds (changes.positions[k]);
    else
        for (std::size_t k = 0; inStepStill && k < changes.runs.size(); ++k)
            for (std::size_t p = static_cast<std::size_t> (changes.runs[k]) * NoteChangeHint::runLength,
                             end = std::min (notes.size(), p + NoteChangeHint::runLength);
                 inStepStill && p < end; ++p)
                inStepStill = holds (p);
    // A single mismatch puts all loops out of step, not just the one concerned.
    known = inStepStill;
}
} // namespace Sonvale::editing
