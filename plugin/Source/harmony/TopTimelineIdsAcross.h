#pragma once

// The kept list of the largest timeline ids across a free-note change, as
// the take leaves it for the build: made anew (`made`), or the kept one to
// lose `gone` in place (`inPlace`), or unknown after it.

#include "harmony/TopTimelineIds.h"

#include <cstdint>
#include <vector>

namespace Sonvale::harmony::snapshotbuilder
{
struct TopTimelineIdsAcross
{
    bool made = false, inPlace = false;
    TopTimelineIds list;
    std::vector<int32_t> gone;
};
} // namespace Sonvale::harmony::snapshotbuilder
