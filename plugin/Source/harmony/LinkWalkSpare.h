#pragma once

// What a walk along the links keeps between builds, so a clip change
// allocates nothing for it while the notes and links do not grow.

#include "harmony/StoredLinkKeys.h"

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
    // The stored links by key, and the stamp of the stored links they were
    // made from (0: none), so they are made again only when those change.
    StoredLinkKeys linkKeys;
    uint64_t linkKeysStamp = 0;
    std::vector<uint32_t> joiningAt; // output links found joining reached notes
    std::vector<std::pair<uint32_t, uint32_t>> ends; // the new link ends, made run by run
};
} // namespace Sonvale::harmony::snapshotbuilder
