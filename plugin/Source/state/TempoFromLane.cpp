#include "state/TempoFromLane.h"

#include <algorithm>
#include <cmath>

namespace zibro::state
{
namespace
{
// The lane value the tempo lane's writer gives a tempo; none outside the
// lane's range (the writer leaves the lane alone then).
bool laneValueOf (double bpm, double minBpm, double maxBpm, float& value) noexcept
{
    if (! (bpm >= minBpm && bpm <= maxBpm))
        return false;
    value = (float) std::clamp ((bpm - minBpm) / (maxBpm - minBpm), 0.0, 1.0);
    return true;
}
} // namespace

TempoMap::Points tempoPointsFromLane (const std::vector<Automation::AutomationPoint>& lane,
                                      const TempoMap::Points& saved, double minBpm, double maxBpm)
{
    auto byBeat = [] (const TempoPoint& a, const TempoPoint& b) { return a.beat < b.beat; };
    TempoMap::Points sorted (saved);
    std::stable_sort (sorted.begin(), sorted.end(), byBeat);

    TempoMap::Points points;
    points.reserve (lane.size());
    for (const auto& pt : lane)
    {
        TempoPoint point { (double) pt.beat, minBpm + (maxBpm - minBpm) * (double) pt.value };
        // Narrowing to float keeps the order, so the saved points whose beat
        // narrows to this lane beat lie together.
        auto it = std::lower_bound (sorted.begin(), sorted.end(), pt.beat,
                                    [] (const TempoPoint& s, float beat) { return (float) s.beat < beat; });
        for (; it != sorted.end() && (float) it->beat == pt.beat; ++it)
        {
            float value = 0.0f;
            // Within a millionth: the map was set from the lane's value at
            // the point's beat, which interpolation may give a few float
            // steps off; an edit of the lane moves it further.
            if (laneValueOf (it->bpm, minBpm, maxBpm, value) && std::abs (value - pt.value) <= 1.0e-6f)
            {
                point = *it;
                break;
            }
        }
        points.push_back (point);
    }
    std::stable_sort (points.begin(), points.end(), byBeat);
    return points;
}
} // namespace zibro::state
