/*
 * Evaluates pitch-bend curves and derives new ones by cutting a range or joining notes.
 * interpolatePitchBend finds the segment around a position, shapes its parameter with
 * shapeSegment, blends the two end values and adds segmentVibrato. sliceBendPointsToRange calls it
 * for the values at its cuts, while buildJoinBendCurve writes points that rely on how it treats
 * the stretches before the first and after the last point. Nothing is kept between calls, and
 * points must already be in ascending position.
 */
#include "model/PitchBend.h"

#include <algorithm>
#include <cmath>

namespace Sonvale
{
namespace
{
constexpr float twoPi = 6.2831855f;

float clampUnit (float x) noexcept
{
    // NaN falls to 0 here, as does anything below 0.
    if (! (x > 0.0f))
        return 0.0f;
    return std::min (x, 1.0f);
}

// Shapes the segment parameter t (0..1) by the S-curve, then the tension of
// the point that ends the segment.
float shapeSegment (float t, const PitchBendPoint& p) noexcept
{
    if (p.sCurve > 0.001f)
    {
        // The exponent is 1 (straight) at sCurve 0. At 0.6 it is 4.6, so t = 0.25 drops to about
        // 0.02; the halves meet at 0.5, and 0 and 1 stay put.
        const float k = p.sCurve * 6.0f + 1.0f;
        if (t <= 0.5f)
            t = 0.5f * std::pow (2.0f * t, k);
        else
            t = 1.0f - 0.5f * std::pow (2.0f * (1.0f - t), k);
    }

    if (std::abs (p.tension) > 0.001f)
    {
        // Blends the line with a cubic, keeping both ends fixed: at t = 0.5, T = 0.5 gives 0.3125
        // and T = -0.5 gives 0.6875.
        const float T = p.tension;
        if (T > 0.0f)
            t = (1.0f - T) * t + T * t * t * t;
        else
        {
            const float u = 1.0f - t;
            t = (1.0f + T) * t - T * (1.0f - u * u * u);
        }
    }

    return t;
}

float segmentVibrato (const PitchBendPoint& p, float span, float t, float noteDurationSec) noexcept
{
    if (! (p.vibDepth > 0.01f && p.vibRate > 0.01f && noteDurationSec > 0.0f))
        return 0.0f;

    // Seconds into the segment, on the shaped parameter.
    const float elapsed = span * noteDurationSec * t;

    float wave;
    if (p.vibWave == 1)
    {
        // Triangle falling from +1 at a whole cycle through 0 at a quarter to -1 at a half, then
        // back up.
        const float cycles = elapsed * p.vibRate;
        float frac = std::fmod (cycles, 1.0f);
        if (frac < 0.0f)
            frac += 1.0f;
        wave = std::abs (frac - 0.5f) * 4.0f - 1.0f; // starts at +1
    }
    else
    {
        wave = std::sin (elapsed * p.vibRate * twoPi);
    }

    // A phase that overflowed to infinity makes fmod or sin return NaN, which must not reach the
    // bend.
    if (! std::isfinite (wave))
        return 0.0f;

    float envelope = 1.0f;
    // Where the two fades overlap, the smaller gain wins.
    if (p.vibFade > 0.001f && t < p.vibFade)
        envelope = t / p.vibFade;
    if (p.vibFadeOut > 0.001f && t > 1.0f - p.vibFadeOut)
        envelope = std::min (envelope, (1.0f - t) / p.vibFadeOut);

    return (p.vibDepth / 100.0f) * wave * envelope;
}

PitchBendPoint plainPoint (float pos, float semi) noexcept
{
    PitchBendPoint p;
    p.pos = pos;
    p.semi = semi;
    return p;
}
} // namespace

float interpolatePitchBend (std::span<const PitchBendPoint> points,
                            float position,
                            float noteDurationSec) noexcept
{
    if (points.empty())
        return 0.0f;

    const float x = clampUnit (position);

    // Starting from the first point's own value keeps the bend flat from 0 up to that point; only
    // its vibrato can move it there.
    float p0 = 0.0f;
    float s0 = points.front().semi;

    for (const auto& point : points)
    {
        if (point.pos >= x)
        {
            // A segment too narrow to divide by keeps t at 0, so it acts as a step from the
            // previous value.
            const float span = point.pos - p0;
            float t = span > 0.0001f ? (x - p0) / span : 0.0f;
            t = shapeSegment (t, point);

            const float value = s0 + (point.semi - s0) * t;
            return value + segmentVibrato (point, span, t, noteDurationSec);
        }

        p0 = point.pos;
        s0 = point.semi;
    }

    // Past the last point: hold its value, without vibrato.
    return points.back().semi;
}

std::vector<PitchBendPoint> sliceBendPointsToRange (std::span<const PitchBendPoint> points,
                                                    float from,
                                                    float to)
{
    std::vector<PitchBendPoint> result;
    if (points.empty())
        return result;

    from = clampUnit (from);
    to = clampUnit (to);
    const float width = to - from;

    // Also taken when `to` lies before `from`; the result is then one point holding the value at
    // `from`.
    if (width <= 0.0001f)
    {
        result.push_back (plainPoint (0.0f, interpolatePitchBend (points, from, 0.0f)));
        return result;
    }

    // A duration of 0 leaves vibrato out of the end values.
    const float valueFrom = interpolatePitchBend (points, from, 0.0f);
    const float valueTo = interpolatePitchBend (points, to, 0.0f);

    for (const auto& point : points)
    {
        if (from < point.pos && point.pos < to)
        {
            auto copy = point;
            // With a cut from 0.25 to 0.75, a point at 0.5 stays at 0.5 and one at 0.35 moves to
            // 0.2.
            copy.pos = (point.pos - from) / width;
            result.push_back (copy);
        }
    }

    if (result.empty() || result.front().pos > 0.0005f)
        result.insert (result.begin(), plainPoint (0.0f, valueFrom));

    // The step above has ensured at least one point, so back() is valid.
    if (result.back().pos < 0.9995f)
        result.push_back (plainPoint (1.0f, valueTo));

    return result;
}

std::vector<PitchBendPoint> buildJoinBendCurve (const std::vector<Note>& notes, float& joinedLengthOut)
{
    std::vector<PitchBendPoint> result;

    if (notes.size() < 2)
    {
        joinedLengthOut = notes.empty() ? 0.0f : notes.front().lengthBeats;
        return result;
    }

    const Note& first = notes.front();
    const float base = first.startBeat;

    // The latest end of all notes counts, since an early long note may outlast the last one.
    float end = first.startBeat + first.lengthBeats;
    for (const auto& note : notes)
        end = std::max (end, note.startBeat + note.lengthBeats);

    const float length = end - base;
    joinedLengthOut = length;
    if (! (length > 0.0001f))
        return result;

    float previousStart = first.startBeat;
    float runningEnd = first.startBeat + first.lengthBeats;
    float offset = 0.0f;

    for (size_t i = 1; i < notes.size(); ++i)
    {
        const Note& note = notes[i];
        const float h = note.startBeat;

        // A note starting with (or before) the previous one adds no glide.
        if (h <= previousStart + 0.001f)
            continue;

        // Across a gap the glide fills the silence: sound ending at beat 1 and a note at 2 glide
        // over 1..2. When notes touch or overlap, it takes the last eighth of a beat before the
        // new start.
        float glideStart = std::min (h, runningEnd);
        if (glideStart >= h - 0.001f)
            glideStart = h - 0.125f;

        // The hold point stays after the previous arrival and before h, keeping positions
        // ascending. With starts at 1.95 and 2 overlapping, the glide would begin at 1.875 but is
        // held until 1.951.
        const float holdBeat = previousStart + 0.001f > glideStart ? previousStart + 0.001f
                                                                  : std::min (h - 0.001f, glideStart);

        result.push_back (plainPoint (clampUnit ((holdBeat - base) / length), offset));

        // Key difference in 64-bit so extreme stored keys cannot overflow.
        const auto keyDelta = static_cast<int64_t> (note.midiNote) - static_cast<int64_t> (first.midiNote);
        offset = static_cast<float> (keyDelta) + (note.centsOffset - first.centsOffset) / 100.0f;

        auto arrival = plainPoint (clampUnit ((h - base) / length), offset);
        // The shape sits on the arrival because a point shapes the segment it ends.
        arrival.sCurve = 0.6f;
        result.push_back (arrival);

        previousStart = h;
        runningEnd = std::max (runningEnd, note.startBeat + note.lengthBeats);
    }

    return result;
}

int32_t centsToPitchBend (float cents, float rangeCents) noexcept
{
    if (! (rangeCents > 0.0f) || std::isnan (cents))
        return 0;

    // 100 cents in a range of 200 give 4096, while the full 200 reach 8192 and saturate at 8191.
    // The limits are checked before the cast, as converting an out-of-range double to an integer
    // is undefined.
    const double v = std::round (static_cast<double> (cents) / static_cast<double> (rangeCents) * 8192.0);
    if (v >= 8191.0)
        return 8191;
    if (v <= -8192.0)
        return -8192;
    return static_cast<int32_t> (v);
}
} // namespace Sonvale
