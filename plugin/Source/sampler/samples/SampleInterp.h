#pragma once

// Band-limited reads of float sample arrays at fractional positions, and the
// mapping of detected onsets to a note's warp markers.
//
// ZibroSampleInterp uses a 48-tap Kaiser-windowed sinc (cutoff 0.92 of
// Nyquist, beta 10) tabulated for 512 sub-sample phases and interpolated
// linearly between neighbouring phases. Reads that step faster than the
// source use a longer kernel of their own, stretched by the step, so that
// pitching up neither aliases nor dulls the top. Both tables are process-wide, built once
// and read-only afterwards; build them on the message thread at start-up with
// warmUp() so that no audio-thread read pays for them. sampleAt is then
// real-time safe and may run on any thread.

#include "model/Note.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zibro::samples
{
struct ZibroSampleInterp
{
    static constexpr int numTaps = 48;
    static constexpr int centreTap = 23; // the tap on the integer index
    static constexpr int numPhases = 512;

    // Row j (0..512) holds the tap weights for a read position j/512 past an
    // integer index; row 512 is only the upper neighbour of the last phase.
    struct PolyphaseTable
    {
        std::array<float, (numPhases + 1) * numTaps> coefficients {};
        const float* row (int j) const noexcept { return coefficients.data() + j * numTaps; }
    };

    // The shared table, built by the first caller (thread-safe).
    static const PolyphaseTable& table();

    // Builds both tables now. Message thread, at start-up.
    static void warmUp();

    // Value of `data` (`count` samples) at `position`; taps outside the data
    // read as 0. Any thread; real-time safe once the table exists.
    static float sampleAt (const float* data, int32_t count, double position) noexcept;

    // A read that steps `step` source samples per output sample. Above 1 it
    // sums a kernel in output samples, flat (0.01 dB) to 0.9 of the output's
    // Nyquist and 120 dB down from 1.05 of it, stretched by the step
    // (108 x step taps), so content that would fold back is removed first; at
    // or below 1 it is sampleAt above.
    static float sampleAt (const float* data, int32_t count, double position, double step) noexcept;

    // The same sum with every tap bounds-checked (the reference for the fast path).
    static float sampleAtChecked (const float* data, int32_t count, double position) noexcept;
};

// Warp markers for a note in stretch mode from a sample's onsets: each onset
// inside the sample maps linearly onto the note's beats, snapped to
// `snapBeats` when above 0 and limited to 0..lengthBeats. Kept in onset
// order, not merged. Empty when any of the inputs is unusable. Message thread.
std::vector<Sonvale::Note::WarpMarker> computeWarpMarkers (const std::vector<float>& onsets, double durationSec,
                                                           float bpm, float lengthBeats, float snapBeats);
} // namespace zibro::samples
