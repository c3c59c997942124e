#pragma once

// Who a render record stands for from one snapshot to the next. A free note
// is its own id. A clip note's record id is a graph id given by its place in
// the timeline, so notes coming or going before it move it; it stays the
// same note by its clip, its source note and its loop pass. Whatever holds a
// record's id across a snapshot swap (a sounding voice) follows it by this.
//
// Threads: plain values. Finding the record again: IdentityFollowing.h.

#include "model/RenderNote.h"

#include <cstdint>

namespace Sonvale
{
struct RenderNoteIdentity
{
    int32_t clip = -1;  // the clip it is projected from; -1: a free note
    int32_t note = -1;  // the source note's id (a free note's own)
    int32_t pass = 0;   // the clip's loop pass

    static RenderNoteIdentity of (const RenderNote& r) noexcept
    {
        if (r.fromClipId < 0 || r.sourceNoteId < 0)
            return { -1, r.id, 0 };
        return { r.fromClipId, r.sourceNoteId, r.fromClipRepeatIndex };
    }
    // Whether its record id may move between snapshots while it stays.
    bool movable() const noexcept { return clip >= 0; }
    friend bool operator== (const RenderNoteIdentity&, const RenderNoteIdentity&) = default;
};
} // namespace Sonvale
