#include "preferences/UserPreferences.h"

#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>

namespace
{
void expectSame (const UserPreferences::DefaultInstrument& a, const UserPreferences::DefaultInstrument& b)
{
    EXPECT_EQ (a.isSet, b.isSet);
    EXPECT_EQ (a.useExternal, b.useExternal);
    EXPECT_EQ (a.soundfontName, b.soundfontName);
    EXPECT_EQ (a.presetIndex, b.presetIndex);
    EXPECT_EQ (a.synthType, b.synthType);
    EXPECT_EQ (a.dx7PatchIndex, b.dx7PatchIndex);
}

TEST (UserPreferences, DefaultInstrumentStartsUnsetAndRoundTripsWithTheOtherFields)
{
    zibrotest::ScopedTempHome home;
    UserPreferences fresh;
    fresh.load(); // no file yet: defaults
    const UserPreferences::DefaultInstrument defaults;
    expectSame (fresh.getDefaultInstrument(), defaults);
    EXPECT_FALSE (defaults.isSet);
    EXPECT_TRUE (defaults.useExternal);

    UserPreferences::DefaultInstrument chosen;
    chosen.isSet = true;
    chosen.useExternal = false;
    chosen.soundfontName = "Grand Piano";
    chosen.presetIndex = 12;
    chosen.synthType = 1;
    chosen.dx7PatchIndex = 37;

    UserPreferences written;
    written.setInterfaceScale (1.5f);
    written.setThemePreference ("/t/Forest.json", "Forest", 180.0f, 180.0f, 1.0f, 1.0f, 1.0f);
    written.setDefaultInstrument (chosen);
    ASSERT_TRUE (written.save());

    UserPreferences read;
    read.load();
    expectSame (read.getDefaultInstrument(), chosen);
    EXPECT_FLOAT_EQ (read.getInterfaceScale(), 1.5f);
    EXPECT_EQ (read.getThemePreference().name, juce::String ("Forest"));
}

TEST (UserPreferences, HandEditedDefaultInstrumentValuesFallBack)
{
    struct Case
    {
        const char* json;
        bool isSet, useExternal;
        int presetIndex, synthType, dx7PatchIndex;
    } cases[] = {
        { R"({"DefaultInstrument": {"isSet": true, "useExternal": false, "presetIndex": 3, "synthType": 4, "dx7PatchIndex": 2}})",
          true, false, 3, 4, 2 },
        // an engine this build does not know, a number beyond int, text for a number
        { R"({"DefaultInstrument": {"isSet": 1, "useExternal": 0, "presetIndex": 1e12, "synthType": 9, "dx7PatchIndex": "x"}})",
          true, false, 0, 0, 0 },
        { R"({"DefaultInstrument": {"isSet": true, "synthType": -1}})", true, true, 0, 0, 0 },
        { R"({"DefaultInstrument": "piano"})", false, true, 0, 0, 0 },
        { R"([1, 2, 3])", false, true, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        zibrotest::ScopedTempHome home;
        const auto file = ZibroPaths::getUserPreferencesFile();
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (c.json));
        UserPreferences p;
        p.load();
        const auto& d = p.getDefaultInstrument();
        EXPECT_EQ (d.isSet, c.isSet) << c.json;
        EXPECT_EQ (d.useExternal, c.useExternal) << c.json;
        EXPECT_EQ (d.presetIndex, c.presetIndex) << c.json;
        EXPECT_EQ (d.synthType, c.synthType) << c.json;
        EXPECT_EQ (d.dx7PatchIndex, c.dx7PatchIndex) << c.json;
    }
}
} // namespace
