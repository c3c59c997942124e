#pragma once

// Stand-ins for the chord vocabulary panel and the circle of fifths.
// Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class ChordPanelComponent : public juce::Component
{
public:
    std::function<void()> onLayoutChanged;

    std::vector<juce::String> calls;
};

class CircleOfFifthsComponent : public juce::Component
{
public:
    bool showRomanNumerals = false;
    bool stackedLayout = false;

    std::vector<juce::String> calls;
};
