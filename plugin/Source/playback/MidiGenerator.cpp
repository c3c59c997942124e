#include "playback/MidiGenerator.h"

#include "processor/SonvaleProcessor.h"

void MidiGenerator::generate (SonvaleProcessor& processor, juce::AudioBuffer<float>&, juce::MidiBuffer&) noexcept
{
    processor.refreshRenderSnapshot();
}
