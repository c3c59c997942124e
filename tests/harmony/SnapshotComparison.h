#pragma once

// Comparing two render snapshots part by part, bit for bit, and checking a
// snapshot's query answers against a plain reading of its frequencies and
// groups (every instance of a note looked up, none of the stored answers).

#include "harmony/FullSnapshotBuild.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "model/TimelineInputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>

namespace zibrotest
{
inline uint32_t bitsOf (float f) { return std::bit_cast<uint32_t> (f); }

inline void expectSameFrequencyMap (const Sonvale::harmony::FrequencyMap& got, const Sonvale::harmony::FrequencyMap& want,
                                    const char* what)
{
    ASSERT_EQ (got.size(), want.size()) << what;
    for (const auto& [id, hz] : want)
    {
        const auto it = got.find (id);
        ASSERT_NE (it, got.end()) << what << " " << id;
        ASSERT_EQ (bitsOf (it->second), bitsOf (hz)) << what << " " << id;
    }
}

enum class GroupOrder
{
    same,   // keys in the same order
    any,    // the same keys, each with the same list
};

inline void expectSameGroups (const Sonvale::IdGroups& got, const Sonvale::IdGroups& want, GroupOrder order = GroupOrder::same)
{
    ASSERT_EQ (got.size(), want.size());
    auto next = got.begin();
    for (const auto& [key, ids] : want)
    {
        const auto it = order == GroupOrder::same ? next++ : got.find (key);
        ASSERT_NE (it, got.end()) << key;
        ASSERT_EQ (it->first, key);
        ASSERT_TRUE (std::equal (ids.begin(), ids.end(), it->second.begin(), it->second.end())) << key;
    }
}

// Every part a reader sees: notes, links, frequencies, group answers, the
// indexes and the groups.
inline void expectSameSnapshot (const Sonvale::harmony::FrequencySnapshot& got, const Sonvale::harmony::FrequencySnapshot& want,
                                GroupOrder order = GroupOrder::same)
{
    ASSERT_EQ (got.notes.size(), want.notes.size());
    for (size_t i = 0; i < want.notes.size(); ++i)
    {
        ASSERT_TRUE (Sonvale::sameNote (Sonvale::noteOf (got.notes[i]), want.notes[i])) << "note " << i;
        ASSERT_EQ (got.notes[i].whole != nullptr, want.notes[i].whole != nullptr) << "note " << i;
    }
    ASSERT_EQ (got.wholeNotes.size(), want.wholeNotes.size());
    ASSERT_EQ (got.links.size(), want.links.size());
    for (size_t i = 0; i < want.links.size(); ++i)
    {
        const auto& a = got.links[i];
        const auto& b = want.links[i];
        ASSERT_TRUE (a.id == b.id && a.slaveNoteId == b.slaveNoteId && a.masterNoteId == b.masterNoteId
                     && a.slaveHarmonic == b.slaveHarmonic && a.masterHarmonic == b.masterHarmonic
                     && a.octaveTranspose == b.octaveTranspose)
            << "link " << i;
    }
    ASSERT_NO_FATAL_FAILURE (expectSameFrequencyMap (got.frequencies, want.frequencies, "frequency"));
    ASSERT_NO_FATAL_FAILURE (expectSameFrequencyMap (got.groupFrequencies, want.groupFrequencies, "group frequency"));
    EXPECT_EQ (got.groupsResolved, want.groupsResolved);
    EXPECT_TRUE (got.noteIndex == want.noteIndex);
    EXPECT_EQ (got.notesByStart.toVector(), want.notesByStart.toVector());
    EXPECT_TRUE (got.notesByStart.startsMatch (got.notes) && want.notesByStart.startsMatch (want.notes));
    EXPECT_EQ (got.sampleNotes, want.sampleNotes);
    EXPECT_EQ (got.sampleNotesIndexed, want.sampleNotesIndexed);
    ASSERT_NO_FATAL_FAILURE (expectSameGroups (got.noteGroups, want.noteGroups, order));
}

// What a query for `noteId` answers, read plainly: its own solved
// frequency; else its group's, when the solved instances agree within
// 0.0001 Hz (equal temperament of the first indexed instance when they do
// not); else equal temperament of the indexed note; else 440.
inline float plainAnswer (const Sonvale::harmony::FrequencySnapshot& s, int32_t noteId)
{
    if (const auto it = s.frequencies.find (noteId); it != s.frequencies.end())
        return it->second;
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
                if (! any)
                    first = it->second;
                else if (std::abs (it->second - first) > 0.0001f)
                    disagree = true;
                any = true;
            }
        if (disagree)
        {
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

// The snapshot's answer for every id it knows (and a few it does not)
// against the plain reading.
inline void expectPlainAnswers (const Sonvale::harmony::FrequencySnapshot& s, std::initializer_list<int32_t> unknown = { 0, -1, 987654 })
{
    const auto check = [&s] (int32_t id) {
        ASSERT_EQ (bitsOf (Sonvale::harmony::frequencyIn (s, id)), bitsOf (plainAnswer (s, id))) << "query " << id;
    };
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
