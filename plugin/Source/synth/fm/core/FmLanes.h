#pragma once

// Four-sample forms of the FM core's per-sample integer steps, each giving
// the same integers as its scalar form beside it. Four lanes of GCC vector
// types; with no FMA on the target every lane gives the float its scalar
// expression gives.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace fmcore
{
using Lanes = float __attribute__ ((vector_size (16)));
using Words = std::uint32_t __attribute__ ((vector_size (16)));
using Ints = std::int32_t __attribute__ ((vector_size (16)));

// Phase units per cycle.
constexpr float kPhaseScale = 4294967296.0f;

inline Lanes loadLanes (const float* p) noexcept
{
    Lanes v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

// A phase deviation in cycles as a phase offset (full cycle = 2^32).
inline std::uint32_t phaseOffset (float cycles) noexcept
{
    return static_cast<std::uint32_t> (static_cast<std::int64_t> (cycles * kPhaseScale));
}

// phaseOffset on four lanes. Whole cycles are multiples of 2^32 and drop
// out; the fraction scaled by 2^32 is exact and below 2^32 in size, and
// adding or taking 2^32 to bring it into the int32 range is exact too. From
// 2^23 cycles up every float is whole, so the offset is 0, as it is for NaN.
inline Words phaseOffsets (Lanes cycles) noexcept
{
    constexpr Lanes kCycle = { kPhaseScale, kPhaseScale, kPhaseScale, kPhaseScale };
    const Lanes size = (Lanes) ((Ints) cycles & 0x7FFFFFFF);
    const Lanes c = (Lanes) ((Ints) cycles & (size < 8388608.0f));
    const Lanes whole = __builtin_convertvector (__builtin_convertvector (c, Ints), Lanes);
    Lanes lo = (c - whole) * kPhaseScale;
    lo -= (Lanes) ((Ints) kCycle & (lo >= 2147483648.0f));
    lo += (Lanes) ((Ints) kCycle & (lo < -2147483648.0f));
    return (Words) __builtin_convertvector (lo, Ints);
}

// (uint32) (int64) units on four lanes: a value already in phase units
// (full cycle = 2^32). One conversion when every lane is inside the int32
// range; otherwise the units as cycles (a power-of-two scale, exact for the
// normal floats beyond that range) through phaseOffsets: the low 32 bits of
// the whole part are the whole part of the scaled fraction.
inline Words phaseUnits (Lanes units) noexcept
{
    const Lanes size = (Lanes) ((Ints) units & 0x7FFFFFFF);
    const Ints inRange = size < 2147483648.0f; // false for NaN
    if ((inRange[0] & inRange[1] & inRange[2] & inRange[3]) == 0)
    {
        // Lanes inside the range convert directly: a tiny lane scaled down
        // could leave the normal floats.
        const Words wide = phaseOffsets (units * (1.0f / kPhaseScale));
        const Words near = (Words) __builtin_convertvector ((Lanes) ((Ints) units & inRange), Ints);
        return (Words) (((Ints) near & inRange) | ((Ints) wide & ~inRange));
    }
    return (Words) __builtin_convertvector (units, Ints);
}

// *buffer + (int64) m, clamped to the int32 range.
inline void addSaturating (std::int32_t* buffer, float m) noexcept
{
    const std::int64_t sum = static_cast<std::int64_t> (*buffer) + static_cast<std::int64_t> (m);
    *buffer = static_cast<std::int32_t> (std::clamp<std::int64_t> (sum, std::numeric_limits<std::int32_t>::min(),
                                                                   std::numeric_limits<std::int32_t>::max()));
}

// addSaturating on four samples: in int32 with the overflow found from the
// signs, unless a lane's m is outside the int32 range.
inline void addSaturating (std::int32_t* buffer, Lanes m) noexcept
{
    const Lanes size = (Lanes) ((Ints) m & 0x7FFFFFFF);
    const Ints inRange = size < 2147483648.0f; // false for NaN
    if ((inRange[0] & inRange[1] & inRange[2] & inRange[3]) == 0)
    {
        for (int k = 0; k < 4; ++k)
            addSaturating (buffer + k, m[k]);
        return;
    }
    Ints a;
    std::memcpy (&a, buffer, sizeof a);
    const Ints v = __builtin_convertvector (m, Ints);
    const Ints sum = (Ints) ((Words) a + (Words) v);
    const Ints overflow = ((a ^ sum) & (v ^ sum)) < 0;
    const Ints limit = (a >> 31) ^ std::numeric_limits<std::int32_t>::max();
    const Ints result = (sum & ~overflow) | (limit & overflow);
    std::memcpy (buffer, &result, sizeof result);
}
} // namespace fmcore
