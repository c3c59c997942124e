// The Keys tab: the rows of the key table, capturing keys through the
// window's own key handling (Escape, letters, modifiers), clearing one key
// and all of them, the pixels where the clear button overlaps the key box,
// and the change reaching the saved state.

#include "SettingsRig.h"

#include "processor/ProgramServices.h"
#include "settings/SettingsOverlayComponent.h"
#include "state/StatePacking.h"
#include "theme/ColorPalette.h"
#include "support/DisplayShots.h"
#include "support/MessagePump.h"
#include "support/XServerErrors.h"

#include <gtest/gtest.h>

namespace
{
using namespace settingstest;
using Menu = SettingsMenuComponent;
using Keys = ShortcutSettingsComponent;

const Keys::Row& rowOf (const Keys& keys, const juce::String& id)
{
    for (const auto& row : keys.rows)
        if (row.actionId == id)
            return row;
    throw std::runtime_error ("no row " + id.toStdString());
}

// The middle of an action's key box.
juce::Point<int> keyBox (const Keys& keys, const juce::String& id)
{
    return { keys.getWidth() / 2 + 10, rowOf (keys, id).y + 10 };
}

// Pixels of the area within a small distance of the colour (text is smoothed).
int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            const int d = std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                          + std::abs (p.getBlue() - colour.getBlue());
            count += d < 30 ? 1 : 0;
        }
    return count;
}

std::unique_ptr<juce::XmlElement> savedShortcuts (ProcessorFacets& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    juce::String error;
    auto doc = zibro::state::unpackXml (block.getData(), block.getSize(), error);
    if (doc == nullptr || doc->getChildByName ("Shortcuts") == nullptr)
        return nullptr;
    return std::make_unique<juce::XmlElement> (*doc->getChildByName ("Shortcuts"));
}
} // namespace

TEST (SettingsKeysTab, RowsFollowTheTableWithOneHeadingPerCategory)
{
    ShortcutManager none;
    Keys empty (none);
    empty.setSize (392, 100);
    EXPECT_TRUE (empty.rows.empty());
    EXPECT_EQ (empty.totalHeight, 0);
    EXPECT_EQ (empty.resetAllButton.getBounds(), juce::Rectangle<int> (8, 4, 376, 20));

    MenuRig r;
    r.menu->selectTab (Menu::keysTab);
    auto& keys = *r.menu->shortcutSettings;
    ASSERT_GE (keys.rows.size(), 3u);
    EXPECT_EQ (keys.rows[0].type, 0);
    EXPECT_EQ (keys.rows[0].name, "Tools");
    EXPECT_EQ (keys.rows[0].y, 0);
    EXPECT_EQ (keys.rows[1].name, "Pointer Tool");
    EXPECT_EQ (keys.rows[1].y, 20);
    EXPECT_EQ (rowOf (keys, "play_stop").y, 20 + 17 * 22 + 20);
    juce::StringArray headings;
    int y = 0;
    for (const auto& row : keys.rows)
    {
        EXPECT_EQ (row.y, y);
        y += row.type == 0 ? 20 : 22;
        if (row.type == 0)
        {
            EXPECT_FALSE (headings.contains (row.category)) << "a second heading " << row.category;
            headings.add (row.category);
        }
    }
    EXPECT_EQ (headings[1], "Transport");
    EXPECT_EQ (keys.totalHeight, y);

    // Placed right of the tab column, the menu as high as the rows and the button.
    EXPECT_EQ (keys.getBounds(), juce::Rectangle<int> (80, 0, 472 - 80, keys.totalHeight + 32));
    EXPECT_EQ (keys.resetAllButton.getBounds(), juce::Rectangle<int> (8, keys.totalHeight + 4, 392 - 16, 20));
    EXPECT_EQ (r.menu->getTabContentHeight (Menu::keysTab), keys.totalHeight + 36);
    EXPECT_EQ (r.menu->getHeight(), keys.totalHeight + 72);
}

TEST (SettingsKeysTab, KeysAreCapturedThroughTheWindowsKeyHandling)
{
    if (! zibrotest::haveDisplay())
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    prepareXServerForWindows();
    MenuRig r;
    auto& table = r.p->getProgramServices().getShortcutManager();
    juce::Component host;
    host.setSize (900, 800);
    int closes = 0;
    auto overlay = std::make_unique<SettingsOverlayComponent> (*r.menu);
    overlay->onClose = [&] { ++closes; };
    overlay->setBounds (host.getLocalBounds());
    host.addAndMakeVisible (*overlay);
    r.menu->selectTab (Menu::keysTab);
    host.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    host.setVisible (true);
    zibrotest::settleWindow (host);
    auto* peer = host.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto press = [peer] (int code, int mods = 0) {
        return peer->handleKeyPress (juce::KeyPress (code, juce::ModifierKeys (mods), 0));
    };
    auto& keys = *r.menu->shortcutSettings;
    const int w = keys.getWidth();

    // No capture: keys go on to the window, where Escape closes it.
    keys.grabKeyboardFocus();
    ASSERT_TRUE (keys.hasKeyboardFocus (false));
    EXPECT_FALSE (press ('q'));
    EXPECT_TRUE (press (juce::KeyPress::escapeKey));
    EXPECT_EQ (closes, 1);

    // A press on the box of "undo", then a: A with no flags, in the accent colour, with its "x".
    const auto mark = r.sessionEditMark();
    pressOn (keys, keyBox (keys, "undo"));
    EXPECT_EQ (keys.capturingActionId, "undo");
    EXPECT_TRUE (keys.hasKeyboardFocus (false));
    EXPECT_TRUE (press ('a'));
    EXPECT_TRUE (keys.capturingActionId.isEmpty());
    const auto* undo = table.findBinding ("undo");
    EXPECT_EQ (undo->customKey.keyCode, 65);
    EXPECT_EQ (undo->customKey.modifiers, 0);
    EXPECT_NE (r.sessionEditMark(), mark) << "a changed key marks the state dirty";
    auto saved = savedShortcuts (*r.p);
    ASSERT_NE (saved, nullptr);
    EXPECT_TRUE (saved->toString().contains ("action=\"undo\" keyCode=\"65\" mods=\"0\"")) << saved->toString();

    // The custom key's text is in the accent colour and its "x" is drawn; a default key has neither.
    const auto shot = render (keys);
    const auto boxOf = [&keys, w] (const char* id) { return juce::Rectangle<int> (w / 2, rowOf (keys, id).y + 2, w / 2 - 26, 18); };
    const auto clearOf = [&keys, w] (const char* id) { return juce::Rectangle<int> (w - 26, rowOf (keys, id).y + 3, 16, 16); };
    EXPECT_GT (pixelsNear (shot, boxOf ("undo"), ColorPalette::accentBlue), 0);
    EXPECT_EQ (pixelsNear (shot, boxOf ("redo"), ColorPalette::accentBlue), 0);
    const auto undoClear = shot.getClippedImage (clearOf ("undo")), redoClear = shot.getClippedImage (clearOf ("redo"));
    int differing = 0;
    for (int y = 0; y < undoClear.getHeight(); ++y)
        for (int x = 0; x < undoClear.getWidth(); ++x)
            differing += undoClear.getPixelAt (x, y) != redoClear.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 10) << "the x is drawn for the custom key only";

    // Ctrl+Shift+F: 70 with Shift and Ctrl, shown as written.
    pressOn (keys, keyBox (keys, "redo"));
    EXPECT_TRUE (press ('f', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (table.findBinding ("redo")->customKey.keyCode, 70);
    EXPECT_EQ (table.findBinding ("redo")->customKey.modifiers, 3);
    EXPECT_EQ (ShortcutManager::keyPressToString (table.findBinding ("redo")->effective()), "Ctrl+Shift+F");

    // Plain Escape while capturing ends the capture and keeps the key and the window.
    pressOn (keys, keyBox (keys, "undo"));
    EXPECT_TRUE (press (juce::KeyPress::escapeKey));
    EXPECT_TRUE (keys.capturingActionId.isEmpty());
    EXPECT_EQ (table.findBinding ("undo")->customKey.keyCode, 65);
    EXPECT_EQ (closes, 1);
    // Shift+Escape is a key like others.
    pressOn (keys, keyBox (keys, "copy"));
    EXPECT_TRUE (press (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (table.findBinding ("copy")->customKey.keyCode, juce::KeyPress::escapeKey);

    // A key another action answers to: both keep it.
    pressOn (keys, keyBox (keys, "paste"));
    EXPECT_TRUE (press ('a'));
    EXPECT_TRUE (table.matches ("undo", juce::KeyPress ('a')));
    EXPECT_TRUE (table.matches ("paste", juce::KeyPress ('a')));

    // A second press on the same box, and a press outside every box, end a capture.
    pressOn (keys, keyBox (keys, "cut"));
    pressOn (keys, keyBox (keys, "cut"));
    EXPECT_TRUE (keys.capturingActionId.isEmpty());
    pressOn (keys, keyBox (keys, "cut"));
    pressOn (keys, keyBox (keys, "delete"));
    EXPECT_EQ (keys.capturingActionId, "delete") << "another box takes the capture";
    pressOn (keys, { 20, rowOf (keys, "cut").y + 10 });
    EXPECT_TRUE (keys.capturingActionId.isEmpty());

    // Where the "x" overlaps the key box (x from w - 30 to w - 26), the key is cleared.
    const int undoY = rowOf (keys, "undo").y;
    pressOn (keys, { w - 28, undoY + 10 });
    EXPECT_FALSE (table.findBinding ("undo")->customKey.isSet());
    EXPECT_TRUE (keys.capturingActionId.isEmpty());
    EXPECT_EQ (ShortcutManager::keyPressToString (table.findBinding ("undo")->effective()), "Ctrl+Z");
    // The same pixels of an action on its default key start a capture instead.
    pressOn (keys, { w - 28, undoY + 10 });
    EXPECT_EQ (keys.capturingActionId, "undo");

    // Capturing, for the picture.
    zibrotest::savePng (render (*r.menu), shotsFolder().getChildFile ("keys-capturing.png"));
    EXPECT_TRUE (press (juce::KeyPress::escapeKey));

    // Reset All clears every custom key.
    keys.resetAllButton.triggerClick();
    zibrotest::pumpPending();
    for (const auto& [id, def] : table.shortcuts)
        EXPECT_FALSE (def.customKey.isSet()) << id;
    saved = savedShortcuts (*r.p);
    EXPECT_TRUE (saved == nullptr || saved->getNumChildElements() == 0);
    overlay.reset();
    host.removeFromDesktop();
}
