#pragma once

// Pitch arithmetic of previews and ghost notes: a frequency becomes the
// nearest MIDI key plus a 14-bit pitch wheel on a member channel, for the
// processor's pitch-bend range R (semitones).
//
// Threads: pure, any thread, no allocation. Frequencies that are not finite
// and above 0 are refused before any logarithm or integer conversion.

#include <cstdint>
#include <optional>

namespace Sonvale::preview
{
struct PreviewPitch
{
    int key = 69;
    int bend = 0;          // -8192..8191
    int pitchWheel = 8192; // bend + 8192
    double semitones = 0.0; // the unquantised offset from key, which tuning expressions and voices carry
};

// Key and wheel of a preview at `frequencyHz` (single precision, as the note
// previews compute it); none for a frequency that is not finite and above 0.
// A range below 1 counts as 1.
std::optional<PreviewPitch> previewPitchForFrequency (float frequencyHz, int bendRangeSemitones) noexcept;

struct GhostPitch
{
    int key = 69;
    int bend = 0;             // 0 when within half a bend step of the key
    double semitones = 0.0;   // bend / 8192 x R: the offset on the bend grid
    double exactSemitones = 0.0; // the unquantised offset, which tuning expressions carry
};

// Key, bend and offsets of a ghost note; none for an unusable frequency.
std::optional<GhostPitch> ghostPitchForFrequency (float frequencyHz, int bendRangeSemitones) noexcept;

// round(semitones x 100 / (R x 100) x 8192) clamped to -8192..8191 (0 for NaN).
int bendForSemitones (double semitones, int bendRangeSemitones) noexcept;

// (wheel - 8192) / 8192 x R.
double semitonesForPitchWheel (int pitchWheel, int bendRangeSemitones) noexcept;

// Whether an offset is large enough to send a per-note tuning expression.
constexpr bool needsTuningExpression (double semitones) noexcept { return semitones > 0.001 || semitones < -0.001; }

// A key's equal-tempered frequency, 440 x 2^((key - 69) / 12).
double keyFrequency (int key) noexcept;

// The nearest key of a usable frequency (none otherwise), clamped to 0..127.
std::optional<int> nearestKey (double frequencyHz) noexcept;
} // namespace Sonvale::preview
