#pragma once

#include "model/Track.h"

#include <cstddef>
#include <vector>

namespace Sonvale
{
// The position of the track with this id in the list, -1 when none has it.
inline int trackPositionOf (const std::vector<Track>& tracks, int trackId) noexcept
{
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == trackId)
            return (int) i;
    return -1;
}
} // namespace Sonvale
