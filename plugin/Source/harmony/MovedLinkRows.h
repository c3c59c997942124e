#pragma once

// The kept link rows a move reads: the links at each position, read
// through the moves and link edits held since the rows were made, and the
// walks along them.

#include "harmony/RenderSnapshotBuilder.h"
#include "harmony/RenderSnapshotBuilderShared.h"
#include "model/HarmonicLink.h"
#include "model/LinkRowChanges.h"
#include "model/PositionMoves.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Sonvale::harmony::snapshotbuilder
{
// The link rows and link ends read at today's positions. With moves held
// (free notes drawn or erased since the rows were made), the ends and rows
// stand where the notes stood then: an end is read through the moves, a
// position's row is the row of the key that moves there (none: a note come
// since, which no kept link names). With link edits since (changes), a row's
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
        if (key == none || static_cast<size_t> (key) + 1 >= rowStart.size())
            return;
        const auto first = rowStart[key], end = rowStart[key + 1];
        if (changes.identity())
        {
            for (auto e = first; e < end; ++e)
                each (rows[e]);
            return;
        }
        auto e = first;
        for (; e < end && rows[e] < changes.from; ++e)
            each (rows[e]);
        for (auto i = changes.from; i < changes.from + changes.count; ++i)
            if (const auto [slave, master] = ends[i]; slave == key || master == key)
                each (i);
        for (; e < end; ++e)
            if (const auto i = changes (rows[e]); i != LinkRowChanges::gone)
                each (i);
    }
};

// linksAmong read from the link rows: the links with an end at one of the
// positions (ascending) whose both ends lie among them, in link order.
void linksAmongByRows (const std::vector<HarmonicLink>& links, const RowsAtPositions& byRows,
                       const std::vector<uint32_t>& positions, uint32_t count, std::vector<HarmonicLink>& among);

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

void reachByLinkRows (const std::vector<HarmonicLink>& links, const RowsAtPositions& byRows, const std::vector<uint32_t>& seeds,
                      ReachedByRows& out);
} // namespace Sonvale::harmony::snapshotbuilder
