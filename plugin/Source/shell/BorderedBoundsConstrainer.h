#pragma once

// A window constrainer that applies another component's constrainer (the
// editor's size limits) to the window's bounds minus the window's own border
// (title bar, frame). JUCE 7 has no such constrainer, so windows that host an
// editor use this one.
//
// Threads: message thread. Lifecycle: owned by the window it constrains.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZibroShell
{
class BorderedBoundsConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    // The constrainer that limits the inner area; none leaves the bounds to this
    // class's own limits.
    virtual juce::ComponentBoundsConstrainer* getWrappedConstrainer() const = 0;
    // What lies around the inner area.
    virtual juce::BorderSize<int> getAdditionalBorder() const = 0;

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;
};
} // namespace ZibroShell
