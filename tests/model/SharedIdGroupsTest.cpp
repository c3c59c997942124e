#include "model/IdGroups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{
using Sonvale::IdGroups;
using Sonvale::SharedIdMap;

// Random inserts, overwrites and erases against std::unordered_map, with a
// copy taken now and then: every copy must keep what it held while later
// ones change the tables they share. Growing from empty past many tables'
// worth also makes the tables anew.
TEST (SharedIdGroups, SharedMapFollowsUnorderedMapAndCopiesStayAsTheyWere)
{
    for (const int keyRange : { 50, 5000, 400000 })
    {
        SCOPED_TRACE (keyRange);
        std::mt19937 rng (static_cast<unsigned> (keyRange) + 3);
        SharedIdMap<uint32_t> map;
        if (keyRange == 5000)
            map.reserve (3000);
        std::unordered_map<int32_t, uint32_t> reference;
        std::vector<std::pair<SharedIdMap<uint32_t>, std::unordered_map<int32_t, uint32_t>>> copies;
        const auto same = [] (const SharedIdMap<uint32_t>& m, const std::unordered_map<int32_t, uint32_t>& r) {
            ASSERT_EQ (m.size(), r.size());
            for (const auto& [key, value] : r)
            {
                const auto* got = m.find (key);
                ASSERT_NE (got, nullptr) << key;
                ASSERT_EQ (*got, value) << key;
            }
            size_t seen = 0;
            m.forEach ([&] (int32_t key, uint32_t value) {
                ++seen;
                const auto it = r.find (key);
                ASSERT_TRUE (it != r.end() && it->second == value) << key;
            });
            ASSERT_EQ (seen, r.size());
        };
        const int steps = keyRange == 400000 ? 300000 : 20000;
        for (int step = 0; step < steps; ++step)
        {
            const auto key = static_cast<int32_t> (rng() % static_cast<unsigned> (keyRange)) - keyRange / 2;
            const auto value = static_cast<uint32_t> (rng());
            switch (rng() % 5)
            {
                case 0:
                {
                    const auto [at, added] = map.try_emplace (key, value);
                    const auto [want, wantAdded] = reference.try_emplace (key, value);
                    ASSERT_EQ (added, wantAdded);
                    ASSERT_EQ (*at, want->second);
                    break;
                }
                case 1:
                    ASSERT_EQ (map.erase (key), reference.erase (key));
                    break;
                case 2:
                {
                    const auto* got = map.find (key);
                    const auto it = reference.find (key);
                    ASSERT_EQ (got != nullptr, it != reference.end());
                    if (got != nullptr)
                    {
                        ASSERT_EQ (*got, it->second);
                    }
                    break;
                }
                default:
                    map.assign (key, value);
                    reference[key] = value;
            }
            if (step % (steps / 8) == 0)
                copies.emplace_back (map, reference);
        }
        ASSERT_NO_FATAL_FAILURE (same (map, reference));
        for (const auto& [copy, want] : copies)
            ASSERT_NO_FATAL_FAILURE (same (copy, want));
    }
}

// The groups as a plain list in order, with the copies' rules written out.
using PlainGroups = std::vector<std::pair<int32_t, std::vector<int32_t>>>;

PlainGroups plainPatched (PlainGroups g, const std::vector<int32_t>& removed, int32_t lo, int32_t hi, int32_t shift,
                          const PlainGroups& added)
{
    std::erase_if (g, [&] (const auto& e) { return std::find (removed.begin(), removed.end(), e.first) != removed.end(); });
    for (auto& [key, ids] : g)
        for (auto& id : ids)
            if (id >= lo && id < hi)
                id += shift;
    for (const auto& e : added)
        if (std::none_of (g.begin(), g.end(), [&] (const auto& x) { return x.first == e.first; }))
            g.push_back (e);
    return g;
}

template <typename Rename>
PlainGroups plainRenamed (const PlainGroups& g, Rename rename, int32_t dropped, const std::vector<std::pair<int32_t, int32_t>>& added)
{
    PlainGroups out;
    for (const auto& [key, ids] : g)
    {
        std::vector<int32_t> now;
        bool anyDropped = false;
        for (const auto id : ids)
        {
            const auto r = rename (id);
            if (r == dropped)
                anyDropped = true;
            else
                now.push_back (r);
        }
        std::vector<int32_t> extra;
        for (const auto& [k, id] : added)
            if (k == key)
                extra.push_back (id);
        std::vector<int32_t> merged;
        std::merge (now.begin(), now.end(), extra.begin(), extra.end(), std::back_inserter (merged));
        if (anyDropped && merged.empty())
            continue;
        out.emplace_back (key, std::move (merged));
    }
    for (const auto& [k, id] : added)
    {
        if (std::any_of (g.begin(), g.end(), [k = k] (const auto& x) { return x.first == k; }))
            continue;
        const auto it = std::find_if (out.begin(), out.end(), [k = k] (const auto& x) { return x.first == k; });
        if (it == out.end())
            out.emplace_back (k, std::vector<int32_t> { id });
        else
            it->second.push_back (id);
    }
    return out;
}

void expectGroups (const IdGroups& got, const PlainGroups& want, const std::vector<int32_t>& absent)
{
    ASSERT_EQ (got.size(), want.size());
    auto it = got.begin();
    for (const auto& [key, ids] : want)
    {
        ASSERT_NE (it, got.end());
        ASSERT_EQ (it->first, key);
        ASSERT_EQ (std::vector<int32_t> (it->second.begin(), it->second.end()), ids) << key;
        const auto found = got.find (key);
        ASSERT_EQ (found, it) << key;
        ASSERT_EQ (got.count (key), 1u);
        ++it;
    }
    ASSERT_EQ (it, got.end());
    for (const auto key : absent)
        if (std::none_of (want.begin(), want.end(), [key] (const auto& e) { return e.first == key; }))
        {
            ASSERT_EQ (got.find (key), got.end()) << key;
        }
}

// Groups of one id per note (the free notes) and of several (clip notes),
// then many random copies: groups dropped and added, ids shifted, renamed
// and dropped, and ids joining groups, each checked against the plain list,
// and every earlier copy still as it was.
TEST (SharedIdGroups, PatchedAndRenamedCopiesFollowPlainLists)
{
    for (const int size : { 0, 40, 3000 })
    {
        SCOPED_TRACE (size);
        std::mt19937 rng (static_cast<unsigned> (size) + 11);
        IdGroups::Builder builder;
        PlainGroups plain;
        int32_t nextKey = 1;
        for (int k = 0; k < size; ++k)
        {
            const auto key = nextKey++;
            std::vector<int32_t> ids;
            for (auto n = 1 + rng() % 3; n > 0; --n)
                ids.push_back (static_cast<int32_t> (1000 + rng() % 20000));
            std::sort (ids.begin(), ids.end());
            builder.reset (key);
            for (const auto id : ids)
                builder.add (key, id);
            plain.emplace_back (key, ids);
        }
        std::vector<std::pair<IdGroups, PlainGroups>> history;
        history.emplace_back (builder.build(), plain);
        std::vector<int32_t> probes;
        for (int32_t key = -5; key < nextKey + 400; key += 7)
            probes.push_back (key);
        ASSERT_NO_FATAL_FAILURE (expectGroups (history.back().first, plain, probes));
        for (int step = 0; step < 300; ++step)
        {
            const auto& [groups, want] = history.back();
            const auto anyKey = [&] { return want.empty() || rng() % 4 == 0 ? nextKey + static_cast<int32_t> (rng() % 50) : want[rng() % want.size()].first; };
            IdGroups next;
            PlainGroups nextWant;
            if (rng() % 3 != 0)
            {
                std::vector<int32_t> removed;
                for (auto n = rng() % 4; n > 0; --n)
                    removed.push_back (anyKey());
                PlainGroups added;
                for (auto n = rng() % 4; n > 0; --n)
                {
                    const auto key = rng() % 3 == 0 ? anyKey() : nextKey++;
                    const auto other = static_cast<int32_t> (rng() % 100);
                    added.emplace_back (key, std::vector<int32_t> { std::min (key, other), std::max (key, other) });
                }
                const int32_t lo = 1000 + static_cast<int32_t> (rng() % 10000);
                // Every id from lo up moves up, so each list stays ascending (as
                // the clip notes' graph ids do, the highest ids of all).
                const int32_t hi = 1 << 30;
                const int32_t shift = rng() % 4 == 0 ? static_cast<int32_t> (rng() % 3) : 0;
                next = groups.patched (removed, lo, hi, shift, added);
                nextWant = plainPatched (want, removed, lo, hi, shift, added);
            }
            else
            {
                const int32_t gone = 1000 + static_cast<int32_t> (rng() % 20000);
                const int32_t span = static_cast<int32_t> (rng() % 30);
                const int32_t shift = static_cast<int32_t> (rng() % 3) - 1;
                constexpr int32_t dropped = -1;
                const auto rename = [=] (int32_t id) { return id >= gone && id < gone + span ? dropped : id >= gone ? id + shift : id; };
                // Ids joining a group come above every id it holds now (its list stays ascending).
                std::vector<std::pair<int32_t, int32_t>> joining;
                for (auto n = rng() % 5; n > 0; --n)
                {
                    const auto key = rng() % 2 == 0 ? anyKey() : nextKey++;
                    for (auto m = 1 + rng() % 2; m > 0; --m)
                        joining.emplace_back (key, 100000 + static_cast<int32_t> (joining.size()));
                }
                next = groups.renamed (rename, dropped, joining);
                nextWant = plainRenamed (want, rename, dropped, joining);
            }
            ASSERT_NO_FATAL_FAILURE (expectGroups (next, nextWant, probes)) << "step " << step;
            history.emplace_back (std::move (next), std::move (nextWant));
        }
        for (size_t h = 0; h < history.size(); h += 17)
            ASSERT_NO_FATAL_FAILURE (expectGroups (history[h].first, history[h].second, probes)) << "copy " << h;
    }
}

// Dropping a few groups and adding a few, with no shift, leaves every page
// the change does not reach shared with the groups it came from.
TEST (SharedIdGroups, APatchWithoutShiftSharesThePagesItDoesNotReach)
{
    IdGroups::Builder builder;
    for (int32_t key = 0; key < 100000; ++key)
        builder.add (key, key);
    const auto groups = builder.build();
    const auto patched = groups.patched ({ 17, 50000 }, 0, 0, 0, { { 200000, { 200000 } }, { 200001, { 200001 } } });
    ASSERT_EQ (patched.size(), groups.size());
    ASSERT_EQ (patched.pageCount(), groups.pageCount());
    // The two pages a group left and the last page, which takes the new ones.
    EXPECT_EQ (patched.sharedPagesWith (groups), groups.pageCount() - 3);
    size_t sharedTables = 0;
    for (size_t t = 0; t < patched.keyIndex().tableCount(); ++t)
        sharedTables += patched.keyIndex().sharesTable (groups.keyIndex(), t) ? 1 : 0;
    EXPECT_GE (sharedTables + 4, patched.keyIndex().tableCount());
    EXPECT_EQ (patched.find (17), patched.end());
    EXPECT_EQ (patched.at (200001)[0], 200001);
    EXPECT_EQ (groups.at (17)[0], 17);
    // Keys, offsets and ids (4 bytes each) and a dead flag per group, and an index slot (8 + 1) per group at least.
    EXPECT_GE (groups.bytes(), size_t { 100000 } * (4 + 4 + 4 + 1 + 9));
    EXPECT_LE (groups.bytes(), size_t { 100000 } * 64);
}
// A rename by rank moves only the ids from one on: the pages holding none of
// them (and no joining id) stay shared, the rest are copied, and the groups
// renamed from stay as they were.
TEST (SharedIdGroups, ARenameSharesThePagesItDoesNotReach)
{
    IdGroups::Builder builder;
    for (int32_t key = 0; key < 100000; ++key)
        builder.add (key, key);
    const auto groups = builder.build();
    constexpr int32_t dropped = -1;
    const auto rename = [] (int32_t id) { return id == 70000 ? dropped : id >= 60000 ? id + 2 : id; };
    const auto renamed = groups.renamed (rename, dropped, { { 5, 100001 } });
    ASSERT_EQ (renamed.size(), groups.size() - 1);
    // Pages of keys below 60000 but the one key 5 joins.
    EXPECT_EQ (renamed.sharedPagesWith (groups), 60000 / IdGroups::pageSize - 1);
    EXPECT_EQ (renamed.find (70000), renamed.end());
    for (const int32_t key : { 0, 4, 6, 59999, 60000, 69999, 70001, 99999 })
    {
        ASSERT_EQ (renamed.at (key).size(), 1u) << key;
        EXPECT_EQ (renamed.at (key)[0], rename (key)) << key;
        EXPECT_EQ (groups.at (key)[0], key) << key;
    }
    ASSERT_EQ (renamed.at (5).size(), 2u);
    EXPECT_EQ (renamed.at (5)[1], 100001);
    EXPECT_EQ (groups.at (5).size(), 1u);
    EXPECT_EQ (groups.at (70000)[0], 70000);
}
} // namespace
