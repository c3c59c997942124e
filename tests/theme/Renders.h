#pragma once

// Renders of the painters and skins, written as PNG into the build folder so
// that a person can look at them; probes read the images themselves.

#include "support/ImageCompare.h"
#include "support/MessagePump.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstdlib>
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

using zibrotest::maxChannelDifference;
using zibrotest::sameImage;

inline bool isEmpty (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}
} // namespace themetest
