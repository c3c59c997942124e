#pragma once

// The process-wide colour theme: the current theme parameters, the file they
// came from, the theme files (JSON) of the per-user Themes folder and one
// change callback for the interface. Every applied change recomputes the
// palette (ColorPalette::recompute) and then calls onThemeChanged.
//
// Threads: message thread only, no lock; callers on other threads hand the
// change to the message thread first. Lifecycle: one object per process,
// created on first use.

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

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

// One entry of the theme list.
struct ThemeInfo
{
    juce::String name;
    juce::String path; // full path of the theme file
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
    static ThemeParams getDefaultThemeParams() { return {}; }

    // The Themes folder of the per-user data directory, created on demand.
    juce::File getThemesDirectory() const;
    // Creates the folder and installs the built-in theme files, or refreshes
    // those left by earlier versions; the user's own edits stay.
    void ensureThemesDirectory() const;
    // The "*.json" files of the folder that hold a JSON object, in listing order.
    std::vector<ThemeInfo> getAvailableThemes() const;

    // Applies a theme file; a missing or unreadable file, or one that is no
    // JSON object, applies the default theme with no path.
    void loadTheme (const juce::String& filePath);
    // Writes the current parameters as a theme file (a temporary, then
    // renamed over it); path and parameters stay. False, with an existing
    // file left whole, when it could not be written.
    bool saveTheme (const juce::String& filePath) const;

    // Built-in theme, no file.
    void resetToDefaultTheme();
    // Applies params (clamped); keeps filePath only when it names an existing file.
    void restoreThemePreference (const ThemeParams& params, const juce::String& filePath);

    const ThemeParams& getCurrentParams() const noexcept { return current; }
    juce::String getCurrentThemePath() const { return currentPath; }

    // Applies params (clamped); the path stays as it is. The settings sliders
    // and the command server's theme command come through here.
    void setCurrentParams (const ThemeParams& params);
    // Applies params (clamped) and takes filePath as the current path.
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
