#pragma once

// The client-drawn title bar's rule and arithmetic, shared by the main window
// and the secondary windows: whether to draw our own bar at all, where the
// logo, its hit area, the title buttons and the accent strip sit, where a
// maximised window lands when it is pulled back to normal size by its bar, and
// where the about card hangs below the logo.
//
// Threads: any; no state. The rule reads the environment afresh on every call.

#include <juce_graphics/juce_graphics.h>

namespace ZibroShell::titlebar
{
inline constexpr int clientTitleBarHeight = 28;
inline constexpr int buttonWidth = 40;
inline constexpr int resizeBandThickness = 6;
inline constexpr int restoreDragThreshold = 4; // pixels a press may move before a restore-drag starts

// False (system decorations) only for "1", "true" or "yes", trimmed, any case.
bool clientTitleBarForSetting (const juce::String& value);
// The rule applied to ZIBRO_NATIVE_TITLEBAR as it is now.
bool shouldUseClientTitleBar();

int logoSize (int barHeight);
// Logo rectangle relative to the bar.
juce::Rectangle<int> logoBounds (int barWidth, int barHeight);
// The area that opens the about card, in the bar's parent coordinates.
juce::Rectangle<int> logoHitArea (int barX, int barY, int barWidth, int barHeight);
juce::Rectangle<float> accentStrip (int barWidth, int barHeight);

struct ButtonSlots
{
    juce::Rectangle<int> minimise, maximise, close;
};
ButtonSlots buttonSlots (int barX, int barY, int barWidth, int barHeight, bool hasMinimise, bool hasMaximise,
                         bool hasClose, bool onLeft);

// Top-left of a window restored from maximised by a drag that started at
// (pressX, pressY) in the maximised window of width widthBefore: the cursor
// keeps its relative place across the bar and its height within it.
juce::Point<int> restoredTopLeft (juce::Point<int> press, int widthBefore, int barHeight,
                                  juce::Point<int> mouseScreen, int restoredWidth);

inline constexpr int aboutCardWidth = 286;
inline constexpr int aboutCardHeight = 168;
// The card's top-left: 8 pixels below the logo, centred on it, 8 pixels inside the user area.
juce::Point<int> aboutCardPosition (juce::Rectangle<int> anchor, juce::Rectangle<int> userArea);
} // namespace ZibroShell::titlebar
