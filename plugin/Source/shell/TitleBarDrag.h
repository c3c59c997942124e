#pragma once

// Pulling a maximised window back to normal size by its client-drawn title bar.
// The framework does not drag a maximised window, and JUCE 7 offers no
// host-managed move, so the window moves itself: a press in the bar of a
// maximised window is held; a drag beyond 4 pixels restores the window under
// the cursor and then drags it with its own dragger.
//
// Threads: message thread. Lifecycle: a member of the window it moves.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZibroShell
{
class TitleBarDrag
{
public:
    // True when the press was taken (a title-bar press on a maximised window in client mode).
    bool press (juce::DocumentWindow& window, const juce::MouseEvent& e, bool clientTitleBar);
    // True when the drag was handled here.
    bool drag (juce::DocumentWindow& window, const juce::MouseEvent& e);
    void release();
    void reset() { restorePending = restoreActive = false; }

    bool isRestorePending() const noexcept { return restorePending; }
    bool isRestoreActive() const noexcept { return restoreActive; }

private:
    juce::ComponentDragger dragger;
    bool restorePending = false;
    bool restoreActive = false;
};

// Client-drawn windows: a 6-pixel invisible resize band along every edge, above
// the content and the bar.
void raiseResizeBorders (juce::Component& window);
} // namespace ZibroShell
