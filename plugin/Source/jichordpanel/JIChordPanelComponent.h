#pragma once

// Stand-in for the just-intonation chord explorer panel. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class JIChordPanelComponent : public juce::Component
{
public:
    std::function<void()> onLayoutChanged;

    std::vector<juce::String> calls;
};
