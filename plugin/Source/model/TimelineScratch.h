#pragma once

// Buffers the timeline projection keeps from one build to the next, so that
// a long-lived caller (the render snapshot builder) does not allocate and
// fault in its temporaries on every build. One build at a time per scratch;
// it holds no result.

#include "model/RenderNote.h"
#include "model/TimelineInputs.h"
#include "model/Track.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Sonvale
{
class TimelineScratch
{
public:
    TimelineScratch();
    ~TimelineScratch();
    TimelineScratch (const TimelineScratch&) = delete;
    TimelineScratch& operator= (const TimelineScratch&) = delete;

    struct Buffers;
    Buffers& buffers() noexcept { return *held; }

private:
    std::unique_ptr<Buffers> held;
};

// buildTimelineRecordsWithClips with its temporaries in `scratch`.
RenderNoteList buildTimelineRecordsWithClips (NoteListView freeNotes, const std::vector<Track>& tracks,
                                              std::vector<uint32_t>& freePositions, std::vector<TimelineOrigin>* origins,
                                              TimelineScratch& scratch);

// Work a caller does on the records as they are made, in the same rounds of
// threads: sized (context, count, chunks) once before any record is made, on
// some one thread beside the projection's own work (the keys' sort), then
// made (context, chunk, first, last, records) for each chunk of positions
// [first, last) once its records are final, on the thread that made them
// (chunks at once: each must write only its own part).
struct TimelineRecordsAlongside
{
    void* context = nullptr;
    void (*sized) (void* context, size_t count, size_t chunks) = nullptr;
    void (*made) (void* context, size_t chunk, size_t first, size_t last, const RenderNoteRecords& records) = nullptr;
};

// The same, with `alongside` called as the records are made.
RenderNoteList buildTimelineRecordsWithClips (NoteListView freeNotes, const std::vector<Track>& tracks,
                                              std::vector<uint32_t>& freePositions, std::vector<TimelineOrigin>* origins,
                                              TimelineScratch& scratch, const TimelineRecordsAlongside& alongside);
} // namespace Sonvale
