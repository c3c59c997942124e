#include "sampler/samples/SampleInterp.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace zibro::samples
{
namespace
{
double besselI0 (double z)
{
    const double q = (z * 0.5) * (z * 0.5);
    double sum = 1.0;
    double term = 1.0;
    for (int l = 1; l <= 39; ++l)
    {
        term *= q / (static_cast<double> (l) * static_cast<double> (l));
        sum += term;
        if (term < 1e-16 * sum)
            break;
    }
    return sum;
}

std::unique_ptr<ZibroSampleInterp::PolyphaseTable> buildTable()
{
    constexpr double cutoff = 0.92;
    constexpr double beta = 10.0;
    constexpr double halfWidth = 24.0;
    constexpr int taps = ZibroSampleInterp::numTaps;
    constexpr int phases = ZibroSampleInterp::numPhases;

    auto table = std::make_unique<ZibroSampleInterp::PolyphaseTable>();
    const double i0Beta = besselI0 (beta);
    double row[taps];

    for (int j = 0; j <= phases; ++j)
    {
        double sum = 0.0;
        for (int k = 0; k < taps; ++k)
        {
            const double x = static_cast<double> (k - ZibroSampleInterp::centreTap) - static_cast<double> (j) / phases;
            const double h = std::abs (x) < 1e-9 ? cutoff : std::sin (cutoff * std::numbers::pi * x) / (std::numbers::pi * x);
            const double b = x / halfWidth;
            const double w = (b > -1.0 && b < 1.0) ? besselI0 (beta * std::sqrt (1.0 - b * b)) / i0Beta : 0.0;
            row[k] = h * w;
            sum += row[k];
        }
        const double scale = sum == 0.0 ? 1.0 : 1.0 / sum;
        for (int k = 0; k < taps; ++k)
            table->coefficients[static_cast<size_t> (j * taps + k)] = static_cast<float> (row[k] * scale);
    }
    return table;
}

// The kernel of reads that step faster than the source, in output samples:
// a Kaiser-windowed sinc flat to 0.9 of the output's Nyquist (within 0.01
// dB) and at least 120 dB down from 1.05 of it, so that a pitched-up tone near
// the top keeps its level and what folds back stays below -120 dB. The
// plain kernel's 48 taps and 0.92 cutoff cannot do both; this one spends 108
// output samples instead. Even, so only u >= 0 is kept, sampled finely enough
// that reading it linearly adds nothing above -130 dB.
struct WideKernel
{
    static constexpr double cutoff = 0.975;
    static constexpr double beta = 12.5;
    static constexpr int halfWidth = 54;
    static constexpr int stepsPerSample = 1024;
    std::vector<float> values; // h (i / stepsPerSample), i = 0 .. halfWidth * stepsPerSample

    WideKernel()
    {
        const int n = halfWidth * stepsPerSample;
        values.resize (static_cast<size_t> (n) + 2, 0.0f); // one zero past the end for the interpolation
        const double i0Beta = besselI0 (beta);
        for (int i = 0; i <= n; ++i)
        {
            const double x = static_cast<double> (i) / stepsPerSample;
            const double h = x < 1e-9 ? cutoff : std::sin (cutoff * std::numbers::pi * x) / (std::numbers::pi * x);
            const double b = x / halfWidth;
            const double w = b < 1.0 ? besselI0 (beta * std::sqrt (1.0 - b * b)) / i0Beta : 0.0;
            values[static_cast<size_t> (i)] = static_cast<float> (h * w);
        }
    }

    // h (u) for |u| < halfWidth, linear between the kept points.
    float at (double u) const noexcept
    {
        const double a = std::abs (u) * stepsPerSample;
        const auto i = static_cast<size_t> (a);
        if (i >= values.size() - 1)
            return 0.0f;
        const float frac = static_cast<float> (a - static_cast<double> (i));
        return values[i] + (values[i + 1] - values[i]) * frac;
    }
};

const WideKernel& wideKernel()
{
    static const WideKernel shared;
    return shared;
}

struct Split
{
    int64_t index;
    int phase;
    float frac;
};

inline Split split (double position) noexcept
{
    const double fl = std::floor (position);
    const double f = position - fl;
    const double scaled = f * ZibroSampleInterp::numPhases;
    int phase = static_cast<int> (scaled);
    if (phase > ZibroSampleInterp::numPhases - 1) // f rounding up to 1.0
        phase = ZibroSampleInterp::numPhases - 1;
    return { static_cast<int64_t> (fl), phase, static_cast<float> (scaled - phase) };
}
} // namespace

const ZibroSampleInterp::PolyphaseTable& ZibroSampleInterp::table()
{
    static const std::unique_ptr<PolyphaseTable> shared = buildTable();
    return *shared;
}

void ZibroSampleInterp::warmUp()
{
    (void) table();
    (void) wideKernel();
}

float ZibroSampleInterp::sampleAtChecked (const float* data, int32_t count, double position) noexcept
{
    if (count < 1 || ! std::isfinite (position))
        return 0.0f;
    const auto s = split (position);
    const auto& t = table();
    const float* r0 = t.row (s.phase);
    const float* r1 = t.row (s.phase + 1);
    float sum = 0.0f;
    for (int k = 0; k < numTaps; ++k)
    {
        const int64_t idx = s.index - centreTap + k;
        if (idx < 0 || idx >= count)
            continue;
        const float w = r0[k] + (r1[k] - r0[k]) * s.frac;
        sum += w * data[idx];
    }
    return sum;
}

float ZibroSampleInterp::sampleAt (const float* data, int32_t count, double position) noexcept
{
    if (count < 1 || ! std::isfinite (position))
        return 0.0f;
    const auto s = split (position);
    if (s.index - centreTap < 0 || s.index + (numTaps - centreTap) >= count)
        return sampleAtChecked (data, count, position);

    const auto& t = table();
    const float* r0 = t.row (s.phase);
    const float* r1 = t.row (s.phase + 1);
    const float* src = data + (s.index - centreTap);
    const float frac = s.frac;
    // Four independent sums so the loop vectorises.
    float acc[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    for (int k = 0; k < numTaps; k += 4)
        for (int l = 0; l < 4; ++l)
            acc[l] += (r0[k + l] + (r1[k + l] - r0[k + l]) * frac) * src[k + l];
    return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

float ZibroSampleInterp::sampleAt (const float* data, int32_t count, double position, double step) noexcept
{
    if (! (step > 1.0))
        return sampleAt (data, count, position);
    if (count < 1 || ! std::isfinite (position) || ! std::isfinite (step))
        return 0.0f;
    // The wide kernel h(u), |u| < 54 output samples, read at u = (index - position) / step.
    const auto& kernel = wideKernel();
    const double halfWidth = WideKernel::halfWidth * step;
    const auto first = static_cast<int64_t> (std::floor (position - halfWidth)) + 1;
    const auto last = static_cast<int64_t> (std::ceil (position + halfWidth)) - 1;
    const double scale = 1.0 / step;
    double sum = 0.0, weights = 0.0;
    for (int64_t idx = first; idx <= last; ++idx)
    {
        const double w = kernel.at ((static_cast<double> (idx) - position) * scale);
        weights += w;
        if (idx >= 0 && idx < count)
            sum += w * data[idx];
    }
    // Unit gain at DC, as the rows of the plain kernel have.
    return weights != 0.0 ? static_cast<float> (sum / weights) : 0.0f;
}

std::vector<Sonvale::Note::WarpMarker> computeWarpMarkers (const std::vector<float>& onsets, double durationSec,
                                                           float bpm, float lengthBeats, float snapBeats)
{
    std::vector<Sonvale::Note::WarpMarker> markers;
    if (onsets.empty() || ! (durationSec > 0.0) || ! (bpm > 0.0f) || ! (lengthBeats > 0.0f))
        return markers;

    for (float t : onsets)
    {
        if (! (t >= 0.0f) || static_cast<double> (t) >= durationSec)
            continue;
        double beat = static_cast<double> (t) / durationSec * static_cast<double> (lengthBeats);
        if (snapBeats > 0.0f)
            beat = std::round (beat / static_cast<double> (snapBeats)) * static_cast<double> (snapBeats);
        beat = std::min (beat, static_cast<double> (lengthBeats));
        if (! (beat > 0.0))
            beat = 0.0;
        markers.push_back ({ t, static_cast<float> (beat) });
    }
    return markers;
}
} // namespace zibro::samples
