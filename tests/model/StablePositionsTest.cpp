// Stable keys under random appends, erasures, records put in between others,
// cuts from the end and renumbers, each checked against a plain list of the
// keys: every held key is found at its place, and every key handed out and
// gone is found nowhere. Run with the store's blocks and with blocks of 8
// keys, so blocks split, empty, join and shrink from the end many times.

#include "model/StablePositions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
using Sonvale::StablePositions;

template <typename Keys>
::testing::AssertionResult agrees (const Keys& keys, const std::vector<std::uint64_t>& plain,
                                   const std::vector<std::uint64_t>& gone)
{
    if (keys.size() != plain.size())
        return ::testing::AssertionFailure() << "size " << keys.size() << " != " << plain.size();
    for (std::size_t p = 0; p < plain.size(); ++p)
    {
        if (keys.keyAt (p) != plain[p])
            return ::testing::AssertionFailure() << "key at " << p;
        if (p > 0 && plain[p] <= plain[p - 1])
            return ::testing::AssertionFailure() << "keys do not ascend at " << p;
        if (keys.positionOf (plain[p]) != p)
            return ::testing::AssertionFailure() << "key " << plain[p] << " found at " << keys.positionOf (plain[p]) << ", not " << p;
    }
    for (const auto key : gone)
        if (std::find (plain.begin(), plain.end(), key) == plain.end() && keys.positionOf (key) != Keys::none)
            return ::testing::AssertionFailure() << "gone key " << key << " found at " << keys.positionOf (key);
    return ::testing::AssertionSuccess();
}
template <typename Keys>
void randomEdits (unsigned seed)
{
    std::mt19937 rng (seed);
    // No spacing (the links), a little (room runs out soon), and the notes'.
    for (const unsigned shift : { 0u, 1u, 3u, 20u })
        for (int trial = 0; trial < 20; ++trial)
        {
            SCOPED_TRACE ("shift " + std::to_string (shift) + " trial " + std::to_string (trial));
            Keys keys;
            std::vector<std::uint64_t> plain, gone;
            const auto count = (std::size_t) (rng() % 40);
            keys.renumber (count, shift);
            for (std::size_t p = 0; p < count; ++p)
                plain.push_back ((std::uint64_t) p << shift);
            int putInFound = 0;
            for (int op = 0; op < 300; ++op)
            {
                const auto kind = rng() % 10;
                if (kind < 3)
                {
                    plain.push_back (keys.append());
                }
                else if (kind < 5 && ! plain.empty())
                {
                    std::vector<std::size_t> positions;
                    if (rng() % 2 == 0)
                        for (std::size_t p = 0; p < plain.size(); ++p)
                            if (rng() % 6 == 0)
                                positions.push_back (p);
                    if (positions.empty())
                    {
                        // A run, which may take whole blocks out.
                        const auto from = rng() % plain.size();
                        const auto n = std::min<std::size_t> (plain.size() - from, 1 + rng() % 20);
                        for (std::size_t p = from; p < from + n; ++p)
                            positions.push_back (p);
                    }
                    for (auto it = positions.rbegin(); it != positions.rend(); ++it)
                    {
                        gone.push_back (plain[*it]);
                        plain.erase (plain.begin() + (std::ptrdiff_t) *it);
                    }
                    keys.erase (positions);
                }
                else if (kind < 8)
                {
                    const auto at = (std::size_t) (rng() % (plain.size() + 1));
                    // Now and then more than a small block holds.
                    const auto n = (std::size_t) (rng() % 16 == 0 ? 1 + rng() % 20 : 1 + rng() % 3);
                    if (keys.insert (at, n))
                    {
                        for (std::size_t i = 0; i < n; ++i)
                            plain.insert (plain.begin() + (std::ptrdiff_t) (at + i), keys.keyAt (at + i));
                        ++putInFound;
                    }
                    else
                    {
                        // Refused only when the neighbours leave no room.
                        const std::uint64_t low = at == 0 ? 0 : plain[at - 1] + 1;
                        ASSERT_LT (at, plain.size());
                        ASSERT_LT (plain[at] - low, n);
                    }
                }
                else if (kind == 8 && ! plain.empty())
                {
                    const auto cut = rng() % (plain.size() + 1);
                    gone.insert (gone.end(), plain.begin() + (std::ptrdiff_t) cut, plain.end());
                    plain.resize (cut);
                    keys.follow (cut);
                }
                else if (rng() % 8 == 0)
                {
                    gone.insert (gone.end(), plain.begin(), plain.end());
                    keys.renumber (plain.size(), shift);
                    for (std::size_t p = 0; p < plain.size(); ++p)
                        plain[p] = (std::uint64_t) p << shift;
                    gone.erase (std::remove_if (gone.begin(), gone.end(),
                                                [&plain] (std::uint64_t k) { return std::find (plain.begin(), plain.end(), k) != plain.end(); }),
                                gone.end());
                }
                ASSERT_TRUE (agrees (keys, plain, gone)) << "op " << op << " kind " << kind;
            }
            if (shift == 20)
            {
                EXPECT_GT (putInFound, 50);
            }
        }
}
} // namespace

TEST (StablePositions, RandomEditsFindEveryKeyWhereItIs)
{
    randomEdits<StablePositions> (41);
    randomEdits<Sonvale::BlockedStablePositions<8>> (43);
}

// Without spacing and with nothing put in, the keys are handed out as before:
// consecutive from the renumber on, and found by a direct hit.
TEST (StablePositions, WithoutSpacingAppendsHandOutTheNextKey)
{
    StablePositions keys;
    keys.renumber (5);
    EXPECT_EQ (keys.append(), 5u);
    keys.erase ({ 1, 2 });
    EXPECT_EQ (keys.append(), 6u);
    EXPECT_EQ (keys.positionOf (6), 4u);
    EXPECT_EQ (keys.positionOf (2), StablePositions::none);
    // A record put back where an erased one was takes a key from its room.
    ASSERT_TRUE (keys.insert (1, 1));
    EXPECT_GT (keys.keyAt (1), 0u);
    EXPECT_LT (keys.keyAt (1), 3u);
    EXPECT_EQ (keys.positionOf (keys.keyAt (1)), 1u);
    EXPECT_FALSE (keys.insert (1, 2)) << "no room for two keys between 0 and 2";
}
