// The chunked table against a plain vector: after thousands of random
// replacements (inserts, erasures, both, small and across many chunks),
// writes, resizes and copies, every entry reads back what the vector holds,
// and writes to a copy never show in the table it was copied from.

#include "model/ChunkedTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace
{
using Table = Sonvale::ChunkedTable<uint32_t>;
constexpr uint32_t grain = Table::minChunk;

void expectSame (const Table& table, const std::vector<uint32_t>& plain)
{
    ASSERT_EQ (table.size(), plain.size());
    for (size_t at = 0; at < plain.size(); ++at)
        ASSERT_EQ (table[at], plain[at]) << "at " << at;
    EXPECT_TRUE (std::equal (table.begin(), table.end(), plain.begin(), plain.end()));
    // A reader (which keeps the chunk it read last) read forwards, backwards
    // and in jumps across chunks.
    Table::Reader reader (table);
    for (size_t at = 0; at < plain.size(); ++at)
        ASSERT_EQ (reader[at], plain[at]) << "reading on, at " << at;
    for (size_t at = plain.size(); at-- > 0;)
        ASSERT_EQ (reader[at], plain[at]) << "reading back, at " << at;
    for (size_t i = 0, at = 0; i < plain.size(); ++i)
    {
        at = (at * 7 + 13) % plain.size();
        ASSERT_EQ (reader[at], plain[at]) << "jumping, at " << at;
    }
    // No chunk but the last is shorter than a grain, none longer than the most.
    EXPECT_LE (table.chunkCount(), plain.size() / grain + 1);
    EXPECT_GE (table.chunkCount(), (plain.size() + Table::maxChunk - 1) / Table::maxChunk);
}

TEST (ChunkedTable, RandomEditsReadAsAPlainVector)
{
    for (const unsigned seed : { 1u, 29u, 2026u })
    {
        std::mt19937 random (seed);
        const auto below = [&] (size_t n) { return n == 0 ? size_t { 0 } : static_cast<size_t> (random() % n); };
        uint32_t next = 1;
        std::vector<uint32_t> plain (below (3 * Table::maxChunk));
        std::iota (plain.begin(), plain.end(), next);
        next += static_cast<uint32_t> (plain.size());
        Table table (plain);
        expectSame (table, plain);
        // Copies taken along the way, with what they held then.
        std::vector<std::pair<Table, std::vector<uint32_t>>> copies;
        for (int step = 0; step < 3000; ++step)
        {
            const auto what = below (11);
            if (what < 6)
            {
                // A stretch replaced: mostly small, sometimes many chunks wide.
                const size_t wide = below (8) == 0 ? 3 * Table::maxChunk : 40;
                const auto first = below (plain.size() + 1);
                const auto last = first + below (std::min (wide, plain.size() - first) + 1);
                std::vector<uint32_t> with (below (wide + 1));
                for (auto& v : with)
                    v = next++;
                // Keep the table from running away or to nothing.
                if (plain.size() > 12 * Table::maxChunk)
                    with.resize (with.size() / 4);
                plain.erase (plain.begin() + static_cast<std::ptrdiff_t> (first), plain.begin() + static_cast<std::ptrdiff_t> (last));
                plain.insert (plain.begin() + static_cast<std::ptrdiff_t> (first), with.begin(), with.end());
                table.replace (first, last, with);
            }
            else if (what == 6 && ! plain.empty())
            {
                const auto at = below (plain.size());
                plain[at] = next;
                table.set (at, next++);
            }
            else if (what == 7 && ! plain.empty())
            {
                // A range rewritten through its pieces.
                const auto first = below (plain.size());
                const auto last = first + below (plain.size() - first) + 1;
                table.writeRange (first, last, [] (uint32_t* values, size_t n, size_t at) {
                    for (size_t i = 0; i < n; ++i)
                        values[i] = values[i] * 3 + static_cast<uint32_t> (at + i);
                });
                for (auto at = first; at < last; ++at)
                    plain[at] = plain[at] * 3 + static_cast<uint32_t> (at);
            }
            else if (what == 10 && ! plain.empty())
            {
                // The same written from what the pieces held (a shared chunk copied as it is written).
                const auto first = below (plain.size());
                const auto last = first + below (plain.size() - first) + 1;
                table.transformRange (first, last, [] (const uint32_t* in, uint32_t* out, size_t n, size_t at) {
                    for (size_t i = 0; i < n; ++i)
                        out[i] = in[i] * 5 + static_cast<uint32_t> (at + i);
                });
                for (auto at = first; at < last; ++at)
                    plain[at] = plain[at] * 5 + static_cast<uint32_t> (at);
            }
            else if (what == 8)
            {
                if (copies.size() < 4)
                    copies.push_back ({ table, plain });
                else
                {
                    // The table taken over by a copy, and written through it.
                    auto& [copy, held] = copies[below (copies.size())];
                    expectSame (copy, held);
                    std::swap (table, copy);
                    std::swap (plain, held);
                }
            }
            else
            {
                const auto size = below (plain.size() + 2 * grain + 1);
                plain.resize (size);
                table.resize (size);
            }
            if (step % 97 == 0)
                expectSame (table, plain);
        }
        expectSame (table, plain);
        for (const auto& [copy, held] : copies)
            expectSame (copy, held);
    }
}

TEST (ChunkedTable, ReadRangeGivesEveryEntryOnceInOrder)
{
    std::vector<uint32_t> plain (5 * Table::maxChunk + 77);
    std::iota (plain.begin(), plain.end(), 0u);
    Table table (plain);
    table.replace (3000, 3000, std::vector<uint32_t> (1500, 7)); // uneven chunks
    plain.insert (plain.begin() + 3000, 1500, 7);
    for (const auto& [first, last] : { std::pair<size_t, size_t> { 0, 0 }, { 0, 1 }, { 2047, 2049 }, { 100, 12000 }, { 0, 21000 } })
    {
        std::vector<uint32_t> read;
        size_t expectAt = first;
        table.readRange (first, last, [&] (const uint32_t* values, size_t n, size_t at) {
            EXPECT_EQ (at, expectAt);
            EXPECT_GT (n, 0u);
            read.insert (read.end(), values, values + n);
            expectAt += n;
        });
        EXPECT_EQ (read, std::vector<uint32_t> (plain.begin() + static_cast<std::ptrdiff_t> (first),
                                                plain.begin() + static_cast<std::ptrdiff_t> (last)));
    }
}

TEST (ChunkedTable, AnEditCopiesOnlyTheChunksItReaches)
{
    std::vector<uint32_t> plain (40 * Table::nominalChunk);
    std::iota (plain.begin(), plain.end(), 0u);
    const Table original (plain);
    Table edited = original;
    edited.insert (20 * Table::nominalChunk + 5, 99);
    edited.set (0, 1234);
    // Two chunks rewritten from what they hold, the entries beside the range kept.
    const size_t from = 30 * Table::nominalChunk + 7, to = 32 * Table::nominalChunk - 3;
    edited.transformRange (from, to, [] (const uint32_t* in, uint32_t* out, size_t n, size_t) {
        for (size_t i = 0; i < n; ++i)
            out[i] = in[i] + 1;
    });
    expectSame (original, plain);
    EXPECT_EQ (edited.chunksSharedWith (original), original.chunkCount() - 4); // the first, the insert's and the two rewritten
    plain.insert (plain.begin() + 20 * Table::nominalChunk + 5, 99);
    plain[0] = 1234;
    for (auto at = from; at < to; ++at)
        ++plain[at];
    expectSame (edited, plain);
}
} // namespace
