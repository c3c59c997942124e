#pragma once

// A soft shadow or glow behind a path: the path is filled into a one-channel
// mask, grown by the spread, blurred and then drawn in the shadow colour.
// JUCE 7.0.5 has no blurred shadow of arbitrary paths that looks the same at
// every radius, so the roll's playhead glow (and later panels) draw with this.
// The blurred mask is kept and reused while the path's shape, radius and
// spread stay the same; a moved path only moves the drawing.
// Threads: message thread (it paints).

#include <juce_graphics/juce_graphics.h>

namespace melatonin
{
class DropShadow
{
public:
    DropShadow() = default;
    DropShadow (juce::Colour colour, int radius, juce::Point<int> offset = {}, int spread = 0)
        : colour (colour), radius (juce::jmax (0, radius)), offset (offset), spread (juce::jmax (0, spread))
    {
    }

    // Draws the shadow of `path` (in the graphics' coordinates).
    void render (juce::Graphics& g, const juce::Path& path);

    void setColor (juce::Colour c) noexcept { colour = c; }
    void setRadius (int r) noexcept { radius = juce::jmax (0, r); }
    void setOffset (juce::Point<int> o) noexcept { offset = o; }
    void setSpread (int s) noexcept { spread = juce::jmax (0, s); }
    juce::Colour getColor() const noexcept { return colour; }
    int getRadius() const noexcept { return radius; }
    juce::Point<int> getOffset() const noexcept { return offset; }
    int getSpread() const noexcept { return spread; }

    // The blurred single-channel mask of `path`, placed at `origin` (its top
    // left in the path's coordinates, before the offset). For tests.
    static juce::Image makeMask (const juce::Path& path, int radius, int spread, juce::Point<int>& origin);

private:
    juce::Colour colour { juce::Colours::black };
    int radius = 8;
    juce::Point<int> offset;
    int spread = 0;

    juce::Image cachedMask;
    juce::Point<int> cachedOrigin;
    juce::Rectangle<float> cachedPathBounds;
    juce::Path cachedShape; // the path moved to the origin
    int cachedRadius = -1, cachedSpread = -1;
};
} // namespace melatonin
