/*
 * Works out title-bar layout and window positions from the sizes passed in; only
 * shouldUseClientTitleBar() looks further, at the environment. The logo and its hit area share
 * logoSize() and logoOffset(), so they move together when the bar changes size.
 */
#include "shell/TitleBarGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ZibroShell::titlebar
{
bool clientTitleBarForSetting (const juce::String& value)
{
    const auto v = value.trim().toLowerCase();
    // An empty text, which also stands for an unset variable, gives true.
    return ! (v == "1" || v == "true" || v == "yes");
}

bool shouldUseClientTitleBar()
{
    const char* raw = std::getenv ("ZIBRO_NATIVE_TITLEBAR");
    return clientTitleBarForSetting (raw != nullptr ? juce::String::fromUTF8 (raw) : juce::String());
}

int logoSize (int barHeight)
{
    return std::min (barHeight - 8, 24);
}

static int logoOffset (int barWidth, int s)
{
    // 264 is twice the 132 that logoBounds() adds, which centres the logo: a bar 800 wide with a
    // 20-pixel logo gives 258, so x is 390 and the centre 400.
    return (std::max (1, barWidth - 264) - s) / 2; // truncates toward zero
}

juce::Rectangle<int> logoBounds (int w, int h)
{
    const int s = logoSize (h);
    return { 132 + logoOffset (w, s), (h - s) / 2, s, s };
}

juce::Rectangle<int> logoHitArea (int barX, int barY, int w, int h)
{
    const int s = logoSize (h);
    // The logo grown by 8 pixels at each side and 4 above and below; in a 28-pixel bar it is 36 by
    // 28 and starts at the bar's top.
    return { barX + 124 + logoOffset (w, s), barY + (h - s) / 2 - 4, std::max (0, s + 16), std::max (0, s + 8) };
}

juce::Rectangle<float> accentStrip (int w, int h)
{
    return { (float) w / 2.0f - 46.0f, (float) h - 2.0f, 92.0f, 1.0f };
}

ButtonSlots buttonSlots (int x, int y, int w, int h, bool hasMin, bool hasMax, bool hasClose, bool onLeft)
{
    // A button that is not offered keeps an empty rectangle, and the others close up. On the right
    // of an 800-pixel bar at x 0, close starts at 756, maximise at 716 and minimise at 676; on the
    // left the order is close, minimise, maximise.
    ButtonSlots slots;
    const int top = y + 1, height = std::max (1, h - 2);
    const auto at = [&] (int left) { return juce::Rectangle<int> (left, top, buttonWidth, height); };
    if (onLeft)
    {
        if (hasClose)
            slots.close = at (x + 4);
        int slot = hasClose ? x + 44 : x + 4;
        if (hasMin)
        {
            slots.minimise = at (slot);
            slot += buttonWidth;
        }
        if (hasMax)
            slots.maximise = at (slot);
        return slots;
    }
    if (hasClose)
        slots.close = at (x + w - 44);
    int slot = hasClose ? x + w - 84 : x + w - 44;
    if (hasMax)
    {
        slots.maximise = at (slot);
        slot -= buttonWidth;
    }
    if (hasMin)
        slots.minimise = at (slot);
    return slots;
}

juce::Point<int> restoredTopLeft (juce::Point<int> press, int widthBefore, int barHeight, juce::Point<int> mouse,
                                  int restoredWidth)
{
    // A press at 960 in a 1920-wide window gives 0.5, so a restored width of 800 puts the left
    // edge 400 pixels left of the cursor.
    const double fx = std::clamp ((double) press.x / (double) std::max (1, widthBefore), 0.0, 1.0);
    const int py = std::clamp (press.y, 0, std::max (1, barHeight - 1));
    return { mouse.x - (int) std::lround (std::max (1, restoredWidth) * fx), mouse.y - py };
}

juce::Point<int> aboutCardPosition (juce::Rectangle<int> anchor, juce::Rectangle<int> ua)
{
    int x = anchor.getX() + anchor.getWidth() / 2 - aboutCardWidth / 2;
    // The left margin is tested first and wins when the area is too narrow for both margins.
    x = x < ua.getX() + 8 ? ua.getX() + 8 : std::min (x, ua.getX() + ua.getWidth() - aboutCardWidth - 8);
    const int y = ua.getY() > anchor.getBottom() ? ua.getY() + 8
                                                 : std::min (anchor.getBottom() + 8, ua.getY() + ua.getHeight() - aboutCardHeight - 8);
    return { x, y };
}
} // namespace ZibroShell::titlebar
