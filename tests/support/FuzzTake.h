#pragma once

// The next `bytes` fuzz bytes as a little-endian number (fewer when the input
// runs out), consumed from the input.

#include <cstddef>
#include <cstdint>

namespace zibrotest
{
inline std::uint32_t takeFuzzBytes (const std::uint8_t*& data, std::size_t& size, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes && size > 0; ++i, ++data, --size)
        v |= (std::uint32_t) *data << (8 * i);
    return v;
}
} // namespace zibrotest
