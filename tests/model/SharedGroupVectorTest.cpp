#include "model/SharedGroupVector.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace
{
using Sonvale::SharedGroupVector;
// Values that own something, as the page table's do.
using Value = std::shared_ptr<int>;
using Shared = SharedGroupVector<Value>;

void expectSame (const Shared& v, const std::vector<int>& want)
{
    ASSERT_EQ (v.size(), want.size());
    ASSERT_EQ (v.empty(), want.empty());
    for (size_t i = 0; i < want.size(); ++i)
    {
        ASSERT_NE (v[i], nullptr) << i;
        ASSERT_EQ (*v[i], want[i]) << i;
    }
    size_t i = 0;
    for (const auto& x : v)
        ASSERT_EQ (*x, want[i++]);
    ASSERT_EQ (i, want.size());
    if (! want.empty())
    {
        ASSERT_EQ (*v.back(), want.back());
    }
}

// A family of copies, each pushed, resized and written on its own (through
// the index and through its iterators) against a plain vector of its own:
// no write to one shows in another, across group edges and groups shared by
// several copies at once.
TEST (SharedGroupVector, CopiesWrittenInAnyOrderKeepTheirOwnValues)
{
    std::mt19937 rng (5);
    std::vector<std::pair<Shared, std::vector<int>>> family (1);
    for (int step = 0; step < 40000; ++step)
    {
        auto& [v, want] = family[rng() % family.size()];
        const int value = static_cast<int> (rng() % 100000);
        switch (rng() % 8)
        {
            case 0:
            case 1:
            case 2:
                v.push_back (std::make_shared<int> (value));
                want.push_back (value);
                break;
            case 3:
            {
                // Mostly small changes of length, now and then to empty.
                const auto n = rng() % 64 == 0 ? size_t { 0 } : want.size() + rng() % 40 - std::min<size_t> (want.size(), 20);
                v.resize (n);
                const auto had = want.size();
                want.resize (n, -1);
                for (auto i = had; i < n; ++i)
                    v[i] = std::make_shared<int> (-1);
                break;
            }
            case 4:
                if (! want.empty())
                {
                    // Iterating writable references writes in place.
                    const auto at = rng() % want.size();
                    size_t i = 0;
                    for (auto& x : v)
                        if (i++ == at)
                            x = std::make_shared<int> (value);
                    want[at] = value;
                }
                break;
            default:
                if (! want.empty())
                {
                    const auto at = rng() % want.size();
                    v[at] = std::make_shared<int> (value);
                    want[at] = value;
                }
        }
        if (step % 37 == 0)
        {
            const auto from = rng() % family.size();
            if (family.size() < 5)
                family.push_back (family[from]);
            else
                family[rng() % family.size()] = family[from];
        }
        if (step % 4000 == 0)
        {
            for (const auto& [c, w] : family)
                ASSERT_NO_FATAL_FAILURE (expectSame (c, w));
        }
    }
    for (const auto& [c, w] : family)
        ASSERT_NO_FATAL_FAILURE (expectSame (c, w));
}

// A copy with one entry written shares every group but the one it reaches,
// and its reads leave every group shared.
TEST (SharedGroupVector, AWriteCopiesOnlyItsGroup)
{
    Shared v;
    for (int i = 0; i < 1000; ++i)
        v.push_back (std::make_shared<int> (i));
    for (const size_t at : { size_t { 0 }, size_t { 31 }, size_t { 32 }, size_t { 999 } })
    {
        SCOPED_TRACE (at);
        Shared copy = v;
        const Shared& read = copy;
        int sum = 0;
        for (const auto& x : read)
            sum += *x;
        EXPECT_EQ (sum, 999 * 1000 / 2);
        copy[at] = std::make_shared<int> (-5);
        size_t shared = 0;
        for (size_t g = 0; g < v.groupCount(); ++g)
            shared += copy.sharesGroup (v, g) ? 1 : 0;
        EXPECT_EQ (shared, v.groupCount() - 1);
        EXPECT_EQ (*v[at], static_cast<int> (at));
        EXPECT_EQ (*copy[at], -5);
    }
}
} // namespace
