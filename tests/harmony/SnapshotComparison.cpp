/*
 * Walks a field list to find the first difference between two snapshots, and works out query
 * answers the slow way to hold frequencyIn to them. The expect functions wrap these comparisons in
 * gtest assertions, where an empty string means equal.
 */
#include "SnapshotComparison.h"

#include "SnapshotFieldLists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zibrotest
{
std::string snapshotDifference (const Sonvale::harmony::FrequencySnapshot& got, const Sonvale::harmony::FrequencySnapshot& want,
                                GroupOrder order)
{
    const fields::Compare compare { order, &got, &want };
// `how` names the method of `compare` that suits the field. The first non-empty answer returns at
// once, so the order of the field list decides which of several differences is reported.
#define ZIBRO_COMPARE_SNAPSHOT_FIELD(field, how) \
    if (auto d = compare.how (got.field, want.field, #field); ! d.empty()) \
        return std::string (#field ": ") + d;
    ZIBRO_FREQUENCY_SNAPSHOT_FIELDS (ZIBRO_COMPARE_SNAPSHOT_FIELD)
#undef ZIBRO_COMPARE_SNAPSHOT_FIELD
    return {};
}

void expectSameFrequencyMap (const Sonvale::harmony::FrequencyMap& got, const Sonvale::harmony::FrequencyMap& want,
                                    const char* what)
{
    ASSERT_EQ (fields::sameMap (got, want, what), "");
}

void expectSameGroups (const Sonvale::IdGroups& got, const Sonvale::IdGroups& want, GroupOrder order)
{
    ASSERT_EQ (fields::sameGroups (got, want, order), "");
}

void expectSameSnapshot (const Sonvale::harmony::FrequencySnapshot& got, const Sonvale::harmony::FrequencySnapshot& want,
                         GroupOrder order)
{
    ASSERT_EQ (snapshotDifference (got, want, order), "");
}

float plainAnswer (const Sonvale::harmony::FrequencySnapshot& s, int32_t noteId)
{
    if (const auto it = s.frequencies.find (noteId); it != s.frequencies.end())
        return it->second;
    // An index entry pointing past the notes counts as not indexed, so `pitch` is set only when
    // true is returned.
    const auto indexedPitch = [&s] (int32_t id, int32_t& pitch) {
        const auto at = s.noteIndex.find (id);
        if (at == s.noteIndex.end() || at->second >= s.notes.size())
            return false;
        pitch = s.notes[at->second].midiNote;
        return true;
    };
    if (const auto group = s.noteGroups.find (noteId); group != s.noteGroups.end())
    {
        const auto ids = group->second;
        bool any = false, disagree = false;
        float first = 0.0f;
        for (const auto id : ids)
            if (const auto it = s.frequencies.find (id); it != s.frequencies.end())
            {
                // Each frequency is held to the first one found, not to every other: 440,
                // 440.00008 and 439.99992 agree, though the last two lie 0.00016 apart.
                if (! any)
                    first = it->second;
                else if (std::abs (it->second - first) > 0.0001f)
                    disagree = true;
                any = true;
            }
        if (disagree)
        {
            // The list order of the group decides which instance gives the pitch.
            for (const auto id : ids)
                if (int32_t pitch = 0; indexedPitch (id, pitch))
                    return Sonvale::harmony::twelveTetFrequency (pitch);
            return 440.0f;
        }
        if (any)
            return first;
    }
    if (int32_t pitch = 0; indexedPitch (noteId, pitch))
        return Sonvale::harmony::twelveTetFrequency (pitch);
    return 440.0f;
}

void expectPlainAnswers (const Sonvale::harmony::FrequencySnapshot& s, std::initializer_list<int32_t> unknown)
{
    const auto check = [&s] (int32_t id) {
        // Comparing bits tells 0.0 from -0.0 and lets equal NaNs match.
        ASSERT_EQ (bitsOf (Sonvale::harmony::frequencyIn (s, id)), bitsOf (plainAnswer (s, id))) << "query " << id;
    };
    // The ids are gathered first because a fatal assertion returns only from the function it
    // stands in: inside the forEach callback it would not end this check.
    std::vector<int32_t> indexed;
    s.noteIndex.forEach ([&indexed] (int32_t id, size_t) { indexed.push_back (id); });
    for (const auto id : indexed)
        ASSERT_NO_FATAL_FAILURE (check (id));
    for (const auto& [key, ids] : s.noteGroups)
        ASSERT_NO_FATAL_FAILURE (check (key));
    for (const auto& n : s.notes)
        ASSERT_NO_FATAL_FAILURE (check (n.sourceNoteId));
    for (const auto id : unknown)
        ASSERT_NO_FATAL_FAILURE (check (id));
}
} // namespace zibrotest
