#pragma once

#include <cstddef>
#include <cstdint>

namespace Sonvale
{
// The end of the run from `from` on where ids[j] == base + j modulo 2^32,
// no further than `end`: 64 ids at a time in a loop that vectorises, then
// one by one. Callers keep `end` where the compare modulo 2^32 is the exact
// one (no id of the run passes INT32_MAX).
inline size_t endOfIdRun (const int32_t* ids, size_t from, size_t end, uint32_t base) noexcept
{
    size_t j = from;
    while (j + 64 <= end)
    {
        uint32_t off = 0;
        for (size_t m = j; m < j + 64; ++m)
            off |= static_cast<uint32_t> (ids[m]) ^ (base + static_cast<uint32_t> (m));
        if (off != 0)
            break;
        j += 64;
    }
    while (j < end && static_cast<uint32_t> (ids[j]) == base + static_cast<uint32_t> (j))
        ++j;
    return j;
}
} // namespace Sonvale
