#pragma once

// Stand-in for the hint bar along the editor's bottom edge: a title and
// key/text segments. Message thread.

#include "log/CallRecord.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class HintBarComponent : public juce::Component
{
public:
    struct Segment
    {
        juce::String key, text;
    };

    juce::String text;
    std::vector<Segment> segments;

    void setHint (const juce::String& title, std::vector<Segment> newSegments)
    {
        calls.push_back ("setHint");
        text = title;
        segments = std::move (newSegments);
        repaint();
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff191a1e));
        g.setColour (juce::Colours::grey);
        g.setFont (11.0f);
        g.drawText (text, getLocalBounds().reduced (8, 0), juce::Justification::centredLeft, true);
    }

    CallRecord calls;
};
