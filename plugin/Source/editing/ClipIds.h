#pragma once

// Clip ids are unique over every clip of every track, whatever its kind.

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
} // namespace Sonvale::editing
