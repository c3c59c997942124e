#pragma once

// Plays a decoded audio file from the file browser into the master mix, at a
// playback rate of 0.25..4 and a gain, until the file ends or it is stopped.
//
// Threads: play/stop on the message thread (the buffer is swapped under the
// spin flag and the old one freed after it); mixIntoBuffer on the audio
// thread, which only tries the flag and skips the block when it is busy.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>

class FilePreviewPlayer
{
public:
    static constexpr double minRate = 0.25, maxRate = 4.0;

    // The longest part of a file a preview decodes (frames), about four
    // minutes at 44.1 kHz; a longer file plays its start.
    static constexpr juce::int64 maxFileFrames = 10'000'000;

    // Message thread. Starts the buffer (one or two channels) from its start.
    void play (juce::AudioBuffer<float> audio, double fileSampleRate, double playbackRate, float gain);
    // Message thread. Decodes the file through the guarded audio reader and
    // plays it at unity gain; false (logged, nothing playing changed) when it
    // cannot be read.
    bool play (const juce::File& file, double playbackRate);
    void stop();
    // Message thread: the file of the last play (none after stop or a buffer).
    const juce::File& getCurrentFile() const noexcept { return currentFile; }

    bool isPlaying() const noexcept { return playing.load (std::memory_order_acquire); }
    float getProgress() const noexcept { return progress.load (std::memory_order_relaxed); }
    double getPlaybackRate() const noexcept { return rate; }

    // Audio thread. Adds the next n samples with linear interpolation.
    void mixIntoBuffer (float* left, float* right, int n, double outputSampleRate) noexcept;

private:
    bool tryLock() noexcept
    {
        int expected = 0;
        return spin.compare_exchange_strong (expected, 1, std::memory_order_acquire);
    }
    void lock() noexcept;
    void unlock() noexcept { spin.store (0, std::memory_order_release); }

    std::atomic<int> spin { 0 };
    juce::AudioBuffer<float> buffer;
    double fileRate = 44100.0;
    double position = 0.0;
    double rate = 1.0;
    float gain = 1.0f;
    std::atomic<float> progress { 0.0f };
    std::atomic<bool> playing { false };
    juce::File currentFile; // message thread only
};
