#pragma once

// Stand-in for the automation lanes panel. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class ProcessorFacets;

class AutomationPanelComponent : public juce::Component
{
public:
    explicit AutomationPanelComponent (ProcessorFacets& p) : processor (p) {}

    ProcessorFacets& processor;
    int currentTrackId = -1;

    void populateLaneSelector() { calls.push_back ("populateLaneSelector"); }

    std::vector<juce::String> calls;
};
