#include "preferences/UserPreferences.h"

#include "safeio/AtomicFile.h"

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

void writePreferencesFile (const juce::String& text)
{
    const auto file = ZibroPaths::getUserPreferencesFile();
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (text));
}

// Hand-edited or damaged files: nesting that once overflowed the stack, an
// integer JUCE's reader overflowed on, and values far outside their ranges.
TEST (UserPreferences, HostileFilesKeepDefaultsOrClampedValues)
{
    {
        zibrotest::ScopedTempHome home;
        writePreferencesFile (juce::String::repeatedString ("[", 100000));
        UserPreferences p;
        p.load();
        EXPECT_FLOAT_EQ (p.getInterfaceScale(), 1.0f);
    }
    {
        zibrotest::ScopedTempHome home;
        writePreferencesFile (R"({"interfaceScale": 2, "DefaultInstrument": {"presetIndex": 12345678901234567890}})");
        UserPreferences p;
        p.load(); // refused whole: the number does not fit 64 bits
        EXPECT_FLOAT_EQ (p.getInterfaceScale(), 1.0f);
        EXPECT_EQ (p.getDefaultInstrument().presetIndex, 0);
    }

    struct Case
    {
        const char* json;
        float scale, hueBase, hueAccent, saturation, brightness, contrast;
    } cases[] = {
        { R"({"interfaceScale": 1e308, "themeHueBase": 1e308, "themeHueAccent": -40, "themeSaturation": 1e308,
              "themeBrightness": -1, "themeContrast": 1e999})",
          3.0f, 360.0f, 0.0f, 2.0f, 0.0f, 1.0f },
        { R"({"interfaceScale": 0.01, "themeHueBase": 120.5, "themeSaturation": "red"})", 0.75f, 120.5f, 252.0f, 1.0f, 1.0f,
          1.0f },
        { R"({"interfaceScale": -1e308, "themeHueAccent": 360})", 0.75f, 252.0f, 360.0f, 1.0f, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        zibrotest::ScopedTempHome home;
        writePreferencesFile (c.json);
        UserPreferences p;
        p.load();
        const auto& t = p.getThemePreference();
        EXPECT_FLOAT_EQ (p.getInterfaceScale(), c.scale) << c.json;
        EXPECT_FLOAT_EQ (t.hueBase, c.hueBase) << c.json;
        EXPECT_FLOAT_EQ (t.hueAccent, c.hueAccent) << c.json;
        EXPECT_FLOAT_EQ (t.saturation, c.saturation) << c.json;
        EXPECT_FLOAT_EQ (t.brightness, c.brightness) << c.json;
        EXPECT_FLOAT_EQ (t.contrast, c.contrast) << c.json;
    }
}

bool diskFull (std::size_t, std::size_t) { return false; }

// A full disk once left a 0-byte or cut-off file while save() said it worked.
TEST (UserPreferences, FailedSaveKeepsThePreviousFileAndSaysSo)
{
    zibrotest::ScopedTempHome home;
    UserPreferences first;
    first.setInterfaceScale (1.5f);
    ASSERT_TRUE (first.save());
    const auto file = ZibroPaths::getUserPreferencesFile();
    const auto before = file.loadFileAsString();

    UserPreferences second;
    second.setInterfaceScale (2.5f);
    zibro::safeio::detail::setWriteFaultForTesting (&diskFull);
    const bool saved = second.save();
    zibro::safeio::detail::setWriteFaultForTesting (nullptr);
    EXPECT_FALSE (saved);
    EXPECT_EQ (file.loadFileAsString(), before);

    int leftovers = 0;
    for (const auto& e : juce::RangedDirectoryIterator (file.getParentDirectory(), false, "*", juce::File::findFiles))
        leftovers += zibro::safeio::isAtomicTemporaryName (e.getFile().getFileName()) ? 1 : 0;
    EXPECT_EQ (leftovers, 0);

    UserPreferences read;
    read.load();
    EXPECT_FLOAT_EQ (read.getInterfaceScale(), 1.5f);

    // A temporary left by a writer that died is cleared on the next load.
    const auto stale = file.getParentDirectory().getChildFile ("." + file.getFileName() + ".zibro-tmp-999999999-0");
    ASSERT_TRUE (stale.replaceWithText ("cut off"));
    read.load();
    EXPECT_FALSE (stale.exists());
}
} // namespace
