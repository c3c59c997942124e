// Positions held through composed moves, checked against entries moved one
// by one: after random edits (stretches replaced, the list growing and
// shrinking, entries set anew between them, the moves applied whenever they
// have grown) every entry reads back the position the plain list holds.

#include "model/PositionMoves.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
using Sonvale::PositionMoves;
constexpr auto none = PositionMoves::none;

// The move an edit makes, applied to one position.
uint32_t movedOnce (uint32_t at, uint32_t first, uint32_t end, const std::vector<uint32_t>& within, int64_t delta)
{
    if (at == none)
        return none;
    if (at >= first && at < end)
        return within[at];
    return at >= end ? static_cast<uint32_t> (at + delta) : at;
}

TEST (PositionMoves, ReadsWhatMovingEveryEntryGives)
{
    for (const unsigned seed : { 3u, 17u, 2026u })
    {
        std::mt19937 random (seed);
        const auto below = [&] (uint32_t n) { return n == 0 ? 0u : static_cast<uint32_t> (random() % n); };
        uint32_t size = 200 + below (200); // the list the positions point into
        std::vector<uint32_t> plain (300), keys (300);
        for (auto& at : plain)
            at = below (size);
        plain[7] = none;
        keys = plain;
        PositionMoves moves;
        size_t applied = 0, held = 0, longest = 0; // edits held through the moves at once
        for (int edit = 0; edit < 3000; ++edit)
        {
            const auto kind = below (10);
            if (kind < 2)
            {
                // Entries set to today's positions (a note placed anew).
                for (int n = 0; n < 3; ++n)
                {
                    const auto i = below (static_cast<uint32_t> (plain.size()));
                    plain[i] = below (size);
                    keys[i] = moves.keyFor (plain[i]);
                }
            }
            else
            {
                // A stretch replaced: its positions go somewhere in the new
                // stretch or nowhere, those after it move by the change.
                const auto first = below (size + 1);
                const auto end = first + below (std::min<uint32_t> (size - first, kind == 9 ? 200 : 12) + 1);
                const auto grows = static_cast<int64_t> (below (7)) - 3;
                const auto delta = std::max<int64_t> (grows, -static_cast<int64_t> (end - first));
                const auto newEnd = static_cast<uint32_t> (end + delta);
                std::vector<uint32_t> within (end + 1, 0);
                for (auto at = first; at < end; ++at)
                    within[at] = newEnd > first && below (5) != 0 ? first + below (newEnd - first) : none;
                for (auto& at : plain)
                    at = movedOnce (at, first, end, within, delta);
                moves.then (first, end, within.data(), delta);
                size = static_cast<uint32_t> (size + delta);
            }
            longest = std::max (longest, ++held);
            for (size_t i = 0; i < plain.size(); ++i)
                ASSERT_EQ (moves (keys[i]), plain[i]) << "seed " << seed << ", edit " << edit << ", entry " << i;
            if (moves.grown() || below (400) == 0)
            {
                moves.applyTo (keys);
                ++applied;
                held = 0;
                ASSERT_TRUE (moves.identity());
                ASSERT_EQ (keys, plain) << "seed " << seed << ", edit " << edit;
            }
        }
        EXPECT_GE (applied, 3u) << "seed " << seed;
        EXPECT_GE (longest, 200u) << "seed " << seed << ": moves held over few edits";
    }
}

// Pairs (the ends of links) are moved end by end, none staying none.
TEST (PositionMoves, MovesBothEndsOfPairs)
{
    std::vector<std::pair<uint32_t, uint32_t>> ends { { 0, 5 }, { 9, none }, { 4, 2 } };
    PositionMoves moves;
    // 10 positions; [2, 5) replaced by two: 2 -> 3, 3 gone, 4 -> 2; 5.. move down one.
    const std::vector<uint32_t> within { 0, 0, 3, none, 2 };
    moves.then (2, 5, within.data(), -1);
    moves.applyTo (ends);
    const std::vector<std::pair<uint32_t, uint32_t>> expected { { 0, 4 }, { 8, none }, { 2, 3 } };
    EXPECT_EQ (ends, expected);
    EXPECT_TRUE (moves.identity());
}
} // namespace

// Indexes into a list that edits splice (free notes counted in their list,
// as their timeline origins hold them): an edit takes `removed` entries out
// at `begin` and puts `added` in, so the indexes from begin + removed on
// move by the change alone (an empty stretch, nothing read from within),
// and the new entries take keys of their own. Thousands of edits against a
// plain list of indexes renumbered one by one.
TEST (PositionMoves, IndexesAfterSplicesReadAsRenumbered)
{
    std::mt19937 random (29);
    const auto below = [&] (uint32_t n) { return n == 0 ? 0u : static_cast<uint32_t> (random() % n); };
    std::vector<uint32_t> plain, keys; // by entry: its index now, and the key held for it
    for (uint32_t i = 0; i < 500; ++i)
    {
        plain.push_back (i);
        keys.push_back (i);
    }
    PositionMoves moves;
    size_t applied = 0, heldMost = 0, held = 0;
    for (int edit = 0; edit < 4000; ++edit)
    {
        const auto count = static_cast<uint32_t> (plain.size());
        const auto begin = below (count + 1);
        const auto removed = std::min (below (4), count - begin);
        const auto added = below (4);
        const auto removedEnd = begin + removed;
        const auto step = static_cast<int64_t> (added) - removed;
        // The entries taken out leave the list (as their origins do).
        std::vector<uint32_t> nextPlain, nextKeys;
        for (size_t e = 0; e < plain.size(); ++e)
            if (plain[e] < begin || plain[e] >= removedEnd)
            {
                nextPlain.push_back (plain[e] >= removedEnd ? static_cast<uint32_t> (plain[e] + step) : plain[e]);
                nextKeys.push_back (keys[e]);
            }
        if (step != 0 && removedEnd < count)
            moves.then (removedEnd, removedEnd, nullptr, step);
        for (uint32_t a = 0; a < added; ++a)
        {
            nextPlain.push_back (begin + a);
            nextKeys.push_back (moves.keyFor (begin + a));
        }
        plain = std::move (nextPlain);
        keys = std::move (nextKeys);
        heldMost = std::max (heldMost, ++held);
        for (size_t e = 0; e < plain.size(); ++e)
            ASSERT_EQ (moves (keys[e]), plain[e]) << "edit " << edit << ", entry " << e;
        if (moves.grown())
        {
            moves.applyTo (keys);
            ASSERT_EQ (keys, plain) << "edit " << edit;
            ++applied;
            held = 0;
        }
    }
    EXPECT_GE (applied, 3u);
    EXPECT_GE (heldMost, 50u) << "moves held over few edits";
}
