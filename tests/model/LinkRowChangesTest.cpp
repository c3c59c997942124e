// Link edits read through LinkRowChanges against the lists themselves: a
// row entry made for the list of the rows names today's index of the same
// link, or gone when that link went or stands among those read by ends;
// every link today outside that stretch is named by the entry of its own.

#include "model/LinkRowChanges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace Sonvale;

namespace
{
// The links as distinct tokens; an edit replaces one stretch.
void replaceStretch (std::vector<int>& list, size_t prefix, size_t suffix, size_t put, int& nextToken)
{
    std::vector<int> fresh (put);
    for (auto& token : fresh)
        token = nextToken++;
    list.erase (list.begin() + static_cast<std::ptrdiff_t> (prefix), list.end() - static_cast<std::ptrdiff_t> (suffix));
    list.insert (list.begin() + static_cast<std::ptrdiff_t> (prefix), fresh.begin(), fresh.end());
}

// Every entry of the rows' list read through the changes, against today's list.
void expectReadsAsToday (const LinkRowChanges& changes, const std::vector<int>& made, const std::vector<int>& today)
{
    std::vector<int> namedOnce (today.size(), 0);
    for (uint32_t entry = 0; entry < made.size(); ++entry)
    {
        const auto now = changes (entry);
        if (now == LinkRowChanges::gone)
            continue;
        ASSERT_LT (now, today.size()) << "entry " << entry;
        ASSERT_EQ (today[now], made[entry]) << "entry " << entry;
        ASSERT_FALSE (changes.readByEnds (now)) << "entry " << entry;
        ++namedOnce[now];
    }
    for (uint32_t i = 0; i < today.size(); ++i)
        if (! changes.readByEnds (i))
        {
            ASSERT_EQ (namedOnce[i], 1) << "link " << i;
        }
}
} // namespace

TEST (LinkRowChanges, EditsTakenInTurnReadAsTheListToday)
{
    struct Case
    {
        size_t prefix, suffix, put;
    };
    // Made at the end and erased again; erased in the middle; two edits
    // side by side; one inside another's stretch; one before it.
    const std::vector<std::vector<Case>> cases {
        { { 10, 0, 1 }, { 10, 0, 0 } },
        { { 4, 5, 0 } },
        { { 3, 6, 2 }, { 5, 5, 1 } },
        { { 2, 6, 4 }, { 3, 8, 0 } },
        { { 7, 1, 1 }, { 1, 9, 2 } },
    };
    for (size_t c = 0; c < cases.size(); ++c)
    {
        SCOPED_TRACE (testing::Message() << "case " << c);
        std::vector<int> made (10);
        for (int i = 0; i < 10; ++i)
            made[static_cast<size_t> (i)] = i;
        auto today = made;
        int next = 100;
        LinkRowChanges changes;
        for (const auto& edit : cases[c])
        {
            const auto before = today.size();
            const auto suffix = std::min (edit.suffix, before - std::min (edit.prefix, before));
            replaceStretch (today, edit.prefix, suffix, edit.put, next);
            ASSERT_TRUE (changes.then (edit.prefix, suffix, before, today.size(), 32));
            ASSERT_NO_FATAL_FAILURE (expectReadsAsToday (changes, made, today));
        }
    }
    // Edits far apart stay apart: only the links they put in are read by
    // their ends; past the stretches kept apart the nearest two are joined.
    {
        constexpr auto most = LinkRowChanges::most;
        std::vector<int> made (10 * (most + 2));
        for (size_t i = 0; i < made.size(); ++i)
            made[i] = static_cast<int> (i);
        auto today = made;
        int next = 100000;
        LinkRowChanges changes;
        for (size_t j = 0; j < most; ++j)
        {
            const auto at = 10 * ((j * 7) % most) + 5; // out of order
            const auto before = today.size();
            replaceStretch (today, at, before - at - 1, 1, next); // one link rewritten
            ASSERT_TRUE (changes.then (at, before - at - 1, before, today.size(), most));
            ASSERT_NO_FATAL_FAILURE (expectReadsAsToday (changes, made, today));
            EXPECT_EQ (changes.readByEndsCount(), changes.size);
        }
        EXPECT_EQ (changes.size, most);
        const auto before = today.size();
        replaceStretch (today, 37, before - 38, 2, next); // one more, joined with the nearest
        EXPECT_FALSE (changes.then (37, before - 38, before, today.size(), most));
        ASSERT_TRUE (changes.then (37, before - 38, before, today.size(), 2 * most));
        ASSERT_NO_FATAL_FAILURE (expectReadsAsToday (changes, made, today));
        EXPECT_EQ (changes.size, most);
    }
    // A link made and erased again at the end leaves nothing to read by ends.
    LinkRowChanges madeAndErased;
    ASSERT_TRUE (madeAndErased.then (10, 0, 10, 11, 32));
    ASSERT_TRUE (madeAndErased.then (10, 0, 11, 10, 32));
    EXPECT_TRUE (madeAndErased.identity());
}

TEST (LinkRowChanges, RandomEditRunsReadAsTheListToday)
{
    std::mt19937 rng (17);
    const auto pick = [&rng] (size_t n) { return static_cast<size_t> (rng() % n); };
    int taken = 0, refused = 0;
    for (int run = 0; run < 1000; ++run)
    {
        std::vector<int> made (20 + pick (200));
        for (size_t i = 0; i < made.size(); ++i)
            made[i] = static_cast<int> (i);
        auto today = made;
        int next = 100000;
        LinkRowChanges changes;
        const size_t bound = 1 + pick (40);
        for (int step = 0; step < 40; ++step)
        {
            SCOPED_TRACE (testing::Message() << "run " << run << " step " << step);
            const auto before = today.size();
            // At the end most times (links made), else a few links anywhere.
            const auto prefix = pick (3) == 0 ? before : pick (before + 1);
            const auto suffix = before - prefix - std::min (before - prefix, pick (4));
            const auto put = pick (3);
            // Only the stretch from prefix to before - suffix changes.
            auto fresh = today;
            replaceStretch (fresh, prefix, suffix, put, next);
            const auto was = changes;
            if (! changes.then (prefix, suffix, before, fresh.size(), bound))
            {
                ++refused;
                ASSERT_TRUE (changes == was);
                break; // the rows are made again
            }
            ++taken;
            today = std::move (fresh);
            ASSERT_LE (changes.readByEndsCount(), bound);
            ASSERT_NO_FATAL_FAILURE (expectReadsAsToday (changes, made, today));
        }
    }
    EXPECT_GT (taken, 2000);
    EXPECT_GT (refused, 200);
}
