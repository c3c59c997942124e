#pragma once

// The plug-in the worker fuzzers host: three parameters, stereo, MIDI in and
// out, a state it keeps as given, and a block that checks what reaches it
// (events inside the block, whole messages) and sends each event back out.

#include "../PlainTestPlugin.h"

#include <cstdlib>

namespace workerfuzz
{
class FuzzPlugin final : public workertest::PlainTestPlugin
{
public:
    FuzzPlugin()
        : PlainTestPlugin ("Fuzz", BusesProperties()
                                       .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        for (const char* name : { "A", "B", "C" })
            addParameter (new juce::AudioParameterFloat (juce::ParameterID { name, 1 }, name, 0.0f, 1.0f, 0.5f));
    }

    // MemoryBlock's copy assignment copies an empty block with memcpy from a null pointer.
    void getStateInformation (juce::MemoryBlock& d) override { d.replaceAll (state.getData(), state.getSize()); }
    void setStateInformation (const void* data, int size) override
    {
        if (size < 0)
            std::abort();
        state.replaceAll (data, (size_t) size);
    }

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        for (const auto meta : midi)
        {
            const bool sysex = meta.numBytes >= 2 && meta.data[0] == 0xf0 && meta.data[meta.numBytes - 1] == 0xf7;
            if (meta.samplePosition < 0 || meta.samplePosition >= std::max (buffer.getNumSamples(), 1)
                || meta.numBytes < 1 || meta.numBytes > 3 || (meta.data[0] < 0x80)
                || (! sysex && juce::MidiMessage::getMessageLengthFromFirstByte (meta.data[0]) != meta.numBytes))
                std::abort();
        }
        buffer.applyGain (0.5f);
    }

    juce::MemoryBlock state;
};
} // namespace workerfuzz
