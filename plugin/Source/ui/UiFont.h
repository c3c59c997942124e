#pragma once

// The one way these controls (and later panels) make a font: JUCE 7.0.5 has no
// FontOptions, so typeface, height and weight are gathered here.
// Threads: message thread (fonts are made while painting or laying out).

#include <juce_graphics/juce_graphics.h>

namespace ui
{
// An empty typeface name means the default sans-serif typeface.
juce::Font font (float height, bool bold = false, const juce::String& typefaceName = {});
} // namespace ui
