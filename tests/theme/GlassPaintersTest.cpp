#include "Renders.h"

#include "theme/ColorPalette.h"
#include "theme/ThemeManager.h"

#include <gtest/gtest.h>

namespace
{
using themetest::render;
using themetest::savePng;

const auto red = juce::Colour (0xffe03030);

bool isDot (juce::Colour c)
{
    return juce::jmin (c.getRed(), c.getGreen(), c.getBlue()) >= 200;
}
bool isAccent (juce::Colour c)
{
    return c.getRed() > 120 && c.getRed() > c.getGreen() + 60;
}

juce::Image knob (float value, juce::Rectangle<float> bounds = { 0.0f, 0.0f, 80.0f, 80.0f }, int w = 80, int h = 80)
{
    return render (w, h, ColorPalette::bgDeep, [&] (juce::Graphics& g) { ColorPalette::paintGlassKnob (g, bounds, red, value); });
}

class GlassPainters : public ::testing::Test
{
protected:
    void SetUp() override { ThemeManager::getInstance().resetToDefaultTheme(); }
    void TearDown() override { ThemeManager::getInstance().resetToDefaultTheme(); }
};

TEST_F (GlassPainters, KnobDotFollowsTheValue)
{
    // 80 px knob: centre (40, 40), arc radius 36. The dot sits at 225 degrees
    // (lower left) for 0, straight up for 0.5 and at 495 degrees (lower right) for 1.
    const juce::Point<int> lowerLeft (14, 65), up (40, 4), lowerRight (65, 65);
    struct Case
    {
        float value;
        juce::Point<int> dot;
    } cases[] = { { 0.0f, lowerLeft }, { 0.5f, up }, { 1.0f, lowerRight }, { 0.0005f, lowerLeft } };
    for (const auto& c : cases)
    {
        const auto image = knob (c.value);
        for (auto p : { lowerLeft, up, lowerRight })
            EXPECT_EQ (isDot (image.getPixelAt (p.x, p.y)), p == c.dot)
                << "value " << c.value << " at " << p.x << "," << p.y;
    }
}

TEST_F (GlassPainters, ValueArcFromTheLowerLeft)
{
    // (4, 40) is on the arc at 270 degrees (a sixth of the sweep), (22, 8) at 330 degrees.
    struct Case
    {
        float value;
        bool arcAt270, arcAt330;
    } cases[] = { { 0.0f, false, false }, { 0.0005f, false, false }, { 0.1f, false, false },
                  { 0.3f, true, false }, { 0.5f, true, true }, { 1.0f, true, true } };
    for (const auto& c : cases)
    {
        const auto image = knob (c.value);
        EXPECT_EQ (isAccent (image.getPixelAt (4, 40)), c.arcAt270) << c.value;
        EXPECT_EQ (isAccent (image.getPixelAt (22, 8)), c.arcAt330) << c.value;
    }
    // The gap at the bottom stays free of the track and the arc.
    const auto full = knob (1.0f);
    EXPECT_FALSE (isAccent (full.getPixelAt (40, 76)));
    EXPECT_EQ (full.getPixelAt (40, 76), knob (0.0f).getPixelAt (40, 76));
}

TEST_F (GlassPainters, KnobBodyIsLitFromTheUpperLeft)
{
    const auto image = knob (0.0f);
    const auto upperLeft = image.getPixelAt (28, 28).getBrightness();
    const auto lowerRight = image.getPixelAt (52, 52).getBrightness();
    EXPECT_GT (upperLeft, lowerRight);
    // Outside the rim the background is untouched.
    EXPECT_EQ (image.getPixelAt (2, 2), ColorPalette::bgDeep);
}

TEST_F (GlassPainters, WideKnobIsSizedByItsWidth)
{
    // 80 x 40 bounds: radius 37 from the width, centred at y 20, so the circle overflows top and bottom.
    const auto image = knob (0.5f, { 0.0f, 20.0f, 80.0f, 40.0f }, 80, 80);
    EXPECT_TRUE (isDot (image.getPixelAt (40, 4))); // 40 - 36: the dot lies above the bounds
    EXPECT_NE (image.getPixelAt (40, 10), ColorPalette::bgDeep);
}

TEST_F (GlassPainters, SquarePanelEdges)
{
    const auto image = render (120, 80, {}, [] (juce::Graphics& g)
                               { ColorPalette::paintGlassPanel (g, { 10.0f, 10.0f, 100.0f, 60.0f }, 0.0f); });
    savePng (image, "glass-panel-square");
    EXPECT_GT (image.getPixelAt (10, 10).getAlpha(), 200); // square corner
    EXPECT_EQ (image.getPixelAt (50, 9).getAlpha(), 0);    // the shine stays on the top row
    EXPECT_GT (image.getPixelAt (50, 10).getBrightness(), image.getPixelAt (50, 11).getBrightness());
    // The glow lightens the top rows, fading over 12 pixels.
    EXPECT_GT (image.getPixelAt (50, 12).getBrightness(), image.getPixelAt (50, 40).getBrightness() - 0.02f);
    EXPECT_EQ (image.getPixelAt (50, 70).getAlpha(), 0);
}

TEST_F (GlassPainters, RoundedPanelEdges)
{
    const auto image = render (120, 80, {}, [] (juce::Graphics& g)
                               { ColorPalette::paintGlassPanel (g, { 10.0f, 10.0f, 100.0f, 60.0f }, 6.0f); });
    savePng (image, "glass-panel-rounded");
    EXPECT_LT (image.getPixelAt (10, 10).getAlpha(), 100); // the corner is cut
    EXPECT_GT (image.getPixelAt (50, 40).getAlpha(), 200);
    EXPECT_GT (image.getPixelAt (50, 9).getAlpha(), 0); // the 1-pixel shine line is centred on the top edge
    EXPECT_EQ (image.getPixelAt (12, 9).getAlpha(), 0); // and stops short of the corners
}

TEST_F (GlassPainters, LowPanelGlowReachesBelowIt)
{
    const auto image = render (120, 40, {}, [] (juce::Graphics& g)
                               { ColorPalette::paintGlassPanel (g, { 10.0f, 10.0f, 100.0f, 4.0f }, 0.0f); });
    EXPECT_GT (image.getPixelAt (50, 16).getAlpha(), 0); // the 12-pixel glow strip, below the panel
    EXPECT_EQ (image.getPixelAt (50, 24).getAlpha(), 0);
}

TEST_F (GlassPainters, HeaderStrip)
{
    const auto image = render (100, 20, {}, [] (juce::Graphics& g)
                               { ColorPalette::paintGlassPanelHeader (g, { 0, 0, 100, 20 }, juce::Colours::red); });
    const auto top = image.getPixelAt (50, 0), below = image.getPixelAt (50, 1), bottom = image.getPixelAt (50, 19),
               above = image.getPixelAt (50, 18);
    EXPECT_GT (top.getGreen(), below.getGreen()); // white shine on the top row
    EXPECT_GT (bottom.getAlpha(), above.getAlpha()); // the tinted bottom edge
    EXPECT_GT (below.getAlpha(), above.getAlpha());  // the tint fades downwards
    EXPECT_GT (bottom.getRed(), bottom.getGreen());
}

TEST_F (GlassPainters, ThemesRestyleThePanelAndKnob)
{
    // A sheet of panels and knobs under three themes, for a look.
    struct Look
    {
        const char* name;
        float hue, saturation, brightness;
    } looks[] = { { "default", 252.0f, 1.0f, 1.0f }, { "ember", 30.0f, 1.0f, 1.0f }, { "forest", 180.0f, 1.0f, 1.2f } };
    juce::Image sheet (juce::Image::ARGB, 3 * 260, 200, true);
    for (int i = 0; i < 3; ++i)
    {
        ThemeParams p;
        p.hueBase = p.hueAccent = looks[i].hue;
        p.saturation = looks[i].saturation;
        p.brightness = looks[i].brightness;
        ThemeManager::getInstance().setCurrentParams (p);
        juce::Graphics g (sheet);
        g.setOrigin (i * 260, 0);
        g.reduceClipRegion (0, 0, 260, 200);
        g.fillAll (ColorPalette::bgDeep);
        ColorPalette::paintGlassPanel (g, { 10.0f, 10.0f, 240.0f, 180.0f }, 8.0f);
        ColorPalette::paintGlassPanelHeader (g, { 10, 10, 240, 24 }, ColorPalette::accentBlue);
        const float values[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
        for (int k = 0; k < 5; ++k)
            ColorPalette::paintGlassKnob (g, { 20.0f + (float) k * 45.0f, 60.0f, 40.0f, 40.0f }, ColorPalette::accentBlue,
                                          values[k]);
        ColorPalette::paintGlassKnob (g, { 60.0f, 110.0f, 70.0f, 70.0f }, ColorPalette::knobVolume, 0.66f);
        ColorPalette::paintGlassKnob (g, { 140.0f, 110.0f, 70.0f, 70.0f }, ColorPalette::knobRelease, 0.33f);
    }
    savePng (sheet, "glass-themes");
    // Each panel keeps its own theme's surface: the Ember one is warm, the default one blue-violet.
    const auto defaultPanel = sheet.getPixelAt (130, 150), emberPanel = sheet.getPixelAt (260 + 130, 150);
    EXPECT_GT (defaultPanel.getBlue(), defaultPanel.getRed());
    EXPECT_GT (emberPanel.getRed(), emberPanel.getBlue());
}
} // namespace
