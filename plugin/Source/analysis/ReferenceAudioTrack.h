#pragma once

// A decoded audio file played against the timeline: the project's reference
// track, and every player of the audio clip cache (one per audio clip).
//
// Threads: loadFile/load/clear/setEnabled on the message thread (the buffer
// is swapped under the spin flag, the old one freed after it); mixIntoBuffer
// on the audio thread, which only tries the flag and skips the block when it
// is busy.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>

class ReferenceAudioTrack
{
public:
    // 30 minutes at 48 kHz: a longer file is refused rather than decoded.
    static constexpr std::int64_t maxFileFrames = 86'400'000;

    // Registers the basic formats with the track's own format manager.
    ReferenceAudioTrack();

    // Message thread: decodes the whole file through the guarded reader, then
    // swaps it in. False (the previous audio stays) when no registered format
    // reads it, its header is unusable or it is longer than maxFileFrames.
    bool loadFile (const juce::File& file);
    // Message thread. channels: one (mono) or two; the file's own rate.
    void load (juce::AudioBuffer<float> audio, double fileSampleRate, const juce::String& path);
    // Not loaded, no audio, rate 44100, no path.
    void clear();
    juce::AudioFormatManager& getFormatManager() noexcept { return formats; }

    bool isLoaded() const noexcept { return loaded.load (std::memory_order_acquire); }
    // Whether the track is heard; "enabled" is the older name of the same flag.
    void setAudible (bool on) noexcept { enabled.store (on); }
    bool isAudible() const noexcept { return enabled.load(); }
    void setEnabled (bool on) noexcept { setAudible (on); }
    bool isEnabled() const noexcept { return isAudible(); }
    // Whether the piano roll draws the waveform behind its notes; any thread.
    bool isVisible() const noexcept { return visible.load(); }
    void setVisible (bool on) noexcept { visible.store (on); }
    void toggleVisible() noexcept { visible.store (! visible.load()); }
    // Frames over the file's rate, read under the spin flag; 0 without audio.
    double getDurationSeconds() const;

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
    juce::AudioFormatManager formats;
    bool tryLock() const noexcept;
    void unlock() const noexcept { spin.store (0, std::memory_order_release); }
    void lock() const noexcept;

    mutable std::atomic<int> spin { 0 };
    std::atomic<bool> loaded { false };
    std::atomic<bool> enabled { true };
    std::atomic<bool> visible { true };
    std::atomic<float> volume { 0.5f };
    juce::AudioBuffer<float> buffer;
    double fileRate = 44100.0;
    juce::String filePath;
};
