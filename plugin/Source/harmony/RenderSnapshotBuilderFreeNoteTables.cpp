#include "harmony/RenderSnapshotBuilderFreeNoteEdit.h"

#include "harmony/HarmonicGraphSolver.h"
#include "harmony/LinkStore.h"
#include "harmony/RenderSnapshotBuilderShared.h"
#include "model/ParallelChunks.h"
#include "model/TimelineProjection.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Free notes added or deleted: the kept per-note tables and answers in the new order.

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

void RenderSnapshotBuilder::moveKeptClipNotes (Taken& t, FreeNoteEdit& e)
{
    auto& k = *kept;
    const auto count = e.count;
    const auto total = e.total;
    const auto shift = e.shift;
    auto& placedAt = e.placedAt;
    auto& firstMoved = e.firstMoved;
    auto& lastEnd = e.lastEnd;
    auto& removedIds = e.removedIds;
    auto& addedIds = e.addedIds;
    {
        // Most clips lie wholly before the first splice or after the last:
        // those keep their entries, the latter taking the step as a whole
        // (the bounds copied, so the stores below cannot be taken to change them).
        const uint32_t first = firstMoved, end = lastEnd, span = end - first;
        const auto delta = static_cast<uint32_t> (static_cast<int64_t> (total) - count); // modulo 2^32
        const auto* within = placedAt.data();
        const auto now = [first, end, span, delta, within] (uint32_t at) {
            const auto moved = at + (at >= end ? delta : 0u);
            return at - first < span ? within[at] : moved;
        };
        const auto clips = k.clipBase.size();
        const auto flatEnd = static_cast<uint32_t> (k.instanceStart.size() - 1);
        const auto entriesOf = [&k, clips, flatEnd] (size_t c) {
            const auto from = k.instanceStart[k.clipBase[c]];
            const auto to = k.instanceStart[c + 1 < clips ? k.clipBase[c + 1] : flatEnd];
            return std::pair { k.instances.data() + from, static_cast<size_t> (to - from) };
        };
        auto& places = k.instancePlaces;
        if (! places.held())
            places.hold (clips, entriesOf);
        for (size_t c = 0; c < clips; ++c)
        {
            const auto [entries, n] = entriesOf (c);
            places.move (c, entries, n, first, end, delta, now);
        }
    }
    if (shift != 0)
    {
        if (k.currentOfOriginal.empty())
        {
            k.currentOfOriginal.resize (k.clipInstances);
            for (uint32_t i = 0; i < k.clipInstances; ++i)
                k.currentOfOriginal[i] = k.graphBase + static_cast<int32_t> (i);
            k.originalOfCurrent = k.currentOfOriginal;
        }
        k.heldCurrentShift = static_cast<int32_t> (static_cast<uint32_t> (k.heldCurrentShift) + static_cast<uint32_t> (shift));
        k.graphBase += shift;
        k.graphShift += shift;
    }
    k.nodes = ProjectedGraphNodes::withFreeNotesTakenFrom (std::move (k.nodes), addedIds, removedIds, t.largestNoteId, t.firstGraphId);
}

void RenderSnapshotBuilder::keepFreeNoteTables (Taken& t, FreeNoteEdit& e)
{
    auto& k = *kept;
    const auto count = e.count;
    const auto total = e.total;
    const auto shift = e.shift;
    const auto lo = e.lo;
    const auto hi = e.hi;
    auto& placedAt = e.placedAt;
    auto& arrivedAt = e.arrivedAt;
    auto& splices = e.splices;
    auto& firstMoved = e.firstMoved;
    auto& lastEnd = e.lastEnd;
    // Kept bookkeeping in the new order.
    {
        const auto& ch = t.freeChanges;
        {
            // The kept tables spliced in place (from the first splice's begin
            // to the last one's end, the part after moving by the count's
            // change), then the free notes' indexes and positions. The clip
            // notes' ids move by the shift held beside the keys (every kept
            // id in [lo, hi) is one), not written into each.
            if (shift != 0)
            {
                if (k.heldKeyShift == 0)
                {
                    k.heldKeyLo = lo;
                    k.heldKeyHi = hi;
                }
                k.heldKeyShift = static_cast<int32_t> (static_cast<uint32_t> (k.heldKeyShift) + static_cast<uint32_t> (shift));
            }
            std::vector<Kept::NoteKeys> midKeys;
            std::vector<TimelineOrigin> midOrigins;
            std::vector<float> midStarts;
            uint32_t from = firstMoved;
            const auto keep = [&] (uint32_t end) {
                midKeys.insert (midKeys.end(), k.keys.begin() + from, k.keys.begin() + end);
                midOrigins.insert (midOrigins.end(), k.origins.begin() + from, k.origins.begin() + end);
                midStarts.insert (midStarts.end(), k.starts.begin() + from, k.starts.begin() + end);
            };
            for (const auto& splice : splices)
            {
                keep (splice.begin);
                for (const auto& piece : splice.records)
                {
                    if (piece.note == nullptr)
                    {
                        midKeys.push_back (k.keys[piece.from]);
                        midOrigins.push_back (k.origins[piece.from]);
                        midStarts.push_back (k.starts[piece.from]);
                        continue;
                    }
                    const auto& arrival = t.arrivals[piece.from - count];
                    midKeys.push_back ({ arrival.note.id, arrival.timelineId, arrival.sourceKey });
                    midOrigins.push_back (arrival.origin);
                    midStarts.push_back (arrival.note.startBeat);
                }
                from = splice.end;
            }
            keep (lastEnd);
            replaceRange (k.keys, firstMoved, lastEnd, midKeys);
            replaceRange (k.origins, firstMoved, lastEnd, midOrigins);
            replaceRange (k.starts, firstMoved, lastEnd, midStarts);
            // The kept positions moved in place. A free note before the
            // change keeps its index, which its origin (moved with it) holds
            // already; those after it take their new index.
            // Every kept free note's position is a kept position, moved as
            // the link ends are (held by the inputs, read through them).
            const auto keptFree = static_cast<uint32_t> (k.inputs.freeNoteCount());
            k.inputs.moveFreePositions (firstMoved, lastEnd, placedAt.data(), static_cast<int64_t> (total) - count);
            // The free notes after the change count on by the change of
            // their count: held as a move of the indexes their origins' keys
            // read as, not written into each; the new notes' origins take
            // keys that read as their indexes.
            const auto step = static_cast<int64_t> (ch.addedEnd) - static_cast<int64_t> (ch.removedEnd);
            if (step != 0 && ch.removedEnd < keptFree)
                k.freeOriginMoves.then (ch.removedEnd, ch.removedEnd, nullptr, step);
            k.inputs.replaceFreeNotes (ch.begin, ch.removedEnd, ch.addedEnd - ch.begin);
            for (const auto at : arrivedAt)
            {
                auto& origin = k.origins.writable (at);
                k.inputs.setFreePosition (origin.note, at);
                origin.note = k.freeOriginMoves.keyFor (origin.note);
            }
            if (k.freeOriginMoves.grown())
                k.applyFreeOriginMoves();
        }
    }
}

void RenderSnapshotBuilder::Kept::applyHeldKeyShift()
{
    if (heldKeyShift == 0)
        return;
    const auto lo = static_cast<uint32_t> (heldKeyLo), width = static_cast<uint32_t> (heldKeyHi) - lo;
    const auto step = static_cast<uint32_t> (heldKeyShift);
    ChunkedTable<TimelineOrigin>::Reader originAt (origins);
    keys.writeRange (0, keys.size(), [&] (NoteKeys* piece, size_t n, size_t from) {
        for (size_t i = 0; i < n; ++i)
            if (static_cast<uint32_t> (piece[i].id) - lo < width && originAt[from + i].clip != TimelineOrigin::freeOrigin)
                piece[i].id = static_cast<int32_t> (static_cast<uint32_t> (piece[i].id) + step);
    });
    heldKeyShift = 0;
}

void RenderSnapshotBuilder::writeHeldIdShifts()
{
    try
    {
        kept->applyHeldIdShifts();
    }
    catch (...)
    {
        kept.reset();
        throw;
    }
}

void RenderSnapshotBuilder::Kept::applyHeldCurrentShift() noexcept
{
    if (heldCurrentShift == 0)
        return;
    const auto step = static_cast<uint32_t> (heldCurrentShift);
    for (auto& id : currentOfOriginal)
        id = static_cast<int32_t> (static_cast<uint32_t> (id) + step);
    heldCurrentShift = 0;
}

void RenderSnapshotBuilder::moveFreeNoteFrequencies (Taken& t, FreeNoteEdit& e)
{
    auto& k = *kept;
    const auto shift = e.shift;
    const auto lo = e.lo;
    const auto hi = e.hi;
    auto& removedIds = e.removedIds;
    // Frequencies under the new ids, without the notes gone: only free
    // notes go, and their ids lie below the clip notes', so the clip notes'
    // block of ids moves as one (every slot it leaves or reaches written
    // once, the chunks of the rest shared).
    {
        const auto most = 4 * k.frequencies.size() + 4096;
        for (const auto id : removedIds)
            k.frequencies.erase (id);
        if (shift != 0)
        {
            const auto through = static_cast<int32_t> (static_cast<int64_t> (t.firstGraphId) + k.clipInstances - 1);
            // When the block leaves the window's reach (an id far above the
            // others came or went), the window moves with it, as the clip
            // path's does, rather than hold every clip note as an outlier.
            bool windowMoved = false;
            const auto [windowBase, windowSlots] = k.frequencies.windowForBlock (t.firstGraphId, through, k.clipInstances, most, windowMoved);
            if (windowMoved)
            {
                auto moved = k.frequencies.withKeyRunsMoved ({ { lo, hi, shift, false } }, windowBase, windowSlots);
                k.frequencies = std::move (moved);
            }
            else
            {
                auto moved = k.frequencies.withKeyRangeShifted (lo, hi, shift, through, most);
                k.frequencies = std::move (moved);
            }
        }
    }
}
} // namespace Sonvale::harmony
