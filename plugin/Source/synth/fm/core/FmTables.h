#pragma once

// Shared lookup data of the FM core. The sine table does not depend on the
// sample rate and is built once, on first use (TuningState's constructor
// touches it, so it is built on the thread that creates the engine, never in
// a render). Everything that depends on the sample rate lives in TuningState,
// which the sixteen notes of one engine share.

#include "synth/fm/core/FmLanes.h"

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fmcore
{
// Log-frequency unit of pitches and pitch offsets: 2^24 per octave.
static constexpr double kLogFreqPerOctave = 16777216.0;
static constexpr double kLogFreqPerCent = kLogFreqPerOctave / 1200.0;

class SineTable
{
public:
    static constexpr int kBits = 12;
    static constexpr int kSize = 1 << kBits;

    static const SineTable& get() noexcept;

    // phase: full cycle = 2^32. Linear interpolation between table points.
    float lookup (std::uint32_t phase) const noexcept
    {
        const std::uint32_t index = phase >> (32 - kBits);
        const float frac = static_cast<float> (phase & ((1u << (32 - kBits)) - 1u)) * (1.0f / static_cast<float> (1u << (32 - kBits)));
        const Point& point = points[index];
        return point.value + frac * point.slope;
    }

    // lookup() on four phases at once, the same four floats.
    Lanes lookup (Words phase) const noexcept
    {
        const Words index = phase >> (32 - kBits);
        const Ints low = (Ints) (phase & ((1u << (32 - kBits)) - 1u));
        const Lanes frac = __builtin_convertvector (low, Lanes) * (1.0f / static_cast<float> (1u << (32 - kBits)));
        Lanes value, slope;
#if defined(__SSE2__)
        // Each point's value and slope in one 8-byte load, two points to a
        // vector, then split.
        const __m128 first = _mm_loadh_pi (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (&points[index[0]]))),
                                         reinterpret_cast<const __m64*> (&points[index[1]]));
        const __m128 second = _mm_loadh_pi (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (&points[index[2]]))),
                                          reinterpret_cast<const __m64*> (&points[index[3]]));
        value = (Lanes) _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0));
        slope = (Lanes) _mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1));
#else
        for (int k = 0; k < 4; ++k)
        {
            const Point& point = points[index[k]];
            value[k] = point.value;
            slope[k] = point.slope;
        }
#endif
        return value + frac * slope;
    }

private:
    SineTable() noexcept;
    // Each point with the step to the next one (the float difference the
    // interpolation would take), side by side: one cache line per read.
    struct Point
    {
        float value, slope;
    };
    alignas (16) Point points[kSize];
};

// Attenuation in dB to linear gain.
inline float dbToGain (float db) noexcept { return std::exp2 (db * -0.16609640474f); }

// Tuning and sample rate shared by every note of one engine: standard
// twelve-tone tuning around A4 = 440 Hz.
class TuningState
{
public:
    TuningState() noexcept;

    // Called when the engine is prepared, never while it renders.
    void setSampleRate (double rate) noexcept;
    double sampleRate() const noexcept { return rate; }
    double inverseSampleRate() const noexcept { return invRate; }

    // Pitch of a MIDI key in log-frequency units relative to 440 Hz.
    double keyToLogFreq (int key) const noexcept { return (key - 69) * (kLogFreqPerOctave / 12.0); }

    static constexpr double kReferenceHz = 440.0;

private:
    double rate = 44100.0;
    double invRate = 1.0 / 44100.0;
};
} // namespace fmcore
