/*
 * Computes a note's fade gain and vibrato at a position given as a fraction of the note, and
 * rescales a bounced sample's playback rate after edits. The two rate functions multiply onto the
 * current rate, so each must run once per edit with that edit's own change; repeated calls
 * compound.
 */
#include "model/Note.h"

#include <algorithm>
#include <cmath>

namespace Sonvale
{
namespace
{
constexpr float twoPi = 6.2831855f;
} // namespace

float Note::evaluateFadeGain (float position) const noexcept
{
    const float length = lengthBeats;
    const float x = position;
    float gain = 1.0f;

    if (fadeInBeats > 0.0f && length > 0.0f)
    {
        const float fi = fadeInBeats / length;
        if (x < fi)
            gain = x / fi;
    }

    if (fadeOutBeats > 0.0f && length > 0.0f)
    {
        const float fo = fadeOutBeats / length;
        // Multiplies onto the fade-in, so where the fades overlap at half gain each, the result is
        // 0.25.
        if (x > 1.0f - fo)
            gain = gain * (1.0f - x) / fo;
    }

    // Written so that a NaN (from an unclamped infinite position) ends up silent.
    if (! (gain > 0.0f))
        return 0.0f;
    return std::min (gain, 1.0f);
}

float NoteVibratoParams::evaluate (float position, float durationSec) const noexcept
{
    // Negated comparisons so that NaN settings switch the vibrato off.
    if (! (length > 0.0f) || ! (durationSec > 0.0f))
        return 0.0f;

    // The vibrato covers the last `length` percent of the note: 50 starts it at 0.5.
    const float start = 1.0f - length / 100.0f;
    if (position < start)
        return 0.0f;

    // One period as a fraction of the note: 200 in a note of 2 seconds gives 0.1.
    const float cycle = (period / 1000.0f) / durationSec;
    if (! (cycle > 0.0f) || ! std::isfinite (cycle))
        return 0.0f;

    const float t = position - start;
    // `drift` moves the whole swing by a percentage of depth and is faded along with it.
    float v = depth * std::sin (twoPi * (shift / 100.0f + t / cycle)) + (depth / 100.0f) * drift;

    const float fadeInSpan = (fadeIn / 100.0f) * (length / 100.0f);
    if (position < start + fadeInSpan && fadeInSpan > 0.0f)
    {
        v = v * t / fadeInSpan;
    }
    else
    {
        // The two fades never apply together.
        const float fadeOutSpan = (length / 100.0f) * (fadeOut / 100.0f);
        if (position > 1.0f - fadeOutSpan && fadeOutSpan > 0.0f)
            v = v * (1.0f - position) / fadeOutSpan;
    }

    return v / 100.0f;
}

void Note::adjustSampleRateForPitchShift (int semitones)
{
    // Leaves before editDetails, so a note with nothing to scale gets no details block of its own.
    if (! bounced || details().samplePath.isEmpty() || semitones == 0)
        return;

    const auto factor = static_cast<float> (std::pow (2.0, static_cast<double> (semitones) / 12.0));
    auto& d = editDetails();
    d.samplePlaybackRate = d.samplePlaybackRate * factor;
}

void Note::adjustSampleRateForResize (float oldLength, float newLength)
{
    if (! bounced || details().samplePath.isEmpty() || ! (oldLength > 0.0f) || ! (newLength > 0.0f))
        return;
    auto& d = editDetails();
    // Going from 2 beats to 4 halves the rate.
    d.samplePlaybackRate = d.samplePlaybackRate * (oldLength / newLength);
}
} // namespace Sonvale
