#pragma once

// Log-spectral distance between two renders of the same note: short-time
// spectra (Hann window, dB per bin) compared frame by frame, the RMS of the
// dB differences over every frame and bin where either signal lies above a
// floor (bins under it are lifted to it, so noise in near-silence does not
// count). 0 dB means the same spectra over time.

#include <cstddef>
#include <vector>

namespace fmtest
{
struct SpectralDistanceSettings
{
    std::size_t frame = 2048; // power of two
    std::size_t hop = 1024;
    // Floor under the louder signal's loudest bin. 60 dB keeps the
    // reference's own noise and table distortion (near -100 dBFS) out.
    double floorBelowPeakDb = 60.0;
    double maxHz = 16000.0;
    double sampleRate = 48000.0;
};

double logSpectralDistance (const std::vector<float>& a, const std::vector<float>& b, const SpectralDistanceSettings& settings = {});

// Magnitude in dB (0 dB = a full-scale sine's peak bin) of every bin up to
// maxHz of the frames of x, frame after frame.
std::vector<std::vector<double>> spectrogramDb (const std::vector<float>& x, const SpectralDistanceSettings& settings = {});
} // namespace fmtest
