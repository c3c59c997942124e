#pragma once

// Stand-in for the track list beside the piano roll (the main one and the
// auxiliary roll's). Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class ProcessorFacets;

class TrackSidebarComponent : public juce::Component
{
public:
    explicit TrackSidebarComponent (ProcessorFacets& p) : processor (p) {}

    ProcessorFacets& processor;
    int rowHeight = 38;
    std::function<void (int trackId)> onTrackSelected;
    std::function<void()> onLayoutChanged;

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff24262c)); }

    std::vector<juce::String> calls;
};
