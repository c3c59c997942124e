#pragma once

// Stand-in for the timeline state the editor owns and shares with the
// arranger, the clip lane and both piano rolls. Message thread.

#include <cstdint>

struct SharedTimelineState
{
    int scrollX = 0;           // pixels
    float beatWidth = 54.0f;   // pixels per beat
    double playheadBeat = 0.0;
    std::uint64_t changeCounter = 0;
};
