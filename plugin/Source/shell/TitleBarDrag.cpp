#include "shell/TitleBarDrag.h"

#include "shell/TitleBarGeometry.h"

namespace ZibroShell
{
bool TitleBarDrag::press (juce::DocumentWindow& window, const juce::MouseEvent& e, bool clientTitleBar)
{
    reset();
    const auto local = e.getEventRelativeTo (&window).getPosition();
    if (clientTitleBar && window.isFullScreen() && local.y < window.getTitleBarHeight())
    {
        restorePending = true;
        return true;
    }
    return false;
}

bool TitleBarDrag::drag (juce::DocumentWindow& window, const juce::MouseEvent& e)
{
    if (restoreActive)
    {
        dragger.dragComponent (&window, e, window.getConstrainer());
        return true;
    }
    if (! restorePending)
        return false;
    if (e.getDistanceFromDragStart() <= titlebar::restoreDragThreshold)
        return true;
    restorePending = false;
    const auto pressPoint = e.getEventRelativeTo (&window).getMouseDownPosition();
    const int widthBefore = window.getWidth();
    window.setFullScreen (false);
    // A host-managed move would go here; JUCE 7 has none, so the window always moves itself.
    const auto mouse = e.getScreenPosition();
    const int w = juce::jmax (1, window.getWidth());
    const auto topLeft = titlebar::restoredTopLeft (pressPoint, widthBefore, window.getTitleBarHeight(), mouse, w);
    window.setBounds (topLeft.x, topLeft.y, w, window.getHeight());
    restoreActive = true;
    // The dragger keeps the press point within the window; the original press
    // was on the maximised window, so it starts from the point the cursor now
    // holds on the restored one.
    const auto grip = (mouse - topLeft).toFloat();
    const juce::MouseEvent start (e.source, grip, e.mods, e.pressure, e.orientation, e.rotation, e.tiltX, e.tiltY,
                                  &window, &window, e.eventTime, grip, e.mouseDownTime, e.getNumberOfClicks(), false);
    dragger.startDraggingComponent (&window, start);
    return true;
}

void TitleBarDrag::release()
{
    reset();
}

void raiseResizeBorders (juce::Component& window)
{
    for (auto* child : window.getChildren())
        if (auto* border = dynamic_cast<juce::ResizableBorderComponent*> (child))
        {
            border->setBorderThickness (juce::BorderSize<int> (titlebar::resizeBandThickness));
            border->toFront (false);
        }
}
} // namespace ZibroShell
