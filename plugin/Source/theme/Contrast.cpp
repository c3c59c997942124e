/*
 * Measures how readable one colour is over another and adjusts it when it falls short. Translucent
 * colours are flattened onto the background before their luminances are compared, and legibleOver
 * repeats that measurement for each candidate until one passes.
 */
#include "theme/Contrast.h"

#include <cmath>

namespace zibro::contrast
{
namespace
{
float linear (juce::uint8 channel) noexcept
{
    const float s = (float) channel / 255.0f;
    return s <= 0.04045f ? s / 12.92f : std::pow ((s + 0.055f) / 1.055f, 2.4f);
}

float ratioOver (juce::Colour c, juce::Colour background) noexcept
{
    return contrastRatio (composited (c, background), background);
}
} // namespace

float relativeLuminance (juce::Colour c) noexcept
{
    return 0.2126f * linear (c.getRed()) + 0.7152f * linear (c.getGreen()) + 0.0722f * linear (c.getBlue());
}

float contrastRatio (juce::Colour a, juce::Colour b) noexcept
{
    const float la = relativeLuminance (a), lb = relativeLuminance (b);
    // The 0.05 keeps the divisor above zero for black: white on black gives 1.05 / 0.05 = 21.
    return (std::max (la, lb) + 0.05f) / (std::min (la, lb) + 0.05f);
}

juce::Colour composited (juce::Colour c, juce::Colour background) noexcept
{
    return background.withAlpha (1.0f).overlaidWith (c);
}

juce::Colour legibleOver (juce::Colour c, juce::Colour background, float minRatio)
{
    // Rounding up means opacity never drops: alpha 128/255 starts at step 33.
    if (ratioOver (c, background) >= minRatio)
        return c;
    // More opaque first: the least alpha that reaches the ratio, in 1/64 steps.
    for (int step = (int) std::ceil (c.getFloatAlpha() * 64.0f); step <= 64; ++step)
        if (const auto more = c.withAlpha ((float) step / 64.0f); ratioOver (more, background) >= minRatio)
            return more;
    // Then lighter (over a dark ground) or darker, keeping the hue.
    const bool darkGround = relativeLuminance (background) < 0.18f;
    auto opaque = c.withAlpha (1.0f);
    for (int step = 1; step <= 64; ++step)
    {
        const float t = (float) step / 64.0f;
        // Each step shifts the original colour, not the previous try: brightness 0.5 peaks at step
        // 32, then only saturation keeps falling, to half.
        const auto moved = darkGround ? opaque.withBrightness (juce::jmin (1.0f, opaque.getBrightness() + t))
                                             .withSaturation (opaque.getSaturation() * (1.0f - 0.5f * t))
                                      : opaque.withBrightness (juce::jmax (0.0f, opaque.getBrightness() - t));
        if (contrastRatio (moved, background) >= minRatio)
            return moved;
    }
    // Can miss minRatio: at luminance 0.18 white and black both reach only about 4.6.
    return darkGround ? juce::Colours::white : juce::Colours::black;
}
} // namespace zibro::contrast
