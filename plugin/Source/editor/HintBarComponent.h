#pragma once

// The hint bar: one line of context help near the foot of the editing view,
// a plain text followed by key/label segments ("Shift+drag: loop region"),
// drawn from the right edge leftwards so the last segments always show and
// a line too long loses its beginning. The editor writes `text` and
// `segments` on each refresh tick; the bar has no children, no mouse
// handling, no timer and no background of its own. Message thread.

#include "hints/HintSegment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class HintBarComponent : public juce::Component
{
public:
    using Segment = zibro::hints::Segment;

    juce::String text;
    std::vector<Segment> segments;

    // One string as painted: its left edge, its width and its colour.
    struct Run
    {
        juce::String text;
        float x = 0.0f, width = 0.0f;
        juce::Colour colour;
    };
    // The strings of text and segments placed for a bar `width` pixels wide,
    // in the order they are drawn (last segment first, the text last).
    std::vector<Run> layoutRuns (float width) const;

    static constexpr float fontHeight = 13.0f;
    static constexpr float rightMargin = 6.0f, segmentGap = 10.0f;

    void paint (juce::Graphics& g) override;
};
