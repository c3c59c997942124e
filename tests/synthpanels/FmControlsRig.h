#pragma once

// What the FM control tests share: a fixture that skips without a display
// (pointer events need the desktop's mouse source), a wheel event and the
// picture of a component painted whole.

#include "ui/GuiRig.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace fmtest
{
struct FmControlsTest : ::testing::Test
{
    FmControlsTest() { prepareXServerForWindows(); }
    void SetUp() override
    {
        if (! uitest::haveDisplay())
            GTEST_SKIP() << "no display";
    }
};

inline juce::MouseEvent press (juce::Component& c, juce::Point<float> at,
                               juce::ModifierKeys mods = uitest::left())
{
    return uitest::mouse (c, at, at, mods, false);
}

inline juce::MouseWheelDetails wheel (float deltaY)
{
    juce::MouseWheelDetails w {};
    w.deltaX = 0.0f;
    w.deltaY = deltaY;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

inline juce::Image picture (juce::Component& c, float scale = 2.0f)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) c.getWidth() * scale),
                       juce::roundToInt ((float) c.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, false);
    return image;
}
} // namespace fmtest
