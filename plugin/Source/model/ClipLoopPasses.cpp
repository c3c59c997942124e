/*
 * Works out how a clip's loop fills its length and which part of a note belongs to each pass. The
 * loop window is computed first, the passes are laid out from it, and a note is then tested
 * against a pass to get its range in source beats. The two rebase functions fit a note's pitch
 * bend points and gain envelopes to such a part, given as an offset and a length in beats. All of
 * it is plain computation without shared state.
 */
#include "model/ClipLoopPasses.h"

namespace Sonvale
{
// The window starts at least 0.001 beats before the clip's end where the clip is long enough, and
// is never shorter than 0.001, so callers can divide by its length and step by it.
EffectiveLoopWindow computeEffectiveLoopWindow (float lengthBeats, float loopStartBeat, float loopLengthBeats) noexcept
{
    const float l = lengthBeats;
    EffectiveLoopWindow window;
    // NaN fields read as "not set" rather than poisoning every position.
    if (! (loopStartBeat >= 0.0f))
        window.loopStart = 0.0f;
    else
        window.loopStart = std::min (loopStartBeat, std::max (l - 0.001f, 0.0f));

    window.loopLen = l - window.loopStart;
    if (! (window.loopLen > 0.001f))
        window.loopLen = 0.001f;

    // A set loop length can only shorten the window. With length 8 and start 2, a loop length of 4
    // gives 2 to 6, while 0 or 10 gives 2 to 8.
    if (loopLengthBeats > 0.0f)
        window.loopLen = loopLengthBeats < 0.001f ? 0.001f : std::min (window.loopLen, loopLengthBeats);

    window.loopEnd = window.loopStart + window.loopLen;
    return window;
}

// The loop count only switches looping on; the number of passes follows from the clip's length.
// With length 10 and window 2 to 5, the passes cover 0 to 5, 5 to 8 and 8 to 10, reading source
// beats 0 to 5, 2 to 5 and 2 to 4.
std::vector<ClipLoopPass> getLoopPasses (float startBeat, float lengthBeats, int32_t loopCount,
                                         float loopStartBeat, float loopLengthBeats)
{
    std::vector<ClipLoopPass> passes;
    const float l = lengthBeats;
    if (! (l > 0.0f))
        return passes;

    const auto window = computeEffectiveLoopWindow (l, loopStartBeat, loopLengthBeats);

    // No loop, or no room left behind the window: one pass plays the clip straight through.
    if (loopCount <= 1 || window.loopLen <= 0.0f || window.loopEnd >= l)
    {
        passes.push_back ({ 0, startBeat, startBeat + l, 0.0f, l, true });
        return passes;
    }

    // The cap is applied while the count is still a double, so a long clip with a tiny window
    // cannot ask for a huge reservation.
    const double expected = std::ceil (static_cast<double> (l - window.loopEnd) / static_cast<double> (window.loopLen));
    const auto reserveCount = static_cast<std::size_t> (std::min (expected, static_cast<double> (maxClipLoopPasses))) + 1;
    passes.reserve (reserveCount);

    const float firstEnd = std::min (window.loopEnd, l);
    passes.push_back ({ 0, startBeat, startBeat + firstEnd, 0.0f, firstEnd, true });

    float p = window.loopEnd;
    int32_t k = 1;
    // The tolerance keeps a rounding remainder from becoming a sliver of a pass.
    while (p < l - 0.0001f && k < maxClipLoopPasses)
    {
        const float remaining = l - p;
        float duration = window.loopLen;
        float sourceEnd = window.loopEnd;
        // The last pass is cut at the clip's end, in source beats as well as on the timeline.
        if (window.loopLen > remaining)
        {
            duration = remaining;
            sourceEnd = window.loopStart + remaining;
        }
        const float passStart = startBeat + p;
        passes.push_back ({ k, passStart, passStart + duration, window.loopStart, sourceEnd, false });

        const float next = p + window.loopLen; // repeated single-precision addition, as saved projects expect
        if (! (next > p))
            break; // the position no longer advances in single precision
        p = next;
        ++k;
    }
    return passes;
}

std::vector<ClipLoopPass> getClipLoopPasses (const Clip& clip)
{
    return getLoopPasses (clip.startBeat, clip.lengthBeats, clip.loopCount, clip.loopStartBeat, clip.loopLengthBeats);
}

// Leaves range untouched when it returns false, which includes notes without a positive length.
bool clipNoteRangeInPass (const Clip& clip, const ClipLoopPass& pass, float noteStart, float noteLength,
                          ClipLoopPassNoteRange& range) noexcept
{
    const float s = noteStart;
    const float n = noteLength;
    if (! (n > 0.0f))
        return false;

    // A note starting in the pass keeps its full length, even past the pass's end.
    if (pass.sourceStartBeat <= s && s < pass.sourceEndBeat)
    {
        range = { s, s + n };
        return true;
    }

    const bool windowOverlap = static_cast<int32_t> (clip.loopEventMode) == 1;
    const float end = s + n;
    // A note already sounding when a later pass begins is clipped to the window: with source beats
    // 2 to 6, a note from 1 to 4 gives 2 to 4. The first pass is left out.
    if (windowOverlap && ! pass.firstPass && s < pass.sourceStartBeat && pass.sourceStartBeat < end
        && pass.sourceStartBeat < std::min (pass.sourceEndBeat, end))
    {
        range = { pass.sourceStartBeat, std::min (pass.sourceEndBeat, end) };
        return true;
    }
    return false;
}

// Point positions are fractions of the note. For a 4 beat note, offset 1 and range 2 keep 0.25 to
// 0.75, and a point at 0.5 stays at 0.5 of the new range. Points outside are dropped and none are
// added at the edges.
std::vector<PitchBendPoint> rebasePitchBendPointsForClipLoopRange (std::span<const PitchBendPoint> points,
                                                                   float noteLengthBeats,
                                                                   float offsetBeats,
                                                                   float rangeLengthBeats)
{
    std::vector<PitchBendPoint> result;
    const float n = noteLengthBeats;
    const float w = rangeLengthBeats;
    if (points.empty() || ! (n > 0.0f) || ! (w > 0.0f))
        return result;

    const float f0 = std::clamp (offsetBeats / n, 0.0f, 1.0f);
    const float f1 = std::clamp ((offsetBeats + w) / n, 0.0f, 1.0f);
    // Also guards the division below against a range that is almost empty.
    if (! (f1 - f0 > 0.0001f))
        return result;

    for (const auto& point : points)
    {
        if (point.pos >= f0 - 0.0001f && point.pos <= f1 + 0.0001f)
        {
            auto copy = point;
            copy.pos = std::clamp ((point.pos - f0) / (f1 - f0), 0.0f, 1.0f);
            result.push_back (copy);
        }
    }
    return result;
}

// Unlike pitch bend points, envelope times are in beats, so they are shifted but not scaled: with
// offset 1, a point at 1.5 moves to 0.5.
std::vector<std::vector<std::pair<float, float>>>
    rebaseBlobGainEnvelopesForClipLoopRange (std::span<const std::vector<std::pair<float, float>>> envelopes,
                                             float offsetBeats,
                                             float rangeLengthBeats)
{
    std::vector<std::vector<std::pair<float, float>>> result;
    const float w = rangeLengthBeats;
    if (envelopes.empty() || ! (w > 0.0f))
        return result;

    result.reserve (envelopes.size());
    for (const auto& envelope : envelopes)
    {
        // Each envelope gets an entry even if no point survives, so indexes still match the input.
        auto& out = result.emplace_back();
        for (const auto& [t, g] : envelope)
            if (t >= offsetBeats - 0.0001f && t <= offsetBeats + w + 0.0001f)
                out.emplace_back (std::clamp (t - offsetBeats, 0.0f, w), g);
    }
    return result;
}
} // namespace Sonvale
