#pragma once

// Helpers of the sample pitch analysis that other components reuse: the
// Ramer-Douglas-Peucker simplification of a pitch contour. Pure; any thread.

#include <vector>

namespace SamplePitchAnalyzer::detail
{
struct ContourPoint
{
    float position = 0.0f;  // 0..1 across the slice
    float semitones = 0.0f;
};

// Keeps the end points and every point farther than `tolerance` semitones
// (perpendicular distance) from the line through its neighbours' kept points.
std::vector<ContourPoint> rdpSimplify (const std::vector<ContourPoint>& points, float tolerance);
} // namespace SamplePitchAnalyzer::detail
