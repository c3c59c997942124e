#pragma once

// The stable address of a timeline note that selections keep and deletion
// by address resolves: a stored note by id, or a clip note by track, clip
// and clip note (any loop pass of it).

#include <cstdint>

namespace Sonvale
{
struct TimelineNoteAddress
{
    static constexpr int32_t kindStoredNote = 0;
    static constexpr int32_t kindClipNote = 1;

    int32_t kind = kindStoredNote;
    int32_t noteId = 0;     // timeline id
    int32_t trackId = 0;
    int32_t clipId = -1;    // -1 for a stored note
    int32_t clipNoteId = -1; // -1 for a stored note
    int32_t repeatIndex = 0; // 0 for a stored note
};
} // namespace Sonvale
