#pragma once

// Small helpers the built-in effects share for their text slots and
// parameter values.

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zibro::fx::text
{
// Display texts keep to 24 bytes including the terminator.
inline constexpr int displayCapacity = 24;

// Copies a short fixed string (name or label); a null buffer is skipped.
inline void put (char* text, const char* value) noexcept
{
    if (text == nullptr)
        return;
    std::strncpy (text, value, 32);
    text[32] = 0;
}

inline void clear (char* text) noexcept
{
    if (text != nullptr)
        text[0] = 0;
}

// printf into a display buffer, cut at displayCapacity.
[[gnu::format (printf, 2, 3)]] inline void format (char* text, const char* pattern, ...) noexcept
{
    if (text == nullptr)
        return;
    va_list args;
    va_start (args, pattern);
    std::vsnprintf (text, displayCapacity, pattern, args);
    va_end (args);
}

// A parameter value limited to 0..1; NaN becomes 0 so no effect ever runs on NaN.
inline float clamp01 (float v) noexcept { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// The rate a time-dependent effect computes with: its own when above 2000 Hz.
inline float effectiveRate (float sampleRate) noexcept { return sampleRate > 2000.0f ? sampleRate : 44100.0f; }

inline float dbToGain (float db) noexcept { return std::pow (10.0f, db / 20.0f); }
} // namespace zibro::fx::text
