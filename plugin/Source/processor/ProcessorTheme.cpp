// Interface scale, the user's theme preference and the built-in theme files.
// Message thread.

#include "processor/UserSettings.h"
#include "processor/ProcessorFacets.h"

#include "theme/ThemeManager.h"

#include <cmath>

// Carries the interface scale and theme between the stored preferences and the running program.
// Start-up makes sure the themes directory exists, then reads the scale and applies the stored
// theme; the setter and the save method go the other way and write the preferences out at once.
void UserSettings::applyAtStartUp()
{
    ThemeManager::getInstance().ensureThemesDirectory();
    uiScaleFactor = preferences.getInterfaceScale();
    applyUserThemePreference();
}

void UserSettings::setUIScaleFactor (float scale)
{
    // The bounded value is both used and saved, so a request for 5 is stored as 3.
    scale = juce::jlimit (0.75f, 3.0f, scale);
    uiScaleFactor = scale;
    preferences.setInterfaceScale (scale);
    preferences.save();
}

void UserSettings::applyUserThemePreference()
{
    auto& themes = ThemeManager::getInstance();
    // The reset comes before the check, so a user without a stored preference gets the default
    // theme and not the one last shown.
    themes.resetToDefaultTheme();

    const auto& pref = preferences.getThemePreference();
    if (! pref.isSet)
        return;

    ThemeParams p;
    p.name = pref.name.isNotEmpty() ? pref.name : juce::String ("Default");
    p.hueBase = pref.hueBase;
    p.hueAccent = pref.hueAccent;
    p.saturation = pref.saturation;
    p.brightness = pref.brightness;
    p.contrast = pref.contrast;
    themes.restoreThemePreference (p, pref.filePath);
}

void UserSettings::saveCurrentThemeToUserPreferences()
{
    auto& themes = ThemeManager::getInstance();
    const auto& p = themes.getCurrentParams();
    // Values are bounded on the way into the preferences: a hue of 400 is saved as 360, a contrast
    // of 2.5 as 2.
    preferences.setThemePreference (themes.getCurrentThemePath(), p.name.isNotEmpty() ? p.name : juce::String ("Default"),
                                    juce::jlimit (0.0f, 360.0f, p.hueBase), juce::jlimit (0.0f, 360.0f, p.hueAccent),
                                    juce::jlimit (0.0f, 2.0f, p.saturation), juce::jlimit (0.0f, 2.0f, p.brightness),
                                    juce::jlimit (0.0f, 2.0f, p.contrast));
    preferences.save();
}

AreaPtr<UserSettings> ProcessorFacets::makeUserSettings ()
{
    return AreaPtr<UserSettings> (new UserSettings ());
}

void dropArea (UserSettings* area) noexcept { delete area; }
