#pragma once

// Positions into a list that edits keep moving, held by many entries (where
// each free note landed, the ends of every link): each edit's move is put
// into a short table of pieces instead of rewriting every entry, and an
// entry is read through it. One edit maps a position p to p below `first`,
// to within[p] from `first` up to `end`, and to p + delta from `end` on;
// none stays none. The holder applies the moves to all its entries once
// they have grown (grown()), so a read stays a search among a few pieces.
//
// Entries set while moves are held take a key of their own (keyFor): the
// moves read it back as the position given, moved by every later edit.
//
// Plain value; one thread at a time.

#include "model/ChunkedTable.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace Sonvale
{
class PositionMoves
{
public:
    static constexpr uint32_t none = UINT32_MAX;

    // No moves held: every entry is its position.
    bool identity() const noexcept { return pieces.empty() && fresh.empty(); }
    // Time to apply the moves to every entry and start over.
    bool grown() const noexcept { return pieces.size() > maxPieces || table.size() + fresh.size() > maxTable; }

    uint32_t operator() (uint32_t at) const noexcept
    {
        if (at == none)
            return none;
        if (at >= freshBase)
            return fresh[at - freshBase];
        if (pieces.empty())
            return at;
        const auto it = std::upper_bound (pieces.begin(), pieces.end(), at,
                                          [] (uint32_t value, const Piece& p) { return value < p.begin; });
        const auto& p = *(it - 1); // the first piece begins at 0
        return p.tableAt == none ? static_cast<uint32_t> (static_cast<int64_t> (at) + p.shift)
                                 : table[p.tableAt + (at - p.begin)];
    }

    // The key an entry set to `position` now holds (the position itself
    // while no moves are held).
    uint32_t keyFor (uint32_t position)
    {
        if (identity())
            return position;
        fresh.push_back (position);
        return freshBase + static_cast<uint32_t> (fresh.size() - 1);
    }

    // One more edit after the moves held: within is read from `first` up to
    // `end` (indexed by position), delta is the change of the list's size.
    void then (uint32_t first, uint32_t end, const uint32_t* within, int64_t delta)
    {
        thenAlong (first, end, [within] (uint32_t at) { return within[at]; }, delta);
    }

    // Every entry read through the moves, which then start over.
    template <typename Entries, typename Each>
    void applyTo (Entries& entries, Each&& each)
    {
        if (identity())
            return;
        for (auto& entry : entries)
            each (entry, *this);
        clear();
    }
    void applyTo (std::vector<uint32_t>& entries)
    {
        applyTo (entries, [] (uint32_t& at, const PositionMoves& moves) { at = moves (at); });
    }
    void applyTo (ChunkedTable<uint32_t>& entries)
    {
        if (identity())
            return;
        entries.writeRange (0, entries.size(), [this] (uint32_t* at, size_t n, size_t) {
            for (size_t i = 0; i < n; ++i)
                at[i] = (*this) (at[i]);
        });
        clear();
    }
    void applyTo (std::vector<std::pair<uint32_t, uint32_t>>& entries)
    {
        applyTo (entries, [] (std::pair<uint32_t, uint32_t>& ends, const PositionMoves& moves) {
            ends.first = moves (ends.first);
            ends.second = moves (ends.second);
        });
    }

    void clear() noexcept
    {
        pieces.clear();
        table.clear();
        fresh.clear();
    }

private:
    static constexpr uint32_t freshBase = uint32_t { 1 } << 31; // positions lie below
    static constexpr size_t maxPieces = 96, maxTable = 8192;
    // then() with the edit's new position of each position in [first, end)
    // given by withinAt (position).
    template <typename WithinAt>
    void thenAlong (uint32_t first, uint32_t end, const WithinAt& withinAt, int64_t delta)
    {
        const uint32_t span = end - first;
        const auto moved = [=] (uint32_t at) -> uint32_t {
            if (at == none)
                return none;
            if (at - first < span)
                return withinAt (at);
            return at >= end ? static_cast<uint32_t> (static_cast<int64_t> (at) + delta) : at;
        };
        for (auto& at : fresh)
            at = moved (at);
        for (auto& at : table)
            at = moved (at);
        if (pieces.empty())
            pieces.push_back ({ 0, 0, none });
        std::vector<Piece> out;
        out.reserve (pieces.size() + 3);
        const auto push = [&] (uint32_t begin, uint32_t next, int64_t shift, uint32_t tableAt) {
            if (begin >= next)
                return;
            if (tableAt == none && ! out.empty() && out.back().tableAt == none && out.back().shift == shift)
                return; // the same shift goes on
            out.push_back ({ begin, shift, tableAt });
        };
        for (size_t j = 0; j < pieces.size(); ++j)
        {
            const auto& p = pieces[j];
            const uint32_t next = j + 1 < pieces.size() ? pieces[j + 1].begin : freshBase;
            if (p.tableAt != none)
            {
                push (p.begin, next, 0, p.tableAt);
                continue;
            }
            // Positions p.begin + shift on: below first they stay, up to end
            // they take the edit's table, from end on they shift by delta too.
            const auto clamp = [&] (int64_t at) {
                return static_cast<uint32_t> (std::clamp<int64_t> (at, p.begin, next));
            };
            const auto lo = clamp (static_cast<int64_t> (first) - p.shift);
            const auto hi = clamp (static_cast<int64_t> (end) - p.shift);
            push (p.begin, lo, p.shift, none);
            if (lo < hi)
            {
                const auto at = static_cast<uint32_t> (table.size());
                for (auto x = lo; x < hi; ++x)
                    table.push_back (withinAt (static_cast<uint32_t> (static_cast<int64_t> (x) + p.shift)));
                push (lo, hi, 0, at);
            }
            push (hi, next, p.shift + delta, none);
        }
        pieces = std::move (out);
        if (pieces.size() == 1 && pieces[0].tableAt == none && pieces[0].shift == 0)
            pieces.clear();
    }


    struct Piece
    {
        uint32_t begin;  // up to the next piece's begin
        int64_t shift;   // position = key + shift, unless
        uint32_t tableAt; // the piece reads table[tableAt + key - begin]
    };
    std::vector<Piece> pieces; // by begin, the first at 0 (none: no move)
    std::vector<uint32_t> table;
    std::vector<uint32_t> fresh; // by key - freshBase

public:
    // One more edit that only reorders positions: those from `first` on, up
    // to first + span, go to within[at - first] (the size stays). As then()
    // with that table, without one indexed from 0.
    void thenWithin (uint32_t first, uint32_t span, const uint32_t* within)
    {
        thenAlong (first, first + span, [within, first] (uint32_t at) { return within[at - first]; }, 0);
    }

    // The moves read backwards, for a holder of rows by key (what stood at
    // each position when the moves began, keys below `keys`): the key that
    // moves to a position, or none. Made once per set of moves held (a
    // search among the pieces, the table's entries sorted); not usable
    // when two keys move to one position. A key set anew (keyFor) is read
    // back from the position it now moves to.
    class Backwards
    {
    public:
        Backwards() = default;
        Backwards (const PositionMoves& moves, uint32_t keys)
        {
            // Entries set anew read back as their own keys.
            for (size_t i = 0; i < moves.fresh.size(); ++i)
                if (moves.fresh[i] != none)
                    tabled.emplace_back (moves.fresh[i], freshBase + static_cast<uint32_t> (i));
            if (moves.pieces.empty())
                runs.push_back ({ 0, keys, 0 });
            for (size_t j = 0; j < moves.pieces.size(); ++j)
            {
                const auto& p = moves.pieces[j];
                const uint32_t next = std::min (j + 1 < moves.pieces.size() ? moves.pieces[j + 1].begin : freshBase, keys);
                if (p.begin >= next)
                    continue;
                if (p.tableAt == none)
                {
                    runs.push_back ({ static_cast<uint32_t> (p.begin + p.shift), next - p.begin, p.begin });
                    continue;
                }
                for (auto key = p.begin; key < next; ++key)
                    if (const auto at = moves.table[p.tableAt + (key - p.begin)]; at != none)
                        tabled.emplace_back (at, key);
            }
            std::sort (runs.begin(), runs.end(), [] (const Run& a, const Run& b) { return a.first < b.first; });
            std::sort (tabled.begin(), tabled.end());
            for (size_t i = 1; i < runs.size() && unique; ++i)
                unique = runs[i - 1].first + runs[i - 1].length <= runs[i].first;
            for (size_t i = 1; i < tabled.size() && unique; ++i)
                unique = tabled[i - 1].first != tabled[i].first;
            for (size_t i = 0; i < tabled.size() && unique; ++i)
                unique = runAt (tabled[i].first) == nullptr;
        }

        bool usable() const noexcept { return unique; }

        uint32_t operator() (uint32_t position) const noexcept
        {
            if (const auto* run = runAt (position))
                return run->key + (position - run->first);
            const auto it = std::lower_bound (tabled.begin(), tabled.end(), std::pair<uint32_t, uint32_t> { position, 0 });
            return it != tabled.end() && it->first == position ? it->second : none;
        }

    private:
        struct Run
        {
            uint32_t first, length; // the positions first up to first + length
            uint32_t key;           // come from the keys key on
        };
        const Run* runAt (uint32_t position) const noexcept
        {
            const auto it = std::upper_bound (runs.begin(), runs.end(), position,
                                              [] (uint32_t value, const Run& r) { return value < r.first; });
            if (it == runs.begin())
                return nullptr;
            const auto& run = *(it - 1);
            return position - run.first < run.length ? &run : nullptr;
        }
        std::vector<Run> runs;                            // by first position
        std::vector<std::pair<uint32_t, uint32_t>> tabled; // (position, key), ascending
        bool unique = true;
    };
};
} // namespace Sonvale
