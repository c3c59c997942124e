// The bend curve's split at a cut.

#include "editing/NoteCut.h"

#include "model/PitchBend.h"

#include <span>

namespace Sonvale::editing
{
namespace
{
using Points = Sonvale::CompactVector<Sonvale::PitchBendPoint>;

Sonvale::PitchBendPoint endPoint (float pos, float semi)
{
    Sonvale::PitchBendPoint p {}; // every other field 0
    p.pos = pos;
    p.semi = semi;
    return p;
}
} // namespace

BendSplit splitBendAtFraction (const Points& points, float c)
{
    BendSplit split;
    if (points.empty())
        return split;
    for (const auto& p : points)
    {
        auto q = p;
        if (p.pos <= c)
        {
            q.pos = c != 0.0f ? p.pos / c : 0.0f;
            split.left.push_back (q);
        }
        else
        {
            q.pos = 1.0f - c != 0.0f ? (p.pos - c) / (1.0f - c) : 0.0f;
            split.right.push_back (q);
        }
    }
    // The height of the uncut curve at the cut, without the point vibratos.
    const float v = Sonvale::interpolatePitchBend (std::span<const Sonvale::PitchBendPoint> (points.data(), points.size()),
                                                   c, 0.0f);
    if (split.left.empty() || split.left.back().pos < 0.9995f)
        split.left.push_back (endPoint (1.0f, v));
    if (split.right.empty() || split.right.front().pos > 0.0005f)
        split.right.insert (split.right.begin(), endPoint (0.0f, v));
    return split;
}
} // namespace Sonvale::editing
