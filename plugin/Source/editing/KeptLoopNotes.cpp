#include "editing/KeptLoopNotes.h"

#include <algorithm>

namespace Sonvale::editing
{
std::vector<std::size_t> KeptLoopNotes::positionsOf (const NoteStore& store, std::int32_t loopId, std::uint64_t generation)
{
    std::vector<std::size_t> positions;
    const auto notes = store.notes();
    if (inStepAt (generation))
    {
        const auto it = byLoop.find (loopId);
        if (it == byLoop.end())
            return positions;
        positions.reserve (it->second.size());
        bool holds = true;
        for (const auto id : it->second)
        {
            const auto p = store.positionOf (id);
            if (p >= notes.size() || notes[p].id != id || notes[p].loopId != loopId)
            {
                holds = false;
                break;
            }
            positions.push_back (p);
        }
        if (holds)
        {
            std::sort (positions.begin(), positions.end());
            return positions;
        }
        positions.clear();
    }
    readAll (notes, generation, [&] (const Note& n, std::size_t p) {
        if (n.loopId == loopId)
            positions.push_back (p);
    });
    return positions;
}

void KeptLoopNotes::told (std::int32_t loopId, std::vector<std::int32_t> ids, std::uint64_t from, std::uint64_t to)
{
    if (! inStepAt (from))
    {
        known = false;
        return;
    }
    if (ids.empty())
        byLoop.erase (loopId);
    else
        byLoop[loopId] = std::move (ids);
    at = to;
}

void KeptLoopNotes::toldJoined (std::int32_t loopId, std::int32_t id, std::uint64_t from, std::uint64_t to)
{
    if (! inStepAt (from))
    {
        known = false;
        return;
    }
    byLoop[loopId].push_back (id);
    at = to;
}
} // namespace Sonvale::editing
