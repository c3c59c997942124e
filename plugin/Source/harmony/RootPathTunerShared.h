#pragma once

// What the stages of the root-path tuner share: the beat tolerance of frame
// edges, pitch and pitch-class helpers and the small arithmetic the costs use.

#include "harmony/RootPathTuner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace Sonvale::harmony::rootpath
{
inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr float E = 1e-4f;

inline float equalTempered (int midi) noexcept { return 440.0f * std::pow (2.0f, (float) (midi - 69) / 12.0f); }
inline int pitchClass (int midi) noexcept { return ((midi % 12) + 12) % 12; }
inline bool positiveFinite (double v) noexcept { return v > 0.0 && std::isfinite (v); }
inline int bits (uint16_t m) noexcept { return __builtin_popcount ((unsigned) m); }

// Starts within the beat tolerance fall on one key.
inline int64_t startKey (float beat) noexcept { return std::llround ((double) beat / beatTolerance); }

template <typename T>
T clampValue (T v, T lo, T hi) noexcept { return std::min (std::max (v, lo), hi); }

inline std::string fixed (double v, int decimals)
{
    char buf[64];
    std::snprintf (buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The quadratic penalty of a shift s past the threshold t, weighted q.
inline double outlier (double s, double t, double q) noexcept { return (q > 0.0 && t > 0.0 && s > t) ? q * (s - t) * (s - t) : 0.0; }
} // namespace Sonvale::harmony::rootpath
