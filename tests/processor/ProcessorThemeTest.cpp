/*
 * Checks how the processor limits, saves and restores the UI scale and the theme, and how it fills
 * the theme folder at startup. Values go in through the settings objects or through files written
 * beforehand, and are read back from memory, from disk or through a second processor. ThemeManager
 * is a singleton that outlives each processor, so rebuild counts are compared with a reading taken
 * in the same test, and the tests that set unusual themes reset it at the end. The temporary home
 * has to exist before createProcessor, because creation already reads preferences and writes theme
 * files.
 */
#include "processor/ProcessorFacets.h"

#include "preferences/UserPreferences.h"
#include "processor/UserSettings.h"

#include "support/ScopedTempHome.h"
#include "theme/ThemeManager.h"
#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

// Reads the scale from the preferences file itself, so a value held only in memory cannot pass. A
// missing file, UI element or attribute gives -1, which no expected scale equals.
float storedScale()
{
    const auto xml = juce::parseXML (ZibroPaths::getUserPreferencesFile());
    const auto* ui = xml != nullptr ? xml->getChildByName ("UI") : nullptr;
    return ui != nullptr ? static_cast<float> (ui->getDoubleAttribute ("scale", -1.0)) : -1.0f;
}

TEST (ProcessorTheme, ScaleIsClampedAndSaved)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    // 0.5 is raised to the lower limit 0.75, 3.5 is cut to 3.0, and 1.25 passes unchanged. The
    // order matters: the last case leaves 1.25 on disk for the second processor below.
    struct Case
    {
        float in, out;
    } cases[] = { { 0.5f, 0.75f }, { 3.5f, 3.0f }, { 1.25f, 1.25f } };
    for (const auto& c : cases)
    {
        p.getUserSettings().setUIScaleFactor (c.in);
        EXPECT_FLOAT_EQ (p.getUserSettings().getUIScaleFactor(), c.out);
        // Nothing is pumped or flushed before this read, so the setter has to have written the
        // file by the time it returns.
        EXPECT_FLOAT_EQ (storedScale(), c.out);
    }
    auto ownedNext = createProcessor (pluginFlavour);
    auto& next = *ownedNext;
    EXPECT_FLOAT_EQ (next.getUserSettings().getUIScaleFactor(), 1.25f);
}

TEST (ProcessorTheme, ApplyWithoutSavedThemeKeepsDefault)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    auto& themes = ThemeManager::getInstance();
    const int before = themes.paletteRebuildCount();
    p.getUserSettings().applyUserThemePreference();
    // Applying without a saved theme still rebuilds the palette once.
    EXPECT_EQ (themes.paletteRebuildCount(), before + 1);
    EXPECT_EQ (themes.getCurrentParams().name, juce::String ("Default"));
    EXPECT_FLOAT_EQ (themes.getCurrentParams().hueBase, 252.0f);
    EXPECT_FLOAT_EQ (themes.getCurrentParams().contrast, 1.0f);
}

TEST (ProcessorTheme, SavedThemeIsLimitedAndComesBackWithoutAccentSaturation)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    auto& themes = ThemeManager::getInstance();

    ThemeParams t;
    t.name = "";
    t.hueBase = 400.0f;
    t.hueAccent = -10.0f;
    t.brightness = 3.0f;
    t.saturationAccent = 0.5f;
    themes.setCurrentParams (t, "/no/such/theme.json");
    p.getUserSettings().saveCurrentThemeToUserPreferences();

    // The limits apply to the saved copy: hue 400 becomes 360, hue -10 becomes 0 and brightness 3
    // becomes 2.
    const auto& pref = p.getUserSettings().getUserPreferences().getThemePreference();
    EXPECT_TRUE (pref.isSet);
    EXPECT_EQ (pref.name, juce::String ("Default"));
    EXPECT_FLOAT_EQ (pref.hueBase, 360.0f);
    EXPECT_FLOAT_EQ (pref.hueAccent, 0.0f);
    EXPECT_FLOAT_EQ (pref.brightness, 2.0f);

    int callbacks = 0;
    // The lambda refers to a local variable while the singleton lives on, so the callback is taken
    // off again right after the apply.
    themes.onThemeChanged = [&callbacks] { ++callbacks; };
    const int before = themes.paletteRebuildCount();
    p.getUserSettings().applyUserThemePreference();
    themes.onThemeChanged = nullptr;
    // Applying a saved theme gives two rebuilds and two callbacks, against the single rebuild
    // without one.
    EXPECT_EQ (themes.paletteRebuildCount(), before + 2);
    EXPECT_EQ (callbacks, 2);
    // 0.5 was set before saving; the accent saturation is not restored and comes back as 1.
    EXPECT_FLOAT_EQ (themes.getCurrentParams().saturationAccent, 1.0f);
    EXPECT_FLOAT_EQ (themes.getCurrentParams().hueBase, 360.0f);
    EXPECT_TRUE (themes.getCurrentThemePath().isEmpty()); // the file is gone

    // A new processor reads the saved preference back.
    auto ownedNext = createProcessor (pluginFlavour);
    EXPECT_FLOAT_EQ (ThemeManager::getInstance().getCurrentParams().brightness, 2.0f);
    ThemeManager::getInstance().resetToDefaultTheme();
}

TEST (ProcessorTheme, BuiltInThemeFilesAreSeededAndUserEditsKept)
{
    zibrotest::ScopedTempHome home;
    const auto dir = ZibroPaths::getDataDirectory().getChildFile ("Themes");
    dir.createDirectory();
    // These files must be in place before the processor is created, since creation decides which
    // to replace. Default.json goes from hue 205 back to 252, and Forest.json, which has no
    // hueAccent, goes from 10 to 180. Midnight.json with its own name and the unparsable
    // Ember.json stay as they are.
    dir.getChildFile ("Default.json").replaceWithText (R"({"name":"Default","hueBase":205,"saturation":1.5,"hueAccent":1})");
    dir.getChildFile ("Midnight.json").replaceWithText (R"({"name":"Mine","hueBase":10,"hueAccent":20})");
    dir.getChildFile ("Forest.json").replaceWithText (R"({"name":"Old","hueBase":10})");
    dir.getChildFile ("Ember.json").replaceWithText ("not json");

    auto owned = createProcessor (pluginFlavour);
    auto read = [&dir] (const char* f) { return juce::JSON::parse (dir.getChildFile (f).loadFileAsString()); };
    EXPECT_DOUBLE_EQ ((double) read ("Default.json").getProperty ("hueBase", 0), 252.0);
    EXPECT_EQ (read ("Midnight.json").getProperty ("name", {}).toString(), juce::String ("Mine"));
    EXPECT_DOUBLE_EQ ((double) read ("Forest.json").getProperty ("hueBase", 0), 180.0);
    EXPECT_EQ (dir.getChildFile ("Ember.json").loadFileAsString(), juce::String ("not json"));
    EXPECT_EQ (read ("Amethyst.json").getProperty ("author", {}).toString(), juce::String ("Zibro"));
    const auto raw = dir.getChildFile ("CyanBlue.json").loadFileAsString();
    // The text is checked raw because parsing would hide the line endings and the key order.
    EXPECT_TRUE (raw.contains ("\r\n"));
    EXPECT_TRUE (raw.startsWith ("{"));
    EXPECT_LT (raw.indexOf ("\"name\""), raw.indexOf ("\"contrast\""));
}

TEST (ProcessorTheme, HostileThemeValuesAreHeldToTheirRanges)
{
    zibrotest::ScopedTempHome home;
    const auto dir = ZibroPaths::getDataDirectory().getChildFile ("Themes");
    dir.createDirectory();
    // 100000 unclosed brackets would take a recursive parser that many levels deep; startup must
    // get past the file and leave it unchanged.
    const auto deep = juce::String::repeatedString ("[", 100000);
    dir.getChildFile ("Ember.json").replaceWithText (deep);
    ZibroPaths::getUserPreferencesFile().getParentDirectory().createDirectory();
    // The preferences are given as JSON here, while storedScale reads XML: startup takes its
    // values from this form too. 1e308 fits a double but not a float, and still has to end at the
    // upper limit.
    ZibroPaths::getUserPreferencesFile().replaceWithText (
        R"({"themeSet": true, "themeHueBase": 1e308, "themeSaturation": 1e308, "themeContrast": -3, "interfaceScale": 1e308})");

    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    EXPECT_EQ (dir.getChildFile ("Ember.json").loadFileAsString(), deep); // not a theme of ours: kept
    EXPECT_FLOAT_EQ (p.getUserSettings().getUIScaleFactor(), 3.0f);
    const auto& applied = ThemeManager::getInstance().getCurrentParams();
    EXPECT_FLOAT_EQ (applied.hueBase, 360.0f);
    EXPECT_FLOAT_EQ (applied.saturation, 2.0f);
    EXPECT_FLOAT_EQ (applied.contrast, 0.0f);

    ThemeParams wild;
    wild.hueAccent = std::numeric_limits<float>::infinity();
    wild.saturationAccent = std::numeric_limits<float>::quiet_NaN();
    wild.brightness = 1e30f;
    ThemeManager::getInstance().setCurrentParams (wild, {});
    const auto& held = ThemeManager::getInstance().getCurrentParams();
    // Infinity and NaN are replaced by 252 and 1 instead of being clamped to an end of the range,
    // whereas the finite 1e30 is clamped to 2.
    EXPECT_FLOAT_EQ (held.hueAccent, 252.0f);
    EXPECT_FLOAT_EQ (held.saturationAccent, 1.0f);
    EXPECT_FLOAT_EQ (held.brightness, 2.0f);
    ThemeManager::getInstance().resetToDefaultTheme();
}
} // namespace
