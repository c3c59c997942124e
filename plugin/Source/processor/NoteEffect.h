#pragma once

// A hosted plug-in that transforms a track's MIDI before its hosted
// instrument; the track's list owns it.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

struct NoteEffect
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String pluginId;
    juce::String name;
    juce::String manufacturer;
};
