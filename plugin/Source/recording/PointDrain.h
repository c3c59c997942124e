#pragma once

// Moves recorded parameter changes from the pending queue into plug-in
// parameter lanes of the automation store: the lane {6, parameter index,
// track id, effect index = slot} is taken as the store hands lanes out (a
// missing one is added with its default value) and the point goes in at its
// beat, the lane kept in beat order. Message thread, the queue's one reader.

#include "model/AutomationLane.h"
#include "recording/PendingPointQueue.h"

namespace zibro::recording
{
Automation::LaneId laneForPoint (const PendingAutoPoint& point);

// Returns how many points moved.
int drainPendingPoints (PendingPointQueue& queue, Automation::AutomationStore& store);
} // namespace zibro::recording
