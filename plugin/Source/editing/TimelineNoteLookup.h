#pragma once

// The timeline note an id names, as the whole projection's first note with
// that id (ProjectedTimeline::find), without projecting the timeline: the
// stored note through the store's index, a clip note's first pass through
// the locator's id tables, later passes (negative ids only) by their ids
// worked out per clip note. Answered only where at most one timeline note
// carries the id; where two might, the caller projects the whole timeline.
//
// Message thread, note lock held.

#include "editing/ClipNoteLocator.h"
#include "editing/NoteStore.h"
#include "model/Note.h"
#include "model/Track.h"

#include <cstdint>
#include <vector>

namespace Sonvale::editing
{
enum class TimelineNoteFound
{
    none,   // no timeline note has the id
    one,    // the one timeline note with the id is in `note`
    unsure  // more than one may have it: ask the whole projection
};

TimelineNoteFound findTimelineNote (const NoteStore& store, const std::vector<Track>& tracks, ClipNoteLocator& locator, int id,
                                    Note& note);
} // namespace Sonvale::editing
