#include "model/IdGroups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace
{
using Sonvale::IdGroups;

using Listed = std::vector<std::pair<int32_t, std::vector<int32_t>>>;

// Every live group in iteration order, and each found by key.
Listed listed (const IdGroups& groups)
{
    Listed out;
    for (const auto& [key, ids] : groups)
    {
        out.emplace_back (key, std::vector<int32_t> (ids.begin(), ids.end()));
        EXPECT_EQ (groups.count (key), 1u);
    }
    EXPECT_EQ (out.size(), groups.size());
    return out;
}
} // namespace

// A rename told the span of ids it moves gives what the plain rename gives
// (groups, order, lists, pages shared), over chains of renames by runs of
// ids (each run moved by its own shift, some ids dropped, some groups
// joined, some runs moved by nothing), and every earlier copy stays as it was.
TEST (GroupRenameWithin, GivesThePlainRenameAndLeavesEarlierCopies)
{
    std::mt19937 rng (23);
    constexpr int32_t dropped = INT32_MIN;
    for (const int keys : { 40, 700, 5000 })
    {
        SCOPED_TRACE (keys);
        // Free-note-like groups of one id below 1000, clip-note-like groups of
        // a few ids from 1000 up.
        IdGroups::Builder builder;
        int32_t nextId = 1000;
        for (int32_t key = 1; key <= keys; ++key)
        {
            builder.reset (key);
            if (rng() % 4 == 0)
                builder.add (key, key % 1000);
            else
                for (auto n = 1 + rng() % 4; n > 0; --n)
                    builder.add (key, nextId++);
        }
        auto groups = builder.build();
        int32_t hi = nextId;
        std::vector<std::pair<IdGroups, Listed>> history;
        size_t sharedSome = 0; // renames that share some pages and write others
        history.emplace_back (groups, listed (groups));
        for (int step = 0; step < 120; ++step)
        {
            SCOPED_TRACE (step);
            const auto& current = history.back().first;
            // Runs over [from, hi): each run's ids move by its shift (never
            // below the last id the run before gave), a few are dropped.
            const int32_t from = 1000 + static_cast<int32_t> (rng() % static_cast<uint32_t> (hi - 1000 + 1));
            std::vector<int32_t> newId (static_cast<size_t> (hi - 1000));
            for (int32_t id = 1000; id < from; ++id)
                newId[static_cast<size_t> (id - 1000)] = id;
            // Drops in some steps only: a page a group left is written anew
            // whole, so most pages must keep every group for the sharing to show.
            const bool drops = rng() % 4 == 0;
            int32_t next = from, shift = 0;
            for (int32_t id = from; id < hi; ++id)
            {
                if (id == from || rng() % 16 == 0)
                    shift = static_cast<int32_t> (rng() % 5) - 2;
                if (drops && rng() % 200 == 0)
                {
                    newId[static_cast<size_t> (id - 1000)] = dropped;
                    continue;
                }
                next = std::max (next, id + shift);
                newId[static_cast<size_t> (id - 1000)] = next++;
            }
            const auto rename = [&newId, hi] (int32_t id) { return id >= 1000 && id < hi ? newId[static_cast<size_t> (id - 1000)] : id; };
            std::vector<std::pair<int32_t, int32_t>> joining;
            for (auto n = rng() % 4; n > 0; --n)
            {
                const auto key = static_cast<int32_t> (1 + rng() % static_cast<uint32_t> (keys + 30));
                joining.emplace_back (key, next + 1000 + static_cast<int32_t> (joining.size()));
            }
            const auto plain = current.renamed (rename, dropped, joining);
            const auto within = current.renamedWithin (from, hi, rename, dropped, joining);
            sharedSome += plain.sharedPagesWith (current) > 0 && plain.sharedPagesWith (current) < plain.pageCount() ? 1 : 0;
            const auto want = listed (plain);
            ASSERT_EQ (listed (within), want);
            ASSERT_EQ (within.pageCount(), plain.pageCount());
            ASSERT_EQ (within.sharedPagesWith (current), plain.sharedPagesWith (current));
            for (const auto& [key, ids] : want)
                ASSERT_TRUE (std::equal (within.at (key).begin(), within.at (key).end(), ids.begin(), ids.end()));
            // The next rename reaches up to the largest id there is now.
            for (const auto& [key, ids] : want)
                for (const auto id : ids)
                    hi = std::max (hi, id + 1);
            history.emplace_back (within, want);
            if (history.size() > 8)
                history.erase (history.begin());
            for (const auto& [copy, was] : history)
                ASSERT_EQ (listed (copy), was);
        }
        if (keys > 1000)
        {
            EXPECT_GT (sharedSome, 40u);
        }
    }
}
