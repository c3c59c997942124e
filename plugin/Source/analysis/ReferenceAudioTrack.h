#pragma once

// A decoded audio file played against the timeline: the project's reference
// track, and every player of the audio clip cache (one per audio clip).
//
// Threads: load/clear/setEnabled on the message thread (the buffer is swapped
// under the spin flag, the old one freed after it); mixIntoBuffer on the audio
// thread, which only tries the flag and skips the block when it is busy.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>

class ReferenceAudioTrack
{
public:
    // Message thread. channels: one (mono) or two; the file's own rate.
    void load (juce::AudioBuffer<float> audio, double fileSampleRate, const juce::String& path);
    void clear();

    bool isLoaded() const noexcept { return loaded.load (std::memory_order_acquire); }
    void setEnabled (bool on) noexcept { enabled.store (on); }
    bool isEnabled() const noexcept { return enabled.load(); }
    // Whether the piano roll draws the waveform behind its notes; any thread.
    bool isVisible() const noexcept { return visible.load(); }
    void setVisible (bool on) noexcept { visible.store (on); }

    // Message thread: the waveform of the beats from startBeat to endBeat
    // (60 / bpm seconds each, from the file's start) as its peak envelope over
    // `area`. Nothing when not loaded, hidden, bpm <= 0 or the data is busy.
    void drawWaveform (juce::Graphics& g, juce::Rectangle<float> area, float startBeat, float endBeat, double bpm,
                       juce::Colour colour) const;
    // Copied under the spin flag; not for the audio thread.
    juce::String getFilePath() const;
    // Audio thread: true when the flag was free and path equals the loaded file.
    bool hasFilePath (const juce::String& path) const noexcept;
    float getVolume() const noexcept { return volume.load (std::memory_order_relaxed); }
    void setVolume (float v) noexcept { volume.exchange (juce::jlimit (0.0f, 1.0f, v)); }

    // Audio thread. Adds n output samples read from fileSeconds on, at the
    // track's volume. Nothing when not loaded, disabled, busy or empty.
    void mixIntoBuffer (float* left, float* right, int n, double fileSeconds, double outputRate) const noexcept;
    // The same with gain in place of the track's own volume, so a caller that
    // needs another gain never has to change the shared volume.
    void mixIntoBufferWithGain (float* left, float* right, int n, double fileSeconds, double outputRate,
                                float gain) const noexcept;

private:
    bool tryLock() const noexcept;
    void unlock() const noexcept { spin.store (0, std::memory_order_release); }
    void lock() const noexcept;

    mutable std::atomic<int> spin { 0 };
    std::atomic<bool> loaded { false };
    std::atomic<bool> enabled { true };
    std::atomic<bool> visible { true };
    std::atomic<float> volume { 1.0f };
    juce::AudioBuffer<float> buffer;
    double fileRate = 44100.0;
    juce::String filePath;
};
