#pragma once

// What the floating browsers share: a panel drawn inside a component that
// covers the whole parent, with a title bar to drag it by (up to the close
// button's 30 px) and a 16 px grip in its bottom-right corner to resize it
// from; its look (a rounded glass panel with a tinted title bar, the title
// and the grip's six dots); and the drag and resize limits, which keep the
// panel inside the covering component.
//
// Threads: message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
bool isInBrowserTitleBar (juce::Rectangle<int> panel, juce::Point<int> p, int titleBarHeight) noexcept;
bool isInBrowserResizeGrip (juce::Rectangle<int> panel, juce::Point<int> p) noexcept;
// One press on the covering component: a move from the title bar or a
// resize from the grip, kept inside the covering area; a resize keeps the
// panel at least `minimum` unless the space right of and below its corner is
// smaller.
class BrowserPanelGesture
{
public:
    enum class Press
    {
        move,
        resize,
        insidePanel,
        outsidePanel
    };

    Press press (juce::Rectangle<int> panel, juce::Point<int> p, int titleBarHeight) noexcept;
    // The panel for the pointer at p; `current` when no gesture runs.
    juce::Rectangle<int> follow (juce::Rectangle<int> current, juce::Point<int> p, juce::Point<int> area,
                                 juce::Point<int> minimum) const noexcept;
    bool isActive() const noexcept { return moving || resizing; }
    void release() noexcept { moving = resizing = false; }

private:
    bool moving = false, resizing = false;
    juce::Point<int> startPosition;
    juce::Rectangle<int> startBounds;
};

void paintBrowserPanel (juce::Graphics& g, juce::Rectangle<int> panel, juce::Colour header, const juce::String& title,
                        int titleBarHeight);
} // namespace ui
