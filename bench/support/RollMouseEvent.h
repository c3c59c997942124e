#pragma once

// A mouse event at a point of a component with the given modifier flags, as
// a pressed pointer sends it: the roll benchmarks drive their gestures with it.

#include <juce_gui_basics/juce_gui_basics.h>

namespace zibrobench
{
inline juce::MouseEvent eventAt (juce::Component& target, juce::Point<int> at, int flags)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                             juce::ModifierKeys (flags), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now,
                             at.toFloat(), now, 1, true);
}
} // namespace zibrobench
