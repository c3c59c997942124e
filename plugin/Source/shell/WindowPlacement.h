#pragma once

// Where the main window opens: the pure arithmetic behind restoring its saved
// placement keys ("windowState", "windowX", "windowY", "windowDisplayIndex",
// "windowDisplayUserArea") and the first-run default. The window supplies the
// display facts (user areas, the lookup of the display for a rectangle) so
// every rule here is tested without a display.
//
// Threads: any; no state.

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>

namespace ZibroShell::placement
{
using Rect = juce::Rectangle<int>;
// The user area of the display that holds most of a rectangle, else the nearest.
using UserAreaLookup = std::function<Rect (Rect)>;

// Value the position keys read as when absent.
inline constexpr int absentPosition = -100;

struct SavedWindowState
{
    bool maximised = false;  // the text started with "fs"
    juce::String restoreText; // what the framework's restore gets; empty: unusable
};

// Trims the saved "windowState"; a leading "fs" (any letter case) marks a
// maximised window and only the text after the first blank is kept.
SavedWindowState parseWindowState (const juce::String& saved);

// The first-run size: the content size unless it is at most 1400 wide or at
// most 900 high, in which case a size derived from the primary user area.
juce::Point<int> defaultWindowSize (int contentWidth, int contentHeight, Rect primaryUserArea);

// The default placement rectangle for a window of the given size: at the saved
// position kept inside its display, or centred on the primary user area.
Rect defaultPlacement (juce::Point<int> size, Rect primaryUserArea, int savedX, int savedY,
                       const UserAreaLookup& userAreaFor);

// After a successful restore onto another display than the saved one: moves the
// window onto the saved display's user area at the same offset. Empty when no
// correction applies.
std::optional<Rect> displayCorrection (Rect current, int savedDisplayIndex, int currentDisplayIndex,
                                       int displayCount, Rect savedDisplayUserArea, Rect savedUserAreaKey);

// The restored window shrunk and moved to fit its display's user area; empty
// when the window is degenerate (1 pixel or less) and the default applies.
std::optional<Rect> fitToUserArea (Rect current, Rect userArea);

// Rectangle text as the settings file holds it: "x y w h".
juce::String rectangleToText (Rect r);
Rect rectangleFromText (const juce::String& text);
} // namespace ZibroShell::placement
