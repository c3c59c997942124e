/*
 * Empties the queue of recorded changes into the automation store, picking each point's lane from
 * the ids the point carries.
 */
#include "recording/PointDrain.h"

#include "recording/ParameterRecorder.h"

namespace zibro::recording
{
Automation::LaneId laneForPoint (const PendingAutoPoint& point)
{
    Automation::LaneId id;
    id.type = RecordingSink::pluginParameterLaneType;
    id.subParam = point.paramIndex;
    id.trackId = point.trackId;
    id.effectIndex = point.slot;
    return id;
}

int drainPendingPoints (PendingPointQueue& queue, Automation::AutomationStore& store)
{
    int moved = 0;
    // Runs until pop refuses, so points published during the loop are moved too.
    for (PendingAutoPoint point; queue.pop (point); ++moved)
        store.getLane (laneForPoint (point)).addPoint ({ point.beat, point.value, 0.0f, 0.0f });
    return moved;
}
} // namespace zibro::recording
