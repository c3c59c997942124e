// Real key presses against the shortcut table: xdotool types on the X
// display into a JUCE window, and each press JUCE hands the window must
// match the actions the table binds to that key and no other. This is where
// the stored key codes meet the codes JUCE makes of X key events. Needs an X
// display and xdotool (the test skips without them); run alone, since the
// keys go to whichever window holds the focus.

#include "settings/ShortcutManager.h"
#include "support/MessagePump.h"
#include "support/XServerErrors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{
struct KeyCatcher : juce::Component
{
    KeyCatcher() { setWantsKeyboardFocus (true); }
    bool keyPressed (const juce::KeyPress& key) override
    {
        presses.push_back (key);
        return true;
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
    std::vector<juce::KeyPress> presses;
};

struct TypedKey
{
    const char* xdotoolKey;
    int modifiers; // of the press JUCE reports, Shift, Ctrl and Alt only
    std::vector<const char*> matching, notMatching;
};

int foldLetter (int code) { return code >= 'A' && code <= 'Z' ? code + 32 : code; }
} // namespace

TEST (ShortcutKeysUnderX, TypedKeysMatchTheActionsBoundToThem)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    if (! juce::File ("/usr/bin/xdotool").existsAsFile())
        GTEST_SKIP() << "needs xdotool";
    prepareXServerForWindows();

    ShortcutManager table;
    table.initDefaults();
    constexpr int shift = juce::ModifierKeys::shiftModifier, ctrl = juce::ModifierKeys::ctrlModifier;
    const std::vector<TypedKey> typed {
        { "l", 0, { "shuttle_forward", "auto_link" }, { "toggle_loop_section", "legato" } },
        // The capital letter comes with Shift held.
        { "L", shift, { "toggle_loop_section" }, { "shuttle_forward", "auto_link" } },
        { "shift+l", shift, { "toggle_loop_section" }, { "shuttle_forward", "fill_lyrics" } },
        { "ctrl+shift+z", ctrl | shift, { "redo" }, { "undo", "redo_alt" } },
        { "Tab", 0, { "view.toggle_arranger_piano_roll" }, { "toggle_video_editor" } },
        { "shift+Tab", shift, { "toggle_video_editor" }, { "view.toggle_arranger_piano_roll" } },
        { "Delete", 0, { "delete" }, { "delete_links", "untangle", "delete_tiny" } },
        { "Left", 0, { "move_left" }, { "move_right" } },
        { "ctrl+equal", ctrl, { "vpe_zoom_in" }, { "vpe_zoom_out" } },
    };

    KeyCatcher window;
    window.setBounds (100, 100, 240, 160);
    window.addToDesktop (0);
    window.setVisible (true);
    window.toFront (true);
    ASSERT_TRUE (zibrotest::pumpUntil ([&] { return window.isShowing() && window.getPeer() != nullptr; }, 10000));
    window.grabKeyboardFocus();
    zibrotest::pumpPending();

    juce::StringArray command { "/usr/bin/xdotool", "windowfocus", "--sync",
                                juce::String ((juce::pointer_sized_uint) window.getPeer()->getNativeHandle()),
                                "sleep", "0.3", "key", "--delay", "60" };
    for (const auto& key : typed)
        command.add (key.xdotoolKey);
    juce::ChildProcess xdotool;
    ASSERT_TRUE (xdotool.start (command));
    // The loop runs while xdotool types, so each press is delivered.
    zibrotest::pumpUntil ([&] { return window.presses.size() >= typed.size() || ! xdotool.isRunning(); }, 30000);
    zibrotest::pumpUntil ([&] { return window.presses.size() >= typed.size(); }, 3000);
    xdotool.waitForProcessToFinish (5000);
    EXPECT_EQ (xdotool.getExitCode(), 0u) << xdotool.readAllProcessOutput();
    window.removeFromDesktop();

    ASSERT_EQ (window.presses.size(), typed.size());
    for (std::size_t i = 0; i < typed.size(); ++i)
    {
        const auto& key = typed[i];
        const auto& press = window.presses[i];
        SCOPED_TRACE (juce::String (key.xdotoolKey) + " arrived as code " + juce::String (press.getKeyCode()) + " mods "
                      + juce::String (press.getModifiers().getRawFlags()));
        EXPECT_EQ (press.getModifiers().getRawFlags() & ShortcutManager::matchedModifiers, key.modifiers);
        // The code JUCE reports is the one stored for the key (a letter in either case).
        const auto& bound = table.findBinding (key.matching.front())->effective();
        EXPECT_EQ (foldLetter (press.getKeyCode()), foldLetter (bound.keyCode));
        for (const auto* action : key.matching)
            EXPECT_TRUE (table.matches (action, press)) << action;
        for (const auto* action : key.notMatching)
            EXPECT_FALSE (table.matches (action, press)) << action;
    }
    EXPECT_EQ (window.presses[6].getKeyCode(), 268435711) << "Delete";
    EXPECT_EQ (window.presses[7].getKeyCode(), 268435537) << "Left";
    EXPECT_EQ (window.presses[8].getKeyCode(), 61) << "=";
}
