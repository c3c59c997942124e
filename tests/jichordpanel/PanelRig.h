#pragma once

// Mouse events for the panel's widgets, on the desktop's main mouse source.

#include "jichordpanel/JIChordPanelComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace jichordpaneltest
{
inline juce::MouseEvent mouseAt (juce::Component& c, int x, int y)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at ((float) x, (float) y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             at, now, 1, false);
}

// The same with other modifier keys held (the left button stays down).
inline juce::MouseEvent mouseWith (juce::Component& c, int x, int y, juce::ModifierKeys keys, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at ((float) x, (float) y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             keys.withFlags (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now,
                             clicks, false);
}

inline juce::MouseWheelDetails wheel (float deltaY)
{
    juce::MouseWheelDetails w {};
    w.deltaY = deltaY;
    return w;
}

inline void click (juce::Component& c, int x, int y)
{
    c.mouseDown (mouseAt (c, x, y));
}
} // namespace jichordpaneltest
