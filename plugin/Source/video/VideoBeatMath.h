#pragma once

// Pure helpers for media clips. No state; callable from any thread, the audio
// thread included (nothing here allocates).

namespace VideoBeatMath
{
// Fade curve ids used by clip fades.
inline constexpr int fadeCurveLinear = 0;
inline constexpr int fadeCurveSquare = 1;    // slow start
inline constexpr int fadeCurveSqrt = 2;      // fast start
inline constexpr int fadeCurveSmooth = 3;    // smoothstep

// Gain of a fade at position t (0 = silent end, 1 = full). t is clamped to
// 0..1 first (NaN counts as 0); unknown curve ids fall back to linear.
double fadeCurveGain (int curve, double t) noexcept;
} // namespace VideoBeatMath
