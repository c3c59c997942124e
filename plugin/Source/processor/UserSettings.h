#pragma once

// The user's own settings, kept across projects: the preferences record, the
// interface scale and the theme chosen in it. Message thread.

#include "preferences/UserPreferences.h"

class SonvaleProcessor;

class UserSettings
{
public:
    UserSettings() = default;
    UserSettings (const UserSettings&) = delete;
    UserSettings& operator= (const UserSettings&) = delete;

    UserPreferences& getUserPreferences() noexcept { return preferences; }
    const UserPreferences& getUserPreferences() const noexcept { return preferences; }

    // --- theme and interface scale (ProcessorTheme.cpp) ---
    // Clamped to 0.75..3 and saved in the preferences.
    void setUIScaleFactor (float scale);
    float getUIScaleFactor() const noexcept { return uiScaleFactor; }
    // The default theme, then the one the preferences name (when they name one).
    void applyUserThemePreference();
    void saveCurrentThemeToUserPreferences();

private:
    friend class SonvaleProcessor;
    // During construction: the preferences are read, the built-in theme files
    // seeded, then the saved scale and theme applied.
    void loadPreferences() { preferences.load(); }
    void applyAtStartUp();

    UserPreferences preferences;
    float uiScaleFactor = 1.0f;
};
