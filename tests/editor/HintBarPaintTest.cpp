// The hint bar's drawing: right-aligned from 6 px before the edge, 10 px
// between segments, key colours by position, the separator only between a
// key and its label, the beginning lost first when the line is too long.

#include "editor/HintBarComponent.h"

#include "theme/ColorPalette.h"

#include <gtest/gtest.h>

namespace
{
using Segment = HintBarComponent::Segment;

// Sets the content directly and gives the bar a size without a parent or a window, so these tests
// need no display. Tests that compare layoutRuns with a picture must pass it the same width as
// here.
std::unique_ptr<HintBarComponent> bar (juce::String text, std::vector<Segment> segments, int width = 400)
{
    auto b = std::make_unique<HintBarComponent>();
    b->text = std::move (text);
    b->segments = std::move (segments);
    b->setSize (width, 18);
    return b;
}

// The image starts fully transparent, so a pixel with any alpha was drawn by paint.
juce::Image paintOf (HintBarComponent& b)
{
    juce::Image image (juce::Image::ARGB, b.getWidth(), b.getHeight(), true);
    juce::Graphics g (image);
    b.paint (g);
    return image;
}

// The most opaque pixel between x0 and x1: a glyph's stem, drawn in the run's colour.
juce::Colour strongestPixel (const juce::Image& image, float x0, float x1)
{
    // Starts from alpha 0, so a stretch where nothing was drawn returns transparent black. The
    // glyphs' smoothed edges have less alpha than their cores, hence the search for the most
    // opaque pixel. The bounds are clipped to the image because a run may begin left of it.
    juce::Colour best = juce::Colours::transparentBlack;
    for (int x = std::max (0, (int) x0); x < std::min (image.getWidth(), (int) x1 + 1); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (const auto c = image.getPixelAt (x, y); c.getAlpha() > best.getAlpha())
                best = c;
    return best;
}

// Allows 8 steps per channel for the rounding that comes with blending. Alpha isn't compared.
bool near (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) <= 8 && std::abs (a.getGreen() - b.getGreen()) <= 8
           && std::abs (a.getBlue() - b.getBlue()) <= 8;
}

TEST (HintBar, EmptyDrawsNothing)
{
    auto b = bar ({}, {});
    EXPECT_TRUE (b->layoutRuns (400.0f).empty());
    const auto image = paintOf (*b);
    EXPECT_EQ (strongestPixel (image, 0.0f, 400.0f).getAlpha(), 0);
}

TEST (HintBar, SegmentsRunRightToLeftWithGapsAndColours)
{
    auto b = bar ("[Pointer] ", { { "M", "mute" }, { "R", "root" } });
    const auto runs = b->layoutRuns (400.0f);
    // Two segments give a key run and a label run each, and the plain text is the fifth. The
    // rightmost run comes first, so index 0 is the label of the last segment.
    ASSERT_EQ (runs.size(), 5u);
    EXPECT_EQ (runs[0].text, ": root");
    EXPECT_EQ (runs[1].text, "R");
    EXPECT_EQ (runs[2].text, ": mute");
    EXPECT_EQ (runs[3].text, "M");
    EXPECT_EQ (runs[4].text, "[Pointer] ");
    // The bar is 400 wide and the margin 6, so the last run ends at 394.
    EXPECT_FLOAT_EQ (runs[0].x + runs[0].width, 394.0f);
    EXPECT_FLOAT_EQ (runs[1].x + runs[1].width, runs[0].x);
    // The 10 px gap lies between the segments. A key touches its own label, and the plain text
    // touches the first key, kept apart by its trailing blank.
    EXPECT_FLOAT_EQ (runs[2].x + runs[2].width + 10.0f, runs[1].x);
    EXPECT_FLOAT_EQ (runs[3].x + runs[3].width, runs[2].x);
    EXPECT_FLOAT_EQ (runs[4].x + runs[4].width, runs[3].x);
    EXPECT_GT (runs[4].width, juce::Font (13.0f).getStringWidthFloat ("[Pointer]")); // the trailing blank counts
    // Colours count from the left although the runs are laid out from the right: M is the first
    // key and gets blue, R the second and gets green.
    EXPECT_EQ (runs[3].colour, ColorPalette::accentBlue);
    EXPECT_EQ (runs[1].colour, ColorPalette::accentGreen);
    EXPECT_EQ (runs[0].colour, ColorPalette::textQuaternary);
    EXPECT_EQ (runs[4].colour, ColorPalette::textQuaternary);

    const auto image = paintOf (*b);
    EXPECT_TRUE (near (strongestPixel (image, runs[3].x, runs[3].x + runs[3].width), ColorPalette::accentBlue));
    EXPECT_TRUE (near (strongestPixel (image, runs[1].x, runs[1].x + runs[1].width), ColorPalette::accentGreen));
    EXPECT_EQ (strongestPixel (image, 395.0f, 400.0f).getAlpha(), 0); // the 6 px margin stays clear
}

TEST (HintBar, ColoursCycleByPositionAndEmptyHalvesDropTheSeparator)
{
    std::vector<Segment> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back ({ juce::String (i), "x" });
    auto b = bar ({}, seven, 1000);
    const auto runs = b->layoutRuns (1000.0f);
    ASSERT_EQ (runs.size(), 14u);
    // There are six colours, so the seventh key starts again with blue.
    const juce::Colour expected[] = { ColorPalette::accentBlue,   ColorPalette::accentGreen, ColorPalette::accentOrange,
                                      ColorPalette::accentPurple, ColorPalette::accentYellow, ColorPalette::accentRed,
                                      ColorPalette::accentBlue };
    // With two runs per segment, counted from the right, the key of segment i is at 13 - 2 * i: 13
    // for the first and 1 for the last.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (runs[(std::size_t) (13 - 2 * i)].colour, expected[i]) << i;

    // An empty half makes no run at all. What remains stands without the ": " and keeps the colour
    // of its kind.
    auto labelOnly = bar ({}, { { "", "Toggle Chord Panel overlay" } });
    const auto labelRuns = labelOnly->layoutRuns (400.0f);
    ASSERT_EQ (labelRuns.size(), 1u);
    EXPECT_EQ (labelRuns[0].text, "Toggle Chord Panel overlay");
    EXPECT_EQ (labelRuns[0].colour, ColorPalette::textQuaternary);

    auto keyOnly = bar ({}, { { "Ctrl+C", "" } });
    const auto keyRuns = keyOnly->layoutRuns (400.0f);
    ASSERT_EQ (keyRuns.size(), 1u);
    EXPECT_EQ (keyRuns[0].text, "Ctrl+C");
    EXPECT_EQ (keyRuns[0].colour, ColorPalette::accentBlue);
}

TEST (HintBar, TooLongLosesItsBeginning)
{
    auto b = bar ("A long plain text that cannot fit into the bar at all ",
                  { { "Shift+drag", "loop region" }, { "Arrows", "move notes" } }, 160);
    const auto runs = b->layoutRuns (160.0f);
    // All five runs are still laid out. Those that don't fit get a negative x, and the image's
    // edge cuts them off when painting.
    ASSERT_EQ (runs.size(), 5u);
    EXPECT_GE (runs[0].x, 0.0f); // the last segment whole
    EXPECT_FLOAT_EQ (runs[0].x + runs[0].width, 154.0f);
    EXPECT_LT (runs.back().x, 0.0f); // the text runs off the left edge
    const auto image = paintOf (*b);
    // Run 1 is "Arrows", the second key, so it is green even though the line's beginning is lost.
    EXPECT_TRUE (near (strongestPixel (image, runs[1].x, runs[1].x + runs[1].width), ColorPalette::accentGreen));
}
} // namespace
