#pragma once

// The graph links by the positions of their ends (Kept::LinkRows), and the
// walks along them: read at today's positions through the moves and link
// edits held since the rows were made, so a walk costs the notes it reaches,
// not a pass over every link or position.

#include "harmony/RenderSnapshotBuilderShared.h"
#include "model/FlatIdMap.h"
#include "model/HarmonicLink.h"
#include "model/LinkRowChanges.h"
#include "model/ParallelChunks.h"
#include "model/PositionMoves.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace Sonvale::harmony::snapshotbuilder
{
// The links by the positions of their ends (none and positions from count
// on stand in no row): rows as Kept::LinkRows holds them.
inline void makeLinkRows (const std::vector<std::pair<uint32_t, uint32_t>>& ends, uint32_t count, std::vector<uint32_t>& rowStart,
                   std::vector<uint32_t>& rows)
{
    rowStart.assign (static_cast<size_t> (count) + 1, 0);
    for (const auto& [slave, master] : ends)
    {
        if (slave < count)
            ++rowStart[slave];
        if (master < count && master != slave)
            ++rowStart[master];
    }
    // Each row's end, then filled from the last link back: every start
    // steps down to its row's first entry, with no cursor table beside.
    uint32_t sum = 0;
    for (auto& start : rowStart)
        start = sum += start;
    rows.resize (sum);
    // Through plain pointers: a store into one table then cannot be read as
    // moving the other.
    auto* const start = rowStart.data();
    auto* const entries = rows.data();
    for (auto i = static_cast<uint32_t> (ends.size()); i-- > 0;)
    {
        const auto [slave, master] = ends[i];
        if (slave < count)
            entries[--start[slave]] = i;
        if (master < count && master != slave)
            entries[--start[master]] = i;
    }
}

// The moves held applied to every link end, which then start over: each
// end read through them alone, so a large list's in chunks on a few threads.
inline void applyMovesToEnds (PositionMoves& moves, std::vector<std::pair<uint32_t, uint32_t>>& ends)
{
    if (moves.identity())
        return;
    constexpr size_t endsPerChunk = 16384;
    const auto chunks = chunksFor (ends.size(), endsPerChunk);
    auto* const at = ends.data();
    const auto& held = moves;
    runChunks (chunks, [&] (size_t chunk) {
        const auto [first, last] = chunkRange (ends.size(), chunks, chunk);
        for (auto i = first; i < last; ++i)
            at[i] = { held (at[i].first), held (at[i].second) };
    });
    moves.clear();
}

// The link rows and link ends read at today's positions. With moves held
// (free notes drawn or erased since the rows were made), the ends and rows
// stand where the notes stood then: an end is read through the moves, a
// position's row is the row of the key that moves there (a note come since
// has a key of its own, past the rows, named only by links put in since). With link edits since (changes), a row's
// entries are renumbered through them and the links they put in are found
// by their ends.
struct RowsAtPositions
{
    const std::vector<std::pair<uint32_t, uint32_t>>& ends;
    const std::vector<uint32_t>& rowStart;
    const std::vector<uint32_t>& rows;
    const LinkRowChanges& changes;
    const PositionMoves* moves = nullptr; // null: none held
    PositionMoves::Backwards back;

    RowsAtPositions (const std::vector<std::pair<uint32_t, uint32_t>>& e, const std::vector<uint32_t>& starts,
                     const std::vector<uint32_t>& entries, const LinkRowChanges& edits, const PositionMoves& held)
        : ends (e), rowStart (starts), rows (entries), changes (edits)
    {
        if (! held.identity())
        {
            moves = &held;
            back = PositionMoves::Backwards (held, static_cast<uint32_t> (rowStart.empty() ? 0 : rowStart.size() - 1));
        }
    }
    std::pair<uint32_t, uint32_t> endsOf (uint32_t link) const noexcept
    {
        const auto e = ends[link];
        return moves == nullptr ? e : std::pair<uint32_t, uint32_t> { (*moves) (e.first), (*moves) (e.second) };
    }
    // The links of the row at a position, ascending, each once: as a row
    // made anew from today's ends holds them.
    template <typename Each>
    void forEachAt (uint32_t at, Each&& each) const
    {
        const auto key = moves == nullptr ? at : back (at);
        if (key == none)
            return;
        // A note come since the rows were made (its key set anew) has no
        // row: its links are among those put in since, read by their ends.
        const bool inRows = static_cast<size_t> (key) + 1 < rowStart.size();
        if (! inRows && moves == nullptr)
            return;
        const auto first = inRows ? rowStart[key] : 0, end = inRows ? rowStart[key + 1] : 0;
        if (changes.identity())
        {
            for (auto e = first; e < end; ++e)
                each (rows[e]);
            return;
        }
        // Stretch by stretch: the entries before it moved as the stretches
        // before it move them, those it stands in for skipped, its links
        // read by their ends.
        auto e = first;
        uint32_t rowsAt = 0, todayAt = 0;
        for (uint32_t k = 0; k < changes.size; ++k)
        {
            const auto& s = changes.stretches[k];
            for (; e < end && rows[e] < s.goneFrom; ++e)
                each (rows[e] - rowsAt + todayAt);
            while (e < end && rows[e] < s.goneEnd)
                ++e;
            for (auto i = s.from; i < s.from + s.count; ++i)
                if (const auto [slave, master] = ends[i]; slave == key || master == key)
                    each (i);
            rowsAt = s.goneEnd;
            todayAt = s.from + s.count;
        }
        for (; e < end; ++e)
            each (rows[e] - rowsAt + todayAt);
    }
};

// linksAmong read from the link rows: the links with an end at one of the
// positions (ascending) whose both ends lie among them, in link order.
inline void linksAmongByRows (LinkListView links, const RowsAtPositions& byRows,
                       const std::vector<uint32_t>& positions, uint32_t count, std::vector<HarmonicLink>& among)
{
    among.clear();
    const auto in = [&] (uint32_t at) { return at < count && std::binary_search (positions.begin(), positions.end(), at); };
    std::vector<uint32_t> found;
    for (const auto at : positions)
        byRows.forEachAt (at, [&] (uint32_t i) {
            if (const auto [slave, master] = byRows.endsOf (i); in (slave) && in (master))
                found.push_back (i);
        });
    std::sort (found.begin(), found.end());
    found.erase (std::unique (found.begin(), found.end()), found.end());
    among.reserve (found.size());
    for (const auto i : found)
        among.push_back (links[i]);
}

// The seeds and every note a chain of usable links between known notes
// joins to one, ascending, found through the link rows (rows as
// Kept::LinkRows holds them for `ends`): the notes notesToSolve walks to when
// no link changed, without a pass over every link or position. With each
// reached note's neighbours by their index among the reached (from
// start[i] up to start[i + 1]), as the neighbour table has them.
struct ReachedByRows
{
    std::vector<uint32_t> reached;
    std::vector<uint32_t> start;
    std::vector<uint32_t> neighbours;
};

inline void reachByLinkRows (LinkListView links, const RowsAtPositions& byRows, const std::vector<uint32_t>& seeds,
                      ReachedByRows& out)
{
    // The note across link i from `at`, or none when the walk does not take it.
    const auto across = [&] (uint32_t i, uint32_t at) {
        const auto& link = links[i];
        const auto [slave, master] = byRows.endsOf (i);
        if (link.slaveHarmonic <= 0 || link.masterHarmonic <= 0 || slave == none || master == none)
            return none;
        return slave == at ? master : slave;
    };
    auto& reached = out.reached;
    reached.clear();
    IdHashSet<uint32_t> seen;
    seen.reserve (2 * seeds.size() + 16);
    const auto reach = [&] (uint32_t at) {
        if (at != none && seen.try_emplace (at).second)
            reached.push_back (at);
    };
    for (const auto at : seeds)
        reach (at);
    for (size_t next = 0; next < reached.size(); ++next)
    {
        const auto at = reached[next];
        byRows.forEachAt (at, [&] (uint32_t i) { reach (across (i, at)); });
    }
    std::sort (reached.begin(), reached.end());
    out.start.assign (1, 0);
    out.neighbours.clear();
    for (const auto at : reached)
    {
        byRows.forEachAt (at, [&] (uint32_t i) {
            if (const auto other = across (i, at); other != none)
                out.neighbours.push_back (
                    static_cast<uint32_t> (std::lower_bound (reached.begin(), reached.end(), other) - reached.begin()));
        });
        out.start.push_back (static_cast<uint32_t> (out.neighbours.size()));
    }
}
} // namespace Sonvale::harmony::snapshotbuilder
