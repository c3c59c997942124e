#pragma once

// The tempo map a restore rebuilds from the tempo lane. A lane point holds a
// float value (bpm = minBpm + (maxBpm - minBpm) * value), too coarse to carry
// a tempo exactly: 120 bpm comes back as 119.999997. The saved tempo map is
// written exactly, so a lane point that was written from a saved map point
// (the same beat and the same value once narrowed to float, give or take a
// millionth, as the lane's interpolation at that beat may give) takes that
// point's beat and tempo; any other lane point (a lane edited elsewhere)
// gives its own tempo, so the lane still decides what plays.

#include "model/AutomationLane.h"
#include "model/TempoMap.h"

#include <vector>

namespace zibro::state
{
// Pure. One tempo point per lane point, sorted by beat. `saved` is the map the
// document carried (empty when it carried none).
TempoMap::Points tempoPointsFromLane (const std::vector<Automation::AutomationPoint>& lane,
                                      const TempoMap::Points& saved, double minBpm, double maxBpm);
} // namespace zibro::state
