#pragma once

// Stand-in for the per-track send reverb: the record the processor owns per
// track slot, holding the sample rate and the two settings, room size
// ("big") and wet mix, each 0..1. It does not process audio yet (process
// leaves the signal as it is); the real reverb replaces this file and keeps
// these names.
//
// Threads: the settings are written on the message thread (track setters)
// or on the audio thread (the parameter push at block start) and read by the
// audio render, so they are atomics; prepare and reset run while the audio
// thread is stopped. Copying and moving copy the settings (the processor's
// per-track vector moves records when a track is removed).

#include <atomic>

class AirwindowsReverb
{
public:
    AirwindowsReverb() = default;
    AirwindowsReverb (const AirwindowsReverb& other) noexcept { copyFrom (other); }
    AirwindowsReverb& operator= (const AirwindowsReverb& other) noexcept
    {
        if (this != &other)
            copyFrom (other);
        return *this;
    }

    void prepare (double newSampleRate, int maxBlock) noexcept;
    void reset() noexcept {}
    // Audio thread. In place over one stereo block.
    void process (float* left, float* right, int numSamples) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }

    // Any thread. Values outside 0..1 (and NaN) are limited to 0..1.
    void setRoomSize (float size) noexcept;
    void setMix (float mix) noexcept;
    float getRoomSize() const noexcept { return (float) big.load (std::memory_order_relaxed); }
    float getMix() const noexcept { return (float) wet.load (std::memory_order_relaxed); }

private:
    void copyFrom (const AirwindowsReverb& other) noexcept
    {
        sampleRate = other.sampleRate;
        big.store (other.big.load (std::memory_order_relaxed), std::memory_order_relaxed);
        wet.store (other.wet.load (std::memory_order_relaxed), std::memory_order_relaxed);
    }

    double sampleRate = 44100.0;
    std::atomic<double> big { 0.3 }; // the track's reverbSize default
    std::atomic<double> wet { 0.0 };
};
