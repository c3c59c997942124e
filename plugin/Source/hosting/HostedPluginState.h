#pragma once

// Gives saved state to a hosted plug-in instance. A state in the VST3 preset
// file container (".vstpreset", starting "VST3") goes through the plug-in's
// VST3 client extension; anything else (the form the application captures
// itself) goes to setStateInformation, which a sandbox proxy forwards to its
// worker.
//
// Threads: message thread, after the instance is created and before it is
// prepared, while the audio thread cannot reach it.

#include <juce_audio_processors/juce_audio_processors.h>

void applyHostedPluginState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state);

// Whether the bytes are a VST3 preset container rather than the plug-in's own
// state format: longer than 4 bytes, starting with "VST3".
bool isVst3PresetContainer (const juce::MemoryBlock& state) noexcept;
