#pragma once

// The records a gesture keeps of the clip notes it edits as scratch notes
// (ClipEditing syncs and commits them). Apart from ClipEditing.h so that the
// views that hold them need not see the clip operations.

#include <cstdint>

// A clip note projected into one pass, edited as a scratch note.
struct LinkedClipProjectionEdit
{
    int32_t scratchNoteId = -1;
    int32_t trackId = -1;
    int32_t clipId = -1;
    int32_t clipNoteId = -1;
    int32_t repeatIndex = 0;
};

// A free note a gesture added beside the scratch notes (the right part of
// a cut instance): the commit puts it into the clip at its place in the
// pass it lies in, so every pass plays it, and its links follow it there.
struct LinkedClipProjectionAddition
{
    int32_t noteId = -1;
    int32_t trackId = -1;
    int32_t clipId = -1;
};
