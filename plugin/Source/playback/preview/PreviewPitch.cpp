/*
 * Converts between frequencies, keys and pitch-wheel values for previews and ghost notes. Both
 * frequency conversions choose the nearest key first and express the remainder as a bend, previews
 * in single precision and ghost notes in double precision. Each returns the offset unquantised as
 * well.
 */
#include "playback/preview/PreviewPitch.h"

#include <algorithm>
#include <cmath>

namespace Sonvale::preview
{
namespace
{
bool usable (double hz) noexcept { return std::isfinite (hz) && hz > 0.0; }
// Keeps the divisions by the range away from zero.
int range (int r) noexcept { return std::max (1, r); }
} // namespace

double keyFrequency (int key) noexcept { return 440.0 * std::pow (2.0, (key - 69) / 12.0); }

std::optional<int> nearestKey (double frequencyHz) noexcept
{
    if (! usable (frequencyHz))
        return std::nullopt;
    // Clamped while still a double, so the integer cast is always in range.
    const double m = std::round (12.0 * std::log2 (frequencyHz / 440.0) + 69.0);
    return (int) std::clamp (m, 0.0, 127.0);
}

std::optional<PreviewPitch> previewPitchForFrequency (float f, int bendRange) noexcept
{
    if (! usable (f))
        return std::nullopt;
    const int r = range (bendRange);
    PreviewPitch p;
    const float m = std::round (12.0f * std::log2 (f / 440.0f) + 69.0f);
    p.key = (int) std::clamp (m, 0.0f, 127.0f);
    // Measured from the clamped key, so a pitch above key 127 leaves its excess to the bend, which
    // saturates in turn.
    const float octaves = std::log2 (f / (440.0f * std::pow (2.0f, (float) (p.key - 69) / 12.0f)));
    // A remainder of 50 cents with range 2 gives 50 / 200 * 8192 = 2048, hence wheel 10240.
    const float bend = std::round (octaves * 1200.0f / ((float) r * 100.0f) * 8192.0f);
    p.bend = (int) std::clamp (bend, -8192.0f, 8191.0f);
    p.pitchWheel = p.bend + 8192;
    p.semitones = 12.0 * std::log2 ((double) f / keyFrequency (p.key));
    return p;
}

std::optional<GhostPitch> ghostPitchForFrequency (float f, int bendRange) noexcept
{
    const auto key = nearestKey (f);
    if (! key)
        return std::nullopt;
    const int r = range (bendRange);
    GhostPitch g;
    g.key = *key;
    const double keyHz = keyFrequency (g.key);
    // No tolerance in Hz: an offset under half a bend step rounds to 0 by itself.
    g.exactSemitones = 12.0 * std::log2 ((double) f / keyHz);
    const double bend = std::round (g.exactSemitones / r * 8192.0);
    g.bend = (int) std::clamp (bend, -8192.0, 8191.0);
    g.semitones = g.bend / 8192.0 * r;
    return g;
}

int bendForSemitones (double semitones, int bendRange) noexcept
{
    // Only NaN needs refusing: an infinite offset clamps to the end of the wheel.
    if (std::isnan (semitones))
        return 0;
    const double bend = std::round (semitones * 100.0 / (range (bendRange) * 100.0) * 8192.0);
    return (int) std::clamp (bend, -8192.0, 8191.0);
}

double semitonesForPitchWheel (int pitchWheel, int bendRange) noexcept
{
    // Wheel 0 gives the full range down, but 16383 stops one step short of it upwards: about
    // 1.9998 for range 2.
    return (pitchWheel - 8192) / 8192.0 * range (bendRange);
}
} // namespace Sonvale::preview
