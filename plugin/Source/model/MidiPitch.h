#pragma once

// MIDI key numbers and frequencies in equal temperament, single precision,
// A4 (key 69) at 440 Hz unless a reference says otherwise. Pure; any thread.

#include <cmath>

namespace Sonvale
{
// The frequency of key `midiNote` raised by `cents` (hundredths of a semitone).
inline float midiToFrequency (int midiNote, float cents) noexcept
{
    return 440.0f * std::pow (2.0f, ((float) (midiNote - 69) + cents / 100.0f) / 12.0f);
}

// The fractional key of a frequency, 69 at the reference; not finite for hz <= 0.
inline float frequencyToMIDI (float hz, float reference = 440.0f) noexcept
{
    return 12.0f * std::log2 (hz / reference) + 69.0f;
}
} // namespace Sonvale
