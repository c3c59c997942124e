/*
 * Pins the pixel arithmetic of a title bar: which setting values keep the client-drawn bar, where
 * its parts land, and where a restored window and the about card go. Plain numbers go in and
 * rectangles or points come out, so no window is needed.
 */
#include "shell/TitleBarGeometry.h"

#include <gtest/gtest.h>

using namespace ZibroShell::titlebar;
using juce::Rectangle;

TEST (TitleBarGeometry, NativeBarOnlyWhenAskedFor)
{
    for (const char* v : { "", "0", "no", "on", "false", "2", " y " })
        EXPECT_TRUE (clientTitleBarForSetting (v)) << '"' << v << '"';
    for (const char* v : { "1", " TRUE ", "Yes", "true", "\tyes\n" })
        EXPECT_FALSE (clientTitleBarForSetting (v)) << '"' << v << '"';
}

TEST (TitleBarGeometry, ThousandPixelBar)
{
    EXPECT_EQ (logoSize (28), 20);
    // Centred: (1000 - 20) / 2 = 490 and (28 - 20) / 2 = 4. The hit area adds 8 pixels on both
    // sides, 482 to 518, and takes the full bar height.
    EXPECT_EQ (logoBounds (1000, 28), Rectangle<int> (490, 4, 20, 20));
    EXPECT_EQ (logoHitArea (0, 0, 1000, 28), Rectangle<int> (482, 0, 36, 28));
    EXPECT_EQ (accentStrip (1000, 28), Rectangle<float> (454.0f, 26.0f, 92.0f, 1.0f));
    const auto slots = buttonSlots (0, 0, 1000, 28, true, true, true, false);
    EXPECT_EQ (slots.close, Rectangle<int> (956, 1, 40, 26));
    EXPECT_EQ (slots.maximise, Rectangle<int> (916, 1, 40, 26));
    EXPECT_EQ (slots.minimise, Rectangle<int> (876, 1, 40, 26));
}

TEST (TitleBarGeometry, NarrowAndLowBars)
{
    EXPECT_EQ (logoBounds (200, 28).getX(), 123); // no longer centred
    // A bar lower than 9 pixels: no logo, the hit area shrinks but stays non-negative.
    EXPECT_LE (logoSize (8), 0);
    // The logo size is 4 - 8 = -4 here, and the 16 pixels of side margin leave 12; at height -20
    // the sum is -12, held at 0.
    const auto hit = logoHitArea (0, 0, 1000, 4);
    EXPECT_EQ (hit.getWidth(), 12);
    EXPECT_EQ (hit.getHeight(), 4);
    EXPECT_EQ (logoHitArea (0, 0, 1000, -20).getWidth(), 0);
}

TEST (TitleBarGeometry, ButtonSlotsWithMissingButtonsAndOnTheLeft)
{
    auto s = buttonSlots (10, 0, 1000, 28, true, true, false, false);
    // A missing close button leaves no gap: maximise takes the outermost slot, 10 + 1000 - 4 - 40
    // = 966.
    EXPECT_EQ (s.maximise.getX(), 966);
    EXPECT_EQ (s.minimise.getX(), 926);
    EXPECT_TRUE (s.close.isEmpty());
    s = buttonSlots (0, 0, 1000, 28, true, true, true, true);
    EXPECT_EQ (s.close.getX(), 4);
    EXPECT_EQ (s.minimise.getX(), 44);
    EXPECT_EQ (s.maximise.getX(), 84);
    EXPECT_EQ (buttonSlots (0, 0, 1000, 1, false, false, true, false).close.getHeight(), 1);
}

TEST (TitleBarGeometry, RestoredWindowKeepsTheCursorPlace)
{
    // Pressed at 75% of a 2000-pixel maximised bar, at height 10; restored to 1200.
    EXPECT_EQ (restoredTopLeft ({ 1500, 10 }, 2000, 28, { 1500, 15 }, 1200), juce::Point<int> (600, 5));
    // The press height is held inside the bar (at most 27 for a 28-pixel bar).
    EXPECT_EQ (restoredTopLeft ({ 0, 40 }, 2000, 28, { 100, 100 }, 1200), juce::Point<int> (100, 73));
    // A press past the bar's end counts as its right edge and one above it as height 0: 100 - 1200
    // = -1100, 100 - 0 = 100.
    EXPECT_EQ (restoredTopLeft ({ 3000, -5 }, 2000, 28, { 100, 100 }, 1200), juce::Point<int> (-1100, 100));
    EXPECT_EQ (restoredTopLeft ({ 10, 5 }, 0, 28, { 100, 100 }, 0), juce::Point<int> (99, 95));
}

TEST (TitleBarGeometry, AboutCardStaysInsideTheUserArea)
{
    const Rectangle<int> ua { 0, 0, 1920, 1080 };
    // Centred under the logo with a gap of 8: 942 + 18 - 286 / 2 = 817, 28 + 8 = 36. The cases
    // below hit the 8-pixel margin at the area's edges.
    EXPECT_EQ (aboutCardPosition ({ 942, 0, 36, 28 }, ua), juce::Point<int> (817, 36));
    EXPECT_EQ (aboutCardPosition ({ 1900, 0, 36, 28 }, ua), juce::Point<int> (1920 - 286 - 8, 36));
    EXPECT_EQ (aboutCardPosition ({ -20, 0, 36, 28 }, ua), juce::Point<int> (8, 36));
    EXPECT_EQ (aboutCardPosition ({ 942, 1060, 36, 28 }, ua), juce::Point<int> (817, 1080 - 168 - 8));
    // A user area that starts below the logo.
    EXPECT_EQ (aboutCardPosition ({ 942, 0, 36, 28 }, { 0, 40, 1920, 1040 }), juce::Point<int> (817, 48));
}
