#pragma once

// What a walk along the links keeps between builds, so a clip change
// allocates nothing for it while the notes and links do not grow.

#include <cstdint>
#include <utility>
#include <vector>

namespace Sonvale::harmony::snapshotbuilder
{
struct LinkWalkSpare
{
    // A usable link between known notes: its ends' positions and its index.
    struct Join
    {
        uint32_t slave, master, link;
    };
    std::vector<uint8_t> marks; // per position, all zero between walks
    std::vector<Join> joins;
    std::vector<std::pair<uint32_t, uint32_t>> runEnds;
};
} // namespace Sonvale::harmony::snapshotbuilder
