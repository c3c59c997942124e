#pragma once

// The plug-in editor windows the hosting area keeps open: instruments by
// track position, effects by (chain id, effect id). Apart from the area's
// header so that its users need no window classes. Message thread.

#include "processor/PluginHosting.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <map>
#include <utility>

struct PluginHosting::EditorWindows
{
    // Windows delete themselves when the user closes them.
    std::array<juce::Component::SafePointer<juce::DocumentWindow>, ProcessorLimits::maxTracks> instruments;
    std::map<std::pair<int, int>, juce::Component::SafePointer<juce::DocumentWindow>> effects;
};
