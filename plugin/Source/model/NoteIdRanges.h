#pragma once

// Ranges of note identifiers that never meet in one list.
//
//   stored notes and clip notes ........ 0 and above (given by the owner)
//   projected repeat passes ............ -1073741824 .. -1 (the projection's
//                                        hash; saved projects and links store
//                                        these, so the range is fixed)
//   live MIDI input notes .............. -1073741825 - (channel * 128 + key),
//                                        channel 0..15, key 0..127
//   ghost notes of the preview transport -1073743873 - index
//
// Live input and ghost ids sit below the projected range so that a held key
// or a ghost can never be mistaken for a repeat of a clip note.

#include <cstdint>

namespace Sonvale
{
inline constexpr int32_t projectedRepeatIdMin = -1073741824; // -(2^30)
inline constexpr int32_t projectedRepeatIdMax = -1;

inline constexpr int32_t liveInputNoteIdBase = projectedRepeatIdMin - 1;
inline constexpr int32_t liveInputNoteIdCount = 16 * 128;
inline constexpr int32_t ghostNoteIdBase = liveInputNoteIdBase - liveInputNoteIdCount;

// channel 0..15, key 0..127
constexpr int32_t liveInputNoteId (int32_t channel, int32_t key) noexcept
{
    return liveInputNoteIdBase - ((channel & 15) * 128 + (key & 127));
}

constexpr bool isLiveInputNoteId (int32_t id) noexcept
{
    return id <= liveInputNoteIdBase && id > liveInputNoteIdBase - liveInputNoteIdCount;
}

// index 0 .. about a billion
constexpr int32_t ghostNoteId (int32_t index) noexcept { return ghostNoteIdBase - index; }

constexpr bool isGhostNoteId (int32_t id) noexcept { return id <= ghostNoteIdBase; }

constexpr bool isProjectedRepeatNoteId (int32_t id) noexcept
{
    return id >= projectedRepeatIdMin && id <= projectedRepeatIdMax;
}
} // namespace Sonvale
