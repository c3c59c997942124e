#pragma once

// What the processor measures of its output: master peak/RMS meters with
// held values and counters, the CPU load of the block, the recent samples the
// scope and spectrum read, the loudness accumulators and one meter per track
// position.
//
// Threads: the audio thread writes (once per block, lock-free, no
// allocation); the editor and the command server read and reset the held
// values from the message thread. Every value another thread reads is an
// atomic word, the rings' samples too: a reader may mix neighbouring blocks,
// never half a value.

#include "dsp/KWeighting.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace juce
{
template <typename>
class AudioBuffer;
}

namespace Playback
{
// Meter of one track position: the block writes the peaks, the message thread
// takes and resets the held values.
struct TrackMeter
{
    std::atomic<float> peakL { 0.0f }, peakR { 0.0f };
    std::atomic<float> heldL { 0.0f }, heldR { 0.0f };
    std::atomic<float> displayHeldL { 0.0f }, displayHeldR { 0.0f };
    std::atomic<int> clippedSamples { 0 };
};

class OutputMeters
{
public:
    static constexpr int maxTracks = 256;
    static constexpr int scopeRingSize = 22050;
    static constexpr int spectrumRingSize = 16384;
    static constexpr int loudnessRingSize = 1024;

    // Names are the meter command's JSON keys.
    struct MasterMeasurements
    {
        std::atomic<float> peakL { 0.0f }, peakR { 0.0f }, rmsL { 0.0f }, rmsR { 0.0f };
        std::atomic<float> preClipPeakL { 0.0f }, preClipPeakR { 0.0f };
        std::atomic<float> heldPeakL { 0.0f }, heldPeakR { 0.0f }, heldRmsL { 0.0f }, heldRmsR { 0.0f };
        std::atomic<float> heldPreClipPeakL { 0.0f }, heldPreClipPeakR { 0.0f };
        std::atomic<int> clipSamples { 0 }, masterClipSamples { 0 }, clickDetections { 0 }, silentBlocks { 0 };
        std::atomic<float> dspLoad { 0.0f }, dspPeak { 0.0f };
        float lastSampleL = 0.0f, lastSampleR = 0.0f; // audio thread only
    };

    // Recent output samples: left channel (scope) and mono mix (spectrum),
    // with the host-reported rate.
    struct SampleRing
    {
        std::vector<std::atomic<float>> samples;
        std::atomic<int> writeIndex { 0 };
        std::atomic<int> sampleRate { 0 };
    };

    // Per block the mean square of the K-weighted signal and its length, and
    // the sums since the last reset.
    struct LoudnessAccumulators
    {
        std::array<std::atomic<float>, loudnessRingSize> blockMeanSquare {};
        std::array<std::atomic<int>, loudnessRingSize> blockSamples {};
        std::atomic<int> writeIndex { 0 };
        std::atomic<double> totalEnergy { 0.0 };
        std::atomic<std::uint64_t> totalSamples { 0 };
        std::atomic<float> samplePeak { 0.0f };
    };

    OutputMeters();
    OutputMeters (const OutputMeters&) = delete;
    OutputMeters& operator= (const OutputMeters&) = delete;

    // Before the first block at a rate (the loudness weighting depends on it).
    void prepare (double sampleRate);

    // Audio thread, once per block.
    void measureCpuLoad (std::int64_t startNs, int numSamples, double sampleRate) noexcept;
    // The block has at least one sample and one channel.
    void measureOutput (const juce::AudioBuffer<float>& buffer, int hostSampleRate) noexcept;
    // The master gain stage's peaks before its clip, and the samples it clipped.
    void recordPreClip (float peakL, float peakR, int clippedSamples) noexcept;
    void clearPreClip() noexcept;
    // A track position's peaks of this block; positions outside 0..255 are ignored.
    void publishTrackPeak (int trackIndex, float peakL, float peakR, int clippedSamples) noexcept;

    MasterMeasurements& getMasterMeasurements() noexcept { return master; }
    const MasterMeasurements& getMasterMeasurements() const noexcept { return master; }
    const SampleRing& getScopeRing() const noexcept { return scopeRing; }
    const SampleRing& getSpectrumRing() const noexcept { return spectrumRing; }
    const LoudnessAccumulators& getLoudness() const noexcept { return loudness; }
    // The message thread zeroes the sums and the ring through this (a reset).
    LoudnessAccumulators& getLoudness() noexcept { return loudness; }
    TrackMeter& getTrackMeter (int trackIndex) noexcept { return trackMeters[(std::size_t) trackIndex]; }

private:
    MasterMeasurements master;
    SampleRing scopeRing;
    SampleRing spectrumRing;
    LoudnessAccumulators loudness;
    std::array<zibro::dsp::KWeightingFilter, 2> kWeighting;
    std::array<TrackMeter, maxTracks> trackMeters;
};
} // namespace Playback
