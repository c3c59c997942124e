// The blurred shadow behind a path: it spreads past the path by about its
// radius and spread, fades outward, keeps its mask for the same shape
// elsewhere, and draws in its colour at its offset.

#include "ui/DropShadow.h"

#include <gtest/gtest.h>

namespace
{
juce::Path square (float x, float y, float size)
{
    juce::Path p;
    p.addRectangle (x, y, size, size);
    return p;
}

int alphaAt (const juce::Image& mask, juce::Point<int> origin, int x, int y)
{
    return mask.getPixelAt (x - origin.x, y - origin.y).getAlpha();
}

TEST (DropShadow, TheMaskFadesOutwardAndReachesFurtherWithRadiusAndSpread)
{
    struct Case
    {
        int radius, spread;
    };
    int lastReach = 0;
    for (auto c : { Case { 0, 0 }, Case { 4, 0 }, Case { 8, 0 }, Case { 8, 3 } })
    {
        juce::Point<int> origin;
        const auto mask = melatonin::DropShadow::makeMask (square (40, 40, 20), c.radius, c.spread, origin);
        // Full inside, and falling off monotonically to the right of the square.
        EXPECT_GT (alphaAt (mask, origin, 50, 50), 200) << c.radius;
        int reach = 0, previous = 256;
        for (int x = 60; x < 60 + 3 * c.radius + c.spread + 4; ++x)
        {
            const int a = alphaAt (mask, origin, x, 50);
            EXPECT_LE (a, previous) << c.radius << " at " << x;
            previous = a;
            if (a > 0)
                reach = x - 60;
        }
        EXPECT_GE (reach, lastReach) << c.radius << " " << c.spread;
        if (c.radius == 0 && c.spread == 0)
        {
            EXPECT_EQ (reach, 0);
        }
        lastReach = reach;
    }
    EXPECT_GT (lastReach, 8);
}

TEST (DropShadow, RendersInItsColourAtItsOffsetAndMovesWithThePath)
{
    melatonin::DropShadow glow (juce::Colours::red, 6, { 5, 0 }, 0);
    auto draw = [&] (float x) {
        juce::Image image (juce::Image::ARGB, 120, 60, true);
        juce::Graphics g (image);
        glow.render (g, square (x, 20, 20));
        return image;
    };
    const auto a = draw (20);
    const auto b = draw (50); // the same shape: the kept mask, moved
    EXPECT_GT (a.getPixelAt (35, 30).getAlpha(), 200);
    EXPECT_EQ (a.getPixelAt (35, 30).getRed(), 255);
    EXPECT_EQ (a.getPixelAt (35, 30).getGreen(), 0);
    // The offset pushes the shadow to the right: more on the right flank than the left.
    EXPECT_GT (a.getPixelAt (44, 30).getAlpha(), a.getPixelAt (21, 30).getAlpha());
    for (int x = 0; x < 90; ++x)
        EXPECT_EQ (a.getPixelAt (x, 30), b.getPixelAt (x + 30, 30)) << x;
    // Another shape of another size is drawn anew.
    juce::Image c (juce::Image::ARGB, 120, 60, true);
    {
        juce::Graphics g (c);
        glow.render (g, square (20, 20, 10));
    }
    EXPECT_LT (c.getPixelAt (40, 25).getAlpha(), a.getPixelAt (40, 25).getAlpha());
}
} // namespace
