#include "Renders.h"

#include "theme/ColorPalette.h"
#include "theme/PaintLayers.h"
#include "theme/ThemeManager.h"

#include <gtest/gtest.h>

namespace
{
using themetest::maxChannelDifference;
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

// The knob as plain JUCE strokes and fills, the way it looks: the painter
// keeps its body as a layer and builds the value arc's outline itself, and
// must show the same pixels.
void plainKnob (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour accent, float value)
{
    constexpr float pi = juce::MathConstants<float>::pi;
    const float cx = bounds.getCentreX(), cy = bounds.getCentreY(), r = bounds.getWidth() * 0.5f - 3.0f;
    g.setColour (ColorPalette::knobWellRim);
    g.drawEllipse (cx - r - 0.5f, cy - r - 0.5f, 2.0f * (r + 0.5f), 2.0f * (r + 0.5f), 1.0f);
    const float d = 0.35f * r;
    g.setGradientFill (juce::ColourGradient (ColorPalette::bgBase.brighter (0.05f), cx - d, cy - d,
                                             juce::Colours::black.withAlpha (0.60f), cx + d, cy + d, true));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    g.setColour (juce::Colours::black.withAlpha (0.40f));
    g.drawEllipse (cx - r + 0.5f, cy - r + 0.5f, 2.0f * (r - 0.5f), 2.0f * (r - 0.5f), 0.5f);
    const float r2 = r - 1.0f;
    juce::Path track;
    track.addCentredArc (cx, cy, r2, r2, 0.0f, 1.25f * pi, 2.75f * pi, true);
    g.setColour (ColorPalette::knobWellTrack);
    g.strokePath (track, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    const float theta = (225.0f + 270.0f * value) * pi / 180.0f;
    const juce::Point<float> end (cx + r2 * std::cos (theta - 0.5f * pi), cy + r2 * std::sin (theta - 0.5f * pi));
    if (value > 0.001f)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, r2, r2, 0.0f, 1.25f * pi, theta, true);
        g.setGradientFill (juce::ColourGradient (accent.darker (0.5f), cx - 0.70710677f * r2, cy + 0.70710677f * r2,
                                                 accent.brighter (0.3f), end.x, end.y, false));
        g.strokePath (arc, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    g.setColour (juce::Colours::white.withAlpha (0.90f));
    g.fillEllipse (end.x - 1.5f, end.y - 1.5f, 3.0f, 3.0f);
}

// Blending a layer rounds once more than painting directly, and the value
// arc's outline differs from JUCE's stroke in the last bits of its corners.
constexpr int roundingLevels = 3;

// A knob cell of `size` at `scale`, its bounds at a sub-pixel offset.
juce::Image knobAt (float size, float scale, juce::Point<float> offset, float value, juce::Colour accent, bool plain)
{
    const int side = juce::roundToInt ((size + 8.0f) * scale);
    return render (side, side, ColorPalette::bgDeep, [&] (juce::Graphics& g) {
        g.addTransform (juce::AffineTransform::scale (scale));
        const juce::Rectangle<float> bounds (2.0f + offset.x, 2.0f + offset.y, size, size);
        if (plain)
            plainKnob (g, bounds, accent, value);
        else
            ColorPalette::paintGlassKnob (g, bounds, accent, value);
    });
}

class GlassPainters : public ::testing::Test
{
protected:
    void SetUp() override { ThemeManager::getInstance().resetToDefaultTheme(); }
    void TearDown() override
    {
        zibro::paintlayers::setLayersEnabledForTesting (true);
        ThemeManager::getInstance().resetToDefaultTheme();
    }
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

TEST_F (GlassPainters, KnobLooksAsItsPlainStrokesAndFills)
{
    // Every knob painted three ways: directly (no layer), from a new layer,
    // from the same layer again.
    const float sizes[] = { 14.0f, 24.0f, 40.0f, 57.0f, 80.0f };
    const float scales[] = { 1.0f, 1.25f, 1.5f, 2.0f, 3.0f };
    const juce::Point<float> offsets[] = { { 0.0f, 0.0f }, { 0.5f, 0.25f }, { 0.3f, 0.7f } };
    const float values[] = { 0.0f, 0.0015f, 0.02f, 0.37f, 0.5f, 0.93f, 1.0f, 1.2f };
    for (float size : sizes)
        for (float scale : scales)
            for (auto offset : offsets)
                for (float value : values)
                {
                    const auto accent = value < 0.5f ? red : ColorPalette::knobVolume;
                    const auto plain = knobAt (size, scale, offset, value, accent, true);
                    zibro::paintlayers::setLayersEnabledForTesting (false);
                    const auto direct = knobAt (size, scale, offset, value, accent, false);
                    zibro::paintlayers::setLayersEnabledForTesting (true);
                    const auto first = knobAt (size, scale, offset, value, accent, false);
                    const auto again = knobAt (size, scale, offset, value, accent, false);
                    const auto d = std::max ({ maxChannelDifference (plain, direct),
                                               maxChannelDifference (plain, first),
                                               maxChannelDifference (plain, again) });
                    EXPECT_LE (d, roundingLevels) << "size " << size << ", scale " << scale << ", offset "
                                                  << offset.x << "," << offset.y << ", value " << value;
                }
}

TEST_F (GlassPainters, KnobFollowsThemeAndColourChangesAtOnce)
{
    // Paint once (the body's layer is made), change what the body shows, paint
    // again: the new paint shows the change as plain painting does.
    const auto paint = [] (bool plain) { return knobAt (40.0f, 2.0f, { 0.0f, 0.0f }, 0.6f, red, plain); };
    struct Change
    {
        const char* name;
        std::function<void()> apply;
    } changes[] = {
        { "Ember theme", [] {
             ThemeParams p;
             p.hueBase = p.hueAccent = 30.0f;
             ThemeManager::getInstance().setCurrentParams (p);
         } },
        { "brighter theme", [] {
             ThemeParams p;
             p.brightness = 1.8f;
             ThemeManager::getInstance().setCurrentParams (p);
         } },
        // Written straight into the palette, without a recompute.
        { "rim", [] { ColorPalette::knobWellRim = juce::Colours::yellow; } },
        { "track", [] { ColorPalette::knobWellTrack = juce::Colours::green; } },
        { "base", [] { ColorPalette::bgBase = juce::Colour (0xff806040); } },
    };
    for (const auto& c : changes)
    {
        ThemeManager::getInstance().resetToDefaultTheme();
        const auto before = paint (false);
        c.apply();
        const auto after = paint (false);
        EXPECT_GT (maxChannelDifference (before, after), 20) << c.name;
        EXPECT_LE (maxChannelDifference (after, paint (true)), roundingLevels) << c.name;
    }
}
} // namespace
