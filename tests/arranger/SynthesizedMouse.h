/*
 * Drives a component by calling its mouse handlers directly, so a test needs no window and no real
 * pointer. The press stores its point in a shared field that later drag and release events are
 * measured against, so a press must come before them. Clicks and gestures are built from those
 * steps, while a double click goes straight to its own handler.
 */
#pragma once

// Mouse events made by hand for a component that is not on screen: a press,
// drags and a release at component pixels, with the buttons and keys held.

#include <juce_gui_basics/juce_gui_basics.h>

namespace arrangertest
{
inline juce::ModifierKeys left (int extra = 0) { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra); }
inline juce::ModifierKeys rightButton (int extra = 0) { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | extra); }
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
constexpr int alt = juce::ModifierKeys::altModifier;

struct SynthesizedMouse
{
    juce::Component& target;
    juce::Point<float> down;

    // Both times are now, so a handler sees no time pass since the press. The last argument marks
    // the event as dragged when the point differs from the press.
    juce::MouseEvent event (juce::Point<float> at, juce::ModifierKeys mods, int clicks = 1) const
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (source, at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, down, now,
                                 clicks, at != down);
    }
    void press (int x, int y, juce::ModifierKeys mods = left())
    {
        down = { (float) x, (float) y };
        target.mouseDown (event (down, mods));
    }
    void drag (int x, int y, juce::ModifierKeys mods = left()) { target.mouseDrag (event ({ (float) x, (float) y }, mods)); }
    void release (int x, int y, juce::ModifierKeys mods = left())
    {
        target.mouseUp (event ({ (float) x, (float) y }, mods.withoutMouseButtons()));
    }
    void click (int x, int y, juce::ModifierKeys mods = left())
    {
        press (x, y, mods);
        release (x, y, mods);
    }
    // Press, drag through each point, release at the last.
    void gesture (int x0, int y0, std::initializer_list<juce::Point<int>> path, juce::ModifierKeys mods = left())
    {
        press (x0, y0, mods);
        // Starts at the press point, so an empty path releases there.
        juce::Point<int> last { x0, y0 };
        for (auto p : path)
            drag ((last = p).x, p.y, mods);
        release (last.x, last.y, mods);
    }
    void doubleClick (int x, int y, juce::ModifierKeys mods = left())
    {
        // Event point and press point match, so the double click is not marked as dragged.
        down = { (float) x, (float) y };
        target.mouseDoubleClick (event (down, mods, 2));
    }
};
} // namespace arrangertest
