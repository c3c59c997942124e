#pragma once

// Legibility of a colour over what lies under it, by the WCAG 2 measure:
// relative luminance and the contrast ratio (1 to 21) of two opaque colours.
// A translucent colour is judged as drawn, over its background. Views use it
// to keep a theme's colour where it reads and to lift it where it does not.
// Pure; any thread.

#include <juce_graphics/juce_graphics.h>

namespace zibro::contrast
{
float relativeLuminance (juce::Colour c) noexcept;
// Of the two colours as opaque (their alpha ignored), lighter over darker.
float contrastRatio (juce::Colour a, juce::Colour b) noexcept;
// What c shows as when drawn over the opaque background.
juce::Colour composited (juce::Colour c, juce::Colour background) noexcept;

// c when, drawn over background, it reaches minRatio; else c made more
// opaque, then (when opaque is not enough) lighter on a dark background or
// darker on a light one, by the least that reaches minRatio (or as far as
// the colour goes). Its hue stays.
juce::Colour legibleOver (juce::Colour c, juce::Colour background, float minRatio);
} // namespace zibro::contrast
