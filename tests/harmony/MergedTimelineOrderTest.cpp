// The timeline order after notes come and go, told as the windows that
// change, against the whole merge walked from the first note: the same
// order, entry for entry, on random orders with starts packed within and
// just beyond the tolerance, the kept tables plain or in chunks.

#include "harmony/MergedTimelineOrder.h"

#include <gtest/gtest.h>

#include <random>

using namespace Sonvale;
using namespace Sonvale::harmony::snapshotbuilder;

namespace
{
constexpr float tolerance = 0.0001f;

struct Key
{
    int32_t timelineId;
};
struct Arrival
{
    struct
    {
        float startBeat;
    } note;
    int32_t timelineId;
};

class RandomOrder
{
public:
    explicit RandomOrder (uint32_t seed) : rng (seed) {}

    // Starts on a grid, some packed into runs, some a few tolerances apart
    // (a stretch ends there, or a group does not), ids in random order.
    float start()
    {
        const auto grid = static_cast<float> (pick (span)) * 0.25f;
        switch (pick (6))
        {
            case 0: return grid + static_cast<float> (pick (4)) * 0.00003f;
            case 1: return grid + static_cast<float> (1 + pick (7)) * 0.0001f;
            case 2: return grid + 0.00045f + static_cast<float> (pick (3)) * 0.0001f;
            default: return grid;
        }
    }

    int pick (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); }

    int span = 64;
    std::mt19937 rng;
};
} // namespace

TEST (MergedTimelineOrder, WindowsTellTheWholeMergedOrder)
{
    int windowsSeen = 0;
    for (uint32_t seed = 1; seed <= 3000; ++seed)
    {
        RandomOrder random (seed);
        random.span = 1 + random.pick (seed % 3 == 0 ? 4 : 200);
        // Now and then more notes than a chunk of the kept tables holds.
        const auto count = static_cast<uint32_t> (random.pick (seed % 7 == 0 ? 4 : seed % 97 == 0 ? 9000 : 400));
        // The kept order as the projection sorts it.
        std::vector<ToleranceSortKey> sorted;
        std::vector<int32_t> ids (count + 64);
        for (size_t i = 0; i < ids.size(); ++i)
            ids[i] = static_cast<int32_t> (i * 3 + 1);
        std::shuffle (ids.begin(), ids.end(), random.rng);
        for (uint32_t i = 0; i < count; ++i)
            sorted.push_back ({ random.start(), ids[i], i });
        sortKeysByStartWithinTolerance (sorted, tolerance);
        std::vector<float> starts;
        std::vector<Key> keys;
        for (const auto& key : sorted)
        {
            starts.push_back (key.start);
            keys.push_back ({ static_cast<int32_t> (key.key) });
        }

        std::vector<uint8_t> gone (count, 0);
        std::vector<uint32_t> departed;
        const auto departures = count == 0 ? 0 : random.pick (seed % 5 == 0 ? 40 : 4);
        for (int i = 0; i < departures; ++i)
            gone[static_cast<size_t> (random.pick (static_cast<int> (count)))] = 1;
        for (uint32_t at = 0; at < count; ++at)
            if (gone[at] != 0)
                departed.push_back (at);
        std::vector<Arrival> arrivals;
        const auto comings = random.pick (seed % 5 == 1 ? 40 : 4);
        for (int i = 0; i < comings; ++i)
        {
            // At times just where a kept note stands, or right next to one.
            float s = random.start();
            if (count > 0 && random.pick (3) == 0)
                s = starts[static_cast<size_t> (random.pick (static_cast<int> (count)))] + (random.pick (2) == 0 ? 0.0f : 0.00005f);
            arrivals.push_back ({ { s }, ids[count + static_cast<size_t> (i)] });
        }

        const auto whole = mergedOrderWhole (starts, keys, gone, arrivals, tolerance);
        const auto windows = mergedOrderWindows (starts, keys, departed, arrivals, tolerance);
        SCOPED_TRACE (testing::Message() << "seed " << seed);
        ASSERT_EQ (orderOfWindows (windows, count), whole);
        EXPECT_EQ (sizeOfWindows (windows, count), whole.size());
        for (size_t w = 0; w < windows.size(); ++w)
        {
            ASSERT_LE (windows[w].begin, windows[w].end);
            ASSERT_LE (windows[w].end, count);
            if (w > 0)
            {
                ASSERT_LE (windows[w - 1].end, windows[w].begin);
            }
        }
        // The kept tables as the builder holds them, in chunks: the same windows.
        const auto chunked = mergedOrderWindows (ChunkedTable<float> (starts), ChunkedTable<Key> (keys), departed, arrivals, tolerance);
        ASSERT_EQ (chunked.size(), windows.size());
        for (size_t w = 0; w < windows.size(); ++w)
        {
            ASSERT_EQ (chunked[w].begin, windows[w].begin);
            ASSERT_EQ (chunked[w].end, windows[w].end);
            ASSERT_EQ (chunked[w].entries, windows[w].entries);
        }
        // Nothing changed outside the windows, so they cover every change.
        EXPECT_EQ (windows.empty(), departed.empty() && arrivals.empty());
        windowsSeen += static_cast<int> (windows.size());
        // Windows close together joined: the same order, fewer windows, the
        // ones left further apart than the gap.
        for (const uint32_t gap : { 1u, 8u, 32u })
        {
            const auto joined = mergedOrderWindows (starts, keys, departed, arrivals, tolerance, gap);
            ASSERT_EQ (orderOfWindows (joined, count), whole);
            EXPECT_EQ (sizeOfWindows (joined, count), whole.size());
            EXPECT_LE (joined.size(), windows.size());
            for (size_t w = 1; w < joined.size(); ++w)
                ASSERT_GT (joined[w].begin, joined[w - 1].end + gap);
            // Window for window, the windows above joined by hand: each one
            // at most the gap after the one before taken into it, the kept
            // positions between standing as themselves.
            std::vector<OrderWindow> byHand;
            for (const auto& w : windows)
            {
                if (byHand.empty() || w.begin > byHand.back().end + gap)
                {
                    byHand.push_back (w);
                    continue;
                }
                auto& last = byHand.back();
                for (auto at = last.end; at < w.begin; ++at)
                    last.entries.push_back (at);
                last.entries.insert (last.entries.end(), w.entries.begin(), w.entries.end());
                last.end = w.end;
            }
            ASSERT_EQ (joined.size(), byHand.size());
            for (size_t w = 0; w < joined.size(); ++w)
            {
                ASSERT_EQ (joined[w].begin, byHand[w].begin);
                ASSERT_EQ (joined[w].end, byHand[w].end);
                ASSERT_EQ (joined[w].entries, byHand[w].entries);
            }
        }
    }
    EXPECT_GT (windowsSeen, 3000);
}

// The windows stay near the change: one note among far apart others.
TEST (MergedTimelineOrder, OneArrivalMakesOneSmallWindow)
{
    std::vector<float> starts;
    std::vector<Key> keys;
    for (int32_t i = 0; i < 1000; ++i)
    {
        starts.push_back (static_cast<float> (i));
        keys.push_back ({ i + 1 });
    }
    const std::vector<Arrival> arrivals { { { 500.00002f }, 5000 } };
    const auto windows = mergedOrderWindows (starts, keys, {}, arrivals, tolerance);
    ASSERT_EQ (windows.size(), 1u);
    EXPECT_EQ (windows[0].begin, 500u);
    EXPECT_EQ (windows[0].end, 501u);
    EXPECT_EQ (windows[0].entries, (std::vector<uint32_t> { 500u, 1000u }));
    const auto gone = mergedOrderWindows (starts, keys, { 20u, 700u }, std::vector<Arrival> {}, tolerance);
    ASSERT_EQ (gone.size(), 2u);
    EXPECT_EQ (gone[0].begin, 20u);
    EXPECT_TRUE (gone[0].entries.empty());
    EXPECT_EQ (gone[1].begin, 700u);
}

// Small orders whose windows are known: ties between kept notes and
// arrivals, a departure or arrival that moves a tolerance run's first start
// (so kept notes change order among themselves), windows joined across a
// gap or not, and windows left empty. Each also tells the whole merge.
TEST (MergedTimelineOrder, KnownWindows)
{
    struct Case
    {
        const char* what;
        std::vector<float> starts;
        std::vector<int32_t> ids;
        std::vector<uint32_t> departed;
        std::vector<Arrival> arrivals;
        uint32_t joinGap;
        std::vector<OrderWindow> windows;
    };
    const std::vector<Case> cases {
        { "arrivals at and within the tolerance of kept starts go by id", { 0.0f, 1.0f, 1.0f, 2.0f }, { 1, 10, 30, 2 }, {},
          { { { 1.0f }, 20 }, { { 1.00005f }, 5 } }, 0, { { 1, 3, { 5u, 1u, 4u, 2u } } } },
        { "an arrival between two kept notes of one start", { 1.0f, 1.0f }, { 7, 9 }, {},
          { { { 1.0f }, 8 } }, 0, { { 0, 2, { 0u, 2u, 1u } } } },
        { "a departure joins two runs", { 1.00008f, 1.0f, 1.00016f }, { 40, 50, 30 }, { 1u }, {}, 0,
          { { 0, 3, { 2u, 0u } } } },
        { "an arrival before a run moves its first start", { 1.00008f, 1.0f }, { 40, 50 }, {}, { { { 0.99995f }, 60 } }, 0,
          { { 0, 2, { 1u, 2u, 0u } } } },
        { "an arrival after a run keeps it", { 1.00008f, 1.0f }, { 40, 50 }, {}, { { { 1.00012f }, 45 } }, 0,
          { { 0, 2, { 0u, 1u, 2u } } } },
        { "a departure alone leaves an empty window", { 0.0f, 1.0f, 2.0f }, { 1, 2, 3 }, { 1u }, {}, 0, { { 1, 2, {} } } },
        { "changes close together join, the kept notes between standing as themselves",
          { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f }, { 1, 2, 3, 4, 5, 6 }, { 1u }, { { { 4.5f }, 9 } }, 3,
          { { 1, 5, { 2u, 3u, 4u, 6u } } } },
        { "changes further apart than the gap stay apart", { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f }, { 1, 2, 3, 4, 5, 6 },
          { 1u }, { { { 4.5f }, 9 } }, 2, { { 1, 2, {} }, { 5, 5, { 6u } } } },
        { "two empty windows joined", { 0.0f, 1.0f, 2.0f, 3.0f }, { 1, 2, 3, 4 }, { 0u, 2u }, {}, 1, { { 0, 3, { 1u } } } },
        { "nothing changed, no window", { 0.0f, 1.0f }, { 1, 2 }, {}, {}, 8, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<Key> keys;
        for (const auto id : c.ids)
            keys.push_back ({ id });
        const auto count = static_cast<uint32_t> (c.starts.size());
        const auto windows = mergedOrderWindows (c.starts, keys, c.departed, c.arrivals, tolerance, c.joinGap);
        ASSERT_EQ (windows.size(), c.windows.size());
        for (size_t w = 0; w < windows.size(); ++w)
        {
            EXPECT_EQ (windows[w].begin, c.windows[w].begin);
            EXPECT_EQ (windows[w].end, c.windows[w].end);
            EXPECT_EQ (windows[w].entries, c.windows[w].entries);
        }
        std::vector<uint8_t> gone (count, 0);
        for (const auto at : c.departed)
            gone[at] = 1;
        EXPECT_EQ (orderOfWindows (windows, count), mergedOrderWhole (c.starts, keys, gone, c.arrivals, tolerance));
    }
}
