/*
 * Turns saved placement values and display areas into window rectangles. Text is parsed first, a
 * default size and position cover the case without a usable saved state, and displayCorrection()
 * and fitToUserArea() adjust a window that has been restored. An empty optional tells the caller
 * that the rule does not apply, which differs from an unchanged rectangle.
 */
#include "shell/WindowPlacement.h"

#include <algorithm>
#include <cmath>

namespace ZibroShell::placement
{
SavedWindowState parseWindowState (const juce::String& saved)
{
    SavedWindowState result;
    auto text = saved.trim();
    if (text.isEmpty())
        return result;
    if (text.startsWithIgnoreCase ("fs"))
    {
        result.maximised = true;
        const int blank = text.indexOfChar (' ');
        // "fs 10 20 800 600" leaves "10 20 800 600"; "fs" alone leaves an empty text with
        // maximised still set.
        text = blank < 0 ? juce::String() : text.substring (blank + 1).trim();
    }
    result.restoreText = text;
    return result;
}

juce::Point<int> defaultWindowSize (int contentWidth, int contentHeight, Rect p)
{
    // Both sides must exceed their limit: 1500 by 900 still takes the derived size.
    if (contentWidth > 1400 && contentHeight > 900)
        return { contentWidth, contentHeight };
    if (p.getWidth() <= 0 || p.getHeight() <= 0)
        return { 1900, 1120 };
    const auto pick = [] (int extent, int floorSize, int lo, int hi)
    {
        const int scaled = (int) std::lround (extent * 0.82);
        // The upper bound beats the floor, so a small display is not overfilled. A 1920 by 1080
        // area gives 1600 by 950 from the floors; in 1366 by 768 the bounds win with 1286 by 688.
        return std::min (std::max (scaled, floorSize), std::clamp (extent - 80, lo, hi));
    };
    return { pick (p.getWidth(), 1600, 800, 2200), pick (p.getHeight(), 950, 500, 1300) };
}

Rect defaultPlacement (juce::Point<int> size, Rect p, int savedX, int savedY, const UserAreaLookup& userAreaFor)
{
    const int w = size.x, h = size.y;
    if (savedX != absentPosition && savedY != absentPosition && userAreaFor)
    {
        const auto u = userAreaFor ({ savedX, savedY, w, h });
        // std::clamp needs its upper bound at or above the lower one; the inner max ensures that,
        // and a window wider than the area lands on its left edge.
        const int x = std::clamp (savedX, u.getX(), std::max (u.getX(), u.getRight() - w));
        const int y = std::clamp (savedY, u.getY(), std::max (u.getY(), u.getBottom() - h));
        return { x, y, w, h };
    }
    return { p.getX() + p.getWidth() / 2 - w / 2, p.getY() + p.getHeight() / 2 - h / 2, w, h };
}

std::optional<Rect> displayCorrection (Rect current, int savedIndex, int currentIndex, int displayCount,
                                       Rect u, Rect a)
{
    if (savedIndex < 0 || savedIndex >= displayCount || savedIndex == currentIndex)
        return std::nullopt;
    if (u.getWidth() <= 0 || u.getHeight() <= 0)
        return std::nullopt;
    // The offset is measured from the area as it was saved, or from the present one if none was
    // saved. With x 2020, a saved area at 1920 and a present area at 0, the window goes to 100.
    const auto origin = (a.getWidth() > 0 && a.getHeight() > 0) ? a.getPosition() : u.getPosition();
    // Cutting the size first keeps the upper limits passed to place at or above the lower ones.
    const int w = std::min (current.getWidth(), u.getWidth());
    const int h = std::min (current.getHeight(), u.getHeight());
    const auto place = [] (int pos, int lo, int hi)
    {
        if (pos < lo)
            return lo;
        return pos > hi ? hi : pos;
    };
    const int x = place (current.getX() - origin.x + u.getX(), u.getX(), u.getRight() - w);
    const int y = place (current.getY() - origin.y + u.getY(), u.getY(), u.getBottom() - h);
    return Rect { x, y, w, h };
}

std::optional<Rect> fitToUserArea (Rect current, Rect u)
{
    if (current.getWidth() <= 1 || current.getHeight() <= 1)
        return std::nullopt;
    // A window no larger than the area in either direction keeps its position too.
    if (current.getWidth() <= u.getWidth() && current.getHeight() <= u.getHeight())
        return current;
    const int w = std::min (current.getWidth(), u.getWidth());
    const int h = std::min (current.getHeight(), u.getHeight());
    // A side that was cut fills the area, so its end equals lo: 2500 pixels in a 1920-wide area at
    // 0 become 1920 at position 0.
    const auto place = [] (int pos, int lo, int end)
    { return pos < lo ? lo : std::max (lo, std::min (pos, end)); };
    return Rect { place (current.getX(), u.getX(), u.getRight() - w), place (current.getY(), u.getY(), u.getBottom() - h),
                  w, h };
}

juce::String rectangleToText (Rect r)
{
    return r.toString();
}

Rect rectangleFromText (const juce::String& text)
{
    return Rect::fromString (text);
}
} // namespace ZibroShell::placement
