#pragma once

// Clip ids are unique over every clip of every track, whatever its kind;
// tracks and clips are found by id.

#include "model/Track.h"

#include <algorithm>
#include <vector>

namespace Sonvale::editing
{
// One more than the largest clip id on any track, 1 when none is 1 or more.
// An edit that makes two clips gives them this id and the one after it.
inline int nextFreeClipId (const std::vector<Track>& tracks) noexcept
{
    int largest = 0;
    for (const auto& track : tracks)
        for (const auto& clip : track.clips)
            largest = std::max (largest, (int) clip.id);
    return largest + 1;
}

// The track with this id, null when none.
inline Track* trackWithId (std::vector<Track>& tracks, int trackId) noexcept
{
    for (auto& t : tracks)
        if (t.id == trackId)
            return &t;
    return nullptr;
}

// Whether any of the clip's notes plays a sample file.
inline bool referencesSamples (const Clip& clip) noexcept
{
    for (const auto& n : clip.notes)
        if (n.details().samplePath.isNotEmpty())
            return true;
    return false;
}

// The clip with this id on the track, null when none.
inline Clip* clipWithId (Track& track, int clipId) noexcept
{
    for (auto& c : track.clips)
        if (c.id == clipId)
            return &c;
    return nullptr;
}
} // namespace Sonvale::editing
