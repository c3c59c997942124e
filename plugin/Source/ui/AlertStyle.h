#pragma once

// The look the panels give the alert windows they open: the palette's
// background and text, and the transform of the window the panel sits in,
// so the alert is drawn at the same interface scale.
// Threads: message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
void styleAlertFor (juce::AlertWindow& window, juce::Component& opener);
} // namespace ui
