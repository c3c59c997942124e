#include "shell/WindowPlacement.h"

#include <gtest/gtest.h>

using namespace ZibroShell::placement;

namespace
{
const Rect wide { 0, 0, 2560, 1400 };
const Rect small { 0, 0, 1280, 720 };
} // namespace

TEST (WindowPlacement, SavedStateTokens)
{
    struct Case
    {
        const char* text;
        bool maximised;
        const char* rest;
    };
    const Case cases[] = {
        { "", false, "" },
        { "   ", false, "" },
        { "10 20 800 600", false, "10 20 800 600" },
        { "fs 10 20 800 600", true, "10 20 800 600" },
        { "  FS   10 20 800 600 ", true, "10 20 800 600" },
        { "fs", true, "" }, // only the token: unusable, default placement
    };
    for (const auto& c : cases)
    {
        const auto s = parseWindowState (c.text);
        EXPECT_EQ (s.maximised, c.maximised) << c.text;
        EXPECT_EQ (s.restoreText, juce::String (c.rest)) << c.text;
    }
}

TEST (WindowPlacement, FirstRunSizeFromPrimaryUserArea)
{
    struct Case
    {
        int contentW, contentH;
        Rect primary;
        int w, h;
    };
    const Case cases[] = {
        { 800, 600, wide, 2099, 1148 },
        { 800, 600, small, 1200, 640 }, // limits apply to the user area minus 80
        { 1500, 1000, wide, 1500, 1000 }, // a large content keeps its size
        { 1500, 900, wide, 2099, 1148 },  // "at most 900" high still takes the derived size
        { 800, 600, Rect(), 1900, 1120 }, // no usable primary display
    };
    for (const auto& c : cases)
    {
        const auto size = defaultWindowSize (c.contentW, c.contentH, c.primary);
        EXPECT_EQ (size, juce::Point<int> (c.w, c.h)) << c.contentW << "x" << c.contentH;
    }
}

TEST (WindowPlacement, FirstRunIsCentredUnlessBothPositionsSaved)
{
    const auto lookup = [] (Rect) { return wide; };
    const auto size = defaultWindowSize (800, 600, wide);
    EXPECT_EQ (defaultPlacement (size, wide, absentPosition, absentPosition, lookup), Rect (231, 126, 2099, 1148));
    // Only one of the two keys present: centred as well.
    EXPECT_EQ (defaultPlacement (size, wide, 40, absentPosition, lookup), Rect (231, 126, 2099, 1148));
    // Both present: kept inside the display that holds them.
    EXPECT_EQ (defaultPlacement ({ 1000, 800 }, wide, 2000, -50, lookup), Rect (1560, 0, 1000, 800));
    EXPECT_EQ (defaultPlacement ({ 1000, 800 }, wide, 100, 200, lookup), Rect (100, 200, 1000, 800));
    // Larger than the display: held at its origin, never before it.
    EXPECT_EQ (defaultPlacement ({ 3000, 800 }, wide, 500, 0, lookup), Rect (0, 0, 3000, 800));
}

TEST (WindowPlacement, WindowOnAnotherDisplayMovesBackToTheSavedOne)
{
    const Rect second { 2560, 0, 1920, 1080 };
    // Saved at offset (100, 50) on display 1, then at x 2560; that display now
    // lies left of the primary, and the restored bounds landed elsewhere.
    const Rect movedLeft { -1920, 0, 1920, 1080 };
    const auto moved = displayCorrection ({ 2660, 50, 1200, 800 }, 1, 0, 2, movedLeft, second);
    ASSERT_TRUE (moved.has_value());
    EXPECT_EQ (*moved, Rect (-1820, 50, 1200, 800));
    const Rect reopened { 100, 50, 1200, 800 };

    // Same index, a vanished display or a display without size: nothing to do.
    EXPECT_FALSE (displayCorrection (reopened, 0, 0, 2, second, second));
    EXPECT_FALSE (displayCorrection (reopened, 3, 0, 2, second, second));
    EXPECT_FALSE (displayCorrection (reopened, -1, 0, 2, second, second));
    EXPECT_FALSE (displayCorrection (reopened, 1, 0, 2, Rect(), second));

    // The saved display moved: the saved user area key gives the old origin.
    const Rect oldArea { 1920, 0, 1920, 1080 };
    const auto shifted = displayCorrection ({ 2020, 50, 1200, 800 }, 1, -1, 2, second, oldArea);
    ASSERT_TRUE (shifted.has_value());
    EXPECT_EQ (*shifted, Rect (2660, 50, 1200, 800));

    // Too large for the saved display: shrunk and held inside.
    const auto shrunk = displayCorrection ({ 1500, 900, 2500, 1500 }, 1, 0, 2, second, Rect());
    ASSERT_TRUE (shrunk.has_value());
    EXPECT_EQ (*shrunk, Rect (2560, 0, 1920, 1080));
}

TEST (WindowPlacement, RestoredWindowFitsItsUserArea)
{
    EXPECT_EQ (*fitToUserArea ({ 10, 10, 800, 600 }, small), Rect (10, 10, 800, 600));
    EXPECT_EQ (*fitToUserArea ({ 300, 200, 1600, 600 }, small), Rect (0, 120, 1280, 600));
    EXPECT_EQ (*fitToUserArea ({ -50, -10, 1600, 900 }, small), Rect (0, 0, 1280, 720));
    EXPECT_FALSE (fitToUserArea ({ 0, 0, 1, 600 }, small));
    EXPECT_FALSE (fitToUserArea ({ 0, 0, 600, 0 }, small));
}

TEST (WindowPlacement, RectangleTextRoundTrip)
{
    EXPECT_EQ (rectangleToText ({ 1, -2, 300, 400 }), "1 -2 300 400");
    EXPECT_EQ (rectangleFromText ("1 -2 300 400"), Rect (1, -2, 300, 400));
    EXPECT_EQ (rectangleFromText ("1,2;3 4"), Rect (1, 2, 3, 4));
    EXPECT_EQ (rectangleFromText ("5 6"), Rect (5, 6, 0, 0));
}
