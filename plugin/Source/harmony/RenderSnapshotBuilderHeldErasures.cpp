#include "harmony/RenderSnapshotBuilderFreeNoteEdit.h"

#include "harmony/HarmonicGraphSolver.h"
#include "harmony/LinkStore.h"
#include "harmony/RenderSnapshotBuilderShared.h"
#include "model/ParallelChunks.h"
#include "model/TimelineProjection.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Free notes added or deleted: the moves of the kept link ends held beside them, and the
// erasures an edit that draws their notes back undoes.

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

namespace
{
// The keys (positions when the held moves began) of the notes an erasure
// takes from `departed` (kept positions), read back through the moves held
// (keys: how many there are), with their ids. False when a key cannot be told.
bool keysOfErased (std::vector<std::pair<uint32_t, int32_t>>& keys, const PositionMoves& held, uint32_t count,
                   const std::vector<uint32_t>& departed, const RenderNoteRecords& records)
{
    if (held.identity())
    {
        for (const auto at : departed)
            keys.push_back ({ at, records[at].id });
        return true;
    }
    const PositionMoves::Backwards back (held, count);
    if (! back.usable())
        return false;
    for (const auto at : departed)
    {
        const auto key = back (at);
        if (key == none)
            return false;
        keys.push_back ({ key, records[at].id });
    }
    return true;
}

// The first of the held erasures whose notes, from it to the last, are the
// ones drawn at `arrivedAt` (ascending positions now), each where the moves
// before that erasure put its key and under its id; none when there is no such.
template <typename HeldErasure>
size_t erasuresDrawnBack (const std::vector<HeldErasure>& held, const std::vector<uint32_t>& arrivedAt, const RenderNoteRecords& notes)
{
    size_t erased = 0, first = held.size();
    while (first > 0 && erased < arrivedAt.size())
        erased += held[--first].keys.size();
    if (erased != arrivedAt.size() || arrivedAt.empty())
        return SIZE_MAX;
    std::vector<std::pair<uint32_t, int32_t>> at; // (position, id)
    for (auto i = first; i < held.size(); ++i)
        for (const auto& [key, id] : held[i].keys)
            at.push_back ({ held[first].movesBefore (key), id });
    std::sort (at.begin(), at.end());
    for (size_t i = 0; i < at.size(); ++i)
        if (at[i].first != arrivedAt[i] || notes[arrivedAt[i]].id != at[i].second)
            return SIZE_MAX;
    return first;
}
} // namespace

void RenderSnapshotBuilder::holdFreeNoteMoves (Taken& t, FreeNoteEdit& e)
{
    auto& k = *kept;
    const auto& before = e.before;
    const auto count = e.count;
    const auto total = e.total;
    const auto shift = e.shift;
    auto& placedAt = e.placedAt;
    auto& arrivedAt = e.arrivedAt;
    auto& reordered = e.reordered;
    auto& firstMoved = e.firstMoved;
    auto& lastEnd = e.lastEnd;
    const auto& notes = e.projected->notes.records();
    auto& onlyThisMoveHeld = e.onlyThisMoveHeld;
    auto& undone = e.undone;
    auto& keys = e.keys;
    // The kept link ends move as movedTo moves a position: an end before
    // the first splice stays, one after the last moves by the count's
    // change (none stays none). The move is held beside them and applied
    // when they are read, so an edit that reads none costs no pass over them.
    // With no earlier move held, the ends read below take this one in one
    // plain pass rather than a search among the held pieces per end.
    onlyThisMoveHeld = k.linkEndMoves.identity();
    // Notes drawn back where the held erasures took them from, every other
    // note in its order (an undo of the last few): the moves held are those
    // before the first of them again, rather than this edit's added to them.
    const bool keepsOrder = reordered.empty() && shift == 0;
    keys = count; // the link rows' keys, once known to be undone
    if (k.linkEnds.size() == k.links.size())
    {
        const auto first = keepsOrder && t.departed.empty() && ! onlyThisMoveHeld && k.erasedKeysKnown
                               ? erasuresDrawnBack (k.heldErasures, arrivedAt, notes)
                               : SIZE_MAX;
        undone = first != SIZE_MAX;
        if (undone)
        {
            k.linkEndMoves = std::move (k.heldErasures[first].movesBefore);
            k.heldErasures.resize (first);
            keys = total; // and the notes the erasures before them took
            for (const auto& erasure : k.heldErasures)
                keys += static_cast<uint32_t> (erasure.keys.size());
        }
        else
        {
            if (onlyThisMoveHeld)
                k.heldErasures.clear();
            k.erasedKeysKnown = keepsOrder && t.arrivals.empty() && (onlyThisMoveHeld || k.erasedKeysKnown);
            if (k.erasedKeysKnown)
            {
                uint32_t erasedBefore = 0;
                for (const auto& erasure : k.heldErasures)
                    erasedBefore += static_cast<uint32_t> (erasure.keys.size());
                Kept::HeldErasure erasure { k.linkEndMoves, {} };
                k.erasedKeysKnown = keysOfErased (erasure.keys, k.linkEndMoves, count + erasedBefore, t.departed, before);
                k.heldErasures.push_back (std::move (erasure));
            }
            if (! k.erasedKeysKnown)
                k.heldErasures.clear();
            k.linkEndMoves.then (firstMoved, lastEnd, placedAt.data(), static_cast<int64_t> (total) - count);
        }
    }
    else
    {
        k.linkEnds.clear();
        k.linkEndMoves.clear();
        k.erasedKeysKnown = false;
    }
}
} // namespace Sonvale::harmony
