#pragma once

// Our FM engine side by side with hexter on DX7 voices: the same voice, key
// and velocity rendered by both and compared by log-spectral distance.

#include "HexterReference.h"
#include "SpectralDistance.h"

#include <cstdint>
#include <vector>

namespace fmtest
{
struct NoteCase
{
    int key;
    int velocity;
};

// C3, C4 and C5 (keys 48, 60, 72) at velocities 40, 100 and 127.
inline constexpr NoteCase kFidelityNotes[] = {
    { 48, 40 }, { 48, 100 }, { 48, 127 }, { 60, 40 }, { 60, 100 }, { 60, 127 }, { 72, 40 }, { 72, 100 }, { 72, 127 },
};
inline constexpr double kFidelityHoldSeconds = 2.0;
inline constexpr double kFidelityTotalSeconds = 2.5;

// hexter's output level over ours for the same voice (one carrier at full
// level, measured), removed before comparing.
inline constexpr double kHexterGainDb = 0.37;

// One note of the 156-byte voice record through our engine, mono, at 48 kHz.
std::vector<float> renderOurs (const std::uint8_t* voice, int key, int velocity, double holdSeconds, double totalSeconds);
// The same note through hexter's program, scaled to our level.
std::vector<float> renderReference (HexterReference& hexter, int program, int key, int velocity, double holdSeconds,
                                    double totalSeconds);

// Mean log-spectral distance over kFidelityNotes between our engine playing
// voice and hexter playing program (which must hold the same voice).
double voiceDistance (HexterReference& hexter, int program, const std::uint8_t* voice);
} // namespace fmtest
