// The chunked link list against a plain vector given the same edits: erase
// runs that cross chunks, inserts into full chunks, a list handed out whole
// and taken back; reads by position, by iterator and by run agree. Copies
// shared out keep reading what they read while the list is edited, and
// share every chunk the edits did not reach.

#include "model/ChunkedLinkList.h"
#include "model/SharedLinkList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

using Sonvale::ChunkedLinkList;
using Sonvale::HarmonicLink;
using Sonvale::LinkListView;

namespace
{
HarmonicLink link (int32_t id)
{
    HarmonicLink l;
    l.id = id;
    l.slaveNoteId = id * 3;
    l.masterNoteId = id * 5;
    l.slaveHarmonic = 1 + id % 7;
    l.masterHarmonic = 1 + id % 5;
    l.octaveTranspose = id % 3 - 1;
    return l;
}

bool same (const HarmonicLink& a, const HarmonicLink& b) { return std::memcmp (&a, &b, sizeof (HarmonicLink)) == 0; }

// Every way to read the list gives the vector's links; no chunk is empty or
// over full (one handed out whole reads as a single chunk).
void expectReadsAsVector (const ChunkedLinkList& list, const std::vector<HarmonicLink>& expected, int step, bool whole = false)
{
    ASSERT_EQ (list.size(), expected.size()) << "step " << step;
    const LinkListView view (list);
    size_t fromRuns = 0;
    for (size_t c = 0; c < list.chunkCount(); ++c)
    {
        const auto chunk = list.chunk (c);
        ASSERT_FALSE (chunk.empty()) << "step " << step << " chunk " << c;
        if (! whole)
        {
            ASSERT_LE (chunk.size(), ChunkedLinkList::chunkLinks) << "step " << step;
        }
        ASSERT_EQ (list.chunkStart (c), fromRuns) << "step " << step;
        for (const auto& l : chunk)
            ASSERT_TRUE (same (l, expected[fromRuns++])) << "step " << step;
    }
    ASSERT_EQ (fromRuns, expected.size()) << "step " << step;
    size_t p = 0;
    for (const auto& l : view)
        ASSERT_TRUE (same (l, expected[p++])) << "step " << step;
    ASSERT_EQ (p, expected.size());
    for (size_t q = 0; q < expected.size(); q += 1 + q % 37)
    {
        ASSERT_TRUE (same (list[q], expected[q])) << "step " << step << " at " << q;
        ASSERT_TRUE (same (view.begin()[(std::ptrdiff_t) q], expected[q])) << "step " << step << " at " << q;
        ASSERT_TRUE (same (*(view.end() - (std::ptrdiff_t) (expected.size() - q)), expected[q])) << "step " << step;
    }
    const auto copy = view.toVector();
    ASSERT_EQ (copy.size(), expected.size());
    ASSERT_TRUE (expected.empty() || std::memcmp (copy.data(), expected.data(), expected.size() * sizeof (HarmonicLink)) == 0);
}
} // namespace

TEST (ChunkedLinkList, RandomEditsReadAsAPlainVector)
{
    std::mt19937 rng (11);
    for (int trial = 0; trial < 8; ++trial)
    {
        ChunkedLinkList list;
        std::vector<HarmonicLink> expected;
        int32_t nextId = 1;
        const int steps = 400;
        // Copies shared out (as snapshots hold them), with what they read.
        std::vector<std::pair<ChunkedLinkList, std::vector<HarmonicLink>>> held;
        size_t chunksShared = 0;
        HarmonicLink* lentLink = nullptr; // handed out, written after a share
        size_t lentAt = 0;
        for (int step = 0; step < steps; ++step)
        {
            const auto n = expected.size();
            if (rng() % 3 == 0)
            {
                held.emplace_back (list.share(), expected);
                if (held.size() > 3)
                    held.erase (held.begin());
            }
            if (lentLink != nullptr && rng() % 2 == 0)
            {
                // Written after the share: only the list sees it.
                lentLink->slaveHarmonic = expected[lentAt].slaveHarmonic = 20 + (int32_t) (rng() % 9);
                lentLink = nullptr;
            }
            switch (rng() % 9)
            {
                case 8: // handed out to write later
                    if (n > 0)
                    {
                        lentAt = rng() % n;
                        lentLink = &list.lend (lentAt);
                        lentLink->octaveTranspose = expected[lentAt].octaveTranspose = 3;
                    }
                    break;
                case 0: // a run appended: fills the last chunk and opens new ones
                    for (auto k = rng() % 600; k > 0; --k)
                    {
                        list.push_back (link (nextId));
                        expected.push_back (link (nextId++));
                    }
                    break;
                case 1: // links put in anywhere, many at once into full chunks too
                {
                    const auto at = n == 0 ? 0 : rng() % (n + 1);
                    const auto count = rng() % 2 == 0 ? 1 + rng() % 4 : 1 + rng() % 700;
                    const auto fill = link (nextId++);
                    list.insert (at, count, fill);
                    expected.insert (expected.begin() + (std::ptrdiff_t) at, count, fill);
                    break;
                }
                case 2: // a run erased, often across chunk edges
                {
                    if (n == 0)
                        break;
                    const auto first = rng() % n;
                    const auto last = std::min (n, first + 1 + rng() % 900);
                    list.erase (first, last);
                    expected.erase (expected.begin() + (std::ptrdiff_t) first, expected.begin() + (std::ptrdiff_t) last);
                    break;
                }
                case 3: // scattered positions erased at once
                {
                    std::vector<size_t> positions;
                    for (size_t p = 0; p < n; ++p)
                        if (rng() % 9 == 0)
                            positions.push_back (p);
                    list.eraseAscending (positions);
                    for (auto k = positions.size(); k-- > 0;)
                        expected.erase (expected.begin() + (std::ptrdiff_t) positions[k]);
                    break;
                }
                case 4: // written in place
                    if (n > 0)
                    {
                        const auto at = rng() % n;
                        list[at].masterHarmonic = expected[at].masterHarmonic = 2 + (int32_t) (rng() % 9);
                    }
                    break;
                case 5: // handed out whole, edited as a vector, then changed through the list again
                {
                    auto& whole = list.asVector();
                    ASSERT_EQ (whole.size(), n);
                    if (! whole.empty())
                        whole.erase (whole.begin() + (std::ptrdiff_t) (rng() % whole.size()));
                    whole.push_back (link (nextId));
                    expected = whole;
                    ASSERT_NO_FATAL_FAILURE (expectReadsAsVector (list, expected, step, true));
                    list.push_back (link (++nextId));
                    expected.push_back (link (nextId++));
                    break;
                }
                case 6:
                    list.assign (expected);
                    lentLink = nullptr; // new chunks: a reference handed out is stale
                    break;
                default: // the first and the last links erased
                    if (n > 1)
                    {
                        list.eraseAscending ({ 0, n - 1 });
                        expected.pop_back();
                        expected.erase (expected.begin());
                    }
                    break;
            }
            ASSERT_NO_FATAL_FAILURE (expectReadsAsVector (list, expected, step));
            if (expected.size() != n)
                lentLink = nullptr; // links moved: a reference handed out is stale
            for (const auto& [copy, read] : held)
            {
                ASSERT_NO_FATAL_FAILURE (expectReadsAsVector (copy, read, step));
                std::set<const HarmonicLink*> listChunks;
                for (size_t d = 0; d < list.chunkCount(); ++d)
                    listChunks.insert (list.chunk (d).data());
                for (size_t c = 0; c < copy.chunkCount(); ++c)
                    chunksShared += listChunks.count (copy.chunk (c).data());
            }
        }
        EXPECT_GT (chunksShared, 0u) << "copies share the chunks no edit reached";
    }
}

// A copy costs the table of chunks: a write after it copies the one chunk it
// reaches, and every other chunk stays the copy's and the list's alike.
TEST (ChunkedLinkList, WriteAfterAShareCopiesOneChunk)
{
    ChunkedLinkList list;
    for (int32_t id = 1; id <= 5000; ++id)
        list.push_back (link (id));
    const auto copy = list.share();
    for (size_t c = 0; c < list.chunkCount(); ++c)
    {
        ASSERT_EQ (copy.chunk (c).data(), list.chunk (c).data()) << c;
        EXPECT_TRUE (list.chunkShared (c));
    }
    const auto written = list.chunkOf (2345);
    list[2345].masterHarmonic = 99;
    EXPECT_EQ (copy[2345].masterHarmonic, link (2346).masterHarmonic);
    EXPECT_EQ (list[2345].masterHarmonic, 99);
    for (size_t c = 0; c < list.chunkCount(); ++c)
        EXPECT_EQ (copy.chunk (c).data() == list.chunk (c).data(), c != written) << c;
    EXPECT_FALSE (list.chunkShared (written));
    // Written again, the chunk is the list's own: no copy this time.
    const auto* own = list.chunk (written).data();
    list[2346].masterHarmonic = 98;
    EXPECT_EQ (list.chunk (written).data(), own);

    // A link handed out before a share: the share gets a copy of its chunk,
    // so a later write through it reaches the list alone and moves nothing.
    auto& lent = list.lend (10);
    const auto* lentChunk = list.chunk (0).data();
    const auto after = list.share();
    EXPECT_NE (after.chunk (0).data(), lentChunk);
    EXPECT_EQ (after.chunk (1).data(), list.chunk (1).data());
    lent.slaveHarmonic = 77;
    EXPECT_EQ (list.chunk (0).data(), lentChunk);
    EXPECT_EQ (list[10].slaveHarmonic, 77);
    EXPECT_EQ (after[10].slaveHarmonic, link (11).slaveHarmonic);
    // Two shares and two periods on, the chunk is shared again.
    (void) list.share();
    list.endPeriod();
    list.endPeriod();
    const auto later = list.share();
    EXPECT_EQ (later.chunk (0).data(), list.chunk (0).data());
}

TEST (ChunkedLinkList, ErasesScatteredLinksAndKeepsChunksFilled)
{
    // Every other link erased, again and again: short chunks join their
    // neighbours, so the chunks stay few for the links left.
    ChunkedLinkList list;
    std::vector<HarmonicLink> expected;
    for (int32_t id = 1; id <= 20000; ++id)
    {
        list.push_back (link (id));
        expected.push_back (link (id));
    }
    for (int round = 0; round < 6; ++round)
    {
        std::vector<size_t> positions;
        for (size_t p = 0; p < expected.size(); p += 2)
            positions.push_back (p);
        list.eraseAscending (positions);
        std::vector<HarmonicLink> left;
        for (size_t p = 1; p < expected.size(); p += 2)
            left.push_back (expected[p]);
        expected = left;
        ASSERT_NO_FATAL_FAILURE (expectReadsAsVector (list, expected, round));
        EXPECT_LE (list.chunkCount(), 1 + 8 * expected.size() / ChunkedLinkList::chunkLinks) << "round " << round;
    }
}

// A list moved from reads as empty and takes links again; the one moved to
// reads as the first did, by construction and by assignment.
TEST (ChunkedLinkList, MovedFromReadsEmpty)
{
    ChunkedLinkList list;
    std::vector<HarmonicLink> expected;
    for (int32_t id = 1; id <= 600; ++id)
    {
        list.push_back (link (id));
        expected.push_back (link (id));
    }
    ChunkedLinkList taken (std::move (list));
    ASSERT_NO_FATAL_FAILURE (expectReadsAsVector (taken, expected, 0));
    ASSERT_NO_FATAL_FAILURE (expectReadsAsVector (list, {}, 1));
    list.push_back (link (7));
    ASSERT_NO_FATAL_FAILURE (expectReadsAsVector (list, { link (7) }, 2));
    list = std::move (taken);
    ASSERT_NO_FATAL_FAILURE (expectReadsAsVector (list, expected, 3));
    ASSERT_NO_FATAL_FAILURE (expectReadsAsVector (taken, {}, 4));
}

TEST (ChunkedLinkList, ViewOfAVectorReadsIt)
{
    const std::vector<HarmonicLink> links { link (1), link (2), link (3) };
    const LinkListView view (links);
    ASSERT_EQ (view.size(), 3u);
    EXPECT_EQ (view.runCount(), 1u);
    EXPECT_EQ (view.front().id, 1);
    EXPECT_EQ (view.back().id, 3);
    EXPECT_EQ (view.end() - view.begin(), 3);
    const std::vector<HarmonicLink> copy = view;
    EXPECT_EQ (copy.size(), 3u);
    EXPECT_TRUE (LinkListView().empty());
    EXPECT_EQ (LinkListView().begin(), LinkListView().end());
}

// The snapshots' list over shared chunks reads the chunks themselves (runs,
// positions, iteration), gathers one vector only when asked for it, and
// once moved from reads as no links.
TEST (SharedLinkList, ReadsSharedChunksInPlace)
{
    ChunkedLinkList list;
    std::vector<HarmonicLink> expected;
    for (int32_t id = 1; id <= 1000; ++id)
    {
        list.push_back (link (id));
        expected.push_back (link (id));
    }
    Sonvale::SharedLinkList shared (list.share());
    ASSERT_TRUE (shared.chunked());
    ASSERT_EQ (shared.size(), expected.size());
    ASSERT_EQ (shared.runCount(), list.chunkCount());
    for (size_t r = 0; r < shared.runCount(); ++r)
        EXPECT_EQ (shared.run (r).data(), list.chunk (r).data());
    size_t p = 0;
    for (const auto& l : shared)
        ASSERT_TRUE (same (l, expected[p++]));
    EXPECT_TRUE (same (shared[777], expected[777]));
    EXPECT_TRUE (same (shared.back(), expected.back()));
    const auto copy = shared;
    EXPECT_EQ (copy.shared(), shared.shared());
    const auto& gathered = shared.vector();
    ASSERT_EQ (gathered.size(), expected.size());
    EXPECT_EQ (std::memcmp (gathered.data(), expected.data(), expected.size() * sizeof (HarmonicLink)), 0);
    EXPECT_EQ (&copy.vector(), &gathered) << "gathered once for every holder";
    auto moved = std::move (shared);
    EXPECT_EQ (moved.size(), expected.size());
    EXPECT_TRUE (shared.empty()); // NOLINT: read after the move on purpose
    EXPECT_EQ (shared.begin(), shared.end());
}
