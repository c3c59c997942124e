#pragma once

// The calls the render makes on a hosted plug-in instance, out of line, so
// the render's own files hold the instance by reference only and leave the
// processors module out.

#include <juce_audio_basics/juce_audio_basics.h>

namespace juce
{
class AudioPluginInstance;
}

namespace Playback
{
int hostedInputChannels (juce::AudioPluginInstance& instance) noexcept;
int hostedOutputChannels (juce::AudioPluginInstance& instance) noexcept;
// Passes on whatever the instance throws.
void processHosted (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi);
} // namespace Playback
