// The note groups built in chunks on several threads against the one-pass
// build of the same pairs: the same keys in the same order, the same lists,
// the same index tables (their members in the same slots) and pages.

#include "model/IdGroupsChunkedBuild.h"
#include "model/ParallelChunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

namespace
{
using Sonvale::IdGroups;

struct Pair
{
    bool reset = false;
    int32_t key = 0, id = 0;
};

IdGroups built (const std::vector<Pair>& pairs, size_t expected, size_t chunks)
{
    IdGroups::Builder builder;
    builder.reserve (pairs.size());
    for (const auto& p : pairs)
        if (p.reset)
            builder.reset (p.key);
        else
            builder.add (p.key, p.id);
    if (expected != 0)
        builder.expectKeys (expected);
    if (chunks == 0)
        return builder.build();
    return builder.buildInChunks (chunks, [] (size_t n, const auto& work) { Sonvale::runChunks (n, work); });
}

// The same pairs (no reset among them) told as runs, a run ending where
// the key changes or, now and then, before it does (two runs of one key).
IdGroups builtFromRuns (const std::vector<Pair>& pairs, size_t expected, size_t chunks, std::mt19937& rng)
{
    std::vector<int32_t> keys, ids;
    std::vector<uint32_t> offsets;
    for (size_t i = 0; i < pairs.size(); ++i)
    {
        if (i == 0 || pairs[i].key != pairs[i - 1].key || rng() % 50 == 0)
        {
            keys.push_back (pairs[i].key);
            offsets.push_back (static_cast<uint32_t> (ids.size()));
        }
        ids.push_back (pairs[i].id);
    }
    offsets.push_back (static_cast<uint32_t> (ids.size()));
    IdGroups::Builder builder;
    if (expected != 0)
        builder.expectKeys (expected);
    return builder.buildRunsInChunks (keys, offsets, ids, chunks, [] (size_t n, const auto& work) { Sonvale::runChunks (n, work); });
}

void expectSame (const IdGroups& got, const IdGroups& want)
{
    ASSERT_EQ (got.size(), want.size());
    ASSERT_EQ (got.pageCount(), want.pageCount());
    auto next = got.begin();
    for (const auto& [key, ids] : want)
    {
        ASSERT_NE (next, got.end());
        ASSERT_EQ (next->first, key);
        ASSERT_TRUE (std::equal (ids.begin(), ids.end(), next->second.begin(), next->second.end())) << key;
        const auto found = got.find (key);
        ASSERT_NE (found, got.end()) << key;
        ASSERT_EQ (found->first, key);
        ++next;
    }
    ASSERT_EQ (next, got.end());
    // The index tables hold the same members in the same slots: walked
    // table by table they come in the same order.
    std::vector<std::pair<int32_t, uint32_t>> a, b;
    got.keyIndex().forEach ([&a] (int32_t key, uint32_t at) { a.emplace_back (key, at); });
    want.keyIndex().forEach ([&b] (int32_t key, uint32_t at) { b.emplace_back (key, at); });
    ASSERT_EQ (got.keyIndex().tableCount(), want.keyIndex().tableCount());
    ASSERT_EQ (a, b);
}

// Pairs shaped as the projected graph gives them: runs of one key (free
// notes reset first, sources with their instances, own timeline ids), and
// now and then what takes the general way: a key met again after its run,
// a reset after a key's run, resets with no pair after them (five at the
// end, or one among the runs).
std::vector<Pair> pairsFor (std::mt19937& rng, size_t runs, int shape)
{
    const auto pick = [&rng] (uint32_t n) { return static_cast<int32_t> (rng() % n); };
    std::vector<Pair> pairs;
    const bool scattered = shape == 1;
    int32_t key = scattered ? -pick (1'000'000) : 1 + pick (50);
    for (size_t r = 0; r < runs; ++r)
    {
        key += scattered ? 1 + pick (20'000) : 1 + (pick (8) == 0 ? pick (40) : 0);
        if (pick (5) == 0)
            pairs.push_back ({ true, key, 0 });
        for (int32_t n = 1 + (pick (3) == 0 ? pick (9) : 0); n-- > 0;)
            pairs.push_back ({ false, key, pick (1 << 30) });
    }
    if (shape == 2 && ! pairs.empty()) // a key met again after its run
        pairs.push_back ({ false, pairs[static_cast<size_t> (pick (static_cast<uint32_t> (pairs.size())))].key, 7 });
    if (shape == 3 && ! pairs.empty()) // a run cleared by a later reset
        pairs.push_back ({ true, pairs[static_cast<size_t> (pick (static_cast<uint32_t> (pairs.size())))].key, 0 });
    if (shape == 4) // resets that leave empty lists, at the end
        for (int i = 0; i < 5; ++i)
            pairs.push_back ({ true, key + 1 + i, 0 });
    if (shape == 5 && ! pairs.empty()) // one reset that leaves an empty list, among the runs
        pairs.insert (pairs.begin() + pick (static_cast<uint32_t> (pairs.size())), { true, key + 1, 0 });
    return pairs;
}
} // namespace

TEST (IdGroupsInChunksConcurrency, MatchesTheOnePassBuild)
{
    std::mt19937 rng (23);
    // Sizes about chunk and page bounds, a few with more pairs than the
    // tables would hold without making them anew (too few keys expected).
    // 512 and 1793: two pages and eight, fewer pages than chunks and one chunk with two.
    const std::vector<size_t> sizes { 0, 1, 3, 4, 5, 255, 256, 257, 512, 1000, 1793, 4099, 40000 };
    for (const size_t runs : sizes)
        for (int shape = 0; shape < 6; ++shape)
            for (const size_t chunks : { size_t { 2 }, size_t { 3 }, size_t { 7 } })
            {
                SCOPED_TRACE (testing::Message() << "runs " << runs << " shape " << shape << " chunks " << chunks);
                const auto pairs = pairsFor (rng, runs, shape);
                // Expected keys: none said, right, too few.
                for (const size_t expected : { size_t { 0 }, runs + 5, runs / 2000 + 1 })
                {
                    const auto want = built (pairs, expected, 0);
                    const auto got = built (pairs, expected, chunks);
                    ASSERT_NO_FATAL_FAILURE (expectSame (got, want)) << "expected " << expected;
                    std::vector<Pair> added;
                    std::copy_if (pairs.begin(), pairs.end(), std::back_inserter (added), [] (const Pair& p) { return ! p.reset; });
                    ASSERT_NO_FATAL_FAILURE (expectSame (builtFromRuns (added, expected, chunks, rng), built (added, expected, 0)))
                        << "runs, expected " << expected;
                }
            }
}

// Runs laid against the chunks' edges (12 pairs in 3 chunks: edges before
// pairs 4 and 8): a run that begins at an edge, one that crosses it, one key
// over every chunk, chunks with no head of their own, and a head in the
// last chunk whose run a later reset clears.
TEST (IdGroupsInChunksConcurrency, RunsAtTheChunksEdges)
{
    struct Case
    {
        const char* name;
        std::vector<int> runLengths; // keys 10, 20, ... in turn
        bool resetFirstAtEnd;        // a reset of the first key after every pair
        bool resetLastAtEnd;         // a reset of the last key after every pair
    };
    const Case cases[] = {
        { "a run begins at each edge", { 4, 2, 2, 4 }, false, false },
        { "runs cross both edges", { 3, 6, 3 }, false, false },
        { "one key over every chunk", { 12 }, false, false },
        { "a chunk with no head", { 2, 9, 1 }, false, false },
        { "the first run cleared by a reset", { 4, 4, 4 }, true, false },
        { "a run in the last chunk cleared by a reset", { 4, 4, 4 }, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<Pair> pairs;
        int32_t key = 0, id = 100;
        for (const auto length : c.runLengths)
        {
            key += 10;
            for (int n = 0; n < length; ++n)
                pairs.push_back ({ false, key, id++ });
        }
        if (c.resetFirstAtEnd)
            pairs.push_back ({ true, 10, 0 });
        if (c.resetLastAtEnd)
            pairs.push_back ({ true, key, 0 });
        for (const size_t expected : { size_t { 0 }, c.runLengths.size() })
            ASSERT_NO_FATAL_FAILURE (expectSame (built (pairs, expected, 3), built (pairs, expected, 0)));
    }
}
