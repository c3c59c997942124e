// Moves read backwards, and reorders held beside the edits: after random
// edits that keep every entry's position its own (stretches replaced with
// entries dropped or kept in order, the list growing and shrinking, and
// stretches reordered in place), each key below the key count reads back
// from the position the plain list gives it, every other position reads
// none, and a reorder held reads as moving every entry does.

#include "model/PositionMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace
{
using Sonvale::PositionMoves;
constexpr auto none = PositionMoves::none;

TEST (PositionMovesBackwards, ReadsBackTheKeyEachPositionCameFrom)
{
    size_t checked = 0, reorders = 0;
    for (const unsigned seed : { 5u, 29u, 1234u })
    {
        std::mt19937 random (seed);
        const auto below = [&] (uint32_t n) { return n == 0 ? 0u : static_cast<uint32_t> (random() % n); };
        uint32_t keys = 150 + below (150);
        std::vector<uint32_t> plain (keys); // key -> today's position (none: gone)
        std::iota (plain.begin(), plain.end(), 0u);
        uint32_t size = keys;
        PositionMoves moves;
        for (int edit = 0; edit < 2500; ++edit)
        {
            const auto first = below (size + 1);
            const auto end = first + below (std::min<uint32_t> (size - first, 10) + 1);
            if (below (3) == 0)
            {
                // A stretch reordered in place.
                std::vector<uint32_t> within (end - first);
                std::iota (within.begin(), within.end(), first);
                std::shuffle (within.begin(), within.end(), random);
                for (auto& at : plain)
                    if (at != none && at >= first && at < end)
                        at = within[at - first];
                moves.thenWithin (first, end - first, within.data());
                ++reorders;
            }
            else
            {
                // Entries of the stretch dropped or kept in order, new ones
                // coming between them, those after it moving by the change.
                std::vector<uint32_t> within (end + 1, none);
                uint32_t out = first;
                for (auto at = first; at < end; ++at)
                {
                    out += below (3) == 0 ? 1 : 0;
                    if (below (4) != 0)
                        within[at] = out++;
                }
                out += below (3);
                const auto delta = static_cast<int64_t> (out) - end;
                for (auto& at : plain)
                    if (at != none)
                        at = at < first ? at : at < end ? within[at] : static_cast<uint32_t> (at + delta);
                moves.then (first, end, within.data(), delta);
                size = static_cast<uint32_t> (size + delta);
            }
            const PositionMoves::Backwards back (moves, keys);
            ASSERT_TRUE (back.usable()) << "seed " << seed << ", edit " << edit;
            std::vector<uint32_t> keyAt (size, none);
            for (uint32_t key = 0; key < keys; ++key)
            {
                ASSERT_EQ (moves (key), plain[key]) << "seed " << seed << ", edit " << edit << ", key " << key;
                if (plain[key] != none)
                    keyAt[plain[key]] = key;
            }
            for (uint32_t at = 0; at < size; ++at)
                ASSERT_EQ (back (at), keyAt[at]) << "seed " << seed << ", edit " << edit << ", position " << at;
            checked += size;
            if (moves.grown())
            {
                // Applied to their holder: every key starts over as today's position.
                moves.clear();
                keys = size;
                plain.resize (size);
                std::iota (plain.begin(), plain.end(), 0u);
            }
        }
    }
    EXPECT_GT (reorders, 2000u);
    EXPECT_GT (checked, 1000000u);
}

// Two keys moved to one position, or entries set while moves are held: the
// moves cannot be read backwards.
TEST (PositionMovesBackwards, NotUsableWhenAPositionHasTwoKeys)
{
    PositionMoves merged;
    std::vector<uint32_t> within { 0, 4, 4, 0 };
    merged.then (1, 3, within.data(), 0);
    EXPECT_FALSE (PositionMoves::Backwards (merged, 10).usable());
    // Below the key count only: keys 1 and 2 are the two.
    EXPECT_TRUE (PositionMoves::Backwards (merged, 2).usable());

    PositionMoves fresh;
    fresh.then (0, 0, nullptr, 1);
    fresh.keyFor (3);
    EXPECT_FALSE (PositionMoves::Backwards (fresh, 10).usable());

    const PositionMoves none;
    const PositionMoves::Backwards identity (none, 10);
    EXPECT_TRUE (identity.usable());
    EXPECT_EQ (identity (7), 7u);
    EXPECT_EQ (identity (10), PositionMoves::none);
}
} // namespace
