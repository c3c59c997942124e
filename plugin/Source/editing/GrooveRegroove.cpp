/*
 * Moves a note from one swing groove to another by way of its straight position.
 * regroovedPlacement asks straightPosition to undo the old swing, then adds the new grid's offset
 * and stores the straight value as the base for the next change. The distance of an off-grid note
 * from its grid line is carried along, not quantized away.
 */
#include "editing/GrooveRegroove.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Sonvale::editing
{
namespace
{
constexpr float noSwing = 1.0e-4f;

int nearestIndex (float beat, float step) noexcept
{
    const double k = std::round ((double) beat / (double) step);
    // Half the int range leaves room for derivedFromStart to add up to 3 either way without
    // overflow.
    constexpr double limit = (double) std::numeric_limits<int>::max() / 2.0;
    return std::isfinite (k) ? (int) std::clamp (k, -limit, limit) : 0;
}

float oddOffset (int index, const GrooveGrid& grid) noexcept
{
    // Testing against 0 rather than 1 also catches negative odd indices, whose remainder is -1.
    return (index % 2 != 0) ? grid.amount * grid.stepBeats * 0.5f : 0.0f;
}

// The start with the odd offset of the nearest of seven swung positions taken off.
float derivedFromStart (float start, const GrooveGrid& grid) noexcept
{
    const int m = nearestIndex (start, grid.stepBeats);
    int best = m;
    float bestDistance = std::abs (grid.swungPosition (m) - start);
    // Rounding on the straight grid can pick the wrong index under strong swing. With step 0.25
    // and amount 1, a start of 0.375 rounds to index 2 (at 0.5), but index 1 swings to exactly
    // 0.375, so 0.25 is returned.
    for (int d : { -3, -2, -1, 1, 2, 3 })
    {
        const float distance = std::abs (grid.swungPosition (m + d) - start);
        if (distance < bestDistance)
        {
            best = m + d;
            bestDistance = distance;
        }
    }
    return start - oddOffset (best, grid);
}
} // namespace

bool GrooveGrid::swings() const noexcept { return stepBeats > 0.0f && std::abs (amount) > noSwing; }

float GrooveGrid::swungPosition (int index) const noexcept
{
    return (float) index * stepBeats + oddOffset (index, *this);
}

float straightPosition (const GroovePlacement& note, const GrooveGrid& oldGrid) noexcept
{
    const bool oldSwings = oldGrid.swings();
    if (note.hasSwingBase && ! oldSwings)
        return note.swingBaseStartBeat;
    if (! oldSwings)
        return note.startBeat;
    if (note.hasSwingBase)
    {
        const float tolerance = std::max (0.05f * oldGrid.stepBeats, 0.001f);
        const int k = nearestIndex (note.swingBaseStartBeat, oldGrid.stepBeats);
        const float swung = note.swingBaseStartBeat + oddOffset (k, oldGrid);
        // While the start still matches the swung base, the stored base is returned unchanged, so
        // repeated groove changes do not accumulate rounding error.
        if (std::abs (note.startBeat - swung) <= tolerance)
            return note.swingBaseStartBeat;
    }
    return derivedFromStart (note.startBeat, oldGrid);
}

GroovePlacement regroovedPlacement (const GroovePlacement& note, const GrooveGrid& oldGrid,
                                    const GrooveGrid& newGrid) noexcept
{
    float straight = straightPosition (note, oldGrid);
    // Written as a negated comparison so that NaN becomes 0 as well as negative positions.
    if (! (straight > 0.0f))
        straight = 0.0f;
    GroovePlacement out;
    if (newGrid.swings())
    {
        const int k = nearestIndex (straight, newGrid.stepBeats);
        // For step 0.5, going from amount 0.5 to 0.2 takes a start of 0.625 to straight 0.5 and
        // then to 0.55.
        out.startBeat = std::max (0.0f, straight + oddOffset (k, newGrid));
        out.hasSwingBase = true;
        out.swingBaseStartBeat = straight;
    }
    else
    {
        out.startBeat = straight;
    }
    return out;
}
} // namespace Sonvale::editing
