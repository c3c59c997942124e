/*
 * Turns rendered buffers into numbers a test can compare with a limit. The spectral path runs
 * through magnitudes, which windows the samples on request, hands them to fft in place and keeps
 * the lower half of the bins; toDb puts such values on a log scale. zeroCrossingFrequency works in
 * the time domain and needs no transform. Nothing is kept between calls.
 */
#pragma once

// Small measuring helpers for the synth tests: a plain radix-2 FFT and
// magnitude/frequency estimates over rendered buffers.

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace vatest
{
constexpr double pi = 3.141592653589793238462643383279502884;

inline void fft (std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        // Steps j through the bit-reversed order of i by adding one from the top bit down. With n
        // = 8, i = 1, 2, 3 give j = 4, 2, 6.
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Swapping only when i < j moves each pair once; a second swap would undo the first.
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const double ang = -2.0 * pi / static_cast<double> (len);
        const std::complex<double> wl (std::cos (ang), std::sin (ang));
        for (std::size_t i = 0; i < n; i += len)
        {
            std::complex<double> w (1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// Magnitudes of bins 0..n/2 of a real signal (n a power of two), optionally Hann windowed.
inline std::vector<double> magnitudes (const std::vector<double>& x, bool hann)
{
    const std::size_t n = x.size();
    std::vector<std::complex<double>> a (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double w = hann ? 0.5 - 0.5 * std::cos (2.0 * pi * static_cast<double> (i) / static_cast<double> (n)) : 1.0;
        a[i] = x[i] * w;
    }
    fft (a);
    std::vector<double> m (n / 2 + 1);
    for (std::size_t i = 0; i <= n / 2; ++i)
        m[i] = std::abs (a[i]);
    return m;
}

// The floor turns a zero into -6000 dB instead of minus infinity.
inline double toDb (double v) { return 20.0 * std::log10 (std::max (v, 1e-300)); }

// Frequency from a least-squares fit of upward zero crossings (interpolated) over the buffer.
inline double zeroCrossingFrequency (const std::vector<double>& x, double sampleRate)
{
    std::vector<double> crossings;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0 && x[i] >= 0.0)
            crossings.push_back (static_cast<double> (i - 1) + (-x[i - 1]) / (x[i] - x[i - 1]));
    const std::size_t n = crossings.size();
    if (n < 3)
        return 0.0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t k = 0; k < n; ++k)
    {
        const double kx = static_cast<double> (k);
        sx += kx;
        sy += crossings[k];
        sxx += kx * kx;
        sxy += kx * crossings[k];
    }
    const double nn = static_cast<double> (n);
    // The slope of crossing position over crossing index is the period in samples.
    const double period = (nn * sxy - sx * sy) / (nn * sxx - sx * sx);
    return sampleRate / period;
}
} // namespace vatest
