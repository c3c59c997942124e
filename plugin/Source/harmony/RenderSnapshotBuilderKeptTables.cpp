#include "harmony/RenderSnapshotBuilderKept.h"

#include <algorithm>
#include <bit>

// The kept per-note tables of two builders side by side, so tests can hold
// the tables an edit leaves to the next one against a whole build's.

namespace Sonvale::harmony
{
bool RenderSnapshotBuilder::keptTablesMatch (const RenderSnapshotBuilder& other) const
{
    if (kept == nullptr || other.kept == nullptr)
        return kept == other.kept;
    const auto& a = *kept;
    const auto& b = *other.kept;
    const auto sameKeys = [] (const Kept::NoteKeys& x, const Kept::NoteKeys& y) {
        return x.id == y.id && x.timelineId == y.timelineId && x.sourceKey == y.sourceKey;
    };
    // A free note's origin read as its index (through the kept moves).
    const auto sameOrigin = [&a, &b] (const TimelineOrigin& x, const TimelineOrigin& y) {
        const bool free = x.clip == TimelineOrigin::freeOrigin;
        return x.clip == y.clip && (free ? a.freeIndexOf (x) == b.freeIndexOf (y) : x.note == y.note) && x.pass == y.pass;
    };
    if (a.keys.size() != b.keys.size())
        return false;
    for (size_t at = 0; at < a.keys.size(); ++at)
        if (! sameKeys (a.keyAt (at), b.keyAt (at)))
            return false;
    if (! std::equal (a.origins.begin(), a.origins.end(), b.origins.begin(), b.origins.end(), sameOrigin)
        || ! std::equal (a.starts.begin(), a.starts.end(), b.starts.begin(), b.starts.end(),
                         [] (float x, float y) { return std::bit_cast<uint32_t> (x) == std::bit_cast<uint32_t> (y); })
        || a.clipBase != b.clipBase || a.instanceStart != b.instanceStart || a.instances.size() != b.instances.size()
        || a.inputs.freeNoteCount() != b.inputs.freeNoteCount())
        return false;
    for (size_t i = 0; i < a.inputs.freeNoteCount(); ++i)
        if (a.inputs.freePosition (i) != b.inputs.freePosition (i))
            return false;
    // The largest timeline id, where it is held (alone or with the next
    // largest), is its keys' largest.
    int64_t largest = 0;
    for (const auto& key : a.keys)
        largest = std::max<int64_t> (largest, key.timelineId);
    if ((a.largestOf.lock() == a.projected && std::max<int64_t> (0, a.largestTimelineId) != largest)
        || (a.topTimelineIdsOf.lock() == a.projected && a.topTimelineIds.tellsLargest() && a.topTimelineIds.largestOrZero() != largest))
        return false;
    // The link ends, where both hold them for their links (none may be dropped, to be made again).
    const auto endsHeld = [] (const Kept& kept) {
        return ! kept.linkEnds.empty() && kept.linkEnds.size() == kept.links.size() && kept.linkEndMoves.identity();
    };
    if (endsHeld (a) && endsHeld (b) && a.linkEnds != b.linkEnds)
        return false;
    // A clip note's instances in any order (moves rewrite them in place),
    // each at the position its clip's step reads it as.
    std::vector<std::pair<uint32_t, uint32_t>> x, y;
    const auto placed = [] (const Kept& kept, size_t c, size_t from, size_t to, std::vector<std::pair<uint32_t, uint32_t>>& out) {
        out.clear();
        for (auto e = from; e < to; ++e)
            out.emplace_back (kept.instancePlaces.positionOf (c, kept.instances[e]), kept.instances[e].second);
        std::sort (out.begin(), out.end());
    };
    for (size_t c = 0; c < a.clipBase.size(); ++c)
    {
        const auto flatEnd = c + 1 < a.clipBase.size() ? a.clipBase[c + 1] : a.instanceStart.size() - 1;
        for (size_t flat = a.clipBase[c]; flat < flatEnd; ++flat)
        {
            placed (a, c, a.instanceStart[flat], a.instanceStart[flat + 1], x);
            placed (b, c, b.instanceStart[flat], b.instanceStart[flat + 1], y);
            if (x != y)
                return false;
        }
    }
    return true;
}
} // namespace Sonvale::harmony
