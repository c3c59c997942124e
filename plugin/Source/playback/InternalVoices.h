#pragma once

// The voice table of the built-in instruments: 256 slots, each one note that
// sounds on the sample player, a track's FM engine or a track's virtual-analog
// engine (or, with no sound bank loaded, as a plain sine). Note emitters start
// and stop slots by note id; the instrument render advances and frees them.
//
// Threads: audio thread only, except the slot resets of preparation and track
// removal; every slot access and every engine call made for a slot happens
// under `lock` (a short spin lock). `trackSustainHeld` is written by the audio
// thread only.
// Lifecycle: owned by the playback generator for the processor's whole life.

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

struct InternalSynthVoice
{
    bool active = false;
    float frequencyHz = 440.0f;
    double phase = 0.0;        // sine fallback, radians
    float targetGain = 0.3f;   // sine fallback level: 0.3 x velocity / 127, 0 once released
    float envelope = 0.0f;     // sine fallback level now, moved toward targetGain
    int32_t noteId = -1;
    int32_t midiNote = 60;
    int32_t trackId = -1;
    bool released = false;
    bool isFm = false;
    bool isSoundFont = false;
    bool isVa = false;
    int32_t fmEngineIndex = -1;
    int32_t vaEngineIndex = -1;
    bool sustained = false;
    int32_t startOffset = 0;
};

struct InternalVoiceTable
{
    static constexpr int numSlots = 256;
    static constexpr int numTracks = 256;

    std::array<InternalSynthVoice, numSlots> voices {};
    juce::SpinLock lock;
    std::array<bool, numTracks> trackSustainHeld {};

    // Caller holds `lock`.
    void resetAll() noexcept
    {
        for (auto& v : voices)
            v = InternalSynthVoice {};
    }
};
