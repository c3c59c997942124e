/*
 * Runs two-pole and four-stage ladder filters, singly or in groups, and combines two filter slots
 * per section. Setters clamp their input and recompute coefficients, which also rescales the
 * stored states, so a setting can change between blocks without a jump in level. Block and group
 * calls pass a saturation function down into shared templates, which load states into locals, run
 * the samples and store the states back. Group calls gather neighbours of equal mode and drive
 * setting, then pick vector lanes or interleaved scalars. Sections select a model per slot by
 * number and route audio through the slots in place.
 */
#include "synth/va/VAFilters.h"

#include "synth/va/Lanes.h"
#include "synth/va/VAMath.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <type_traits>

#include <cstring>

namespace VA
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

// NaN fails the first comparison and infinity the second. The setters that use this test return
// early on false and so keep their previous rate and coefficients.
bool isUsableRate (double rate) noexcept { return rate > 0.0 && std::isfinite (rate); }

// Four vectors of four lanes, the widest shape stepLanesFor picks. The processGroup functions cut
// their lists into pieces of the same size.
constexpr int mostLanes = 16;
// Runs the lane loops take at a time; a padded lane reads and writes this many.
constexpr int laneRun = 64;

// Coefficients and states of up to 16 undriven filters of one mode, in lane
// order; lanes past the filters are padding: g 0, scale 1, states 0, a zero
// input, so they stay at zero and never reach the saturation.
struct LaneGroup
{
    // feedback holds 2 x damping + g and scale holds denominatorInverse. The states are in
    // headroom units, as they are in the filter objects.
    double g[mostLanes], feedback[mostLanes], scale[mostLanes], s1[mostLanes], s2[mostLanes];
    // Samples behind these pointers must already be divided by the headroom, because stepLanes
    // neither scales nor drives its input. Padding lanes may share one buffer, since each writes
    // back the zeros it read.
    double* io[mostLanes];
};

// TwoPoleFilterBase::stepBlock on V vectors of W filters, over a run of at
// most laneRun samples: each lane is the scalar arithmetic in the same
// order (packed IEEE double operations; no fused multiply-add, which the
// build does not enable and the AVX form does not ask for), so every value
// is the same double.
template <int W, int V, FilterMode M, typename Saturate>
[[gnu::always_inline]] inline void stepLanes (LaneGroup& lanes, int numSamples, Saturate saturate) noexcept
{
    using L = typename LaneTypes<W>::Values;
    using Mask = typename LaneTypes<W>::Mask;
    // The output pointers are also double*, so a write through them could alias the group's
    // arrays. Working on local copies spares a reload of coefficients and states at each sample.
    L vg[V], vfeedback[V], vscale[V], v1[V], v2[V];
    for (int q = 0; q < V; ++q)
    {
        std::memcpy (&vg[q], lanes.g + q * W, sizeof (L));
        std::memcpy (&vfeedback[q], lanes.feedback + q * W, sizeof (L));
        std::memcpy (&vscale[q], lanes.scale + q * W, sizeof (L));
        std::memcpy (&v1[q], lanes.s1 + q * W, sizeof (L));
        std::memcpy (&v2[q], lanes.s2 + q * W, sizeof (L));
    }
    double* io[V * W];
    for (int k = 0; k < V * W; ++k)
        io[k] = lanes.io[k];
    const L knee = L {} + 0.85;
    // Clears the sign bit only. The casts between L and Mask reinterpret the bits rather than
    // convert the number, so the result is the absolute value: -0.5 becomes 0.5.
    const Mask noSign = Mask {} + 0x7fffffffffffffffLL;
    for (int i = 0; i < numSamples; ++i)
    {
        L y[V];
        // Starts with all bits set in each lane, the vector form of true. The tests of all V
        // vectors are then combined into it with AND.
        Mask inside = ~Mask {};
#pragma GCC unroll 4
        for (int q = 0; q < V; ++q)
        {
            L x;
            for (int lane = 0; lane < W; ++lane)
                x[lane] = io[q * W + lane][i];
            // Reads both states as the previous sample left them, so it has to come before the
            // updates of v1 and v2 below.
            const L hp = (x - vfeedback[q] * v1[q] - v2[q]) * vscale[q];
            const L bp = vg[q] * hp + v1[q];
            const L lp = vg[q] * bp + v2[q];
            v1[q] = vg[q] * hp + bp;
            v2[q] = vg[q] * bp + lp;
            // Both saturations are the identity up to 0.85 (NaN fails the test).
            inside &= ((L) ((Mask) v1[q] & noSign) <= knee) & ((L) ((Mask) v2[q] & noSign) <= knee);
            if constexpr (M == FilterMode::HighPass)
                y[q] = hp;
            else if constexpr (M == FilterMode::BandPass)
                y[q] = bp;
            else if constexpr (M == FilterMode::Notch)
                y[q] = lp + hp;
            else
                y[q] = lp;
        }
        // A passing lane is -1, all bits set, and a failing one is 0. The AND therefore stays -1
        // only if both states of each filter in the group are within the knee.
        long long all = -1;
        for (int lane = 0; lane < W; ++lane)
            all &= inside[lane];
        // One lane outside the knee sends all lanes through the scalar saturation. The others come
        // back unchanged because the curve is the identity there. The outputs in y were taken
        // before this step, so saturation acts on the states alone.
        if (all != -1)
            for (int q = 0; q < V; ++q)
                for (int lane = 0; lane < W; ++lane)
                {
                    v1[q][lane] = saturate (v1[q][lane]);
                    v2[q][lane] = saturate (v2[q][lane]);
                }
        for (int q = 0; q < V; ++q)
            for (int lane = 0; lane < W; ++lane)
                io[q * W + lane][i] = y[q][lane];
    }
    // The states go back to the group so that the next run of the same block continues from them.
    for (int q = 0; q < V; ++q)
    {
        std::memcpy (lanes.s1 + q * W, &v1[q], sizeof (L));
        std::memcpy (lanes.s2 + q * W, &v2[q], sizeof (L));
    }
}

// stepLanes for a mode held in a variable. No lambdas here or below: the
// four-lane form must inline whole into its AVX function.
template <int W, int V, typename Saturate>
[[gnu::always_inline]] inline void stepLanesOfMode (LaneGroup& lanes, FilterMode mode, int numSamples, Saturate saturate) noexcept
{
    switch (mode)
    {
        case FilterMode::HighPass: stepLanes<W, V, FilterMode::HighPass> (lanes, numSamples, saturate); break;
        case FilterMode::BandPass: stepLanes<W, V, FilterMode::BandPass> (lanes, numSamples, saturate); break;
        case FilterMode::Notch: stepLanes<W, V, FilterMode::Notch> (lanes, numSamples, saturate); break;
        case FilterMode::LowPass:
        default: stepLanes<W, V, FilterMode::LowPass> (lanes, numSamples, saturate); break;
    }
}

// stepLanes for n filters (2 to 4 W) in the fewest vectors of 1, 2 or 4.
template <int W, typename Saturate>
[[gnu::always_inline]] inline void stepLanesFor (LaneGroup& lanes, int n, FilterMode mode, int numSamples, Saturate saturate) noexcept
{
    // With W = 4, 3 filters use one vector, 5 use two (eight lanes, three of them padding) and 9
    // use four. Lanes up to V x W are read and written whatever n is, so the caller must have
    // filled the padding.
    if (n <= W)
        stepLanesOfMode<W, 1> (lanes, mode, numSamples, saturate);
    else if (n <= 2 * W)
        stepLanesOfMode<W, 2> (lanes, mode, numSamples, saturate);
    else
        stepLanesOfMode<W, 4> (lanes, mode, numSamples, saturate);
}

#if VA_WIDE_LANES
// The target attribute permits AVX instructions in this function even if the rest of the build
// does not use them. It must run only on a processor that has them, which the test in
// stepLaneGroup decides.
template <typename Saturate>
[[gnu::target ("avx")]] void stepLanesAvx (LaneGroup& lanes, int n, FilterMode mode, int numSamples, Saturate saturate) noexcept
{
    stepLanesFor<4> (lanes, n, mode, numSamples, saturate);
}
#endif

// Filters side by side, as many to a group as the lane width allows.
template <typename Saturate>
void stepLaneGroup (LaneGroup& lanes, int n, FilterMode mode, int numSamples, Saturate saturate) noexcept
{
#if VA_WIDE_LANES
    // stepGroup limits n to four times this same lane count. At a width of 2 it sends at most 8
    // filters, which is what the two-lane form below can hold in four vectors.
    if (sideBySideLanes() >= 4)
    {
        stepLanesAvx (lanes, n, mode, numSamples, saturate);
        return;
    }
#endif
    stepLanesFor<2> (lanes, n, mode, numSamples, saturate);
}

// tan(pi fc / rate) with fc kept below 0.45 x the sample rate, far from the pole.
double prewarp (double cutoff, double sampleRate, double rate) noexcept
{
    // The cap refers to the base sample rate even if rate is doubled. At the cap, the result is
    // tan(0.45 pi), about 6.31, at the plain rate, and tan(0.225 pi), about 0.85, at twice the
    // rate.
    const double fc = std::min (cutoff, Filter::maxCutoffRatio * sampleRate);
    return std::tan (pi * fc / rate);
}

double clampCutoff (double hz, double previous) noexcept
{
    // Only NaN differs from itself. std::clamp would hand NaN through, and it would then spread
    // into g and from there into the states. Infinities need no test, as the clamp brings them to
    // a limit.
    if (hz != hz)
        return previous;
    return std::clamp (hz, Filter::minCutoff, Filter::maxCutoff);
}

// Same NaN rule as clampCutoff: the earlier amount stays. Otherwise 1.7 becomes 1 and -0.2 becomes
// 0.
double clampUnit (double amount, double previous) noexcept
{
    if (amount != amount)
        return previous;
    return std::clamp (amount, 0.0, 1.0);
}

} // namespace

// Positive states bend earlier (and stop at 0.9) than negative ones, which
// adds even harmonics once the filter is driven. Both halves are the
// identity for small values: a small-signal gain above 1 inside the
// integrator loop latches the filter at a large DC level that no input can
// move, and any bend inside the ordinary signal range aliases.
double asymmetricSaturate (double v) noexcept
{
    // Zero and NaN both fail the comparison and take the stateSaturate branch.
    return v > 0.0 ? kneeSaturate (v, 0.85, 0.9) : stateSaturate (v);
}

//==============================================================================
void TwoPoleFilterBase::setSampleRate (double newRate) noexcept
{
    if (! isUsableRate (newRate))
        return;
    sampleRate = newRate;
    updateCoefficients();
}

void TwoPoleFilterBase::setCutoff (double hz) noexcept
{
    cutoff = clampCutoff (hz, cutoff);
    updateCoefficients();
}

void TwoPoleFilterBase::setResonance (double amount) noexcept
{
    resonance = clampUnit (amount, resonance);
    updateCoefficients();
}

void TwoPoleFilterBase::setDrive (double amount) noexcept
{
    drive = clampUnit (amount, drive);
    // Ranges from 1 at no drive to 5 at full drive; 0.5 gives 3. No coefficient depends on it, so
    // updateCoefficients is not called.
    driveGain = 1.0 + 4.0 * drive;
}

// Must run after any change of cutoff, resonance or sample rate. The setters store the clamped
// value first because this reads the members.
void TwoPoleFilterBase::updateCoefficients() noexcept
{
    g = prewarp (cutoff, sampleRate, sampleRate);
    // Resonance 0 gives q = 0.5 and so damping = 1, where the two poles coincide.
    const double q = 0.5 + qScale * resonance;
    damping = 1.0 / (2.0 * q);
    // Comes from solving the loop without a delay. Putting bp = g hp + s1 and lp = g bp + s2 into
    // hp = x - 2 damping bp - lp gives hp (1 + 2 damping g + g^2) = x - (2 damping + g) s1 - s2.
    denominatorInverse = 1.0 / (1.0 + 2.0 * damping * g + g * g);
    // The headroom grows with g: 1 near g = 0 and about 1.41 at g = 1. Signals are divided by it
    // on the way in and multiplied on the way out.
    rescaleStates (std::sqrt (1.0 + g * g));
}

// The states keep their values in signal units when the headroom changes
// (a cutoff moving under modulation), held inside +-1.
void TwoPoleFilterBase::rescaleStates (double newHeadroom) noexcept
{
    // A change of resonance alone leaves g, and with it the headroom, exactly as it was, so the
    // states are not touched.
    if (newHeadroom == headroom)
        return;
    // A state times its headroom is its value in signal units, and this ratio preserves that
    // product. Going from headroom 1 to 2, a state of 0.5 becomes 0.25, and 0.25 x 2 is 0.5 again.
    // Going from 2 to 1, 0.8 would become 1.6 and is held at 1.
    const double ratio = headroom / newHeadroom;
    state1 = std::clamp (state1 * ratio, -1.0, 1.0);
    state2 = std::clamp (state2 * ratio, -1.0, 1.0);
    headroom = newHeadroom;
    headroomInverse = 1.0 / newHeadroom;
}

// Mode and drive arrive in the inner lambda as types, so their branches are settled at compile
// time and the sample loop tests neither. Settings are read once at the start; the states are
// written back after the last sample.
template <typename Saturate>
void TwoPoleFilterBase::stepBlock (double* samples, int numSamples, Saturate saturate) noexcept
{
    // The arithmetic of step, in the same order.
    const auto run = [&] (auto modeTag, auto drivenTag) {
        constexpr FilterMode m = decltype (modeTag)::value;
        constexpr bool driven = decltype (drivenTag)::value;
        const double gain = driveGain, gg = g, feedback = 2.0 * damping + g, scale = denominatorInverse;
        const double up = headroom, down = headroomInverse;
        double s1 = state1, s2 = state2;
        for (int i = 0; i < numSamples; ++i)
        {
            double x = samples[i];
            // Dividing by the gain after the curve undoes the boost, so drive sets how far into
            // the curve the signal reaches rather than simply making it louder.
            if constexpr (driven)
                x = softSaturate (gain * x) / gain;
            x *= down;
            // With gg = 1, damping 1 and zero states, feedback is 3 and scale 0.25. A scaled input
            // of 1 gives hp = bp = lp = 0.25 and both states 0.5. The same input again gives hp =
            // -0.25, bp = 0.25 and lp = 0.75.
            const double hp = (x - feedback * s1 - s2) * scale;
            const double bp = gg * hp + s1;
            const double lp = gg * bp + s2;
            s1 = saturate (gg * hp + bp);
            s2 = saturate (gg * bp + lp);
            if constexpr (m == FilterMode::HighPass)
                samples[i] = hp * up;
            else if constexpr (m == FilterMode::BandPass)
                samples[i] = bp * up;
            else if constexpr (m == FilterMode::Notch)
                samples[i] = (lp + hp) * up;
            else
                samples[i] = lp * up;
        }
        state1 = s1;
        state2 = s2;
    };
    const auto withMode = [&] (auto drivenTag) {
        switch (mode)
        {
            case FilterMode::HighPass: run (std::integral_constant<FilterMode, FilterMode::HighPass> {}, drivenTag); break;
            case FilterMode::BandPass: run (std::integral_constant<FilterMode, FilterMode::BandPass> {}, drivenTag); break;
            case FilterMode::Notch: run (std::integral_constant<FilterMode, FilterMode::Notch> {}, drivenTag); break;
            case FilterMode::LowPass:
            default: run (std::integral_constant<FilterMode, FilterMode::LowPass> {}, drivenTag); break;
        }
    };
    // stepGroup applies the same 0.001 threshold when it sorts filters. The two must agree, or a
    // filter would sound different in a group than alone.
    if (drive > 0.001)
        withMode (std::true_type {});
    else
        withMode (std::false_type {});
}

// The filters and buffers of one call must be distinct. States are loaded for the whole group
// before any is stored, so a filter listed twice in a group would start twice from the same state
// and keep only the later result.
template <typename Saturate>
void TwoPoleFilterBase::stepGroup (TwoPoleFilterBase* const* filters, double* const* samples, int count, int numSamples,
                                   Saturate saturate) noexcept
{
    // Up to four filters of one mode and drive setting at a time; the
    // arithmetic of stepBlock for each, in the same order.
    const auto run = [&] (TwoPoleFilterBase* const* f, double* const* io, auto sizeTag, auto modeTag, auto drivenTag) {
        constexpr int n = decltype (sizeTag)::value;
        constexpr FilterMode m = decltype (modeTag)::value;
        constexpr bool driven = decltype (drivenTag)::value;
        // One entry per filter, with the size fixed at compile time, so the loop over k can be
        // unrolled fully. Going sample by sample across filters lets the independent calculations
        // overlap in the processor.
        double gain[n], gg[n], feedback[n], scale[n], s1[n], s2[n], up[n], down[n];
        double* out[n];
        for (int k = 0; k < n; ++k)
        {
            up[k] = f[k]->headroom;
            down[k] = f[k]->headroomInverse;
            gain[k] = f[k]->driveGain;
            gg[k] = f[k]->g;
            feedback[k] = 2.0 * f[k]->damping + f[k]->g;
            scale[k] = f[k]->denominatorInverse;
            s1[k] = f[k]->state1;
            s2[k] = f[k]->state2;
            out[k] = io[k];
        }
        for (int i = 0; i < numSamples; ++i)
        {
#pragma GCC unroll 4
            for (int k = 0; k < n; ++k)
            {
                double x = out[k][i];
                if constexpr (driven)
                    x = softSaturate (gain[k] * x) / gain[k];
                x *= down[k];
                const double hp = (x - feedback[k] * s1[k] - s2[k]) * scale[k];
                const double bp = gg[k] * hp + s1[k];
                const double lp = gg[k] * bp + s2[k];
                // Both saturations are the identity up to 0.85: tested here,
                // so the common case needs no call.
                const double t1 = gg[k] * hp + bp;
                const double t2 = gg[k] * bp + lp;
                // NaN fails both comparisons and goes to saturate, the same path it takes in
                // stepBlock.
                s1[k] = (t1 >= -0.85 && t1 <= 0.85) ? t1 : saturate (t1);
                s2[k] = (t2 >= -0.85 && t2 <= 0.85) ? t2 : saturate (t2);
                if constexpr (m == FilterMode::HighPass)
                    out[k][i] = hp * up[k];
                else if constexpr (m == FilterMode::BandPass)
                    out[k][i] = bp * up[k];
                else if constexpr (m == FilterMode::Notch)
                    out[k][i] = (lp + hp) * up[k];
                else
                    out[k][i] = lp * up[k];
            }
        }
        for (int k = 0; k < n; ++k)
        {
            f[k]->state1 = s1[k];
            f[k]->state2 = s2[k];
        }
    };
    // Turns the run-time count into a compile-time size. A single filter gains nothing from
    // interleaving and goes to stepBlock through the default case.
    const auto withSize = [&] (TwoPoleFilterBase* const* f, double* const* io, int n, auto modeTag, auto drivenTag) {
        switch (n)
        {
            case 2: run (f, io, std::integral_constant<int, 2> {}, modeTag, drivenTag); break;
            case 3: run (f, io, std::integral_constant<int, 3> {}, modeTag, drivenTag); break;
            case 4: run (f, io, std::integral_constant<int, 4> {}, modeTag, drivenTag); break;
            default: f[0]->stepBlock (io[0], numSamples, saturate); break;
        }
    };
    const auto withMode = [&] (TwoPoleFilterBase* const* f, double* const* io, int n, FilterMode mode, auto drivenTag) {
        switch (mode)
        {
            case FilterMode::HighPass: withSize (f, io, n, std::integral_constant<FilterMode, FilterMode::HighPass> {}, drivenTag); break;
            case FilterMode::BandPass: withSize (f, io, n, std::integral_constant<FilterMode, FilterMode::BandPass> {}, drivenTag); break;
            case FilterMode::Notch: withSize (f, io, n, std::integral_constant<FilterMode, FilterMode::Notch> {}, drivenTag); break;
            case FilterMode::LowPass:
            default: withSize (f, io, n, std::integral_constant<FilterMode, FilterMode::LowPass> {}, drivenTag); break;
        }
    };
    // Every mode outside the three others runs as low-pass, as in step.
    const auto modeOf = [] (const TwoPoleFilterBase* f) {
        const FilterMode m = f->mode;
        return (m == FilterMode::HighPass || m == FilterMode::BandPass || m == FilterMode::Notch) ? m : FilterMode::LowPass;
    };
    // Undriven filters run in vector lanes, up to four vectors at a time;
    // driven ones (a divide per sample) interleave up to four in scalars.
    const int width = sideBySideLanes();
    // Groups are formed from neighbours only, without reordering. Undriven filters with modes low,
    // low, high, low run as groups of 2, 1 and 1. n is at least 1, so the loop advances on each
    // pass.
    for (int at = 0; at < count;)
    {
        const FilterMode mode = modeOf (filters[at]);
        const bool driven = filters[at]->drive > 0.001;
        // Undriven groups hold up to 8 filters at a lane width of 2 and up to 16 at a width of 4.
        const int most = driven ? 4 : std::min (mostLanes, 4 * width);
        int n = 1;
        while (n < most && at + n < count && modeOf (filters[at + n]) == mode && (filters[at + n]->drive > 0.001) == driven)
            ++n;
        if (driven)
            withMode (filters + at, samples + at, n, mode, std::true_type {});
        else if (n == 1)
            filters[at]->stepBlock (samples[at], numSamples, saturate);
        else
        {
            LaneGroup lanes;
            double pad[laneRun] {};
            // All 16 entries are filled, not just n, because stepLanes loads whole vectors: 5
            // filters at width 4 touch eight lanes.
            for (int k = 0; k < mostLanes; ++k)
            {
                const TwoPoleFilterBase* f = k < n ? filters[at + k] : nullptr;
                lanes.g[k] = f != nullptr ? f->g : 0.0;
                lanes.feedback[k] = f != nullptr ? 2.0 * f->damping + f->g : 0.0;
                lanes.scale[k] = f != nullptr ? f->denominatorInverse : 1.0;
                lanes.s1[k] = f != nullptr ? f->state1 : 0.0;
                lanes.s2[k] = f != nullptr ? f->state2 : 0.0;
            }
            // The pad buffer is laneRun long, which bounds each pass. A block of 150 samples runs
            // as 64, 64 and 22, with the states carried between passes in lanes.s1 and lanes.s2.
            for (int start = 0; start < numSamples; start += laneRun)
            {
                const int run = std::min (laneRun, numSamples - start);
                for (int k = 0; k < mostLanes; ++k)
                    lanes.io[k] = k < n ? samples[at + k] + start : pad;
                // Into and out of headroom units, as stepBlock does.
                for (int k = 0; k < n; ++k)
                    for (int i = 0; i < run; ++i)
                        lanes.io[k][i] *= filters[at + k]->headroomInverse;
                // The loops on either side work on the caller's buffers in place, so each run has
                // to be scaled down, stepped and scaled up in this order, exactly once.
                stepLaneGroup (lanes, n, mode, run, saturate);
                for (int k = 0; k < n; ++k)
                    for (int i = 0; i < run; ++i)
                        lanes.io[k][i] *= filters[at + k]->headroom;
            }
            // Padding lanes have no filter behind them, so only the first n states are stored. If
            // numSamples is 0, these are the values loaded above.
            for (int k = 0; k < n; ++k)
            {
                filters[at + k]->state1 = lanes.s1[k];
                filters[at + k]->state2 = lanes.s2[k];
            }
        }
        at += n;
    }
}

double SvfFilter::process (double x) noexcept
{
    return step (x, stateSaturate);
}

void SvfFilter::processBlock (double* samples, int numSamples) noexcept
{
    // The lambda gives the saturation a type of its own, which lets the compiler inline it into
    // the template. A plain function pointer would make that harder.
    stepBlock (samples, numSamples, [] (double v) { return stateSaturate (v); });
}

void SvfFilter::processGroup (SvfFilter* const* filters, double* const* samples, int count, int numSamples) noexcept
{
    constexpr int most = 16;
    TwoPoleFilterBase* base[most];
    for (int at = 0; at < count; at += most)
    {
        const int n = std::min (most, count - at);
        // An array of SvfFilter pointers cannot be passed as an array of base pointers, so each is
        // converted on its own. A list of 20 filters is handled as 16 and then 4.
        for (int k = 0; k < n; ++k)
            base[k] = filters[at + k];
        stepGroup (base, samples + at, n, numSamples, [] (double v) { return stateSaturate (v); });
    }
}

double SallenKeyFilter::process (double x) noexcept
{
    return step (x, asymmetricSaturate);
}

void SallenKeyFilter::processBlock (double* samples, int numSamples) noexcept
{
    stepBlock (samples, numSamples, [] (double v) { return asymmetricSaturate (v); });
}

// Differs from SvfFilter::processGroup only in filter type and saturation, and must keep the same
// saturation as process and processBlock here for equal results.
void SallenKeyFilter::processGroup (SallenKeyFilter* const* filters, double* const* samples, int count, int numSamples) noexcept
{
    constexpr int most = 16;
    TwoPoleFilterBase* base[most];
    for (int at = 0; at < count; at += most)
    {
        const int n = std::min (most, count - at);
        for (int k = 0; k < n; ++k)
            base[k] = filters[at + k];
        stepGroup (base, samples + at, n, numSamples, [] (double v) { return asymmetricSaturate (v); });
    }
}

//==============================================================================
void LadderFilter::setSampleRate (double newRate) noexcept
{
    if (! isUsableRate (newRate))
        return;
    sampleRate = newRate;
    updateCoefficients();
}

void LadderFilter::setCutoff (double hz) noexcept
{
    cutoff = clampCutoff (hz, cutoff);
    updateCoefficients();
}

void LadderFilter::setResonance (double amount) noexcept
{
    resonance = clampUnit (amount, resonance);
    // Has to be set before updateCoefficients, which picks the rate for g from it. Crossing 0.7
    // changes g and the headroom, so the states are rescaled at that moment too.
    oversampling = resonance > 0.7;
    updateCoefficients();
}

void LadderFilter::setDrive (double amount) noexcept
{
    drive = clampUnit (amount, drive);
    driveGain = 1.0 + 4.0 * drive;
}

// Clears the signal memory only; cutoff, resonance, drive and the coefficients stay as they were.
void LadderFilter::reset() noexcept
{
    stages[0] = stages[1] = stages[2] = stages[3] = 0.0;
    lastOutput = 0.0;
    previousInput = 0.0;
}

void LadderFilter::updateCoefficients() noexcept
{
    const double rate = oversampling ? 2.0 * sampleRate : sampleRate;
    g = prewarp (cutoff, sampleRate, rate);
    // Solves one stage without a delay: out = g (in - out) + s gives out = (g in + s) / (1 + g).
    stageGainInverse = 1.0 / (1.0 + g);
    // The states keep their values in signal units, as the two-pole models'.
    if (const double next = std::sqrt (1.0 + g * g); next != headroom)
    {
        const double ratio = headroom / next;
        for (double& st : stages)
            st = std::clamp (st * ratio, -1.0, 1.0);
        // The feedback path reads lastOutput in headroom units, so it must be converted along with
        // the stages or the feedback level would jump.
        lastOutput = std::clamp (lastOutput * ratio, -1.0, 1.0);
        headroom = next;
        headroomInverse = 1.0 / next;
    }
    // At resonance 1 this is 4, the classic limit of a four-pole ladder: at cutoff each stage
    // passes 1/sqrt(2), the four together 1/4, so the loop gain reaches 1.
    feedbackGain = 4.0 * resonance;
}

// Advances the ladder by one step at whichever rate g was computed for. When oversampling is on,
// process calls it twice per sample.
double LadderFilter::step (double u) noexcept
{
    if (drive > 0.001)
        u = softSaturate (driveGain * u) / driveGain;
    u *= headroomInverse;

    // The feedback is the output of the previous step, not of this one, so the stages can be
    // computed one after another without solving the whole loop.
    double in = stateSaturate (u - stateSaturate (feedbackGain * lastOutput));
    for (double& s : stages)
    {
        const double out = (g * in + s) * stageGainInverse;
        // (in - out) * g is the integrator's increment, and out already contains it once, so the
        // state moves by twice that increment. It uses this stage's own input and must come before
        // in is replaced.
        s = stateSaturate ((in - out) * g + out);
        in = out;
    }
    lastOutput = in;
    return in * headroom;
}

double LadderFilter::process (double x) noexcept
{
    if (! oversampling)
    {
        // Stored even without oversampling, so that if it switches on later the first midpoint
        // starts from the true previous sample.
        previousInput = x;
        return step (x);
    }
    // An extra step at the midpoint of the two inputs; its output is dropped but it moves the
    // states. With a previous input of 0.2 and x = 0.6, the ladder steps on 0.4 and then 0.6.
    step (0.5 * (previousInput + x));
    previousInput = x;
    return step (x);
}

//==============================================================================
void FilterSection::setSampleRate (double newRate) noexcept
{
    if (! isUsableRate (newRate))
        return;
    sampleRate = newRate;
    // Inactive models get the rate as well, so a later setParams can select any of them without
    // setting it again.
    for (Slot* slot : { &slot1, &slot2 })
    {
        slot->svf.setSampleRate (newRate);
        slot->ladder.setSampleRate (newRate);
        slot->sallenKey.setSampleRate (newRate);
    }
}

// Only the model now selected in each slot receives the settings. The cutoffs set here are
// unmodulated, so applyModulation has to follow if key and velocity are to count.
void FilterSection::setParams (const FilterParams& newParams) noexcept
{
    params = newParams;
    active1 = modelFor (params.filterType1);
    active2 = modelFor (params.filterType2);
    baseCutoff1 = params.cutoff1;
    baseCutoff2 = params.cutoff2;

    Filter& f1 = slot1.byType (active1);
    f1.setCutoff (params.cutoff1);
    f1.setResonance (params.resonance1);
    f1.setMode (params.filterMode1);
    f1.setDrive (params.drive1);

    Filter& f2 = slot2.byType (active2);
    f2.setCutoff (params.cutoff2);
    f2.setResonance (params.resonance2);
    f2.setMode (params.filterMode2);
    f2.setDrive (params.drive2);
}

// Starts from the base cutoffs stored by setParams, not from the filters' current ones, so
// repeated calls do not add up. Key 60 is the reference with a zero semitone offset.
void FilterSection::applyModulation (int key, int velocity) noexcept
{
    const double ratio = semitonesToRatio (static_cast<double> (key - 60));
    const double v = static_cast<double> (velocity) / 127.0;

    auto modulated = [ratio, v] (double c, double keytrack, double velToCutoff)
    {
        // Keytrack blends linearly between the base and the fully tracked cutoff. For 1000 Hz, a
        // ratio of 2 and keytrack 0.5 this gives 1500 Hz; full velocity with velToCutoff 1 then
        // doubles it to 3000 Hz before the clamp.
        if (keytrack > 0.001)
            c += (c * ratio - c) * keytrack;
        if (velToCutoff > 0.001)
            c *= 1.0 + velToCutoff * v;
        return std::clamp (c, Filter::minCutoff, Filter::maxCutoff);
    };

    if (active1 >= 0)
        slot1.byType (active1).setCutoff (modulated (baseCutoff1, params.keytrack1, params.velToCutoff1));
    if (active2 >= 0)
        slot2.byType (active2).setCutoff (modulated (baseCutoff2, params.keytrack2, params.velToCutoff2));
}

// Clears the inactive models too, so selecting one afterwards does not bring back an old tail.
void FilterSection::reset() noexcept
{
    for (Slot* slot : { &slot1, &slot2 })
    {
        slot->svf.reset();
        slot->ladder.reset();
        slot->sallenKey.reset();
    }
}

void FilterSection::processBlock (float* samples, int numSamples) noexcept
{
    // An empty first slot bypasses the whole section, even if the second slot has a model, and
    // leaves the samples as they are.
    if (samples == nullptr || active1 < 0)
        return;
    for (int i = 0; i < numSamples; ++i)
        samples[i] = static_cast<float> (process (static_cast<double> (samples[i])));
    // Runs once per block, after the last sample. The double overload does not do this itself.
    flushDenormals();
}

// Model numbers are 0 for svf, 1 for ladder and 2 for sallenKey, as in runSlotGroup and
// flushDenormals. An empty slot leaves the samples unchanged, so in serial routing the first
// slot's output passes straight through it.
void FilterSection::runSlotBlock (Slot& slot, int type, double* samples, int numSamples) noexcept
{
    const auto run = [samples, numSamples] (auto& filter) {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = filter.process (samples[i]);
    };
    switch (type)
    {
        case 0: slot.svf.processBlock (samples, numSamples); break;
        case 1: run (slot.ladder); break;
        case 2: slot.sallenKey.processBlock (samples, numSamples); break;
        default: break; // no filter in this slot
    }
}

// type must hold for this slot in all the given sections; processGroup ensures it by grouping
// equal shapes. Ladders and empty slots are handled one section at a time.
void FilterSection::runSlotGroup (FilterSection* const* sections, int which, int type, double* const* samples, int count,
                                  int numSamples) noexcept
{
    constexpr int most = 16;
    for (int at = 0; at < count; at += most)
    {
        const int n = std::min (most, count - at);
        const auto slotOf = [&] (int k) -> Slot& { return which == 0 ? sections[at + k]->slot1 : sections[at + k]->slot2; };
        if (type == 0)
        {
            SvfFilter* f[most];
            for (int k = 0; k < n; ++k)
                f[k] = &slotOf (k).svf;
            SvfFilter::processGroup (f, samples + at, n, numSamples);
        }
        else if (type == 2)
        {
            SallenKeyFilter* f[most];
            for (int k = 0; k < n; ++k)
                f[k] = &slotOf (k).sallenKey;
            SallenKeyFilter::processGroup (f, samples + at, n, numSamples);
        }
        else
        {
            for (int k = 0; k < n; ++k)
                runSlotBlock (slotOf (k), type, samples[at + k], numSamples);
        }
    }
}

void FilterSection::processGroup (FilterSection* const* sections, double* const* samples, int count, int numSamples) noexcept
{
    // Sections shaped like the first still waiting (routing and models) run
    // together, then the next shape; each section's own order of filters stays.
    constexpr int most = 16;
    const auto sameShape = [] (const FilterSection& a, const FilterSection& b) {
        return a.active1 == b.active1 && a.active2 == b.active2 && a.params.filterRouting == b.params.filterRouting;
    };
    for (int base = 0; base < count; base += most)
    {
        const int size = std::min (most, count - base);
        // One bit per section still to run: 3 sections give binary 111. size is at most 16, so the
        // shift stays within the 32 bits.
        std::uint32_t waiting = (1u << size) - 1u;
        while (waiting != 0)
        {
            const int lead = __builtin_ctz (waiting);
            const FilterSection& first = *sections[base + lead];
            FilterSection* group[most];
            double* io[most];
            int n = 0;
            // Takes matching sections even if they are not neighbours. For shapes A, B, A the
            // first pass takes 0 and 2, leaving binary 010, and the second takes 1. The lead
            // matches itself, so each pass clears at least one bit.
            for (int k = lead; k < size; ++k)
            {
                if ((waiting >> k & 1u) != 0 && sameShape (*sections[base + k], first))
                {
                    group[n] = sections[base + k];
                    io[n++] = samples[base + k];
                    waiting &= ~(1u << k);
                }
            }
            const auto routing = static_cast<FilterRouting> (first.params.filterRouting);
            // Parallel routing needs a copy of the input for each section, which the section's own
            // processBlock makes. It also handles an empty first slot by returning at once.
            if (first.active1 < 0 || n == 1 || routing == FilterRouting::Parallel)
            {
                for (int k = 0; k < n; ++k)
                    group[k]->processBlock (io[k], numSamples);
            }
            else if (routing == FilterRouting::Serial)
            {
                // Sections share no state, so running slot 1 for the whole group before slot 2
                // gives each section the same result as running it alone.
                runSlotGroup (group, 0, first.active1, io, n, numSamples);
                runSlotGroup (group, 1, first.active2, io, n, numSamples);
            }
            else
            {
                runSlotGroup (group, 0, first.active1, io, n, numSamples);
            }
        }
    }
}

void FilterSection::processBlock (double* samples, int numSamples) noexcept
{
    if (samples == nullptr || active1 < 0)
        return;
    switch (static_cast<FilterRouting> (params.filterRouting))
    {
        case FilterRouting::Serial:
            runSlotBlock (slot1, active1, samples, numSamples);
            runSlotBlock (slot2, active2, samples, numSamples);
            break;
        case FilterRouting::Parallel:
        {
            // Bounds the stack buffer for the second path. The filters keep their states between
            // calls, so cutting the block does not alter the output.
            constexpr int chunk = 64;
            double second[chunk];
            for (int at = 0; at < numSamples; at += chunk)
            {
                const int m = std::min (chunk, numSamples - at);
                double* first = samples + at;
                // The copy must precede slot 1, which overwrites the samples in place; slot 2
                // needs the unfiltered input.
                std::copy (first, first + m, second);
                runSlotBlock (slot1, active1, first, m);
                // An empty second slot has to add silence. runSlotBlock would leave the unfiltered
                // copy in the buffer and mix it in. The output is then half of slot 1's.
                if (active2 >= 0)
                    runSlotBlock (slot2, active2, second, m);
                else
                    std::fill (second, second + m, 0.0);
                for (int i = 0; i < m; ++i)
                    first[i] = 0.5 * (first[i] + second[i]);
            }
            break;
        }
        case FilterRouting::Single:
        default:
            runSlotBlock (slot1, active1, samples, numSamples);
            break;
    }
}

void FilterSection::flushDenormals() noexcept
{
    // Touches only the active model of each slot, as the others do not run; a negative type
    // matches no branch.
    auto flush = [] (Slot& slot, int type)
    {
        if (type == 0)
            slot.svf.flushDenormals();
        else if (type == 1)
            slot.ladder.flushDenormals();
        else if (type == 2)
            slot.sallenKey.flushDenormals();
    };
    flush (slot1, active1);
    flush (slot2, active2);
}

// Any slot number other than 0 means the second slot. Returns null for an empty slot. The pointer
// refers to the model active now, so fetch it again after setParams.
Filter* FilterSection::getActiveFilter (int slot) noexcept
{
    const int type = slot == 0 ? active1 : active2;
    if (type < 0)
        return nullptr;
    return &(slot == 0 ? slot1 : slot2).byType (type);
}
} // namespace VA
