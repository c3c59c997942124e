// The Theme tab over a Themes folder of the test's own (saving, the list's
// selection rule, a write that fails), the Graphics tab's switches, and the
// Display section's GPU and scale controls.

#include "SettingsRig.h"

#include "processor/UserSettings.h"
#include "safeio/AtomicFile.h"
#include "support/DisplayShots.h"
#include "theme/ThemeManager.h"

#include <gtest/gtest.h>

namespace
{
using namespace settingstest;
using Menu = SettingsMenuComponent;

// Changes themes and graphics switches through the menu and checks that the running state, the
// stored preference and the file agree. ThemeManager is one instance for the process, so the
// fixture resets it around each theme test, while the user settings belong to each rig's
// processor. A theme file written behind the menu's back appears in the combo after
// refreshThemePresetList, so the tests call that between writing and looking. The graphics tests
// change a control with a synchronous notification, then read the callback's effect and the
// setting.
void writeTheme (const juce::File& folder, const juce::String& file, const juce::String& name)
{
    folder.getChildFile (file).replaceWithText ("{ \"name\": \"" + name + "\", \"hueBase\": 100 }");
}

// Gives the item texts in combo order. In the theme combo the item at index i has id i + 1, which
// the first test uses to choose by name.
juce::StringArray comboItems (juce::ComboBox& c)
{
    juce::StringArray items;
    for (int i = 0; i < c.getNumItems(); ++i)
        items.add (c.getItemText (i));
    return items;
}

// The menu on the built-in theme; the theme goes back to it afterwards (it is the process's).
class SettingsThemeTab : public ::testing::Test
{
protected:
    // Runs after the members are built, so the rig and its menu already exist when the theme goes
    // back to the default.
    SettingsThemeTab() { themes.resetToDefaultTheme(); }
    ~SettingsThemeTab() override { themes.resetToDefaultTheme(); }

    // The order of these members matters: m is bound to the rig's menu, and folder is asked of
    // themes once the rig has set up its temporary home.
    MenuRig r;
    Menu& m = *r.menu;
    ThemeManager& themes = ThemeManager::getInstance();
    const juce::File folder = themes.getThemesDirectory();
};
} // namespace

TEST_F (SettingsThemeTab, SavingWritesASafeFileNameAndSelectsIt)
{
    m.selectTab (Menu::themeTab);
    EXPECT_EQ (m.getTabContentHeight (Menu::themeTab), 340);
    EXPECT_EQ (m.themeSliders[5].getBounds(), juce::Rectangle<int> (88, 284, 376, 24));
    EXPECT_EQ (m.saveThemeButton.getBounds(), juce::Rectangle<int> (88, 310, 100, 20));

    m.themeSliders[0].setValue (120.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (themes.getCurrentParams().hueBase, 120.0f);
    // One move of the slider has to reach both the running theme and the stored preference.
    EXPECT_FLOAT_EQ (r.p->getUserSettings().getUserPreferences().getThemePreference().hueBase, 120.0f);

    // A name of spaces alone is refused.
    EXPECT_FALSE (m.saveThemeAs ("   "));
    ASSERT_TRUE (m.saveThemeAs ("My Theme/Dark:1"));
    // The space, the slash and the colon each become an underscore in the file name, while the
    // "name" inside the file keeps the text as typed.
    const auto file = folder.getChildFile ("My_Theme_Dark_1.json");
    ASSERT_TRUE (file.existsAsFile());
    const auto json = juce::JSON::parse (file.loadFileAsString());
    EXPECT_EQ (json["name"].toString(), "My Theme/Dark:1");
    EXPECT_EQ (json["author"].toString(), "User");
    EXPECT_DOUBLE_EQ ((double) json["hueBase"], 120.0);
    EXPECT_EQ (themes.getCurrentThemePath(), file.getFullPathName());
    EXPECT_EQ (m.themePresetCombo.getText(), "My Theme/Dark:1");

    // Saved again under the name: one file, one entry.
    m.themeSliders[1].setValue (10.0, juce::sendNotificationSync);
    ASSERT_TRUE (m.saveThemeAs ("My Theme/Dark:1"));
    auto items = comboItems (m.themePresetCombo);
    const int first = items.indexOf ("My Theme/Dark:1");
    // Takes out the first match and searches again, so a second entry of the same name would be
    // found. If there was none, first is -1, remove does nothing, and the next line fails.
    items.remove (first);
    EXPECT_GE (first, 0);
    EXPECT_EQ (items.indexOf ("My Theme/Dark:1"), -1);
    EXPECT_DOUBLE_EQ ((double) juce::JSON::parse (file.loadFileAsString())["hueAccent"], 10.0);
    zibrotest::savePng (render (m), shotsFolder().getChildFile ("theme.png"));

    // Choosing an entry loads it; an empty combo does nothing.
    writeTheme (folder, "green.json", "Green");
    m.refreshThemePresetList();
    // If "Green" were not listed, indexOf would give -1 and the id would be 0, which selects
    // nothing, and the name check would fail.
    m.themePresetCombo.setSelectedId (comboItems (m.themePresetCombo).indexOf ("Green") + 1, juce::sendNotificationSync);
    EXPECT_EQ (themes.getCurrentParams().name, "Green");
    EXPECT_DOUBLE_EQ (m.themeSliders[0].getValue(), 100.0);
    m.themePresetCombo.clear (juce::dontSendNotification);
    // With the list emptied as well as the combo, chooseThemePreset has neither a selection nor a
    // preset to use and must leave Green loaded.
    m.themePresets.clear();
    m.chooseThemePreset();
    EXPECT_EQ (themes.getCurrentParams().name, "Green");
}

TEST_F (SettingsThemeTab, TheListSelectsTheCurrentFileElseDefaultElseNothing)
{
    // Clears the folder so that the two themes below are the whole list.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.json"))
        f.deleteFile();
    writeTheme (folder, "a.json", "Alpha");
    // The file is d.json, so the entry can only be recognised as the default by the name inside
    // it.
    writeTheme (folder, "d.json", "Default");
    m.refreshThemePresetList();
    EXPECT_EQ (m.themePresetCombo.getText(), "Default");
    folder.getChildFile ("d.json").deleteFile();
    m.refreshThemePresetList();
    // Id 0 is no selection: Alpha is listed, but it is not picked merely for being the one left.
    EXPECT_EQ (m.themePresetCombo.getSelectedId(), 0);
    themes.loadTheme (folder.getChildFile ("a.json").getFullPathName());
    m.refreshThemePresetList();
    EXPECT_EQ (m.themePresetCombo.getText(), "Alpha");
}

TEST_F (SettingsThemeTab, AFailedWriteSaysSoAndLeavesTheOldFileWhole)
{
    juce::StringArray messages;
    m.showMessage = [&] (const juce::String& title, const juce::String& text) { messages.add (title + ": " + text); };
    const auto file = folder.getChildFile ("Kept.json");
    writeTheme (folder, "Kept.json", "Kept");
    const auto before = file.loadFileAsString();

    // The folder refuses the write (as a read-only one would, for a user without root).
    zibro::safeio::detail::setReplaceFaultForTesting ([] (const juce::File&) { return false; });
    // An EXPECT and not an ASSERT, so the test goes on and takes the process-wide hook out again
    // whatever the result.
    EXPECT_FALSE (m.saveThemeAs ("Kept"));
    zibro::safeio::detail::setReplaceFaultForTesting (nullptr);
    EXPECT_EQ (messages.joinIntoString ("|"), "Save Theme: Theme could not be saved.");
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (themes.getCurrentThemePath(), "");
    // The attempt has already put "User" into the running parameters, but neither the theme path
    // nor the stored preference names a file.
    EXPECT_EQ (themes.getCurrentParams().author, "User");
    EXPECT_EQ (r.p->getUserSettings().getUserPreferences().getThemePreference().filePath, "");
}

TEST (SettingsGraphicsTab, SwitchesSaveTheirPreferencesAndRefreshTheViewsTheyDraw)
{
    MenuRig r;
    auto& m = *r.menu;
    auto& prefs = r.p->getUserSettings().getUserPreferences();
    int refreshes = 0;
    m.onGraphicsSettingsChanged = [&] { ++refreshes; };
    m.selectTab (Menu::graphicsTab);
    EXPECT_EQ (m.getTabContentHeight (Menu::graphicsTab), 276);
    EXPECT_EQ (m.graphicsToggles[6].getBounds(), juce::Rectangle<int> (88, 244, 376, 22));
    zibrotest::savePng (render (m), shotsFolder().getChildFile ("graphics.png"));

    // Asks for the opposite of the stored value, so the toggle changes whichever way the default
    // is.
    m.graphicsToggles[0].setToggleState (! prefs.getGlassmorphismEnabled(), juce::sendNotificationSync);
    EXPECT_EQ (refreshes, 1);
    const bool glass = prefs.getGlassmorphismEnabled();
    const bool generic = prefs.getUseGenericHostedPluginEditors();
    m.graphicsToggles[6].setToggleState (! generic, juce::sendNotificationSync);
    EXPECT_EQ (prefs.getUseGenericHostedPluginEditors(), ! generic);
    EXPECT_EQ (refreshes, 1) << "the generic editors switch repaints nothing";

    // Both saved in the file at once.
    UserPreferences reread;
    // A second object that reads the file itself, so the values compared below were written to
    // disk and not just held in memory.
    reread.load();
    EXPECT_EQ (reread.getGlassmorphismEnabled(), glass);
    EXPECT_EQ (reread.getUseGenericHostedPluginEditors(), ! generic);
}

TEST (SettingsGraphicsTab, ScaleComboAndGpuToggle)
{
    MenuRig r;
    auto& m = *r.menu;
    float told = 0.0f;
    m.onUIScaleChanged = [&] (float s) { told = s; };
    r.p->getUserSettings().setUIScaleFactor (3.0f);
    r.resync();
    // The combo shows 100% after 3.0, and not its nearest entry, 2.5, which is id 8 on the next
    // line.
    EXPECT_EQ (m.uiScaleCombo.getText(), "100%");
    m.uiScaleCombo.setSelectedId (8, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (r.p->getUserSettings().getUIScaleFactor(), 2.5f);
    EXPECT_FLOAT_EQ (told, 2.5f);
    EXPECT_EQ (Menu::uiScaleIdFor (1.25f), 3);
    // 0.8 gives id 2, the one before 1.25.
    EXPECT_EQ (Menu::uiScaleIdFor (0.8f), 2);

    // Starts as true, so the check passes only if the handler was called with false.
    bool gl = true;
    m.onOpenGLChanged = [&] (bool on) { gl = on; };
    m.openGLToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (gl);
    EXPECT_LT (r.p->getRawParameterValue ("useOpenGL", 1.0f), 0.5f);
    r.resync();
    // The sync reads the parameter back, so the switch has to stay off and not return to its
    // default.
    EXPECT_FALSE (m.openGLToggle.getToggleState());
}
