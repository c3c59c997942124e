#include "analysis/SamplePitchAnalyzer.h"

#include <cmath>
#include <utility>

namespace SamplePitchAnalyzer::detail
{
namespace
{
float distanceToLine (const ContourPoint& p, const ContourPoint& a, const ContourPoint& b) noexcept
{
    const float dx = b.position - a.position, dy = b.semitones - a.semitones;
    const float length = std::sqrt (dx * dx + dy * dy);
    if (length <= 0.0f)
        return std::hypot (p.position - a.position, p.semitones - a.semitones);
    return std::abs (dy * p.position - dx * p.semitones + b.position * a.semitones - b.semitones * a.position) / length;
}
} // namespace

std::vector<ContourPoint> rdpSimplify (const std::vector<ContourPoint>& points, float tolerance)
{
    if (points.size() < 3)
        return points;
    std::vector<bool> keep (points.size(), false);
    keep.front() = keep.back() = true;
    // An explicit stack: a long contour must not recurse deeply.
    std::vector<std::pair<size_t, size_t>> spans { { 0, points.size() - 1 } };
    while (! spans.empty())
    {
        const auto [first, last] = spans.back();
        spans.pop_back();
        float farthest = -1.0f;
        size_t index = first;
        for (size_t i = first + 1; i < last; ++i)
        {
            const float d = distanceToLine (points[i], points[first], points[last]);
            if (d > farthest)
            {
                farthest = d;
                index = i;
            }
        }
        if (index != first && farthest > tolerance)
        {
            keep[index] = true;
            spans.push_back ({ first, index });
            spans.push_back ({ index, last });
        }
    }
    std::vector<ContourPoint> out;
    for (size_t i = 0; i < points.size(); ++i)
        if (keep[i])
            out.push_back (points[i]);
    return out;
}
} // namespace SamplePitchAnalyzer::detail
