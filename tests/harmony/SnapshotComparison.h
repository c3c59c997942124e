#pragma once

// Comparing two render snapshots part by part, bit for bit, and checking a
// snapshot's query answers against a plain reading of its frequencies and
// groups (every instance of a note looked up, none of the stored answers).

#include "harmony/FullSnapshotBuild.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "model/TimelineInputs.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <bit>
#include <cmath>
#include <initializer_list>

namespace zibrotest
{
inline uint32_t bitsOf (float f) { return std::bit_cast<uint32_t> (f); }

enum class GroupOrder
{
    same, // keys in the same order
    any,  // the same keys, each with the same list
};

// What differs between two snapshots, field by field from the lists of
// SnapshotFieldLists.h (the first difference found; empty: none).
std::string snapshotDifference (const Sonvale::harmony::FrequencySnapshot& got, const Sonvale::harmony::FrequencySnapshot& want,
                                GroupOrder order = GroupOrder::same);

void expectSameFrequencyMap (const Sonvale::harmony::FrequencyMap& got, const Sonvale::harmony::FrequencyMap& want, const char* what);

void expectSameGroups (const Sonvale::IdGroups& got, const Sonvale::IdGroups& want, GroupOrder order = GroupOrder::same);

// Every part a reader sees, every field of each.
void expectSameSnapshot (const Sonvale::harmony::FrequencySnapshot& got, const Sonvale::harmony::FrequencySnapshot& want,
                         GroupOrder order = GroupOrder::same);

// What a query for `noteId` answers, read plainly: its own solved
// frequency; else its group's, when the solved instances agree within
// 0.0001 Hz (equal temperament of the first indexed instance when they do
// not); else equal temperament of the indexed note; else 440.
float plainAnswer (const Sonvale::harmony::FrequencySnapshot& s, int32_t noteId);

// The snapshot's answer for every id it knows (and a few it does not)
// against the plain reading.
void expectPlainAnswers (const Sonvale::harmony::FrequencySnapshot& s, std::initializer_list<int32_t> unknown = { 0, -1, 987654 });
} // namespace zibrotest
