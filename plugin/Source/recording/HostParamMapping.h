#pragma once

// The two-way mapping between normalised automation values (0..1) and a
// track's own settings: volume, pan, the built-in envelope, mute, reverb
// size and mix. Plain functions on the track record; the processor decides
// which thread may write the record.

#include "model/AutomationLane.h"
#include "model/Track.h"

namespace zibro::recording
{
// Writes `value` (clamped to 0..1) into the field the lane type addresses.
// Returns the reverb effect parameter (0 size, 1 mix) the same value goes to,
// or -1. A non-finite value or an unhandled lane changes nothing.
int applyHostValue (Sonvale::Track& track, const Automation::LaneId& id, float value) noexcept;

// The field as a value in 0..1; 0 for an unhandled lane.
float readHostValue (const Sonvale::Track& track, const Automation::LaneId& id) noexcept;
} // namespace zibro::recording
