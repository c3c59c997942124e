#pragma once

// Plays one decoded audio file at a time into the master mix (the file
// browser's rows, the sample browser), at a playback rate of 0.25..4 and a
// fixed gain, until the file ends or it is stopped.
//
// A file is decoded on the player's own loader thread, so a hover preview
// never stalls the interface: the newest request wins (an older one still
// decoding is dropped), and the finished buffer is swapped in under the spin
// flag; the playing flag and the current file are set once it is in.
//
// Threads: play, stop and the reads of the current file on the message
// thread; mixIntoBuffer on the audio thread, which only tries the spin flag
// and skips the block when it is busy. A replaced buffer is freed after the
// flag is released, never on the audio thread.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class FilePreviewPlayer
{
public:
    static constexpr double minRate = 0.25, maxRate = 4.0;
    // A minute at 48 kHz: a longer file previews its start.
    static constexpr juce::int64 maxFileFrames = 2'880'000;
    static constexpr float fileGain = 0.7f;

    FilePreviewPlayer();
    ~FilePreviewPlayer();
    FilePreviewPlayer (const FilePreviewPlayer&) = delete;
    FilePreviewPlayer& operator= (const FilePreviewPlayer&) = delete;

    // Starts the buffer (one or two channels) from its start at once; a file
    // still decoding is dropped.
    void play (juce::AudioBuffer<float> audio, double fileSampleRate, double playbackRate, float gain);
    // Opens the file through the guarded audio reader and hands it to the
    // loader; false (logged, the playing preview left alone) when no reader
    // could be made. It plays at fileGain once decoded.
    bool play (const juce::File& file, double playbackRate);
    // Stops the preview and drops a file still decoding.
    void stop();

    // The file that plays (none after stop, a buffer, or before its decode is in).
    juce::File getCurrentFile() const;
    // The file still decoding (none when no decode is pending).
    juce::File getLoadingFile() const;
    // Waits until no decode is pending; false when the time ran out.
    bool waitForPendingLoad (int timeoutMs) const;

    bool isPlaying() const noexcept { return playing.load (std::memory_order_acquire); }
    float getProgress() const noexcept { return progress.load (std::memory_order_relaxed); }
    double getPlaybackRate() const noexcept { return shownRate.load (std::memory_order_relaxed); }

    // Audio thread. Adds the next n samples with linear interpolation.
    void mixIntoBuffer (float* left, float* right, int n, double outputSampleRate) noexcept;

private:
    struct Request
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::int64 frames = 0;
        juce::File file;
        double rate = 1.0;
        std::uint64_t generation = 0;
    };

    bool tryLock() noexcept
    {
        int expected = 0;
        return spin.compare_exchange_strong (expected, 1, std::memory_order_acquire);
    }
    void lock() noexcept;
    void unlock() noexcept { spin.store (0, std::memory_order_release); }
    // Under requestMutex: swaps the buffer in and starts it; the old buffer
    // comes back in audio, for the caller to free.
    void install (juce::AudioBuffer<float>& audio, double fileSampleRate, double playbackRate, float newGain);
    void loaderLoop();
    bool decode (Request& request, juce::AudioBuffer<float>& into) const;

    std::atomic<int> spin { 0 };
    juce::AudioBuffer<float> buffer;
    double fileRate = 44100.0;
    double position = 0.0;
    double rate = 1.0;
    float gain = fileGain;
    std::atomic<double> shownRate { 1.0 };
    std::atomic<float> progress { 0.0f };
    std::atomic<bool> playing { false };

    juce::AudioFormatManager formats;
    mutable std::mutex requestMutex; // guards what follows
    mutable std::condition_variable requestChanged;
    std::unique_ptr<Request> pending;
    juce::File loadingFile, currentFile;
    bool decoding = false, quitting = false;
    std::atomic<std::uint64_t> generation { 0 };
    std::thread loader; // started by the first file
};
