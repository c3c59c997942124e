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
RenderNoteList buildTimelineRecordsWithClips (const std::vector<Note>& freeNotes, const std::vector<Track>& tracks,
                                              std::vector<uint32_t>& freePositions, std::vector<TimelineOrigin>* origins,
                                              TimelineScratch& scratch);
} // namespace Sonvale
