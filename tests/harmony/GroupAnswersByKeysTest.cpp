// The group answers worked out again for listed keys against the answers of
// every group worked out at once: on random groups with dropped and added
// ones and id ranges shifted (pages read with a shift), random solved and
// unsolved ids, instances that agree and that do not, and key lists longer
// than a lookup batch with keys repeated, absent, or solved themselves.

#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <random>
#include <set>

using namespace Sonvale;
using namespace Sonvale::harmony;

namespace
{
std::map<int32_t, uint32_t> answersOf (const FrequencyMap& m)
{
    std::map<int32_t, uint32_t> out;
    for (const auto& [key, hz] : m)
        out[key] = std::bit_cast<uint32_t> (hz);
    return out;
}
} // namespace

TEST (GroupAnswersByKeys, ListedKeysTakeTheAnswersOfEveryGroupAtOnce)
{
    int disagreed = 0, listedGroups = 0;
    for (uint32_t seed = 1; seed <= 150; ++seed)
    {
        std::mt19937 rng (seed);
        const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
        SCOPED_TRACE (testing::Message() << "seed " << seed);

        // Notes with ids 1000 up (some skipped), each in a few groups.
        const int count = 50 + pick (900);
        std::vector<Note> notes;
        for (int i = 0; i < count; ++i)
        {
            Note n;
            n.id = 1000 + 2 * i + pick (2);
            n.midiNote = 40 + pick (40);
            notes.push_back (n);
        }
        IdGroups::Builder builder;
        std::set<int32_t> keys;
        const int groupCount = 1 + count / (1 + pick (6));
        for (int g = 0; g < groupCount; ++g)
        {
            const int32_t key = 1000 + pick (3 * count);
            if (! keys.insert (key).second)
                continue;
            builder.reset (key);
            for (int m = 1 + pick (5); m-- > 0;)
                builder.add (key, notes[static_cast<size_t> (pick (count))].id);
        }
        auto groups = builder.build();
        // Some groups dropped, an id range shifted, and groups added last.
        std::vector<int32_t> removed;
        for (const auto key : keys)
            if (pick (5) == 0)
                removed.push_back (key);
        std::vector<std::pair<int32_t, std::vector<int32_t>>> added;
        for (int a = pick (4); a-- > 0;)
            added.push_back ({ 100000 + a, { notes[static_cast<size_t> (pick (count))].id, notes.back().id } });
        const int32_t lo = notes[static_cast<size_t> (pick (count))].id;
        groups = pick (2) == 0 ? groups.withIdRangeShifted (removed, lo, notes.back().id + 1, pick (2) == 0 ? 0 : 3, added)
                               : groups.patched (removed, lo, notes.back().id + 1, 0, added);

        auto projected = std::make_shared<ProjectedNotes>();
        projected->notes = RenderNoteList (notes);
        indexProjectedNotes (*projected, groups);
        FrequencySnapshot s (projected);
        // Solved ids (and some group keys), at times out of agreement.
        for (const auto& n : notes)
            if (pick (4) != 0)
                s.frequencies.insert_or_assign (n.id, pick (3) == 0 ? 440.0f + static_cast<float> (pick (4)) : 440.0f);

        // Every group at once: what a key's answer must be.
        FrequencySnapshot every (projected);
        every.frequencies = s.frequencies;
        resolveGroupFrequencies (every);
        const auto whole = answersOf (every.groupFrequencies);

        // Stale answers beforehand, then a list of keys worked out again.
        std::vector<int32_t> listed;
        for (const auto& [key, ids] : s.noteGroups)
        {
            if (pick (3) == 0)
                s.groupFrequencies.insert_or_assign (key, 1.0f);
            if (pick (2) == 0)
                listed.push_back (key);
        }
        for (int extra = pick (20); extra-- > 0;)
        {
            listed.push_back (pick (2) == 0 ? 7 + pick (100) : notes[static_cast<size_t> (pick (count))].id);
            s.groupFrequencies.insert_or_assign (listed.back(), 2.0f);
        }
        if (! listed.empty())
            for (int repeat = pick (5); repeat-- > 0;)
                listed.push_back (listed[static_cast<size_t> (pick (static_cast<int> (listed.size())))]);
        std::shuffle (listed.begin(), listed.end(), rng);
        auto expected = answersOf (s.groupFrequencies);
        for (const auto key : listed)
        {
            expected.erase (key);
            if (const auto it = whole.find (key); it != whole.end())
                expected[key] = it->second;
        }
        resolveGroupFrequencies (s, &listed);
        ASSERT_EQ (answersOf (s.groupFrequencies), expected);
        for (const auto key : listed)
            listedGroups += s.noteGroups.count (key) != 0 ? 1 : 0;
        for (const auto& [key, bits] : whole)
            disagreed += std::bit_cast<float> (bits) != 440.0f && std::bit_cast<float> (bits) != 441.0f
                         && std::bit_cast<float> (bits) != 442.0f && std::bit_cast<float> (bits) != 443.0f;
    }
    // Both kinds of answer met, and many groups listed.
    EXPECT_GT (disagreed, 100);
    EXPECT_GT (listedGroups, 5000);
}
