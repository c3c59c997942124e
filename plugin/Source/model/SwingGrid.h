#pragma once

// SwingGrid: snapping to a swung grid, for the piano roll, arranger and beat
// ruler. A swung grid moves every odd step later (earlier for a negative
// amount) by amount x half a step. Two forms: the snapping grid swung itself
// (nearestGridStep / nearestGridBeat), and a straight snapping grid whose lines
// that fall on odd steps of a separate swing grid are moved
// (nearestProjectedGridBeat).
//
// Threads: pure functions on floats, any thread; no allocation. Amounts are
// clamped to [-1, 1]; |amount| <= 0.0001 is no swing. Rounding to a step is
// half away from zero. Non-finite or out-of-range positions never reach an int
// conversion: step indexes saturate.

namespace SwingGrid
{
inline constexpr float noSwingThreshold = 0.0001f;

// Whether an amount swings at all.
bool isEnabled (float swingAmount) noexcept;

// The amount clamped to [-1, 1] (NaN counts as no swing).
float sanitizeAmount (float swingAmount) noexcept;

// 1, 2, 4, 8, 16 or 32 unchanged; anything else 4.
int sanitizeDivision (int division) noexcept;

// Beat of swung step k: k x step, plus half a step x amount for odd k.
float gridBeatForStep (int step, float gridStepBeats, float swingAmount) noexcept;

// Index of the swung step nearest to `beat` (0 for a step <= 0).
int nearestGridStep (float beat, float gridStepBeats, float swingAmount) noexcept;

// Beat of the swung step nearest to `beat` (the beat itself for a step <= 0).
float nearestGridBeat (float beat, float gridStepBeats, float swingAmount) noexcept;

// `beat` moved by half a swing step x amount when it rounds to an odd swing
// step (unchanged for a swing step <= 0).
float projectBeat (float beat, float swingStepBeats, float swingAmount) noexcept;

// The grid line (step `gridStepBeats`) nearest to `beat` after lines on odd
// swing steps are moved; the beat itself for a grid step <= 0.
float nearestProjectedGridBeat (float beat, float gridStepBeats, float swingStepBeats, float swingAmount) noexcept;
} // namespace SwingGrid
