#pragma once

// Stand-in for the track device chain panel. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class ProcessorFacets;

class DevicePanel : public juce::Component
{
public:
    explicit DevicePanel (ProcessorFacets& p) : processor (p) {}
    ProcessorFacets& processor;

    std::vector<juce::String> calls;
};
