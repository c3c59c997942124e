#pragma once

// What the chord menu's three popups (chord browser, command list, root
// selector) share: their sizes in scaled pixels, where they open on the
// screen, which row a press or release means, and when a press dismisses.
// Each popup is a child of the roll drawn at 1/guiScale, so its content is
// laid out in scaled pixels and appears at its unscaled size.
// Threads: message thread.

#include "pianoroll/PianoRollClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace pianoroll
{
// An unscaled length in scaled pixels, rounded to the nearest (ties to even).
int scaledLength (float unscaled, float guiScale) noexcept;

// Top-left screen point of a w x h popup opened at p within area (the part
// of the screen where it can be seen): it opens at p unless it would come
// within 7 px of the area's right or bottom edge; then it is moved left, and
// opens upwards from p when there is room above (else it is moved up to fit);
// it never starts less than 8 px inside the area's left or top edge.
juce::Point<int> popupTopLeft (juce::Point<int> p, int w, int h, juce::Rectangle<int> area) noexcept;

// The part of c's screen bounds that every parent of c leaves visible.
juce::Rectangle<int> visibleScreenArea (const juce::Component& c);

class ContextPopupBase : public juce::Component
{
public:
    ContextPopupBase (float guiScale, std::function<bool (juce::Point<int>)> isInsideMenus,
                      std::function<void()> onPointerActivity, std::function<void()> onDismiss);

    float guiScale = 1.0f;
    bool closing = false;
    double openedAtMs = 0.0;
    std::function<bool (juce::Point<int>)> isInsideMenus;
    std::function<void()> onPointerActivity;
    std::function<void()> onDismiss;

    // --- seams the roll fills in before showAt ---
    Clock* clock = &Clock::system(); // never null
    std::function<juce::Point<int>()> mouseScreenPosition; // empty: the main mouse source
    std::function<void (const juce::String&)> log;          // empty: the program's debug log
    std::function<juce::Rectangle<int>()> screenArea;      // empty: the parent's visible part

    // Places the popup (contentWidth x contentHeight scaled pixels) near a
    // screen point as a child of parent, scaled by 1/guiScale, logs it and takes focus.
    void placeAndShow (juce::Point<int> screenPoint, juce::Component& parent, int contentWidth, int contentHeight);

    // Presses within 180 ms of opening (the opening click's own) never dismiss.
    bool dismissalsAreArmed() const;
    bool containsScreenPosition (juce::Point<int> screen) const;
    juce::Point<int> currentMouseScreenPosition() const;
    // On any open popup of the menu; without the callback, on this one grown by 2 px.
    bool isInsideMenuGroupPoint (juce::Point<int> screen) const;

    using IndexAt = std::function<int (juce::Point<int>)>;
    // The row under an event: its position, else its screen position inside the popup.
    int indexUnderEvent (const juce::MouseEvent& e, const IndexAt& indexAt) const;
    // The row a release means: the event, its screen position, the mouse
    // position, then the hovered row while the mouse is inside.
    int resolveIndexFromEvent (const juce::MouseEvent& e, const IndexAt& indexAt, int hoveredIndex) const;
    // A press: pointer activity, then true when it should dismiss the popup.
    bool pressDismisses (const juce::MouseEvent& e);

    // Sets closing and asks the owner to dismiss, once.
    void requestDismissOnce();

protected:
    int indexForScreenPosition (juce::Point<int> screen, const IndexAt& indexAt) const;
    void paintBackground (juce::Graphics& g) const;
};
} // namespace pianoroll
