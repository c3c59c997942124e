// The group answers worked out on a few threads against the one pass over the
// same keys: the same map, entry for entry and in the same iteration order,
// on random groups (agreeing, disagreeing and unsolved instances, groups of
// one, keys solved themselves, keys with no group) and random kept answers.

#include "harmony/RealtimeFrequencyCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>

using namespace Sonvale;
using namespace Sonvale::harmony;

namespace
{
std::vector<std::pair<int32_t, uint32_t>> entriesOf (const FrequencyMap& map)
{
    std::vector<std::pair<int32_t, uint32_t>> entries;
    for (const auto& [key, hz] : map)
        entries.emplace_back (key, std::bit_cast<uint32_t> (hz));
    return entries;
}
} // namespace

TEST (GroupAnswersInChunks, SameAsTheOnePass)
{
    for (uint32_t seed = 1; seed <= 60; ++seed)
    {
        std::mt19937 rng (seed);
        const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
        // Instances 10000 + i; groups keyed in a compact range, a few far out.
        const int instances = 200 + pick (3000);
        std::vector<Note> notes;
        for (int i = 0; i < instances; ++i)
        {
            Note n;
            n.id = 10000 + i;
            n.midiNote = 40 + pick (40);
            notes.push_back (n);
        }
        const auto keyOf = [&] (int g) { return g % 97 == 5 ? 5'000'000 + g : 100 + g; };
        const int groups = 1 + instances / (1 + pick (6));
        IdGroups::Builder b;
        for (int g = 0; g < groups; ++g)
            b.reset (keyOf (g));
        for (int i = 0; i < instances; ++i)
        {
            const auto g = pick (groups);
            b.add (keyOf (g), 10000 + i);
        }
        const auto make = [&] {
            auto projected = std::make_shared<ProjectedNotes>();
            projected->notes = RenderNoteList (notes);
            auto indexes = std::make_shared<NoteIndexes>();
            indexes->noteIndex = NoteIndexMap::of (projected->notes.records());
            auto copy = b;
            indexes->noteGroups = copy.build();
            projected->indexes = std::move (indexes);
            return std::make_unique<FrequencySnapshot> (std::move (projected));
        };
        auto one = make(), chunked = make();
        for (auto* s : { one.get(), chunked.get() })
        {
            std::mt19937 same (seed * 7);
            const auto p = [&same] (int n) { return static_cast<int> (same() % static_cast<uint32_t> (n)); };
            if (seed % 2 == 0)
                s->groupFrequencies.useDenseRange (100, static_cast<size_t> (groups)); // the far keys held aside
            for (int i = 0; i < instances; ++i)
                if (p (5) != 0)
                    s->frequencies.insert_or_assign (10000 + i, 200.0f + static_cast<float> (p (3)) * (p (4) == 0 ? 0.00003f : 5.0f));
            for (int g = 0; g < groups; g += 1 + p (3))
            {
                if (p (9) == 0)
                    s->frequencies.insert_or_assign (keyOf (g), 330.0f); // a key solved itself
                if (p (2) == 0)
                    s->groupFrequencies.insert_or_assign (keyOf (g), 123.0f); // a kept answer
            }
            s->groupFrequencies.insert_or_assign (7, 1.0f); // a key no group has
        }
        // Each key once, in a random order, as the builder gathers them.
        std::vector<int32_t> keys;
        for (int g = 0; g < groups + 20; ++g)
            if (pick (3) != 0)
                keys.push_back (keyOf (g));
        keys.push_back (7);
        std::shuffle (keys.begin(), keys.end(), rng);
        resolveGroupFrequencies (*one, &keys);
        resolveGroupFrequenciesInChunks (*chunked, keys);
        SCOPED_TRACE (testing::Message() << "seed " << seed);
        EXPECT_EQ (entriesOf (chunked->groupFrequencies), entriesOf (one->groupFrequencies));
        EXPECT_EQ (chunked->groupFrequencies.size(), one->groupFrequencies.size());
        EXPECT_TRUE (chunked->groupsResolved);
    }
}
