#pragma once

// Renders of the painters and skins, written as PNG into the build folder so
// that a person can look at them; probes read the images themselves.

#include "support/MessagePump.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace themetest
{
inline juce::Image render (int width, int height, juce::Colour background,
                           const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    if (! background.isTransparent())
        g.fillAll (background);
    paint (g);
    return image;
}

inline void savePng (const juce::Image& image, const juce::String& name)
{
    zibrotest::savePng (image, juce::File (ZIBRO_THEME_RENDER_DIR).getChildFile (name + ".png"));
}

inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

inline bool isEmpty (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}
} // namespace themetest
