#include "theme/ColorPalette.h"
#include "theme/ThemeManager.h"

#include <gtest/gtest.h>

namespace
{
using RYB = ColorPalette::RYB;

juce::String hex (juce::Colour c)
{
    return c.toDisplayString (true);
}

TEST (ColorWheel, AnchorsOfTheWheel)
{
    struct Case
    {
        float hue, saturation, lightness;
        juce::uint32 argb;
    } cases[] = {
        { 252.0f, 1.0f, 0.0f, 0xff0055ff }, { 0.0f, 1.0f, 0.0f, 0xffff0000 }, { 120.0f, 1.0f, 0.0f, 0xffffff00 },
        { 240.0f, 0.0f, 0.0f, 0xff2a5f99 }, // the raw paint mix
        { 240.0f, 1.0f, 0.0f, 0xff007bff }, { 240.0f, 1.0f, 1.0f, 0xffffffff }, // lightness 1 is white
    };
    for (const auto& c : cases)
        EXPECT_EQ (hex (RYB::fromRYBHue (c.hue, c.saturation, c.lightness)), hex (juce::Colour (c.argb)))
            << "hue " << c.hue << " saturation " << c.saturation << " lightness " << c.lightness;
}

TEST (ColorWheel, HuesWrapOntoTheWheel)
{
    for (float s : { 0.0f, 0.4f, 1.0f })
    {
        const auto blue = RYB::fromRYBHue (240.0f, s, 0.1f);
        EXPECT_EQ (RYB::fromRYBHue (-120.0f, s, 0.1f), blue);
        EXPECT_EQ (RYB::fromRYBHue (600.0f, s, 0.1f), blue);
        EXPECT_EQ (RYB::fromRYBHue (360.0f, s, 0.1f), RYB::fromRYBHue (0.0f, s, 0.1f));
        EXPECT_EQ (RYB::fromRYBHueDark (-120.0f, s, 0.6f), RYB::fromRYBHueDark (240.0f, s, 0.6f));
        EXPECT_EQ (RYB::fromRYBHueDark (360.0f, s, 0.6f), RYB::fromRYBHueDark (0.0f, s, 0.6f));
    }
    // Two paints at most, summing to one, at any hue.
    for (float h : { -725.0f, -1.0f, 0.0f, 59.5f, 119.99f, 120.0f, 239.0f, 240.0f, 359.9f, 1000.0f })
    {
        float r, y, b;
        RYB::rybHueToComponents (h, r, y, b);
        EXPECT_NEAR (r + y + b, 1.0f, 1e-5f) << h;
        EXPECT_TRUE (r == 0.0f || y == 0.0f || b == 0.0f) << h;
    }
}

TEST (ColorWheel, StretchAndDarkColours)
{
    const RYB::RGB mix { 0.2f, 0.4f, 0.6f };
    const auto none = RYB::stretch (mix, 0.0f);
    EXPECT_FLOAT_EQ (none.g, 0.4f);
    const auto full = RYB::stretch (mix, 1.0f);
    EXPECT_FLOAT_EQ (full.r, 0.0f);
    EXPECT_FLOAT_EQ (full.g, 0.5f);
    EXPECT_FLOAT_EQ (full.b, 1.0f);
    const auto grey = RYB::stretch ({ 0.3f, 0.3f, 0.3f }, 1.0f); // no spread: unchanged
    EXPECT_FLOAT_EQ (grey.r, 0.3f);

    // Saturation 0 gives a grey of the fully stretched mix's mean level times value.
    const auto c = RYB::stretch (RYB::rybToRgb (0.0f, 0.0f, 1.0f), 1.0f);
    const float m = (c.r + c.g + c.b) / 3.0f;
    const auto dark = RYB::fromRYBHueDark (240.0f, 0.0f, 0.5f);
    EXPECT_EQ (dark.getRed(), dark.getBlue());
    EXPECT_EQ (dark.getRed(), (int) std::lround (m * 0.5f * 255.0f));
    // Full saturation and value: the fully stretched wheel colour.
    EXPECT_EQ (RYB::fromRYBHueDark (240.0f, 1.0f, 1.0f), RYB::fromRYBHue (240.0f, 1.0f, 0.0f));
}

TEST (ColorWheel, SnapTableHoldsWhatTheSearchFinds)
{
    // Every fixed accent's start-up value comes from this table instead of a
    // search; the search must agree on every row.
    const auto rows = ColorPalette::snappedColours();
    EXPECT_EQ (rows.size(), 42u);
    for (const auto& row : rows)
    {
        const auto expected = RYB::fromRYBHue ((float) row.hue, 1.0f, 0.0f);
        EXPECT_EQ (hex (RYB::findClosestRYBHue (juce::Colour (row.source), 0.0f)), hex (expected))
            << "source " << hex (juce::Colour (row.source)) << " listed hue " << row.hue;
        EXPECT_EQ (ColorPalette::snap (row.source), expected);
    }
}

TEST (ColorWheel, ClosestHueKeepsOnlyTheHue)
{
    EXPECT_EQ (hex (RYB::findClosestRYBHue (juce::Colour (0xff6a8eff), 0.0f)), hex (RYB::fromRYBHue (256.0f, 1.0f, 0.0f)));
    // A wheel colour finds itself.
    EXPECT_EQ (hex (RYB::findClosestRYBHue (juce::Colour (0xffff8800), 0.0f)), "FFFF8800");
    EXPECT_EQ (hex (RYB::fromRYBHue (63.0f, 1.0f, 0.0f)), "FFFF8800");
    // A brown snaps to the saturated hue-331 colour, not to a brown.
    const auto brown = RYB::findClosestRYBHue (juce::Colour (0xff8b4513), 0.0f);
    EXPECT_EQ (brown, RYB::fromRYBHue (331.0f, 1.0f, 0.0f));
    EXPECT_GT (brown.getSaturation(), 0.95f);
    EXPECT_EQ (brown.getBrightness(), 1.0f);
    // Lightness is applied to the result only.
    EXPECT_EQ (RYB::findClosestRYBHue (juce::Colour (0xffff8800), 0.5f), RYB::fromRYBHue (63.0f, 1.0f, 0.5f));
}

TEST (ColorWheel, StartUpValuesBeforeAnyTheme)
{
    // ctest runs each case in its own process; run together with others, the
    // palette may have been recomputed already.
    if (ThemeManager::getInstance().paletteRebuildCount() != 0)
        GTEST_SKIP() << "palette already recomputed in this process";
    EXPECT_FLOAT_EQ (RYB::HUE_BASE, 252.0f);
    EXPECT_EQ (ColorPalette::bgBase, RYB::fromRYBHueDark (252.0f, 0.20f, 0.36f));
    EXPECT_EQ (ColorPalette::surfaceActive, RYB::fromRYBHueDark (252.0f, 0.28f, 0.76f));
    EXPECT_EQ (ColorPalette::textBrightTint, RYB::fromRYBHue (252.0f, 0.15f, 0.92f));
    EXPECT_EQ (ColorPalette::textMuted, juce::Colour (0xff999999));
    EXPECT_EQ (ColorPalette::accentBlue, RYB::findClosestRYBHue (juce::Colour (0xff6a8eff), 0.0f));
    EXPECT_EQ (ColorPalette::noteSaddleBrown, RYB::fromRYBHue (331.0f, 1.0f, 0.0f));
    EXPECT_EQ (ColorPalette::circleActive, RYB::fromRYBHue (242.0f, 1.0f, 0.0f).withAlpha (0.90f));
    EXPECT_EQ (ColorPalette::toggleBlue, RYB::fromRYBHueDark (252.0f, 0.50f, 0.28f));
    EXPECT_EQ (ColorPalette::intervalOctave, RYB::fromRYBHue (240.0f, 1.0f, 0.15f).withAlpha (0.80f));
    // Aliases and alpha variants carry their source's start-up value.
    EXPECT_EQ (ColorPalette::knobAttack, ColorPalette::accentGreen);
    EXPECT_EQ (ColorPalette::muteText, ColorPalette::knobDecay);
    EXPECT_EQ (ColorPalette::labelDarkText, ColorPalette::bgBase);
    EXPECT_EQ (ColorPalette::glassPanelTop, ColorPalette::bgBaseTop.withAlpha (0.96f));
    EXPECT_EQ (ColorPalette::timeSelectBorder, ColorPalette::accentBlue.withAlpha (0.53f));
}
} // namespace
