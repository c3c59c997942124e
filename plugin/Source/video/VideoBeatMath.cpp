#include "video/VideoBeatMath.h"

#include <cmath>

namespace VideoBeatMath
{
double fadeCurveGain (int curve, double t) noexcept
{
    // !(t > 0) also catches NaN, so sqrt never sees a negative or NaN input.
    if (! (t > 0.0))
        t = 0.0;
    else if (t > 1.0)
        t = 1.0;

    switch (curve)
    {
        case fadeCurveSquare: return t * t;
        case fadeCurveSqrt:   return std::sqrt (t);
        case fadeCurveSmooth: return t * t * (3.0 - 2.0 * t);
        default:              return t;
    }
}
} // namespace VideoBeatMath
