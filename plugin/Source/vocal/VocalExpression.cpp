/*
 * Turns expression automation into per-frame values for one sung phrase. A parameter comes from
 * the lane if the lane has a value in at least one frame, otherwise from a stored phrase matched
 * by its times, otherwise the result is empty. Speaker weights know only the lane. Nothing is kept
 * between calls.
 */
#include "vocal/VocalExpression.h"

#include <algorithm>
#include <cmath>

namespace zibro::vocal
{
int expressionFrameCount (double durationSec, int hopSize, int sampleRate) noexcept
{
    if (hopSize <= 0 || sampleRate <= 0)
        return 1;
    const double frameSeconds = (double) hopSize / (double) sampleRate;
    const double n = std::ceil (durationSec / frameSeconds);
    // Written as a negated test so that a NaN duration also gives 1. With a hop of 512 at 44100
    // Hz, one second is 86.13 frames and rounds up to 87.
    if (! (n > 1.0))
        return 1;
    return n > 1.0e7 ? 10000000 : (int) n; // a day of frames at most
}

std::vector<float> sampleExpressionParameter (int param, int frames, const LaneSampler& laneValue,
                                              const std::vector<ExpressionCurves::ExpressionCurveStore::PhraseCurves>& phrases,
                                              double startSec, double durationSec)
{
    if (param < 0 || param >= ExpressionCurves::NumParams || frames <= 0)
        return {};
    const auto& info = ExpressionCurves::getParamInfo (param);
    const float range = info.maxValue - info.minValue;
    const float normalisedDefault =
        range > 0.0f ? std::clamp ((info.defaultValue - info.minValue) / range, 0.0f, 1.0f) : 0.5f;

    // One lane value anywhere makes the lane win for the whole phrase; frames without a value then
    // take the parameter's default, not the stored curves.
    std::vector<float> out ((size_t) frames);
    bool hasData = false;
    for (int k = 0; k < frames; ++k)
    {
        const float v = laneValue ? laneValue (k) : -1.0f;
        if (v >= 0.0f) // false for NaN
        {
            out[(size_t) k] = info.minValue + v * range;
            hasData = true;
        }
        else
            out[(size_t) k] = info.minValue + normalisedDefault * range;
    }
    if (hasData)
        return out;

    // The start must agree within 10 ms, the end only within 100 ms.
    const auto phrase = std::find_if (phrases.begin(), phrases.end(), [&] (const auto& p) {
        return std::abs (p.offsetSec - startSec) < 0.01
               && std::abs ((p.offsetSec + p.durationSec) - (startSec + durationSec)) < 0.1;
    });
    if (phrase == phrases.end())
        return {};
    const auto& inferred = phrase->inferred[(size_t) param];
    const auto& user = phrase->user[(size_t) param];
    const int w = (int) inferred.size();
    // all_of is also true for an empty list, so inferred values without a single user edit give an
    // empty result.
    if (w <= 0 || std::all_of (user.begin(), user.end(), [] (float u) { return std::isnan (u); }))
        return {};
    // The result keeps the inferred curve's own length, which need not be `frames`.
    std::vector<float> merged (inferred);
    for (int j = 0; j < w && j < (int) user.size(); ++j)
        if (! std::isnan (user[(size_t) j]))
            merged[(size_t) j] = user[(size_t) j];
    return merged;
}

std::vector<float> sampleSpeakerWeights (int frames, const LaneSampler& laneValue)
{
    std::vector<float> weights ((size_t) std::max (0, frames), 0.0f);
    bool hasData = false;
    for (int k = 0; k < frames; ++k)
    {
        const float v = laneValue ? laneValue (k) : -1.0f;
        if (v >= 0.0f)
        {
            weights[(size_t) k] = std::min (v, 1.0f);
            hasData = true;
        }
    }
    // A lane that holds only zeros still returns weights; empty means no value at all.
    return hasData ? weights : std::vector<float> {};
}
} // namespace zibro::vocal
