#pragma once

// Re-placing a stored note when the global groove changes: its straight
// (unswung) position is recovered from the old groove, remembered as its
// swing base, and swung again on the new groove. A note moved by hand away
// from its base's swung position keeps where it was put as its straight
// position. Pure functions, any thread, no allocation.

namespace Sonvale::editing
{
struct GrooveGrid
{
    float stepBeats = 0.0f; // (4 / signature denominator) / division
    float amount = 0.0f;    // counts only while the groove is enabled: 0 otherwise

    // A positive step and an amount beyond 1e-4 in magnitude.
    bool swings() const noexcept;
    // Grid index k's swung position: k x step, plus amount x step / 2 for odd k.
    float swungPosition (int index) const noexcept;
};

struct GroovePlacement
{
    float startBeat = 0.0f;
    bool hasSwingBase = false;
    float swingBaseStartBeat = 0.0f;
};

// The note's straight position under the old groove.
float straightPosition (const GroovePlacement& note, const GrooveGrid& oldGrid) noexcept;

// Where the note goes on the new groove (start never below 0; the base set
// while the new groove swings, cleared otherwise).
GroovePlacement regroovedPlacement (const GroovePlacement& note, const GrooveGrid& oldGrid,
                                    const GrooveGrid& newGrid) noexcept;
} // namespace Sonvale::editing
