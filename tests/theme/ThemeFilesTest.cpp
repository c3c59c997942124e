/*
 * Tests theme files on disk: installing the built-in themes, then listing, loading, saving and
 * restoring themes. The fixture writes JSON into the Themes folder, drives the ThemeManager
 * singleton, and checks the current parameters, the current path and the colours in ColorPalette.
 * Parameters and path are separate state: a good load sets both, a failed one brings back the
 * default parameters and clears the path, and setting parameters alone keeps the path. Manager and
 * palette outlive each test, so the fixture resets to the default theme afterwards.
 */
#include "support/ScopedTempHome.h"
#include "support/SpecialFiles.h"
#include "theme/ColorPalette.h"
#include "theme/SkinEngine.h"
#include "theme/ThemeManager.h"
#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>

namespace
{
class ThemeFiles : public ::testing::Test
{
protected:
    void TearDown() override { themes.resetToDefaultTheme(); }

    juce::File dir() const { return ZibroPaths::getThemesDirectory(); }
    juce::File write (const juce::String& name, const juce::String& text) const
    {
        const auto f = dir().getChildFile (name);
        f.replaceWithText (text);
        return f;
    }
    // A missing or unreadable file comes back as a void var rather than an error, so callers see
    // it as "not an object".
    juce::var read (const juce::String& name) const
    {
        return juce::JSON::parse (dir().getChildFile (name).loadFileAsString());
    }

    // Declared before themes because members are built in this order: the temporary home is in
    // place before the fixture asks for the manager.
    zibrotest::ScopedTempHome home;
    ThemeManager& themes = ThemeManager::getInstance();
};

TEST_F (ThemeFiles, BuiltInThemesAreInstalled)
{
    themes.ensureThemesDirectory();
    const char* files[] = { "Default.json", "BlueViolet.json", "CyanBlue.json", "Midnight.json",
                            "Forest.json",  "Ember.json",      "Amethyst.json" };
    for (const auto* f : files)
    {
        const auto json = read (f);
        ASSERT_TRUE (json.isObject()) << f;
        EXPECT_EQ (json["author"].toString(), "Zibro") << f;
        // The exact count catches an extra key as well as a missing one.
        EXPECT_EQ (json.getDynamicObject()->getProperties().size(), 9) << f;
    }
    EXPECT_EQ (read ("Midnight.json")["name"].toString(), "Midnight");
    // The file must hold a clean 0.6. A float widened to double would read back as about
    // 0.60000002 and fail this comparison.
    EXPECT_DOUBLE_EQ ((double) read ("Midnight.json")["saturation"], 0.6);
    EXPECT_DOUBLE_EQ ((double) read ("CyanBlue.json")["hueBase"], 205.0);
    // Line ends do not survive parsing, so they are checked in the raw text, along with the order
    // in which the keys are written.
    const auto raw = dir().getChildFile ("Ember.json").loadFileAsString();
    EXPECT_TRUE (raw.contains ("\r\n"));
    EXPECT_LT (raw.indexOf ("\"name\""), raw.indexOf ("\"description\""));
    EXPECT_LT (raw.indexOf ("\"saturationAccent\""), raw.indexOf ("\"contrast\""));

    const auto listed = themes.getAvailableThemes();
    EXPECT_EQ (listed.size(), 7u);
}

TEST_F (ThemeFiles, EarlierBuiltInsAreRefreshedAndUserEditsKept)
{
    dir().createDirectory();
    // Some texts appear under two file names to show that a rule belongs to one file. Hue 205 with
    // saturation 1.5 marks an earlier Default but not an Amethyst, and saturation 1.0 marks an
    // earlier BlueViolet but not a CyanBlue. A missing hueAccent gets Forest replaced even though
    // its name was changed, while text that is no object is left alone.
    struct Case
    {
        const char* file;
        const char* text;
        bool rewritten;
    } cases[] = {
        { "Default.json", R"({"hueBase": 205, "saturation": 1.5, "hueAccent": 1})", true },
        { "Amethyst.json", R"({"hueBase": 205, "saturation": 1.5, "hueAccent": 1})", false }, // that rule is Default's only
        { "BlueViolet.json", R"({"saturation": 1.0, "hueAccent": 1})", true },
        { "CyanBlue.json", R"({"saturation": 1.0, "hueAccent": 1})", false },
        { "Forest.json", R"({"name": "Mine", "hueBase": 10, "saturation": 0.3, "brightness": 1.7})", true }, // no hueAccent
        { "Ember.json", "[1, 2, 3]", false },                                                            // not an object
        { "Midnight.json", "not json", false },
    };
    // The files have to exist before the call below, which would otherwise simply install fresh
    // ones.
    for (const auto& c : cases)
        write (c.file, c.text);
    themes.ensureThemesDirectory();
    for (const auto& c : cases)
    {
        const auto text = dir().getChildFile (c.file).loadFileAsString();
        // The comparison is on the whole text, so a kept file must not even be reformatted.
        EXPECT_EQ (text != c.text, c.rewritten) << c.file;
        if (c.rewritten)
        {
            EXPECT_EQ (read (c.file)["author"].toString(), "Zibro") << c.file;
        }
    }

    // Near the earlier defaults, but not within them.
    write ("Default.json", R"({"hueBase": 205, "saturation": 1.4, "hueAccent": 1})");
    // Both texts have a hueAccent, so the rule for that missing key cannot apply and the
    // saturation decides: 1.4 against 1.5 for Default, and 1.3 against 1.0 for BlueViolet.
    write ("BlueViolet.json", R"({"saturation": 1.3, "hueAccent": 1})");
    themes.ensureThemesDirectory();
    EXPECT_DOUBLE_EQ ((double) read ("Default.json")["saturation"], 1.4);
    EXPECT_DOUBLE_EQ ((double) read ("BlueViolet.json")["saturation"], 1.3);
}

TEST_F (ThemeFiles, ListingNamesAndSkipsWhatIsNoObject)
{
    dir().createDirectory();
    write ("Empty.json", "{}");
    write ("Array.json", "[]");
    write ("Broken.json", "{\"name\": ");
    write ("Named.json", R"({"name": "Sunset", "author": "Ana", "description": "warm"})");
    write ("notes.txt", "{}");
    const auto listed = themes.getAvailableThemes();
    // Only Empty and Named count: "[]" is no object, Broken does not parse and notes.txt has
    // another extension. The total also shows that listing does not install the built-in themes.
    ASSERT_EQ (listed.size(), 2u);
    const auto find = [&listed] (const juce::String& name)
    {
        for (const auto& t : listed)
            if (t.name == name)
                return t;
        // An unknown name gives an empty ThemeInfo, which would satisfy the last check on its own;
        // the path check for "Empty" proves that the entry exists.
        return ThemeInfo {};
    };
    // A theme without a name is listed under its file name, whereas loading the same text calls it
    // "Unnamed".
    EXPECT_EQ (find ("Empty").path, dir().getChildFile ("Empty.json").getFullPathName());
    EXPECT_EQ (find ("Sunset").author, "Ana");
    EXPECT_EQ (find ("Sunset").description, "warm");
    EXPECT_TRUE (find ("Empty").author.isEmpty());
}

TEST_F (ThemeFiles, LoadingAppliesTheFileOrFallsBack)
{
    // {} loads as "Unnamed" with every number at its default.
    const auto empty = write ("Empty.json", "{}");
    // Moves the hue away from its default first, so that loading {} has to reset it and cannot
    // pass by leaving old values in place.
    ThemeParams other;
    other.hueBase = 30.0f;
    themes.setCurrentParams (other, {});
    themes.loadTheme (empty.getFullPathName());
    EXPECT_EQ (themes.getCurrentParams().name, "Unnamed");
    EXPECT_FLOAT_EQ (themes.getCurrentParams().hueBase, 252.0f);
    EXPECT_FLOAT_EQ (themes.getCurrentParams().contrast, 1.0f);
    EXPECT_EQ (themes.getCurrentThemePath(), empty.getFullPathName());

    const auto ember = write ("Warm.json", R"({"name": "Warm", "author": "Ana", "hueBase": 30, "hueAccent": 40,
                                               "saturation": 0.5, "brightness": 1.25, "contrast": 0.75, "extra": 1})");
    themes.loadTheme (ember.getFullPathName());
    const auto& p = themes.getCurrentParams();
    EXPECT_EQ (p.name, "Warm");
    EXPECT_EQ (p.author, "Ana");
    EXPECT_FLOAT_EQ (p.hueAccent, 40.0f);
    // The file leaves this key out, so it takes the default 1 and does not follow the given
    // saturation of 0.5. The unknown key "extra" does no harm.
    EXPECT_FLOAT_EQ (p.saturationAccent, 1.0f);
    EXPECT_FLOAT_EQ (p.brightness, 1.25f);
    // Loading also passes the values on to the palette, which the painters read.
    EXPECT_FLOAT_EQ (ColorPalette::RYB::HUE_BASE, 30.0f);

    // A JSON array, a missing file and a relative path: the default theme, no path.
    const auto array = write ("Array.json", "[{\"hueBase\": 30}]");
    // Warm.json does exist in the Themes folder, so the last path fails for being relative: it is
    // not looked up there.
    for (const auto& path : { array.getFullPathName(), dir().getChildFile ("Gone.json").getFullPathName(),
                              juce::String ("Warm.json") })
    {
        // Each round starts from a theme with other values, so the fallback is visible. The
        // callback is set after this load and therefore counts only the one under test.
        themes.loadTheme (ember.getFullPathName());
        int calls = 0;
        themes.onThemeChanged = [&calls] { ++calls; };
        themes.loadTheme (path);
        // The callback holds a reference to calls, which ends with this round. Left in place, it
        // would be run by the next load or by the reset in TearDown.
        themes.onThemeChanged = nullptr;
        EXPECT_EQ (calls, 1) << path;
        EXPECT_TRUE (themes.getCurrentThemePath().isEmpty()) << path;
        EXPECT_EQ (themes.getCurrentParams().name, "Default") << path;
        EXPECT_FLOAT_EQ (themes.getCurrentParams().hueBase, 252.0f) << path;
    }
}

TEST_F (ThemeFiles, OutOfRangeValuesAreHeld)
{
    // Numbers are held to their range: 5 becomes 2, -40 becomes 0, and 1e300, which no float can
    // hold, becomes 2. Text that is no number reads as 0, so contrast ends at 0 and not at its
    // default of 1.
    const auto wild = write ("Wild.json", R"({"saturationAccent": 5, "hueBase": -40, "brightness": 1e300, "contrast": "x"})");
    themes.loadTheme (wild.getFullPathName());
    const auto& p = themes.getCurrentParams();
    EXPECT_FLOAT_EQ (p.saturationAccent, 2.0f);
    EXPECT_FLOAT_EQ (p.hueBase, 0.0f);
    EXPECT_FLOAT_EQ (p.brightness, 2.0f);
    EXPECT_FLOAT_EQ (p.contrast, 0.0f);
    // Keeps the colour produced by the file's 5 and compares it with the one produced by an
    // explicit 2, showing that the palette too was given the held value.
    const auto accentAt5 = ColorPalette::accentRed;
    ThemeParams two = p;
    two.saturationAccent = 2.0f;
    themes.setCurrentParams (two);
    EXPECT_EQ (ColorPalette::accentRed, accentAt5);
    EXPECT_EQ (themes.getCurrentThemePath(), wild.getFullPathName()); // setting params keeps the path
}

TEST_F (ThemeFiles, SaveWritesTheCurrentThemeAndRestoreRemembersIt)
{
    ThemeParams p;
    p.name = "Mine";
    p.author = "User";
    p.hueBase = 100.0f;
    p.saturation = 0.6f;
    p.saturationAccent = 1.5f;
    themes.setCurrentParams (p, {});
    const auto file = dir().getChildFile ("Mine.json");
    themes.saveTheme (file.getFullPathName());
    EXPECT_TRUE (themes.getCurrentThemePath().isEmpty()); // saving changes neither path nor parameters
    EXPECT_FLOAT_EQ (themes.getCurrentParams().hueBase, 100.0f);

    const auto raw = file.loadFileAsString();
    EXPECT_TRUE (raw.contains ("\r\n"));
    // 0.6f widened to double would be written as 0.6000000238 or the like. The number may be
    // followed by a comma or, as the last key, by a line end.
    EXPECT_TRUE (raw.contains ("0.6,") || raw.contains ("0.6\r\n")) << raw; // no float noise in the file
    const auto json = juce::JSON::parse (raw);
    EXPECT_EQ (json.getDynamicObject()->getProperties().size(), 9);
    EXPECT_EQ (json["author"].toString(), "User");
    EXPECT_DOUBLE_EQ ((double) json["saturationAccent"], 1.5);

    // Clears the state first, so that the path checked next can only come from the restore.
    themes.resetToDefaultTheme();
    themes.restoreThemePreference (p, file.getFullPathName());
    EXPECT_EQ (themes.getCurrentThemePath(), file.getFullPathName());
    // Reading the file back completes the round trip, since restoring was handed p directly and
    // proves nothing about the saved values.
    themes.loadTheme (file.getFullPathName());
    EXPECT_EQ (themes.getCurrentParams().name, "Mine");
    EXPECT_FLOAT_EQ (themes.getCurrentParams().saturation, 0.6f);
    EXPECT_FLOAT_EQ (themes.getCurrentParams().saturationAccent, 1.5f);

    // A stored path whose file has gone keeps the parameters, not the path.
    file.deleteFile();
    themes.restoreThemePreference (p, file.getFullPathName());
    EXPECT_TRUE (themes.getCurrentThemePath().isEmpty());
    EXPECT_FLOAT_EQ (themes.getCurrentParams().hueBase, 100.0f);
}

TEST_F (ThemeFiles, ResetForgetsThePathEvenWhenDefaultJsonExists)
{
    themes.ensureThemesDirectory();
    const auto def = dir().getChildFile ("Default.json");
    themes.loadTheme (def.getFullPathName());
    // Default.json and the reset both give the name "Default", so the path is what tells a loaded
    // file from the built-in state.
    EXPECT_EQ (themes.getCurrentThemePath(), def.getFullPathName());
    themes.resetToDefaultTheme();
    EXPECT_TRUE (themes.getCurrentThemePath().isEmpty());
    EXPECT_EQ (themes.getCurrentParams().name, "Default");
}
} // namespace

// A theme or skin description that is no regular file is passed over at
// once: a FIFO with no writer blocked the theme list, the theme load and the
// skin load in their open, and /dev/zero was read until memory ran out.
TEST_F (ThemeFiles, DescriptionsThatAreNoFilesArePassedOver)
{
    themes.ensureThemesDirectory();
    zibrotest::SpecialFiles special;
    for (const auto& [label, target] : special.refused())
    {
        SCOPED_TRACE (label);
        // Both links carry names that the listings accept, so it is the kind of target that has to
        // get them refused, not the name.
        const auto theme = dir().getChildFile ("Special.json");
        const auto skin = dir().getChildFile ("Special.zibroskin");
        theme.deleteRecursively();
        skin.deleteRecursively();
        ASSERT_TRUE (target.createSymbolicLink (theme, true));
        ASSERT_TRUE (skin.createDirectory());
        ASSERT_TRUE (target.createSymbolicLink (skin.getChildFile ("skin.json"), true));
        // True if any of four routes accepts the link: theme list, theme load, skin list or skin
        // load. A refused theme load clears the path, so a path that is not empty means the link
        // was taken. No other skin is made here, so any entry with assets must be this one.
        const auto listedOrLoaded = [this, theme, skin] {
            for (const auto& info : themes.getAvailableThemes())
                if (info.path == theme.getFullPathName())
                    return true;
            themes.loadTheme (theme.getFullPathName());
            for (const auto& entry : zibroskin::SkinManager::get().availableSkins())
                if (entry.hasAssets)
                    return true;
            zibroskin::AssetBackedSkin loaded;
            return themes.getCurrentThemePath().isNotEmpty() || loaded.loadFromFolder (skin);
        };
        EXPECT_EQ (zibrotest::readInChild (listedOrLoaded), zibrotest::ChildRead::refused);
        // Frees both names for the next target.
        theme.deleteFile();
        skin.deleteRecursively();
    }
}
