#include "theme/ColorPalette.h"

#include "theme/ThemeManager.h"

namespace
{
juce::Colour fromTheme (float hueDegrees, float saturation, float brightness)
{
    return juce::Colour::fromHSV (juce::jlimit (0.0f, 1.0f, hueDegrees / ThemeManager::maxHue),
                                  juce::jlimit (0.0f, 1.0f, saturation), juce::jlimit (0.0f, 1.0f, brightness), 1.0f);
}
} // namespace

juce::Colour ColorPalette::accentBlue = fromTheme (228.0f, 0.58f, 1.0f);
juce::Colour ColorPalette::surfaceActive = fromTheme (228.0f, 0.45f, 0.55f);
juce::Colour ColorPalette::surfaceTabBtn = fromTheme (228.0f, 0.22f, 0.46f);
juce::Colour ColorPalette::textInfoBlue = fromTheme (228.0f, 0.45f, 0.95f);
juce::Colour ColorPalette::textMuted = juce::Colour (0xff8f9aa8);

void ColorPalette::recompute (const ThemeParams& p)
{
    // The default theme's hue of 252 degrees maps to the product's blue (228).
    const float base = std::fmod (p.hueBase - 24.0f + ThemeManager::maxHue, ThemeManager::maxHue);
    const float accent = std::fmod (p.hueAccent - 24.0f + ThemeManager::maxHue, ThemeManager::maxHue);
    accentBlue = fromTheme (accent, 0.58f * p.saturationAccent, 1.0f * p.brightness);
    surfaceActive = fromTheme (base, 0.45f * p.saturation, 0.55f * p.brightness);
    surfaceTabBtn = fromTheme (base, 0.22f * p.saturation, 0.46f * p.brightness);
    textInfoBlue = fromTheme (accent, 0.45f * p.saturationAccent, 0.95f * p.brightness);
    const auto grey = (juce::uint8) juce::jlimit (0, 255, (int) (150.0f * p.brightness * (0.8f + 0.2f * p.contrast)));
    textMuted = juce::Colour::fromRGB (grey, (juce::uint8) juce::jmin (255, grey + 10), (juce::uint8) juce::jmin (255, grey + 24));
}
