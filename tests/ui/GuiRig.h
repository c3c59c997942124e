#pragma once

// What the window tests share: an X display check, a desktop window to put
// controls in, mouse events on the desktop's main mouse source, and PNG sheets
// written into the build folder for a look.

#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "support/XServerErrors.h"

namespace uitest
{
inline bool haveDisplay()
{
    return std::getenv ("DISPLAY") != nullptr && juce::Desktop::getInstance().getDisplays().displays.size() > 0;
}

// A plain top-level component on the desktop at the given screen bounds.
struct DesktopWindow : juce::Component
{
    explicit DesktopWindow (juce::Rectangle<int> screenBounds)
    {
        setBounds (screenBounds);
        addToDesktop (0);
        setVisible (true);
    }
    ~DesktopWindow() override { removeFromDesktop(); }
};

// An event for `c` at `local`; `down` is where the press was (local too).
inline juce::MouseEvent mouse (juce::Component& c, juce::Point<float> local, juce::Point<float> down,
                               juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                               bool dragged = true, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), local, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &c, &c, now, down, now, clicks, dragged);
}

inline juce::ModifierKeys left()
{
    return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
}
inline juce::ModifierKeys shiftLeft()
{
    return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
}
inline juce::ModifierKeys right()
{
    return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
}

// Moves the press point along y in steps of at most `stepSize`, one drag event each.
inline juce::Point<float> dragBy (juce::Component& c, juce::Point<float> down, juce::Point<float> from, float dy,
                                  juce::ModifierKeys mods, float stepSize = 8.0f,
                                  const std::function<void (const juce::MouseEvent&)>& send = {})
{
    auto at = from;
    float left = dy;
    while (std::abs (left) > 0.0f)
    {
        const float stepY = std::abs (left) < stepSize ? left : (left > 0 ? stepSize : -stepSize);
        at.y += stepY;
        left -= stepY;
        const auto e = mouse (c, at, down, mods);
        if (send)
            send (e);
        else
            c.mouseDrag (e);
    }
    return at;
}

inline void savePng (const juce::Image& image, const juce::String& name)
{
    zibrotest::savePng (image, juce::File (ZIBRO_UI_RENDER_DIR).getChildFile (name + ".png"));
}

// Runs the message loop until `done` holds or a generous bound is reached.
inline bool pumpUntil (const std::function<bool()>& done)
{
    for (int i = 0; i < 200 && ! done(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return done();
}
} // namespace uitest
