#pragma once

// Small pitch helpers shared by the virtual-analog engine
// (and usable by anything that wants the same pitch arithmetic). All are pure,
// allocation-free and safe on any thread.

#include <cmath>

namespace VA
{
// 2^x from a seventh-order polynomial on the fraction nearest zero
// (|f| <= 0.5): within 1e-8 of the exact value, about 0.00002 cent, and exact
// at every whole octave, far cheaper than std::exp2 in per-voice control code.
// Below -20 it gives 0, above 20 it gives 2^20; NaN gives 1 (a neutral ratio).
inline double fastExp2 (double x) noexcept
{
    if (x < -20.0)
        return 0.0;
    if (x > 20.0)
        return 1048576.0;
    if (x != x)
        return 1.0;

    // Taylor coefficients of e^(f ln 2): ln2^k / k!.
    constexpr double c1 = 0.6931471805599453;
    constexpr double c2 = 0.2402265069591007;
    constexpr double c3 = 0.05550410866482158;
    constexpr double c4 = 0.009618129107628477;
    constexpr double c5 = 0.0013333558146428443;
    constexpr double c6 = 0.00015403530393381608;
    constexpr double c7 = 1.525273380405984e-05;

    const double i = std::floor (x + 0.5);
    const double f = x - i;
    const double poly = 1.0 + f * (c1 + f * (c2 + f * (c3 + f * (c4 + f * (c5 + f * (c6 + f * c7))))));
    return std::ldexp (poly, static_cast<int> (i));
}

inline double centsToRatio (double cents) noexcept { return fastExp2 (cents / 1200.0); }

inline double semitonesToRatio (double semitones) noexcept { return fastExp2 (semitones / 12.0); }
} // namespace VA
