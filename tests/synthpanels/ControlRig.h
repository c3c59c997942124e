#pragma once

// What the synth panel control tests share: the (id, value) reports of a
// control, a render of a control on the panel's background, and a pointer
// that drives a control through its own mouse handlers.

#include "ui/GuiRig.h"

#include "theme/ColorPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace controltest
{
struct Report
{
    juce::String id;
    float value;
};

inline juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (ColorPalette::bgBase);
    c.paintEntireComponent (g, false);
    return image;
}

// Press, drag, release and double-click events sent straight to one control.
struct Pointer
{
    juce::Component& c;
    juce::Point<float> down;

    void press (juce::Point<float> at, juce::ModifierKeys mods = uitest::left(), int clicks = 1)
    {
        down = at;
        c.mouseDown (uitest::mouse (c, at, at, mods, false, clicks));
    }
    void dragTo (juce::Point<float> at) { c.mouseDrag (uitest::mouse (c, at, down)); }
    void release (juce::Point<float> at) { c.mouseUp (uitest::mouse (c, at, down)); }
    // A first click, then the second with its double-click, as the toolkit sends them.
    void doubleClick (juce::Point<float> at)
    {
        press (at);
        release (at);
        press (at, uitest::left(), 2);
        c.mouseDoubleClick (uitest::mouse (c, at, at, uitest::left(), false, 2));
        release (at);
    }
};
} // namespace controltest
