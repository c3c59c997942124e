#pragma once

// Tempo and onset analysis of decoded audio.
//
// The tempo detector itself is a separate engine; callers (the sample pool)
// receive it as a `TempoDetector` so it can be swapped or faked. The onset
// detector and the FFT are plain functions here. Everything in this file is
// pure computation: call it from any thread except the audio thread (it
// allocates). Nothing keeps state between calls.

#include <complex>
#include <functional>
#include <vector>

namespace zibro::bpm
{
using ComplexBins = std::vector<std::complex<float>>;

// Transforms a list of complex values in place (forward DFT, no scaling).
using Fft = std::function<void (ComplexBins&)>;

struct DetectorOptions
{
    int frameSize = 2048;
    int hopSize = 512;
    float minBpm = 60.0f;
    float maxBpm = 200.0f;
    // Prefer tempos that fit a whole number of beats into the audio (powers of
    // two most), and snap a winner within 0.45 beat of a whole count to it.
    bool assumeLoop = false;
};

struct DetectionResult
{
    float bpm = 0.0f; // 0 when no tempo was found
    float confidence = 0.0f;
};

struct OnsetResult
{
    std::vector<float> onsetTimes; // seconds, in time order
    std::vector<float> strengths;  // onset-function value of each onset
};

// The tempo detector. detectBpm may throw; callers catch everything.
class TempoDetector
{
public:
    virtual ~TempoDetector() = default;

    // `samples` holds `frames` interleaved frames of `channels` floats.
    virtual DetectionResult detectBpm (const float* samples, int frames, int channels, int sampleRate,
                                       const Fft& fft, const DetectorOptions& options) = 0;
};

// In-place iterative radix-2 FFT. A size that is not a power of two (or
// below 2) leaves the list unchanged and returns false.
bool simpleFft (ComplexBins& bins);

// Spectral-flux onsets of a mono signal: Hann-windowed frames of `frameSize`
// samples every `hopSize` samples (frames are centred on their time, the
// signal being zero before its start), peaks that are local maxima above
// median + 0.5 x RMS deviation from the median, at least 0.05 s apart, at
// most `maxOnsets` of the strongest, returned in time order. An input shorter
// than one frame gives an empty result. `frameSize` must be a power of two
// for simpleFft; a frame the FFT leaves untransformed yields no flux.
OnsetResult computeOnsets (const std::vector<float>& samples, int sampleRate, const Fft& fft,
                           int maxOnsets, int frameSize, int hopSize);
} // namespace zibro::bpm
