/*
 * Builds test tones, stores them as float WAVs, and measures the pitch and level of audio the
 * tests render. Pitch goes through two stages: an FFT finds the coarse peak, then repeated
 * single-frequency sums refine it to a value in Hz that can be turned into cents against a
 * reference. The functions share no state and are inline, so several test sources can include
 * them.
 */
#pragma once

// Generated audio, WAV files and a precise frequency measurement for the
// sample tests.

#include "analysis/BpmDetector.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

namespace samplestest
{
inline std::vector<float> sine (double freq, double sampleRate, int frames, float amp = 0.5f)
{
    std::vector<float> s (static_cast<size_t> (frames));
    for (int i = 0; i < frames; ++i)
        s[static_cast<size_t> (i)] = amp * static_cast<float> (std::sin (2.0 * std::numbers::pi * freq * i / sampleRate));
    return s;
}

// Writes a 32-bit float WAV with the given channels (all of one length).
inline bool writeWav (const std::filesystem::path& path, const std::vector<std::vector<float>>& channels, double sampleRate)
{
    juce::File file (path.string());
    // FileOutputStream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned> (channels.size()), 32, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream once it has been created. Releasing it earlier would leak it when
    // creation fails, and keeping it would delete it twice.
    stream.release();
    std::vector<const float*> ptrs;
    for (const auto& c : channels)
        ptrs.push_back (c.data());
    return writer->writeFromFloatArrays (ptrs.data(), static_cast<int> (ptrs.size()),
                                         channels.empty() ? 0 : static_cast<int> (channels[0].size()));
}

// One Fourier sum at a frequency that need not fall on an FFT bin. The result is not normalised,
// so compare values only for the same x and n. n must be at least 2, as the Hann window divides by
// n - 1.
inline double magnitudeAt (const float* x, int n, double freq, double sampleRate)
{
    double re = 0.0, im = 0.0;
    const double w = 2.0 * std::numbers::pi * freq / sampleRate;
    for (int i = 0; i < n; ++i)
    {
        const double hann = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / (n - 1));
        re += x[i] * hann * std::cos (w * i);
        im -= x[i] * hann * std::sin (w * i);
    }
    return std::hypot (re, im);
}

// Frequency of the strongest partial: FFT peak, then a golden-section search
// of the windowed spectrum around it.
inline double measureFrequency (const float* x, int n, double sampleRate)
{
    // Zero-padding to at least 4n narrows the bins: n = 14400 gives 65536, or 0.73 Hz per bin at
    // 48 kHz.
    size_t size = 1;
    while (size < static_cast<size_t> (n) * 4)
        size <<= 1;
    zibro::bpm::ComplexBins bins (size);
    for (int i = 0; i < n; ++i)
        bins[static_cast<size_t> (i)] = { static_cast<float> (x[i] * (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / (n - 1)))), 0.0f };
    zibro::bpm::simpleFft (bins);
    size_t peak = 1;
    for (size_t k = 1; k < size / 2; ++k)
        if (std::abs (bins[k]) > std::abs (bins[peak]))
            peak = k;
    const double binHz = sampleRate / static_cast<double> (size);
    // One bin to each side stays well inside the Hann main lobe, which the padding makes at least
    // 16 bins wide, so the search has a single maximum to close in on.
    double lo = (static_cast<double> (peak) - 1.0) * binHz, hi = (static_cast<double> (peak) + 1.0) * binHz;
    const double g = (std::sqrt (5.0) - 1.0) / 2.0;
    double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    double fa = magnitudeAt (x, n, a, sampleRate), fb = magnitudeAt (x, n, b, sampleRate);
    // Each pass keeps 0.618 of the interval and reuses one of the two magnitudes, so a 1.46 Hz
    // bracket takes about 20 passes.
    while (hi - lo > 1e-4)
    {
        if (fa > fb)
        {
            hi = b; b = a; fb = fa; a = hi - g * (hi - lo); fa = magnitudeAt (x, n, a, sampleRate);
        }
        else
        {
            lo = a; a = b; fa = fb; b = lo + g * (hi - lo); fb = magnitudeAt (x, n, b, sampleRate);
        }
    }
    return 0.5 * (lo + hi);
}

inline double centsBetween (double f, double reference) { return 1200.0 * std::log2 (f / reference); }

inline double rms (const float* x, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += double (x[i]) * x[i];
    return n > 0 ? std::sqrt (s / n) : 0.0;
}
} // namespace samplestest
