#pragma once

// The process-wide colour theme: the current theme parameters, the file they
// came from and a change callback for the interface.
//
// Threads: message thread only, no lock. Lifecycle: one object per process,
// created on first use.
// Only what the processor needs so far; the look and feel adds the
// palette and the theme files' loading.

#include <juce_core/juce_core.h>

#include <functional>

struct ThemeParams
{
    float hueBase = 252.0f;
    float hueAccent = 252.0f;
    float saturation = 1.0f;
    float saturationAccent = 1.0f;
    float brightness = 1.0f;
    float contrast = 1.0f;
    juce::String name { "Default" };
    juce::String author;
    juce::String description;
};

class ThemeManager
{
public:
    static constexpr float maxHue = 360.0f;  // degrees, hues from 0
    static constexpr float maxLevel = 2.0f;  // saturations, brightness, contrast, from 0

    static ThemeManager& getInstance();

    // params with every value held to its range (non-finite values take the default).
    static ThemeParams clamped (ThemeParams params);

    // Built-in theme, no file.
    void resetToDefaultTheme();
    // Applies params (clamped); keeps filePath only when it names an existing file.
    void restoreThemePreference (const ThemeParams& params, const juce::String& filePath);

    const ThemeParams& getCurrentParams() const noexcept { return current; }
    juce::String getCurrentThemePath() const { return currentPath; }

    // Test and interface hooks.
    void setCurrentParams (const ThemeParams& params, const juce::String& filePath);
    std::function<void()> onThemeChanged;
    int paletteRebuildCount() const noexcept { return rebuilds; }

private:
    ThemeManager() = default;
    void recomputePalette();

    ThemeParams current;
    juce::String currentPath;
    int rebuilds = 0;
};
