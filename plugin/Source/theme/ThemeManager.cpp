#include "theme/ThemeManager.h"

ThemeManager& ThemeManager::getInstance()
{
    static ThemeManager instance;
    return instance;
}

void ThemeManager::recomputePalette()
{
    ++rebuilds;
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
    current = params;
    recomputePalette();
}

void ThemeManager::setCurrentParams (const ThemeParams& params, const juce::String& filePath)
{
    current = params;
    currentPath = filePath;
    recomputePalette();
}
