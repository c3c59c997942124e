#pragma once

// Stand-in for the preset manager of a processor: it knows its processor
// and the current preset name ("Default") and lists no presets yet. The
// project library replaces it.
//
// Threads: message thread only. Created by the processor on first use.

#include <juce_core/juce_core.h>

class ProcessorFacets;

class PresetManager
{
public:
    explicit PresetManager (ProcessorFacets& owner) : processor (owner) {}

    juce::String getCurrentPresetName() const { return currentPreset; }
    ProcessorFacets& getProcessor() const noexcept { return processor; }

private:
    ProcessorFacets& processor;
    juce::String currentPreset { "Default" };
};
