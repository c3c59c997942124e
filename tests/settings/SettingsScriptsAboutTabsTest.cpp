// The Scripts tab over a scripts folder in a temporary home (the command
// server's script engine lists and runs them; without a server nothing is
// offered), and the About tab: the version line, the window backend, the
// website button and the update panel.

#include "SettingsRig.h"

#include "scripting/LuaScriptEngine.h"
#include "preferences/ServerAddresses.h"
#include "processor/ProgramServices.h"
#include "support/MessagePump.h"
#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using namespace settingstest;
using Menu = SettingsMenuComponent;

// Checks what two tabs of the menu show and say, each test on a MenuRig of its own. The script
// tests put files into the scripts folder of the rig's temporary home, so a rig has to exist
// before writeScript is called. Painting the tab or clicking Refresh leads to a rescan through the
// message queue, and scriptEntries, the run buttons and the tab height are read after a pump. The
// About tests pass made-up arguments and environments to static text functions, and change the
// process-wide ServerAddresses, which the test empties again at its end.
void writeScript (const juce::String& relativePath, const juce::String& text)
{
    const auto file = ZibroPaths::getScriptsDirectory().getChildFile (relativePath);
    // A path such as "Tools/c.lua" needs its folder first, since the write fails when the parent
    // is missing.
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
}

// Gives one string per run button in list order, its y or "hidden", so that one comparison covers
// the count, the order, the positions and the visibility.
juce::StringArray runButtonTops (Menu& m)
{
    juce::StringArray tops;
    for (const auto& b : m.scriptRunButtons)
        tops.add (b->isVisible() ? juce::String (b->getY()) : "hidden");
    return tops;
}
} // namespace

TEST (SettingsScriptsTab, ListsScriptsByCategoryWithTheirDescriptionsAndRefreshes)
{
    MenuRig r (472, true);
    auto& m = *r.menu;
    m.selectTab (Menu::scriptsTab);
    EXPECT_TRUE (m.scriptEntries.empty());
    EXPECT_EQ (m.getTabContentHeight (Menu::scriptsTab), 104);
    EXPECT_TRUE (m.refreshScriptsButton.isVisible() && m.openScriptsFolderButton.isVisible());
    EXPECT_EQ (m.refreshScriptsButton.getBounds(), juce::Rectangle<int> (88, 50, 60, 20));
    EXPECT_EQ (m.openScriptsFolderButton.getBounds(), juce::Rectangle<int> (152, 50, 80, 20));
    EXPECT_TRUE (ZibroPaths::getScriptsDirectory().isDirectory());

    // Written b before a, so the expected order cannot come from the order of creation. The four
    // files cover a script without a leading comment, a line comment, a block comment in a
    // subfolder, and a file with another extension that must not be listed.
    writeScript ("b.lua", "print('b')\n");
    writeScript ("a.lua", "-- Adds a chord\nprint('a')\n");
    writeScript ("Tools/c.lua", "--[[ Cleans up ]]\n");
    writeScript ("Tools/notes.txt", "not a script");

    // A paint of the empty list reads no folder and adds no button; the rescan it posts does.
    const int children = m.getNumChildComponents();
    render (m);
    EXPECT_EQ (m.getNumChildComponents(), children);
    EXPECT_TRUE (m.scriptEntries.empty());
    zibrotest::pumpPending();
    // Stops the test here on a wrong count, because scriptRunButtons[0] is read below.
    ASSERT_EQ (m.scriptEntries.size(), 3u);

    std::map<juce::String, std::pair<juce::String, juce::String>> seen;
    juce::StringArray order;
    for (const auto& e : m.scriptEntries)
    {
        order.add (e.category + "/" + e.name);
        seen[e.name] = { e.category, e.description };
    }
    EXPECT_EQ (order.joinIntoString (" "), "General/a General/b Tools/c");
    EXPECT_EQ (seen["a"].second, "Adds a chord");
    EXPECT_EQ (seen["b"].second, "");
    EXPECT_EQ (seen["c"].second, "Cleans up ]]");
    EXPECT_EQ (m.getTabContentHeight (Menu::scriptsTab), 192);
    // This is 72 more than the tab's content, while About and System have 36 more (424 and 460,
    // 596 and 632), so the menu's height is not simply the content plus a fixed margin.
    EXPECT_EQ (m.getHeight(), 264);
    // Rows of one category are 24 apart (94, 118). The first row of Tools comes 44 after General's
    // last (162), 20 more for the change of category.
    EXPECT_EQ (runButtonTops (m).joinIntoString (" "), "94 118 162");
    // The y was compared just above, so it is set to 0 and only x, width and height count here.
    EXPECT_EQ (m.scriptRunButtons[0]->getBounds().withY (0), juce::Rectangle<int> (88, 0, 36, 20));
    zibrotest::savePng (render (m), shotsFolder().getChildFile ("scripts.png"));

    // Leaving the tab hides them; Refresh after every script went empties the list.
    m.selectTab (Menu::aboutTab);
    EXPECT_EQ (runButtonTops (m).joinIntoString (" "), "hidden hidden hidden");
    m.selectTab (Menu::scriptsTab);
    ZibroPaths::getScriptsDirectory().deleteRecursively();
    // triggerClick posts the click as a message, so nothing has happened until the pump on the
    // next line.
    m.refreshScriptsButton.triggerClick();
    zibrotest::pumpPending();
    EXPECT_TRUE (m.scriptRunButtons.empty());
    EXPECT_EQ (m.getTabContentHeight (Menu::scriptsTab), 104);
}

TEST (SettingsScriptsTab, RunsReportTheirOutcomeAndNoServerOffersNoRun)
{
    EXPECT_EQ (Menu::scriptOutcomeMessage (true, {}, {}), "Script completed.");
    EXPECT_EQ (Menu::scriptOutcomeMessage (true, "42", {}), "Script completed.\n\n42");
    // The error comes first, then a blank line and the output printed before the failure, which
    // keeps its own line break.
    EXPECT_EQ (Menu::scriptOutcomeMessage (false, "half\n", "boom at line 2"),
               "Script error:\nboom at line 2\n\nOutput before error:\nhalf\n");
    EXPECT_EQ (Menu::scriptOutcomeMessage (false, {}, "boom"), "Script error:\nboom");

    {
        // The enclosing block destroys this rig and its temporary home before the rig without a
        // server is built.
        MenuRig r (472, true);
        auto* engine = r.p->getProgramServices().getScriptEngine();
        ASSERT_NE (engine, nullptr);
        const auto missing = engine->runScript ("/nowhere/gone.lua");
        EXPECT_FALSE (missing.success);
        // Expected with or without a dispatcher, so the engine has to look for the file before it
        // asks whether it can run anything.
        EXPECT_EQ (missing.error, "Script not found: /nowhere/gone.lua");
        writeScript ("x.lua", "print('x')\n");
        const auto ran = engine->runScript (ZibroPaths::getScriptsDirectory().getChildFile ("x.lua").getFullPathName());
        // Either state of the engine is accepted, but each has one exact result: a real run with
        // the printed line, or an error that says why there was none.
        if (engine->hasDispatcher())
        {
            EXPECT_TRUE (ran.success) << ran.error;
            EXPECT_EQ (ran.output, "x\n");
        }
        else
            EXPECT_EQ (ran.error, "Script engine not initialized (no dispatch function)")
                << "no run is reported as done before scripts can run";
    }

    MenuRig plain;
    // With a script in the folder, the empty list below must come from the missing engine and not
    // from an empty folder.
    writeScript ("x.lua", "print('x')\n");
    EXPECT_EQ (plain.p->getProgramServices().getScriptEngine(), nullptr);
    plain.menu->selectTab (Menu::scriptsTab);
    render (*plain.menu);
    zibrotest::pumpPending();
    EXPECT_TRUE (plain.menu->scriptEntries.empty());
    EXPECT_TRUE (plain.menu->scriptRunButtons.empty());
    EXPECT_EQ (plain.menu->getTabContentHeight (Menu::scriptsTab), 104);
}

TEST (SettingsAboutTab, TheBackendTextFollowsArgumentsThenOverridesThenTheSession)
{
    struct Case
    {
        juce::StringArray arguments;
        std::map<std::string, juce::String> environment;
        const char* expected;
    };
    // The rows go down the order of precedence. In the second, "--foo" is skipped and the first
    // argument that names a backend wins, shown under its short form. An override is trimmed and
    // its case ignored, and an empty one passes the choice on: with ZIBRO_WINDOW_BACKEND "" the
    // next variable, "x11", decides.
    const Case cases[] = {
        { { "--x11" }, { { "XDG_SESSION_TYPE", "wayland" }, { "WAYLAND_DISPLAY", "wayland-0" } }, "X11 (--x11)" },
        { { "--foo", "--backend=wayland", "--x11" }, {}, "Wayland (--wayland)" },
        { {}, { { "ZIBRO_WINDOW_BACKEND", " Wayland " }, { "DISPLAY", ":0" } }, "Wayland (env override)" },
        { {}, { { "JUCE_LINUX_BACKEND", "X11" }, { "WAYLAND_DISPLAY", "w" } }, "X11 (env override)" },
        { {}, { { "ZIBRO_WINDOW_BACKEND", "" }, { "JUCE_LINUX_BACKEND", "x11" } }, "X11 (env override)" },
        { {}, { { "XDG_SESSION_TYPE", "Wayland" } }, "Wayland" },
        { {}, { { "WAYLAND_DISPLAY", "" }, { "DISPLAY", ":1" } }, "X11" },
        { {}, { { "XDG_SESSION_TYPE", "x11" } }, "X11" },
        { {}, {}, "unknown" },
    };
    for (const auto& c : cases)
    {
        // Stands in for the process environment. A variable that is not in the row reads as an
        // empty string, the same as one set to "".
        const auto env = [&c] (const char* name) {
            const auto it = c.environment.find (name);
            return it == c.environment.end() ? juce::String() : it->second;
        };
        EXPECT_EQ (Menu::windowBackendText (c.arguments, env), c.expected) << c.arguments.joinIntoString (" ");
    }

    // A revision of "unknown" or "" drops the last part together with its separator.
    EXPECT_EQ (Menu::versionLine ("0.5.2", "Jan 2 2027 10:00:00", "unknown"), "Version 0.5.2 | Build Jan 2 2027 10:00:00");
    EXPECT_EQ (Menu::versionLine ("0.5.2", "Jan 2 2027 10:00:00", ""), "Version 0.5.2 | Build Jan 2 2027 10:00:00");
    EXPECT_EQ (Menu::versionLine ("0.5.2", "B", "a1b2c3"), "Version 0.5.2 | Build B | a1b2c3");
}

TEST (SettingsAboutTab, TheWebsiteButtonNeedsAnAddressAndTheControlsSitBelowTheText)
{
    // Cleared before the menu is built, so addresses set elsewhere in the process cannot enable
    // the button.
    zibro::ServerAddresses::set ({});
    MenuRig r;
    auto& m = *r.menu;
    m.selectTab (Menu::aboutTab);
    EXPECT_TRUE (m.websiteButton.isVisible());
    EXPECT_TRUE (m.updatePanel.isVisible());
    EXPECT_FALSE (m.websiteButton.isEnabled()) << "no address: nothing to open";
    EXPECT_EQ (m.websiteButton.getBounds(), juce::Rectangle<int> (88, 62, 100, 20));
    EXPECT_EQ (m.updatePanel.getBounds(), juce::Rectangle<int> (88, 366, 472 - 96, 58));
    // The update panel ends the content: 366 + 58 = 424, and the menu is 36 higher.
    EXPECT_EQ (m.getTabContentHeight (Menu::aboutTab), 424);
    EXPECT_EQ (m.getHeight(), 460);
    // The credits end above the update panel.
    int y = 108;
    for (const auto& credit : Menu::libraryCredits())
        y += juce::String (credit.note).isEmpty() ? 14 : 26;
    // Starting at 108, a credit takes 14, or 26 with a note. Nine with notes would end at 342,
    // while a tenth would reach 368 and run into the panel.
    EXPECT_LE (y, 366);

    auto addresses = zibro::ServerAddresses::get();
    addresses.website = "https://example.invalid/zibro";
    zibro::ServerAddresses::set (addresses);
    // The button's state is worked out again when the tab is selected, so the test leaves the tab
    // and returns to it. Further down, syncFromProcessor has the same effect without a change of
    // tab.
    m.selectTab (Menu::harmonyTab);
    m.selectTab (Menu::aboutTab);
    EXPECT_TRUE (m.websiteButton.isEnabled());
    // A non-empty address is not enough: one with a script scheme leaves the button disabled.
    addresses.website = "javascript:alert(1)";
    zibro::ServerAddresses::set (addresses);
    m.syncFromProcessor();
    EXPECT_FALSE (m.websiteButton.isEnabled());
    zibro::ServerAddresses::set ({});
    zibrotest::savePng (render (m), shotsFolder().getChildFile ("about.png"));
}
