/*
 * Compares painting through cached layers with painting directly. A placement is read from the
 * context's transform, a layer is rendered for it, and the layer is then drawn at that same
 * placement, so one value has to serve both steps. The tests check the placement arithmetic, the
 * resulting pixels within blendRounding, and the byte budget of the layer cache. The switch that
 * turns layers off is shared state, so it has to be on again when a test ends.
 */
#include "Renders.h"

#include "theme/PaintLayers.h"

#include <gtest/gtest.h>

namespace
{
namespace layers = zibro::paintlayers;
using themetest::maxChannelDifference;

// A layer goes through one more 8-bit premultiplied blend than direct
// painting: a level or two per channel, nowhere more.
constexpr int blendRounding = 2;

// The transformed anchor is split into a floored whole pixel and the fraction left over. In the
// shifted case x is 1.5 x 2 + 10.25 = 13.25, giving pixel 13 and phase 0.25. Left of the device
// -7.5 must floor to -8 with phase 0.5; truncating would give -7 and a negative phase.
TEST (PaintLayers, PlacementFollowsTheContextTransform)
{
    using T = juce::AffineTransform;
    struct Case
    {
        const char* name;
        T transform;
        juce::Point<float> logical;
        bool placed;
        // Compared only when placed is true, so the refused transforms leave these at their
        // defaults.
        float scale = 0.0f;
        juce::Point<int> pixel = {};
        juce::Point<float> phase = {};
    } cases[] = {
        { "identity", {}, { 3.0f, 4.5f }, true, 1.0f, { 3, 4 }, { 0.0f, 0.5f } },
        { "scale 2, shifted", T::scale (2.0f).translated (10.25f, 3.0f), { 1.5f, 2.0f }, true, 2.0f, { 13, 7 },
          { 0.25f, 0.0f } },
        { "scale 1.25", T::scale (1.25f), { 3.0f, 1.0f }, true, 1.25f, { 3, 1 }, { 0.75f, 0.25f } },
        { "left of the device", T::translation (-10.0f, -10.0f), { 2.5f, 0.0f }, true, 1.0f, { -8, -10 },
          { 0.5f, 0.0f } },
        { "rotated", T::rotation (0.1f), { 1.0f, 1.0f }, false },
        { "uneven scale", T::scale (1.0f, 2.0f), { 1.0f, 1.0f }, false },
        { "mirrored", T::scale (-1.0f, -1.0f).translated (40.0f, 40.0f), { 1.0f, 1.0f }, false },
    };
    juce::Image image (juce::Image::ARGB, 40, 40, true, juce::SoftwareImageType());
    for (const auto& c : cases)
    {
        // A new context for each case, because addTransform accumulates.
        juce::Graphics g (image);
        g.addTransform (c.transform);
        const auto at = layers::place (g, c.logical);
        // A mismatch ends the test here, so at is dereferenced below only when it holds a
        // placement.
        ASSERT_EQ (at.has_value(), c.placed) << c.name;
        if (! at)
            continue;
        EXPECT_FLOAT_EQ (at->scale, c.scale) << c.name;
        EXPECT_EQ (at->pixel, c.pixel) << c.name;
        EXPECT_NEAR (at->phase.x, c.phase.x, 1.0e-5f) << c.name;
        EXPECT_NEAR (at->phase.y, c.phase.y, 1.0e-5f) << c.name;
    }

    // A context that is not the software renderer, and layers switched off.
    juce::MemoryOutputStream out;
    juce::LowLevelGraphicsPostScriptRenderer postScript (out, "layers", 40, 40);
    juce::Graphics vector (postScript);
    EXPECT_FALSE (layers::place (vector, {}).has_value());
    layers::setLayersEnabledForTesting (false);
    juce::Graphics g (image);
    // EXPECT rather than ASSERT, so that a failure still reaches the line that switches layers
    // back on.
    EXPECT_FALSE (layers::place (g, {}).has_value());
    layers::setLayersEnabledForTesting (true);
}

TEST (PaintLayers, BlitShowsWhatDirectPaintingShows)
{
    // A shape with soft edges and a gradient, anchored at a point of odd
    // sub-pixel position, under scales and shifts that put it off the grid.
    const juce::Point<float> anchor (20.3f, 17.6f);
    const auto paint = [&] (juce::Graphics& g)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::orange, anchor.x - 6.0f, anchor.y - 6.0f,
                                                 juce::Colours::darkblue.withAlpha (0.7f), anchor.x + 6.0f,
                                                 anchor.y + 6.0f, true));
        g.fillEllipse (anchor.x - 9.0f, anchor.y - 9.0f, 18.0f, 18.0f);
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.drawEllipse (anchor.x - 5.5f, anchor.y - 7.25f, 11.0f, 13.0f, 0.8f);
    };
    // Relative to the anchor: 40 on each side and the anchor's own pixel. At scale 3 the ellipse's
    // radius of 9 becomes 27 pixels, which still fits.
    const juce::Rectangle<int> area (-40, -40, 81, 81);
    const juce::AffineTransform transforms[] = {
        {},
        juce::AffineTransform::translation (0.5f, 0.25f),
        juce::AffineTransform::scale (1.25f).translated (3.0f, 1.0f),
        juce::AffineTransform::scale (1.5f).translated (0.7f, 0.1f),
        juce::AffineTransform::scale (2.0f),
        juce::AffineTransform::scale (3.0f).translated (-4.5f, -2.0f),
    };
    for (size_t i = 0; i < std::size (transforms); ++i)
    {
        const auto background = juce::Colour (0xff203040);
        const auto direct = themetest::render (100, 100, background, [&] (juce::Graphics& g) {
            g.addTransform (transforms[i]);
            paint (g);
        });
        const auto blitted = themetest::render (100, 100, background, [&] (juce::Graphics& g) {
            g.addTransform (transforms[i]);
            // Must follow addTransform, since the placement depends on the transform in force.
            const auto at = layers::place (g, anchor);
            // Inside the lambda this returns from the lambda only; the image then stays plain
            // background and the comparison below fails as well.
            ASSERT_TRUE (at.has_value());
            const auto layer = layers::render (*at, anchor, area, paint);
            g.setOpacity (0.2f); // the blit ignores the current fill
            layers::draw (g, layer, *at);
        });
        EXPECT_LE (maxChannelDifference (direct, blitted), blendRounding) << "transform " << i;
    }

    // The clip applies to the blit.
    const auto clipped = themetest::render (60, 60, {}, [&] (juce::Graphics& g) {
        g.reduceClipRegion (0, 0, 20, 60);
        const auto at = layers::place (g, anchor);
        layers::draw (g, layers::render (*at, anchor, area, paint), *at);
    });
    // The ellipse spans x from 11.3 to 29.3, so both pixels lie inside the shape and only the clip
    // edge at 20 separates them.
    EXPECT_GT (clipped.getPixelAt (15, 18).getAlpha(), 0);
    EXPECT_EQ (clipped.getPixelAt (24, 18).getAlpha(), 0);
}

TEST (PaintLayers, CacheKeepsWithinItsBudgetDroppingTheLeastRecentlyUsed)
{
    // ARGB takes 4 bytes a pixel: side 10 is 400 bytes, and side 18 is 1296, just over the budget
    // of 1200.
    const auto layer = [] (int side) {
        return layers::Layer { juce::Image (juce::Image::ARGB, side, side, true, juce::SoftwareImageType()), {} };
    };
    layers::LayerCache<int> cache (3 * 400); // three layers of 10 x 10
    ASSERT_NE (cache.add (1, layer (10)), nullptr);
    ASSERT_NE (cache.add (2, layer (10)), nullptr);
    ASSERT_NE (cache.add (3, layer (10)), nullptr);
    // A lookup counts as a use; without it, 1 would be dropped by the next add instead of 2.
    EXPECT_NE (cache.find (1), nullptr); // 2 is now the least recently used
    ASSERT_NE (cache.add (4, layer (10)), nullptr);
    EXPECT_EQ (cache.find (2), nullptr);
    for (int kept : { 1, 3, 4 })
        EXPECT_NE (cache.find (kept), nullptr) << kept;
    EXPECT_EQ (cache.bytes(), 1200u);

    // A larger layer makes room for itself; one larger than the budget is refused.
    ASSERT_NE (cache.add (5, layer (17)), nullptr); // 1156 bytes: all three others go
    EXPECT_EQ (cache.size(), 1u);
    EXPECT_EQ (cache.add (6, layer (18)), nullptr);
    // The refused add must not have evicted anything on its way.
    EXPECT_NE (cache.find (5), nullptr);
    // Measured against the whole budget, not the room left: layer 5 holds 1156 bytes at this
    // point, yet another 17 x 17 still fits.
    EXPECT_FALSE (cache.fits ({ 0, 0, 18, 18 }));
    EXPECT_TRUE (cache.fits ({ 0, 0, 17, 17 }));

    cache.clear();
    EXPECT_EQ (cache.size(), 0u);
    EXPECT_EQ (cache.bytes(), 0u);
    EXPECT_EQ (cache.find (5), nullptr);
}
} // namespace
