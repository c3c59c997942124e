#include "theme/ThemeManager.h"

#include "theme/ColorPalette.h"

#include <cmath>

ThemeParams ThemeManager::clamped (ThemeParams p)
{
    // Parameters come from theme files, preferences and stored projects, all
    // editable by hand: each is held to its range, and one that is no finite
    // number takes the default.
    const ThemeParams defaults;
    const auto hold = [] (float v, float fallback, float hi)
    { return std::isfinite (v) ? juce::jlimit (0.0f, hi, v) : fallback; };
    p.hueBase = hold (p.hueBase, defaults.hueBase, maxHue);
    p.hueAccent = hold (p.hueAccent, defaults.hueAccent, maxHue);
    p.saturation = hold (p.saturation, defaults.saturation, maxLevel);
    p.saturationAccent = hold (p.saturationAccent, defaults.saturationAccent, maxLevel);
    p.brightness = hold (p.brightness, defaults.brightness, maxLevel);
    p.contrast = hold (p.contrast, defaults.contrast, maxLevel);
    return p;
}

ThemeManager& ThemeManager::getInstance()
{
    static ThemeManager instance;
    return instance;
}

void ThemeManager::recomputePalette()
{
    ++rebuilds;
    ColorPalette::recompute (current);
    if (onThemeChanged)
        onThemeChanged();
}

void ThemeManager::resetToDefaultTheme()
{
    currentPath.clear();
    current = ThemeParams {};
    recomputePalette();
}

void ThemeManager::restoreThemePreference (const ThemeParams& params, const juce::String& filePath)
{
    currentPath = (filePath.isNotEmpty() && juce::File::isAbsolutePath (filePath) && juce::File (filePath).existsAsFile())
                      ? filePath
                      : juce::String();
    current = clamped (params);
    recomputePalette();
}

void ThemeManager::setCurrentParams (const ThemeParams& params, const juce::String& filePath)
{
    current = clamped (params);
    currentPath = filePath;
    recomputePalette();
}
