#pragma once

// Small sample-level rules of the instrument render, kept apart so they can be
// checked on their own. Pure, allocation-free, any thread.

#include <algorithm>
#include <cmath>

namespace RenderMath
{
// The virtual-analog output's soft clip: unchanged up to 0.8, then a tanh
// knee that is continuous at 0.8 and tends to 1.
inline float vaSoftClip (float x) noexcept
{
    const float a = std::abs (x);
    if (a <= 0.8f)
        return x;
    const float shaped = 0.8f + 0.19999999f * std::tanh ((a - 0.8f) * 5.0000005f);
    return x < 0.0f ? -shaped : shaped;
}

// An interleaved stereo block split into its two channels.
inline void deinterleave (const float* interleaved, float* left, float* right, int n) noexcept
{
    for (int s = 0; s < n; ++s)
    {
        left[s] = interleaved[2 * s];
        right[s] = interleaved[2 * s + 1];
    }
}

// Equal-power pan law of the track output: pan -1 left .. 1 right.
inline void panGains (float pan, float gain, float& left, float& right) noexcept
{
    const float angle = (pan + 1.0f) * 0.25f * 3.1415927f;
    left = std::cos (angle) * gain;
    right = std::sin (angle) * gain;
}

// Cents that move MIDI key `midiNote` to `hz` bent by `bendSemitones`.
inline float centsFromKey (float hz, float bendSemitones, int midiNote) noexcept
{
    return (12.0f * std::log2 (hz * std::exp2 (bendSemitones / 12.0f) / 440.0f) + 69.0f - (float) midiNote) * 100.0f;
}
} // namespace RenderMath
