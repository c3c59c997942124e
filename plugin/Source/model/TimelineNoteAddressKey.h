#pragma once

// The ordered key of a timeline note's address (a stored note by id, a clip
// note by track, clip, clip note and pass), kept apart from the projection so
// that selections can hold it without the clip and track model.

#include <cstdint>
#include <tuple>

namespace Sonvale
{
struct Note;

struct TimelineNoteAddressKey
{
    int32_t isClipNote = 0;
    int32_t noteId = 0;
    int32_t trackId = 0;
    int32_t clipId = -1;
    int32_t clipNoteId = -1;
    int32_t repeatIndex = 0;

    static TimelineNoteAddressKey fromNote (const Note& note) noexcept;

    bool operator< (const TimelineNoteAddressKey& other) const noexcept
    {
        return std::tie (isClipNote, trackId, clipId, clipNoteId, repeatIndex, noteId)
             < std::tie (other.isClipNote, other.trackId, other.clipId, other.clipNoteId, other.repeatIndex, other.noteId);
    }
    bool operator== (const TimelineNoteAddressKey&) const noexcept = default;
};
} // namespace Sonvale
