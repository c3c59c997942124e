#include "model/SwingGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace SwingGrid
{
namespace
{
// Keeps step arithmetic (n +- a search width) inside int range.
constexpr double stepLimit = 2147483647.0 - 4096.0;

// round-half-away-from-zero of a float ratio, saturated; NaN gives 0.
std::int64_t roundToStep (float x) noexcept
{
    if (std::isnan (x))
        return 0;
    return (std::int64_t) std::clamp ((double) std::round (x), -stepLimit, stepLimit);
}

bool isOdd (std::int64_t k) noexcept
{
    return (k % 2) != 0;
}

float swungPosition (std::int64_t k, float g, float s) noexcept
{
    const float straight = (float) k * g;
    return isOdd (k) ? straight + 0.5f * g * s : straight;
}

float projectedLine (std::int64_t k, float g, float w, float s) noexcept
{
    const float line = (float) k * g;
    return isOdd (roundToStep (line / w)) ? line + 0.5f * w * s : line;
}
} // namespace

bool isEnabled (float swingAmount) noexcept
{
    return std::abs (swingAmount) > noSwingThreshold;
}

float sanitizeAmount (float swingAmount) noexcept
{
    if (std::isnan (swingAmount))
        return 0.0f;
    return std::clamp (swingAmount, -1.0f, 1.0f);
}

int sanitizeDivision (int division) noexcept
{
    switch (division)
    {
        case 1: case 2: case 4: case 8: case 16: case 32: return division;
        default: return 4;
    }
}

float gridBeatForStep (int step, float gridStepBeats, float swingAmount) noexcept
{
    return swungPosition (step, gridStepBeats, sanitizeAmount (swingAmount));
}

int nearestGridStep (float beat, float gridStepBeats, float swingAmount) noexcept
{
    const float g = gridStepBeats;
    if (! (g > 0.0f))
        return 0;
    const std::int64_t n = roundToStep (beat / g);
    const float s = sanitizeAmount (swingAmount);
    if (! isEnabled (s))
        return (int) n;

    // n keeps a tie; otherwise the lowest of the nearest wins (ascending, strict).
    std::int64_t best = n;
    float bestDistance = std::abs (swungPosition (n, g, s) - beat);
    for (std::int64_t k = n - 3; k <= n + 3; ++k)
    {
        const float d = std::abs (swungPosition (k, g, s) - beat);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = k;
        }
    }
    return (int) best;
}

float nearestGridBeat (float beat, float gridStepBeats, float swingAmount) noexcept
{
    if (! (gridStepBeats > 0.0f))
        return beat;
    return gridBeatForStep (nearestGridStep (beat, gridStepBeats, swingAmount), gridStepBeats, swingAmount);
}

float projectBeat (float beat, float swingStepBeats, float swingAmount) noexcept
{
    const float q = swingStepBeats;
    if (! (q > 0.0f))
        return beat;
    return isOdd (roundToStep (beat / q)) ? beat + 0.5f * q * sanitizeAmount (swingAmount) : beat;
}

float nearestProjectedGridBeat (float beat, float gridStepBeats, float swingStepBeats, float swingAmount) noexcept
{
    const float g = gridStepBeats;
    const float w = swingStepBeats;
    if (! (g > 0.0f))
        return beat;
    const float s = sanitizeAmount (swingAmount);
    if (! (w > 0.0f) || ! isEnabled (s))
        return g * std::round (beat / g);

    const std::int64_t n = roundToStep (beat / g);

    // A moved line lies at most half a swing step from its straight place, so
    // lines further than about w / g steps away can never win; the wide
    // 4 x ceil(w / g) window is trimmed to that for extreme ratios only.
    const double ratio = std::ceil ((double) w / (double) g);
    double width = std::max (4.0, 4.0 * ratio);
    if (width > 4096.0)
        width = std::min (ratio + 3.0, 1048576.0);
    const auto h = (std::int64_t) width;

    float best = projectedLine (n, g, w, s);
    float bestDistance = std::abs (best - beat);
    for (std::int64_t k = n - h; k <= n + h; ++k)
    {
        const float p = projectedLine (k, g, w, s);
        const float d = std::abs (p - beat);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = p;
        }
    }
    return best;
}
} // namespace SwingGrid
