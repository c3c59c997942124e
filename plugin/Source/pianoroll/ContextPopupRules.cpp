/*
 * Places a popup within the visible part of its parent, finds the row under the pointer, and
 * decides when a press should close it. placeAndShow computes the position in screen coordinates,
 * converts it to the parent's, shows the popup and starts the delay before presses may dismiss it.
 * Row lookups take a caller's function from local point to index, with -1 for none. pressDismisses
 * only answers whether to close; requestDismissOnce does the closing, through the callback.
 */
#include "pianoroll/ContextPopupRules.h"

#include "log/DebugLog.h"
#include "theme/ColorPalette.h"

namespace pianoroll
{
int scaledLength (float unscaled, float guiScale) noexcept
{
    // Ties to even, as juce::roundToInt does.
    return juce::roundToInt (unscaled * guiScale);
}

juce::Point<int> popupTopLeft (juce::Point<int> p, int w, int h, juce::Rectangle<int> area) noexcept
{
    // Keeps 8 pixels free at the right: in an area from 0 to 800, a popup 200 wide stays at x 590
    // but moves to 592 when asked for at 593.
    int x = p.x + w < area.getRight() - 7 ? p.x : area.getRight() - w - 8;
    int y = p.y;
    // Too low a popup flips above the point if that fits, else it is held to the bottom edge. With
    // the bottom at 600 and height 100, y 550 becomes 450.
    if (p.y + h >= area.getBottom() - 7)
        y = p.y - h >= area.getY() + 8 ? p.y - h : area.getBottom() - h - 8;
    // Left and top are held last, so a popup larger than the area keeps its top-left corner in
    // view and runs over on the right or bottom.
    x = std::max (x, area.getX() + 8);
    y = std::max (y, area.getY() + 8);
    return { x, y };
}

juce::Rectangle<int> visibleScreenArea (const juce::Component& c)
{
    // Each ancestor can clip the component, so its bounds are cut by all of them in turn; the
    // result is empty when it is scrolled fully out.
    auto area = c.getScreenBounds();
    for (auto* parent = c.getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        area = area.getIntersection (parent->getScreenBounds());
    return area;
}

ContextPopupBase::ContextPopupBase (float scale, std::function<bool (juce::Point<int>)> inside,
                                    std::function<void()> activity, std::function<void()> dismissed)
    : guiScale (scale), isInsideMenus (std::move (inside)), onPointerActivity (std::move (activity)),
      onDismiss (std::move (dismissed))
{
    setOpaque (false);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    setAlwaysOnTop (true);
    openedAtMs = clock->highResolutionMs();
}

void ContextPopupBase::placeAndShow (juce::Point<int> p, juce::Component& parent, int w, int h)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (p, false);
    // With no display found, a very large area stands in, so the parent's visible area sets the
    // limits.
    const auto userArea = display != nullptr ? display->userArea : juce::Rectangle<int> (0, 0, 1 << 20, 1 << 20);
    // A child of the roll shows only where the roll does (and where nothing lies over it).
    auto area = userArea.getIntersection (screenArea ? screenArea() : visibleScreenArea (parent));
    // Clamping to an empty area would give a meaningless position, so the whole display area is
    // used instead.
    if (area.isEmpty())
        area = userArea;
    const auto topLeft = popupTopLeft (p, w, h, area);
    const auto local = parent.getLocalPoint (nullptr, topLeft);
    setBounds (local.x, local.y, w, h);
    // At guiScale 2 the popup is drawn at half size about its own top-left corner, so the corner
    // stays where popupTopLeft put it. The lower limit of 0.01 avoids dividing by zero.
    const float factor = 1.0f / std::max (guiScale, 0.01f);
    setTransform (juce::AffineTransform::scale (factor, factor, (float) local.x, (float) local.y));

    const auto parentScreen = parent.getScreenPosition();
    const auto parentBounds = parent.getScreenBounds();
    const auto line = "[MENU] guiScale=" + juce::String (guiScale) + " screenTL=" + juce::String (topLeft.x) + ", "
                      + juce::String (topLeft.y) + " localTL=" + juce::String (local.x) + ", " + juce::String (local.y)
                      + " parentScreen=" + juce::String (parentScreen.x) + ", " + juce::String (parentScreen.y)
                      + " parentScreenB=" + juce::String (parentBounds.getX()) + " " + juce::String (parentBounds.getY())
                      + " " + juce::String (parentBounds.getWidth()) + " " + juce::String (parentBounds.getHeight());
    if (log)
        log (line);
    else
        appendDebugLog (line);

    // The popup has to be on screen before it can take keyboard focus, so adding it comes first.
    parent.addAndMakeVisible (this);
    toFront (true);
    grabKeyboardFocus();
    // Set again here so that the delay counts from showing, not from construction.
    openedAtMs = clock->highResolutionMs();
}

// Until 180 ms have passed, pressDismisses answers no wherever the press lands.
bool ContextPopupBase::dismissalsAreArmed() const { return clock->highResolutionMs() - openedAtMs >= 180.0; }

bool ContextPopupBase::containsScreenPosition (juce::Point<int> screen) const
{
    return getScreenBounds().contains (screen);
}

juce::Point<int> ContextPopupBase::currentMouseScreenPosition() const
{
    if (mouseScreenPosition)
        return mouseScreenPosition();
    return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
}

bool ContextPopupBase::isInsideMenuGroupPoint (juce::Point<int> screen) const
{
    if (isInsideMenus)
        return isInsideMenus (screen);
    // Without a callback the group is this popup alone, with 2 pixels of slack on each side.
    return getScreenBounds().expanded (2).contains (screen);
}

int ContextPopupBase::indexForScreenPosition (juce::Point<int> screen, const IndexAt& indexAt) const
{
    return indexAt (screen - getScreenBounds().getPosition());
}

int ContextPopupBase::indexUnderEvent (const juce::MouseEvent& e, const IndexAt& indexAt) const
{
    // The event's own position is tried first; its screen position is a second try, taken only
    // when it lies within the popup.
    const int direct = indexAt (e.getPosition());
    if (direct >= 0)
        return direct;
    const auto screen = e.getScreenPosition();
    return containsScreenPosition (screen) ? indexForScreenPosition (screen, indexAt) : -1;
}

int ContextPopupBase::resolveIndexFromEvent (const juce::MouseEvent& e, const IndexAt& indexAt, int hovered) const
{
    const int underEvent = indexUnderEvent (e, indexAt);
    if (underEvent >= 0)
        return underEvent;
    // The event may miss a row that the pointer is over now, so the live position comes next. A
    // pointer outside the popup ends the search, even with a hovered row; that row counts only
    // when the pointer is inside but between rows.
    const auto mouse = currentMouseScreenPosition();
    if (! containsScreenPosition (mouse))
        return -1;
    const int underMouse = indexForScreenPosition (mouse, indexAt);
    if (underMouse >= 0)
        return underMouse;
    return hovered >= 0 ? hovered : -1;
}

bool ContextPopupBase::pressDismisses (const juce::MouseEvent& e)
{
    // Activity is reported for every press, including those too early to dismiss.
    if (onPointerActivity)
        onPointerActivity();
    if (! dismissalsAreArmed())
        return false;
    return ! isInsideMenuGroupPoint (e.getScreenPosition());
}

void ContextPopupBase::requestDismissOnce()
{
    if (closing)
        return;
    // Set before the callback, so a further request made from within it does nothing. No member is
    // touched after the callback returns.
    closing = true;
    if (onDismiss)
        onDismiss();
}

void ContextPopupBase::paintBackground (juce::Graphics& g) const
{
    // Half a pixel is taken off each side so that the 1-pixel outline, centred on the edge, falls
    // inside the bounds; the limit at 0 covers a popup with no size.
    const auto area = getLocalBounds().toFloat().withSizeKeepingCentre (std::max (0.0f, (float) getWidth() - 1.0f),
                                                                         std::max (0.0f, (float) getHeight() - 1.0f));
    const float corner = 7.0f * guiScale;
    g.setColour (ColorPalette::surfaceChannel.withAlpha (0.98f));
    g.fillRoundedRectangle (area, corner);
    g.setColour (ColorPalette::glassBorder.withAlpha (0.9f));
    g.drawRoundedRectangle (area, corner, 1.0f);
}
} // namespace pianoroll
