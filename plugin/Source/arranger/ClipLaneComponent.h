#pragma once

// Stand-in for the clip lane above the piano roll. Message thread.

#include "arranger/SharedTimelineState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class ProcessorFacets;

class ClipLaneComponent : public juce::Component
{
public:
    ClipLaneComponent (ProcessorFacets& p, SharedTimelineState& timeline) : processor (p), sharedTimeline (timeline)
    {
        addChildComponent (nameEditor);
        nameEditor.setSelectAllWhenFocused (true);
        nameEditor.setJustification (juce::Justification::centredLeft);
    }

    ProcessorFacets& processor;
    SharedTimelineState& sharedTimeline;
    juce::TextEditor nameEditor;
    int tool = 0;
    bool loopShown = false;
    float loopStart = 0.0f, loopEnd = 0.0f;
    std::function<void (const juce::String&)> onHoverHint;

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff202228)); }

    std::vector<juce::String> calls;
};
