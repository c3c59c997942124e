/*
 * Renders a saw oscillator, its mid/side split, a two-pole filter and the output gains for up to
 * sixteen lanes at once. runSawFilterLanes picks the vector width, and the templates below it turn
 * the flat flag, the vector count and the filter mode into compile-time constants, so the sample
 * loop doesn't test them. sawFilterLanes copies the record into local vectors, runs the samples
 * and writes back just the phases and filter states, from which a later call can carry on. The
 * gained samples go to the record's left and right rows; adding them to the real outputs is left
 * to the caller.
 */
#include "synth/va/VoiceLanes.h"

#include "synth/va/Lanes.h"
#include "synth/va/VAMath.h"

#include <cstring>

namespace VA
{
namespace
{
// A float vector with as many lanes as the double vector of width W, so a conversion between them
// keeps each voice in its lane.
template <int W>
struct FloatLanes;
template <>
struct FloatLanes<2>
{
    using Values = float __attribute__ ((vector_size (2 * sizeof (float))));
};
template <>
struct FloatLanes<4>
{
    using Values = float __attribute__ ((vector_size (4 * sizeof (float))));
};

// Copies W neighbouring elements by bytes, so the address needs no vector alignment. Nothing is
// converted: S must be the vector's own element type.
template <typename T, typename S>
[[gnu::always_inline]] inline void load (T& v, const S* from) noexcept
{
    std::memcpy (&v, from, sizeof (T));
}

template <typename T, typename S>
[[gnu::always_inline]] inline void store (S* to, const T& v) noexcept
{
    std::memcpy (to, &v, sizeof (T));
}

// V vectors of W lanes, lanes from `first`. Per lane and sample: the
// one-pass saw loop of OscillatorSection::processMidSide (saw value, step
// residual, phase step, unison gain, pan, mix, mid/side), the filter's
// stepBlock on the mid value, then the output gains of the voice's
// finishChunk, each in the same order. The step residual is worked out only
// on a sample where some lane is at an edge (elsewhere it is 0); with
// increments below 1 a wrap is one subtraction; both saturations are the
// identity up to 0.85, so they run per lane only on a sample where some
// state leaves that range (or is NaN). No lambdas: the four-lane form must
// inline whole into its AVX function.
template <int W, int V, FilterMode M, bool Flat>
[[gnu::always_inline]] inline void sawFilterLanes (SawFilterLanes& g, int first, int n, bool sallenKey) noexcept
{
    using L = typename LaneTypes<W>::Values;
    using Mask = typename LaneTypes<W>::Mask;
    using F = typename FloatLanes<W>::Values;
    // Rows are sixteen lanes wide however few lanes run: with W 4 and first 0, sample 3 of vector
    // 1 starts at 3 * 16 + 4 = 52.
    constexpr int stride = SawFilterLanes::MOST;
    L t[V], dt[V], edge[V], gain[V], pl[V], pr[V], keep[V], fg[V], fb[V], fs[V], v1[V], v2[V];
    F level[V], baseL[V], baseR[V];
    for (int q = 0; q < V; ++q)
    {
        const int at = first + q * W;
        load (t[q], g.t + at);
        load (dt[q], g.dt + at);
        edge[q] = 1.0 - dt[q];
        load (gain[q], g.gain + at);
        load (pl[q], g.pl + at);
        load (pr[q], g.pr + at);
        load (keep[q], g.keep + at);
        load (fg[q], g.g + at);
        load (fb[q], g.feedback + at);
        load (fs[q], g.scale + at);
        load (v1[q], g.s1 + at);
        load (v2[q], g.s2 + at);
        load (level[q], g.level + at);
        load (baseL[q], g.baseL + at);
        load (baseR[q], g.baseR + at);
    }
    const L one = L {} + 1.0;
    const L knee = L {} + 0.85;
    // Clearing the top bit of a double gives its absolute value. A NaN then fails the <= test
    // below and counts as outside.
    const Mask noSign = Mask {} + 0x7fffffffffffffffLL;
    for (int i = 0; i < n; ++i)
    {
        Mask inside = ~Mask {};
        [[maybe_unused]] const F ramp = F {} + g.ramp[i];
#pragma GCC unroll 4
        for (int q = 0; q < V; ++q)
        {
            L s = 2.0 * t[q] - 1.0;
            if (anyLane ((t[q] < dt[q]) | (t[q] > edge[q])))
            {
                L blep;
                for (int lane = 0; lane < W; ++lane)
                    blep[lane] = polyBlep (t[q][lane], dt[q][lane]);
                s = s - blep;
            }
            const L next = t[q] + dt[q];
            // The comparison gives all ones or all zeros, which masks the bits of 1.0 into 1.0 or
            // 0.0: a phase of 0.98 with step 0.05 becomes 1.03, then 0.03.
            t[q] = next - (L) ((Mask) one & (next >= one));
            const L v = gain[q] * s;
            // Adding 0.0 is not idle: it turns -0.0 into +0.0, so dropping it could change the
            // bits of the result.
            L l = 0.0 + v * pl[q];
            L r = 0.0 + v * pr[q];
            l = l * keep[q] + 0.0;
            r = r * keep[q] + 0.0;
            const L x = (l + r) * 0.5;
            const L d = (l - r) * 0.5;

            // Order matters: all three outputs come from the old states, then the states move on.
            // With g 0.5, feedback 2, scale 0.5, input 1 and zero states: hp 0.5, bp 0.25, lp
            // 0.125, and the new states are 0.5 and 0.25.
            const L hp = (x - fb[q] * v1[q] - v2[q]) * fs[q];
            const L bp = fg[q] * hp + v1[q];
            const L lp = fg[q] * bp + v2[q];
            v1[q] = fg[q] * hp + bp;
            v2[q] = fg[q] * bp + lp;
            inside &= ((L) ((Mask) v1[q] & noSign) <= knee) & ((L) ((Mask) v2[q] & noSign) <= knee);
            L y;
            if constexpr (M == FilterMode::HighPass)
                y = hp;
            else if constexpr (M == FilterMode::BandPass)
                y = bp;
            else if constexpr (M == FilterMode::Notch)
                y = lp + hp;
            else
                y = lp;

            F gains;
            if constexpr (Flat)
                gains = level[q] * ramp;
            else
                load (gains, g.gains + i * stride + first + q * W);
            // Only the mid value was filtered; the side value joins it here unfiltered. The sum is
            // taken in double and rounded once, before the float gains.
            const F sum = __builtin_convertvector (y + d, F);
            const F difference = __builtin_convertvector (y - d, F);
            store (g.left + i * stride + first + q * W, sum * gains * baseL[q]);
            store (g.right + i * stride + first + q * W, difference * gains * baseR[q]);
        }
        long long all = -1;
        for (int lane = 0; lane < W; ++lane)
            all &= inside[lane];
        // Runs after the outputs are stored, so saturation shapes the next sample, not this one.
        if (all != -1)
            for (int q = 0; q < V; ++q)
                for (int lane = 0; lane < W; ++lane)
                {
                    v1[q][lane] = sallenKey ? asymmetricSaturate (v1[q][lane]) : stateSaturate (v1[q][lane]);
                    v2[q][lane] = sallenKey ? asymmetricSaturate (v2[q][lane]) : stateSaturate (v2[q][lane]);
                }
    }
    for (int q = 0; q < V; ++q)
    {
        const int at = first + q * W;
        store (g.t + at, t[q]);
        store (g.s1 + at, v1[q]);
        store (g.s2 + at, v2[q]);
    }
}

template <int W, int V, bool Flat>
[[gnu::always_inline]] inline void sawFilterLanesOfMode (SawFilterLanes& g, int first, int n, FilterMode mode,
                                                         bool sallenKey) noexcept
{
    switch (mode)
    {
        case FilterMode::HighPass: sawFilterLanes<W, V, FilterMode::HighPass, Flat> (g, first, n, sallenKey); break;
        case FilterMode::BandPass: sawFilterLanes<W, V, FilterMode::BandPass, Flat> (g, first, n, sallenKey); break;
        case FilterMode::Notch: sawFilterLanes<W, V, FilterMode::Notch, Flat> (g, first, n, sallenKey); break;
        case FilterMode::LowPass:
        default: sawFilterLanes<W, V, FilterMode::LowPass, Flat> (g, first, n, sallenKey); break;
    }
}

template <int W, bool Flat>
[[gnu::always_inline]] inline void sawFilterLanesFor (SawFilterLanes& g, int first, int count, int n, FilterMode mode,
                                                      bool sallenKey) noexcept
{
    // Three vectors' worth runs as four: with W 4, a count of 9 processes lanes first to first +
    // 15.
    if (count <= W)
        sawFilterLanesOfMode<W, 1, Flat> (g, first, n, mode, sallenKey);
    else if (count <= 2 * W)
        sawFilterLanesOfMode<W, 2, Flat> (g, first, n, mode, sallenKey);
    else
        sawFilterLanesOfMode<W, 4, Flat> (g, first, n, mode, sallenKey);
}

template <int W>
[[gnu::always_inline]] inline void sawFilterLanesWide (SawFilterLanes& g, int first, int count, int n, FilterMode mode,
                                                       bool sallenKey, bool flat) noexcept
{
    if (flat)
        sawFilterLanesFor<W, true> (g, first, count, n, mode, sallenKey);
    else
        sawFilterLanesFor<W, false> (g, first, count, n, mode, sallenKey);
}

#if VA_WIDE_LANES
// Only this function is compiled for AVX, so it may be called only where the processor supports
// it; the width test in runSawFilterLanes guards that.
[[gnu::target ("avx")]] void sawFilterLanesAvx (SawFilterLanes& g, int first, int count, int n, FilterMode mode,
                                                bool sallenKey, bool flat) noexcept
{
    sawFilterLanesWide<4> (g, first, count, n, mode, sallenKey, flat);
}
#endif
} // namespace

void runSawFilterLanes (SawFilterLanes& lanes, int first, int count, int n, FilterMode mode, bool sallenKey,
                        bool flat) noexcept
{
#if VA_WIDE_LANES
    if (sideBySideLanes() >= 4)
    {
        sawFilterLanesAvx (lanes, first, count, n, mode, sallenKey, flat);
        return;
    }
#endif
    sawFilterLanesWide<2> (lanes, first, count, n, mode, sallenKey, flat);
}
} // namespace VA
