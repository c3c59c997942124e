/*
 * Turns two signals into dB spectra and takes the RMS of their differences. logSpectralDistance()
 * runs spectrogramDb() on both with the same settings, so frames and bins line up by index.
 */
#include "SpectralDistance.h"

#include "dsp/Radix2Fft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace fmtest
{
std::vector<std::vector<double>> spectrogramDb (const std::vector<float>& x, const SpectralDistanceSettings& s)
{
    std::vector<double> window (s.frame);
    double windowSum = 0.0;
    for (std::size_t i = 0; i < s.frame; ++i)
    {
        window[i] = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * static_cast<double> (i) / static_cast<double> (s.frame));
        windowSum += window[i];
    }
    // With the default settings this is 16000 / 48000 * 2048, cut to 682 bins.
    const auto bins = std::min (s.frame / 2, static_cast<std::size_t> (s.maxHz / s.sampleRate * static_cast<double> (s.frame)));
    std::vector<std::vector<double>> frames;
    std::vector<std::complex<double>> a (s.frame);
    // Only whole frames count: 120000 samples give 116, and fewer than 2048 give none.
    for (std::size_t from = 0; from + s.frame <= x.size(); from += s.hop)
    {
        for (std::size_t i = 0; i < s.frame; ++i)
            a[i] = x[from + i] * window[i];
        zibro::dsp::radix2Fft (a);
        std::vector<double> db (bins);
        // A full-scale sine on a bin peaks at windowSum / 2, hence the factor 2. The 1e-15 limit
        // keeps silence at -300 dB.
        for (std::size_t b = 0; b < bins; ++b)
            db[b] = 20.0 * std::log10 (std::max (2.0 * std::abs (a[b]) / windowSum, 1e-15));
        frames.push_back (std::move (db));
    }
    return frames;
}

double logSpectralDistance (const std::vector<float>& a, const std::vector<float>& b, const SpectralDistanceSettings& s)
{
    const auto sa = spectrogramDb (a, s), sb = spectrogramDb (b, s);
    const std::size_t frames = std::min (sa.size(), sb.size());
    double top = -300.0;
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t k = 0; k < sa[f].size(); ++k)
            top = std::max ({ top, sa[f][k], sb[f][k] });
    // One floor serves both signals. With a peak of -10 it is -70, so -50 against -90 counts as a
    // 20 dB difference.
    const double floor = top - s.floorBelowPeakDb;
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t k = 0; k < sa[f].size(); ++k)
        {
            const double x = std::max (sa[f][k], floor), y = std::max (sb[f][k], floor);
            if (x <= floor && y <= floor)
                continue;
            sum += (x - y) * (x - y);
            ++count;
        }
    // Without a shared frame or a bin above the floor, the result is 0.
    return count > 0 ? std::sqrt (sum / static_cast<double> (count)) : 0.0;
}
} // namespace fmtest
