#pragma once

// The playback generator: once per audio block it turns the project (notes,
// links, clips, automation) into the block's MIDI output and renders every
// track's instrument into the block's audio buffer.
//
// Threads: generate() on the audio thread only (or the export thread);
// owned by the processor for its whole life.

#include <juce_audio_basics/juce_audio_basics.h>

class SonvaleProcessor;

class MidiGenerator
{
public:
    MidiGenerator() = default;
    ~MidiGenerator() = default;
    MidiGenerator (const MidiGenerator&) = delete;
    MidiGenerator& operator= (const MidiGenerator&) = delete;

    // Audio thread. On entry midi holds the block's incoming MIDI; on return
    // it holds the block's MIDI output.
    void generate (SonvaleProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;
};
