/*
 * Raises a stereo block to a higher rate and brings it back, with the same windowed-sinc taps in
 * both directions. setFactor has to come first, since it designs the taps; upsample then fills the
 * two block buffers, the caller works on them in place, and downsample filters and thins the
 * result. Both filter histories live on between calls, so a signal may be cut into blocks of any
 * length that fits the buffers.
 */
#include "effects/zibroutils/Oversampler.h"

#include <algorithm>
#include <cmath>

namespace zibroutils
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;
// Room for blocks up to 4096 frames at 4x before the first growth.
constexpr int reservedFrames = 4096;
} // namespace

Oversampler::Oversampler()
{
    bufferLeft.resize ((size_t) reservedFrames * 4);
    bufferRight.resize ((size_t) reservedFrames * 4);
}

double Oversampler::designLowPass (int factor, int length, float* coef) noexcept
{
    // The cutoff is the base rate's Nyquist frequency in cycles per high-rate sample: 0.125 at
    // factor 4.
    const double fc = 0.5 / factor;
    const double m = length - 1;
    double sum = 0.0;
    for (int j = 0; j < length; ++j)
    {
        const double x = j - m / 2.0;
        // The sinc's limit at its centre avoids 0 / 0. Only an odd length has a tap there: 64 taps
        // put the centre at 31.5.
        const double h = std::abs (x) < 1e-9 ? 2.0 * fc : std::sin (2.0 * pi * fc * x) / (pi * x);
        const double w = 0.42 - 0.5 * std::cos (2.0 * pi * j / m) + 0.08 * std::cos (4.0 * pi * j / m);
        coef[j] = (float) (h * w);
        sum += coef[j];
    }
    if (sum != 0.0)
        for (int j = 0; j < length; ++j)
            coef[j] = (float) (coef[j] / sum);
    return sum;
}

void Oversampler::setFactor (int newFactor)
{
    // factor starts at 1, so the first switch to 2 or 4 gets past this test and designs the
    // filter.
    if (newFactor == factor)
        return;
    factor = newFactor;
    taps = tapsFor (factor);
    std::fill (std::begin (coefficients), std::end (coefficients), 0.0f);
    designLowPass (factor, taps, coefficients);
    const int phases = taps / factor;
    for (int j = 0; j < taps; ++j)
        reversed[j] = coefficients[taps - 1 - j];
    // Phase k takes every factor-th tap from k on: at 4x, phase 1 gets taps 1, 5, 9 and so on up
    // to 125, 32 in all.
    for (int k = 0; k < factor; ++k)
        for (int m = 0; m < phases; ++m)
            phaseReversed[k][phases - 1 - m] = coefficients[k + m * factor];
    std::fill (std::begin (upLeft), std::end (upLeft), 0.0f);
    std::fill (std::begin (upRight), std::end (upRight), 0.0f);
    std::fill (std::begin (downLeft), std::end (downLeft), 0.0f);
    std::fill (std::begin (downRight), std::end (downRight), 0.0f);
    upPosition = 0;
    downPosition = 0;
}

void Oversampler::reserve (int frames)
{
    // Growing may move the storage, so pointers taken from oversampledLeft and oversampledRight
    // must be fetched again afterwards.
    const auto needed = (size_t) frames * (size_t) factor;
    if (bufferLeft.size() < needed)
    {
        bufferLeft.resize (needed);
        bufferRight.resize (needed);
    }
}

void Oversampler::upsample (const float* left, const float* right, int frames) noexcept
{
    const int n = taps, f = factor, phases = taps / factor;
    // The taps sum to one over all phases together, so a single phase sums to about 1 / f; this
    // gain restores the level.
    const float gain = (float) f;
    float* outL = bufferLeft.data();
    float* outR = bufferRight.data();
    for (int i = 0; i < frames; ++i)
    {
        const int p = upPosition;
        upLeft[p] = upLeft[p + n] = left[i];
        upRight[p] = upRight[p + n] = right[i];
        upPosition = p + 1 == n ? 0 : p + 1;
        // x(m), the m-th most recent entry, sits at p + n - m; the oldest
        // tap used is x(phases - 1).
        const float* hl = upLeft + p + n - (phases - 1);
        const float* hr = upRight + p + n - (phases - 1);
        for (int k = 0; k < f; ++k)
        {
            const float* c = phaseReversed[k];
            float sl = 0.0f, sr = 0.0f;
#pragma omp simd reduction(+ : sl, sr)
            for (int m = 0; m < phases; ++m)
            {
                sl += c[m] * hl[m];
                sr += c[m] * hr[m];
            }
            outL[i * f + k] = gain * sl;
            outR[i * f + k] = gain * sr;
        }
    }
}

void Oversampler::downsample (float* left, float* right, int frames) noexcept
{
    const int n = taps, f = factor;
    const float* inL = bufferLeft.data();
    const float* inR = bufferRight.data();
    for (int i = 0; i < frames; ++i)
    {
        // All f samples enter before the one output is taken. At 4x this saves 3 of the filters'
        // 127 samples of delay, leaving 124, or 31 at the base rate.
        for (int k = 0; k < f; ++k)
        {
            const int p = downPosition;
            downLeft[p] = downLeft[p + n] = inL[i * f + k];
            downRight[p] = downRight[p + n] = inR[i * f + k];
            downPosition = p + 1 == n ? 0 : p + 1;
        }
        // y(k), the k-th most recent entry, sits at newest - k.
        const int newest = (downPosition == 0 ? n - 1 : downPosition - 1) + n;
        // newest lies in the second copy, from n to 2n - 1, so the window starts between 1 and n
        // and stays inside the array.
        const float* hl = downLeft + newest - (n - 1);
        const float* hr = downRight + newest - (n - 1);
        float sl = 0.0f, sr = 0.0f;
#pragma omp simd reduction(+ : sl, sr)
        for (int k = 0; k < n; ++k)
        {
            sl += reversed[k] * hl[k];
            sr += reversed[k] * hr[k];
        }
        left[i] = sl;
        right[i] = sr;
    }
}
} // namespace zibroutils
