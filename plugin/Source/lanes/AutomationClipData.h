#pragma once

// Shared pieces of the automation clip operations of the lane panel: value
// quantising, adding data to a clip with its tolerances, sorting, and the
// data of a clip read through its loop passes at absolute beats.

#include "model/AutomationClip.h"
#include "model/AutomationLane.h"

#include <vector>

namespace lanes::clips
{
// Below 0 gives 0, above 1 gives 127.
int quantiseToCC (float value) noexcept;
Sonvale::AutomationClipLaneId toClipLane (const Automation::LaneId&);
// The four integers and the parameter name; graph and note fields take no part.
bool matches (const Sonvale::AutomationClipLaneId&, const Automation::LaneId&) noexcept;

// Beats are clamped into the clip; data of the same controller or lane within
// `tolerance` beat is replaced rather than added.
void addEvent (Sonvale::AutomationClip&, int cc, float beat, int value, float tolerance = 0.001f);
void addPoint (Sonvale::AutomationClip&, const Sonvale::AutomationClipLaneId&, float beat, float value,
               float tension, float sCurve, float tolerance = 0.001f);
void sortEvents (Sonvale::AutomationClip&);             // by controller, then beat
void sortPointsByLaneAndBeat (Sonvale::AutomationClip&); // by lane identity, then beat
void sortPointsByBeat (Sonvale::AutomationClip&);

// The clip's points of that lane inside it, sorted, as a lane of default 0.5;
// false when there are none. Reuses `out`'s storage.
bool laneCurveOf (const Sonvale::AutomationClip&, const Automation::LaneId&, Automation::AutomationLane& out);

// Loop repeats written out as plain data at absolute beats.
std::vector<Sonvale::ClipCCAutomationEvent> flattenEvents (const Sonvale::AutomationClip&);
std::vector<Sonvale::AutomationClipPoint> flattenPoints (const Sonvale::AutomationClip&, const Automation::LaneId&);
} // namespace lanes::clips
