#pragma once

// The per-track send reverb: the record the processor owns per track slot,
// holding the sample rate and the two settings, room size ("big") and wet
// mix, each 0..1, over the library's reverb. It runs after the track's
// insert chain while its mix is above 0, unless the chain holds a "Reverb"
// of its own (that one is then the track's audible reverb).
//
// Threads: the settings are written on the message thread (track setters)
// or on the audio thread (the parameter push at block start) and read by the
// audio render, so they are atomics; prepare, reset and copies run while the
// audio thread is held out. A copy takes the settings and starts silent (the
// processor's per-track vector moves records when a track is removed).
//
// A block that comes out of it not finite (a NaN or an infinity in the track
// or in its own feedback) becomes silence and the reverb is muted: the
// track passes dry until the next reset, which clears the tail it poisoned.

#include "effects/library/Reverb.h"

#include <atomic>
#include <memory>

class AirwindowsEffectChain;

class AirwindowsReverb
{
public:
    AirwindowsReverb();
    AirwindowsReverb (const AirwindowsReverb& other);
    AirwindowsReverb& operator= (const AirwindowsReverb& other);
    ~AirwindowsReverb();

    void prepare (double newSampleRate, int maxBlock);
    // Clears the tail and lifts a fault mute.
    void reset() noexcept;
    // Audio thread. In place over one stereo block.
    void process (float* left, float* right, int numSamples) noexcept;
    // Audio thread: whether this record should run after the chain this block.
    bool runsBeside (const AirwindowsEffectChain& chain) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }

    // Any thread. Values outside 0..1 (and NaN) are limited to 0..1.
    void setRoomSize (float size) noexcept;
    void setMix (float mix) noexcept;
    float getRoomSize() const noexcept { return (float) big.load (std::memory_order_relaxed); }
    float getMix() const noexcept { return (float) wet.load (std::memory_order_relaxed); }

    // Any thread: muted since a block came out not finite, and how many did.
    bool isMutedByFault() const noexcept { return faultMuted.load (std::memory_order_relaxed); }
    int getNonFiniteBlocks() const noexcept { return nonFiniteBlocks.load (std::memory_order_relaxed); }

private:
    void copySettings (const AirwindowsReverb& other) noexcept;

    double sampleRate = 44100.0;
    std::atomic<double> big { 0.3 }; // the track's reverbSize default
    std::atomic<double> wet { 0.0 };
    std::atomic<bool> faultMuted { false };
    std::atomic<int> nonFiniteBlocks { 0 };
    std::unique_ptr<zibro::fx::Reverb> engine;
    bool chainHoldsReverb = false; // last answer while the chain's lock was free
};
