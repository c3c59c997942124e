#pragma once

// The audio input take: a fixed-size stereo buffer the audio thread fills
// while a recording is armed and the timeline plays, and the message thread
// reads out when the take is finished.
//
// Threads: capture runs on the audio thread and only tries the buffer's spin
// lock (a busy lock skips that block); every other operation runs on the
// message thread and takes the lock for the short copy or resize.
//
// Lifecycle: allocate (start) -> capture blocks -> copyTake -> clearTake once
// the take is safely written (a failed write keeps it for a retry) or
// release (cancel). The memory is kept between takes until release.

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace zibro::recording
{
// A take copied out of the buffer: always two channels of `samples` samples.
struct RecordedTake
{
    juce::AudioBuffer<float> audio;
    int sampleRate = 0;
    int samples = 0;

    double durationSeconds() const noexcept { return (double) samples / (sampleRate > 0 ? sampleRate : 1); }
};

class InputTakeBuffer
{
public:
    static constexpr int maxSeconds = 300;

    enum class Capture
    {
        skipped,    // nothing to do: no channels, no samples, or already full
        busy,       // the lock was held; this block is not recorded
        captured,   // every sample of the block went in
        filledUp    // the buffer is full now (part of the block or none went in)
    };

    // Message thread. Two channels of rate x maxSeconds samples, cleared,
    // nothing written. False when the memory cannot be had (the buffer is
    // then empty).
    bool allocate (int sampleRate);

    // Audio thread; never allocates or waits. `numChannels` inputs of which
    // the first two are used (one channel is recorded into both); a clear
    // input writes zeros.
    Capture capture (const float* const* channels, int numChannels, int numSamples, bool inputIsClear) noexcept;

    // Message thread: the samples written so far, copied; the buffer is not changed.
    RecordedTake copyTake() const;
    // Message thread: nothing written, not full; the memory stays.
    void clearTake();
    // Message thread: nothing written and the memory freed.
    void release();

    int writtenSamples() const noexcept { return written.load (std::memory_order_acquire); }
    int sampleRate() const noexcept { return rate.load (std::memory_order_acquire); }
    int capacity() const noexcept { return capacitySamples.load (std::memory_order_acquire); }
    bool isFull() const noexcept { return full.load (std::memory_order_acquire); }
    double durationSeconds() const noexcept;

private:
    struct TryLock;
    struct Lock;

    mutable std::atomic<int> lockWord { 0 };
    juce::AudioBuffer<float> buffer; // guarded by lockWord
    std::atomic<int> rate { 0 };
    std::atomic<int> capacitySamples { 0 };
    std::atomic<int> written { 0 };
    std::atomic<bool> full { false };
};

// The shortest take worth keeping: 512 samples or 50 ms, whichever is longer.
int minimumTakeSamples (int sampleRate) noexcept;

// A take of `seconds` as a note length in beats at `bpm` (120 when not above
// 0), never under 0.05 beat.
float takeLengthInBeats (double seconds, double bpm) noexcept;
} // namespace zibro::recording
