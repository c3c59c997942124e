#pragma once

// Whether a stereo block holds only finite samples: the audio thread's check
// that keeps a NaN or an infinity from a plug-in or an effect out of the mix.

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zibro::fx
{
// A NaN or an infinity has every exponent bit set; the smallest masked word
// over the block is zero exactly when one is there. Integer work, so it
// holds under any floating-point mode and vectorises.
inline bool allFinite (const float* left, const float* right, int numSamples) noexcept
{
    constexpr std::uint32_t exponent = 0x7f800000u;
    std::uint32_t least = ~0u;
    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t a, b;
        std::memcpy (&a, left + i, sizeof a);
        std::memcpy (&b, right + i, sizeof b);
        least = std::min (least, std::min ((a & exponent) ^ exponent, (b & exponent) ^ exponent));
    }
    return least != 0u;
}
} // namespace zibro::fx
