#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "model/Chunked.h"

// The chunk table shared by the chunked lists: after a chunk grows or
// shrinks in place, the table patched from the edge moves matches one laid
// out afresh, with chunks that hold at least a grain (bounded) and with
// chunks shorter than a grain (several edges crossing one step). And a copy
// that shares chunks keeps what it read while the original writes.

namespace
{
using Sonvale::Chunked;
using Sonvale::ChunkPolicy;

template <typename List>
void expectTableAsLaidAfresh (List& list, const char* what)
{
    auto fresh = List::Layout::closed();
    fresh.relay (list.chunks, 0);
    ASSERT_EQ (list.layout.steps, fresh.steps) << what;
    ASSERT_EQ (list.layout.entries.size(), fresh.entries.size()) << what;
    for (std::size_t c = 0; c < fresh.entries.size(); ++c)
    {
        ASSERT_EQ (list.layout.entries[c].start, fresh.entries[c].start) << what << " chunk " << c;
        ASSERT_EQ (list.layout.entries[c].first, fresh.entries[c].first) << what << " chunk " << c;
    }
    int expected = 0;
    for (const auto& chunk : list.chunks)
        for (const auto v : List::of (chunk))
            ASSERT_EQ (v, expected++) << what;
    for (std::size_t i = 0; i < list.size(); ++i)
        ASSERT_EQ (list[i], (int) i) << what << " position " << i;
}

// Renumbers the values so position i holds i.
template <typename List>
void number (List& list)
{
    int at = 0;
    for (auto& chunk : list.chunks)
        for (auto& v : List::of (chunk))
            v = at++;
}

template <typename List>
void resizeInPlaceAndCheck (bool bounded)
{
    constexpr auto grain = List::least;
    std::mt19937 rng (bounded ? 7 : 11);
    for (int trial = 0; trial < 300; ++trial)
    {
        List list;
        const auto chunkCount = 1 + rng() % 12;
        for (std::size_t c = 0; c < chunkCount; ++c)
        {
            const auto length = bounded ? grain + rng() % (2 * grain) : 1 + rng() % (2 * grain);
            list.chunks.push_back (List::made (List::most));
            List::of (list.chunks.back()).resize (length);
        }
        number (list);
        list.relay (0);
        expectTableAsLaidAfresh (list, "laid out");
        // One chunk grows or shrinks by up to two grains (past the bound of
        // a patch, too), staying within its bounds.
        for (int edit = 0; edit < 6; ++edit)
        {
            const auto c = rng() % list.chunks.size();
            auto& chunk = list.own (c);
            const auto least = bounded && c + 1 < list.chunks.size() ? grain : 1;
            const auto by = (int) (rng() % (4 * grain + 1)) - (int) (2 * grain);
            const auto length = std::max<int> ((int) least, std::min<int> ((int) List::most, (int) chunk.size() + by));
            chunk.resize ((std::size_t) length);
            number (list);
            list.relay (c, c + 1);
            expectTableAsLaidAfresh (list, bounded ? "bounded, after a resize" : "unbounded, after a resize");
        }
    }
}

TEST (ChunkedTest, TablePatchedAfterAnEditMatchesOneLaidAfresh)
{
    resizeInPlaceAndCheck<Chunked<ChunkPolicy<int, 4, 16, false, true>>> (true);
    resizeInPlaceAndCheck<Chunked<ChunkPolicy<int, 4, 16, false, false>>> (false);
    resizeInPlaceAndCheck<Chunked<ChunkPolicy<int, 4, 16, true, false>>> (false);
}

TEST (ChunkedTest, CopySharingChunksKeepsWhatItReadAfterTheOriginalWrites)
{
    using List = Chunked<ChunkPolicy<int, 4, 16, true>>;
    List list;
    for (int c = 0; c < 3; ++c)
    {
        list.chunks.push_back (List::made (List::most));
        List::of (list.chunks.back()).assign (8, c);
    }
    list.relay (0);
    const auto copy = list;
    EXPECT_EQ (list.chunksSharedWith (copy), 3u);
    list.own (1)[0] = 99;
    list.own (1).push_back (98);
    list.relay (1, 2);
    EXPECT_EQ (list.chunksSharedWith (copy), 2u);
    EXPECT_EQ (copy[8], 1);
    EXPECT_EQ (copy.size(), 24u);
    EXPECT_EQ (list[8], 99);
    EXPECT_EQ (list[16], 98);
    EXPECT_EQ (list[17], 2);
    const std::vector<int> read (copy.begin(), copy.end());
    for (std::size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ (read[i], (int) (i / 8)) << i;
}
} // namespace
