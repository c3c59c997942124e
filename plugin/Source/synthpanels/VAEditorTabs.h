#pragma once

// The four tabs across the top of the envelope and LFO editors: each a
// quarter of the width (integer division), 18 pixels high. A pressed tab is
// also the handle of its source's modulation drag.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace vatabs
{
inline constexpr int tabCount = 4;
inline constexpr float tabHeight = 18.0f;

// The tab under `p` in a component `width` wide, or -1.
int tabAt (int width, juce::Point<float> p) noexcept;

// Selected tab in the accent blue with `selectedText` captions, the others
// on the button surface with muted captions.
void paint (juce::Graphics& g, int width, const std::array<juce::String, tabCount>& captions, int selected,
            juce::Colour selectedText);
} // namespace vatabs
