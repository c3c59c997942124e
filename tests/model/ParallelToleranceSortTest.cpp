#include "model/ParallelToleranceSort.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace
{
using Sonvale::ToleranceSortKey;

struct Shape
{
    std::string name;
    size_t count;
    int startsApart; // distinct start steps; few: long runs of ties
    float step;      // between steps; below the tolerance: runs that chain
    bool oddStarts;  // -0, infinities and a NaN among them
    bool shuffledIndexes;
    size_t farStartAt = 0; // not 0: the starts moved above 0 and one far above the rest there
};

std::vector<ToleranceSortKey> keysOf (const Shape& shape, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> stepOf (0, shape.startsApart - 1);
    std::uniform_int_distribution<int64_t> keyOf (-50, 50);
    std::uniform_real_distribution<float> jitter (0.0f, 0.00004f);
    std::vector<ToleranceSortKey> keys (shape.count);
    for (size_t i = 0; i < keys.size(); ++i)
    {
        const float start = static_cast<float> (stepOf (rng) - shape.startsApart / 2) * shape.step + jitter (rng);
        keys[i] = { start, keyOf (rng), static_cast<uint32_t> (i) };
    }
    if (shape.oddStarts)
    {
        keys[3].start = -0.0f;
        keys[5].start = 0.0f;
        keys[keys.size() / 2].start = std::numeric_limits<float>::infinity();
        keys[keys.size() / 3].start = -std::numeric_limits<float>::infinity();
        keys[keys.size() - 1].start = std::numeric_limits<float>::infinity();
    }
    if (shape.shuffledIndexes)
        std::swap (keys[10].index, keys[keys.size() - 10].index);
    if (shape.farStartAt != 0)
    {
        for (auto& k : keys)
            k.start += 8.0f; // every start above 0, so their bits differ only low down
        keys[shape.farStartAt].start = 1.0e6f;
    }
    return keys;
}
} // namespace

// The chunked sort gives the one-thread order exactly, whatever the chunks,
// ties, tolerance chains, odd starts or indexes that stop the radix pass.
TEST (ParallelToleranceSort, GivesTheOneThreadOrder)
{
    const std::vector<Shape> shapes = {
        { "spread", 20000, 5000, 0.25f, false, false },
        { "long ties", 20000, 7, 1.0f, false, false },
        { "chained within tolerance", 20000, 400, 0.00006f, false, false },
        { "odd starts", 9000, 300, 0.5f, true, false },
        { "indexes out of order", 9000, 300, 0.5f, false, true },
        { "three runs", 20000, 3, 1.0f, false, false },
        { "one chain over all", 20000, 20000, 0.00001f, false, false },
        // Starts in a narrow span but one, where a sample of every 64th misses it.
        { "one far start", 20000, 3000, 0.001f, false, false, 12345 },
        { "one far start sampled", 20000, 3000, 0.001f, false, false, 64 * 100 },
    };
    const float tolerance = 0.0001f;
    for (const auto& shape : shapes)
        for (const size_t chunks : { size_t { 1 }, size_t { 2 }, size_t { 3 }, size_t { 8 }, size_t { 13 } })
            for (const uint32_t seed : { 1u, 2u })
            {
                SCOPED_TRACE (shape.name + ", " + std::to_string (chunks) + " chunks, seed " + std::to_string (seed));
                auto expected = keysOf (shape, seed);
                auto actual = expected;
                if (shape.name == "odd starts" && seed == 2)
                    expected[7].start = actual[7].start = std::numeric_limits<float>::quiet_NaN();
                Sonvale::sortKeysByStartWithinTolerance (expected, tolerance);
                Sonvale::ToleranceSortScratch buffers;
                Sonvale::sortKeysByStartWithinToleranceInChunks (actual, tolerance, buffers, chunks);
                ASSERT_EQ (actual.size(), expected.size());
                size_t wrong = 0;
                for (size_t i = 0; i < actual.size(); ++i)
                    wrong += std::bit_cast<uint32_t> (actual[i].start) != std::bit_cast<uint32_t> (expected[i].start)
                                     || actual[i].key != expected[i].key || actual[i].index != expected[i].index
                                 ? 1
                                 : 0;
                EXPECT_EQ (wrong, 0u);
                // The same buffers serve the next sort.
                auto again = keysOf (shape, seed + 10);
                auto plain = again;
                Sonvale::sortKeysByStartWithinTolerance (plain, tolerance);
                Sonvale::sortKeysByStartWithinToleranceInChunks (again, tolerance, buffers, chunks);
                for (size_t i = 0; i < again.size() && wrong == 0; ++i)
                    wrong += again[i].index != plain[i].index ? 1 : 0;
                EXPECT_EQ (wrong, 0u);
            }
}
