// The chord menu's root rows and their submenus, disabled command rows, and every closing path.

#include "ChordMenuTestRig.h"


using namespace chordmenutest;

// --- layout and placement ---

// --- root selector and command list ---

TEST (PianoRollChordMenu, RootRowsOpenTheirSubmenuOnHoverBesideTheRowAndAClickReopensIt)
{
    MenuRig r;
    r.open();
    auto& root = *r.roll->contextRootDropdown;
    int opened = 0;
    // Wrapping the installed callback counts the openings and still lets the roll build the
    // submenu.
    const auto installed = root.onEntry;
    root.onEntry = [&] (const RootSelector::Entry& e, juce::Point<int> at) { ++opened, installed (e, at); };

    r.hoverRoot (2);
    EXPECT_EQ (opened, 1);
    ASSERT_NE (r.roll->chordDropdown, nullptr);
    const auto screen = root.getScreenBounds();
    // The submenu overlaps the selector's right edge by 2 px and starts at the top of row 2. At
    // scale 1 that is 5 + 2 x 26 = 57 px below the selector's top.
    EXPECT_EQ (r.roll->chordDropdown->getScreenPosition(),
               juce::Point<int> (screen.getRight() - 2, screen.getY() + root.margin + 2 * root.rowHeight));
    EXPECT_TRUE (r.roll->chordDropdown->items[0].stacked);

    // Kept for comparison: as long as the pointer is unchanged, the submenu was not rebuilt.
    auto* browser = r.roll->chordDropdown.get();
    r.hoverRoot (2);
    EXPECT_EQ (opened, 1) << "back on the hovered row: nothing";
    // Out to the chord browser: still inside the menus, the row stays.
    root.mouseMove (popupEvent (root, { root.width + 30, root.rowBounds (2).getCentreY() }));
    EXPECT_EQ (root.hoveredIndex, 2);
    // Leaving every popup unhighlights the row and keeps the submenu.
    root.mouseMove (popupEvent (root, { -2000, -2000 }));
    EXPECT_EQ (root.hoveredIndex, -1);
    EXPECT_EQ (root.openIndex, -1);
    EXPECT_EQ (r.roll->chordDropdown.get(), browser);
    // Leaving the menus reset openIndex to -1, so row 2 counts as newly entered although its
    // browser is still showing.
    r.hoverRoot (2);
    EXPECT_EQ (opened, 2) << "entering the row again opens it anew";
    root.mouseUp (popupEvent (root, root.rowBounds (2).getCentre()));
    EXPECT_EQ (opened, 3) << "a click reopens";
    EXPECT_NE (r.roll->contextRootDropdown, nullptr);
}

TEST (PianoRollChordMenu, AtScale2TheSubmenuStillOpensLevelWithItsRow)
{
    MenuRig r;
    // At scale 2 the selector is laid out at double size and drawn through a 0.5 transform. Its
    // margin and row height are in layout pixels and have to be halved for the screen: (10 + 3 x
    // 52) / 2 = 83 px, the same as 5 + 3 x 26 at scale 1.
    r.roll->setGuiScale (2.0f);
    r.open();
    auto& root = *r.roll->contextRootDropdown;
    r.hoverRoot (3);
    ASSERT_NE (r.roll->chordDropdown, nullptr);
    const auto screen = root.getScreenBounds();
    EXPECT_EQ (r.roll->chordDropdown->getScreenPosition(),
               juce::Point<int> (screen.getRight() - 2, screen.getY() + (root.margin + 3 * root.rowHeight) / 2));
}

TEST (PianoRollChordMenu, DisabledCommandRowsIgnoreClicksAndEnabledOnesRunTheirCommand)
{
    MenuRig r;
    int chosen = 0, dismissed = 0;
    CommandList list ({ { 7, "On", true }, { 8, "Off", false } }, 1.0f, [&] (int id) { chosen = id; }, nullptr, nullptr,
                      [&] { ++dismissed; });
    // This list is not opened by a roll, so the test gives it its size itself.
    list.setBounds (0, 0, list.width, list.height);
    // A release on a disabled row neither reports an id nor sets closing, so the list stays usable
    // for the next click.
    list.mouseUp (popupEvent (list, list.rowBounds (1).getCentre()));
    EXPECT_EQ (chosen, 0);
    EXPECT_FALSE (list.closing);
    list.mouseUp (popupEvent (list, list.rowBounds (0).getCentre()));
    EXPECT_EQ (chosen, 7);
    EXPECT_TRUE (list.closing);
    EXPECT_EQ (dismissed, 0) << "the owner closes after running the command";

    // From the roll's menu the command runs and the menu closes.
    r.allSwitches (false);
    const auto note = zibrotest::addStoredNote (*r.p, 60, 1.0f);
    // Selecting the note adds the Portamento section next to the clicked note's own. With two
    // sections the root selector opens, which hoverRoot needs.
    r.roll->selectedNoteIds = { note.id };
    r.open (60, 1.0f, note.id);
    r.hoverRoot (r.rootRow ("Portamento"));
    auto& commands = *r.roll->contextCommandDropdown;
    commands.mouseUp (popupEvent (commands, commands.rowBounds (2).getCentre()));
    // The command takes effect and the cursor is restored within the click; just the removal of
    // the popups waits for the message.
    EXPECT_FLOAT_EQ (r.notes().findNoteById (note.id)->details().portaLengthMs, 80.0f) << "Standard";
    EXPECT_FALSE (cursorOn (r)) << "back off, as before the menu";
    zibrotest::pumpPending();
    EXPECT_FALSE (r.roll->hasOpenContextDropdowns());
}

// --- closing ---

TEST (PianoRollChordMenu, EveryClosingPathClearsPreviewsAndThePopupsGoOneMessageLater)
{
    const FreshBrowserState fresh;
    enum Path { escapeBrowser, escapeRoot, chosen, pressOutside };
    // Each path gets a fresh rig, since closing ends the menu it was tried on.
    for (const auto path : { escapeBrowser, escapeRoot, chosen, pressOutside })
    {
        MenuRig r;
        r.open();
        r.hoverRoot (r.rootRow ("Chords (From Root)"));
        auto& browser = *r.roll->chordDropdown;
        browser.mouseMove (popupEvent (browser, browser.itemBounds[0].getCentre()));
        ASSERT_FALSE (r.roll->previewNotes.empty());
        ASSERT_TRUE (rolltest::hasGhostNotes (*r.p));
        // Without this wait the outside press would fall into the 180 ms grace and be ignored.
        r.later (200);
        switch (path)
        {
            case escapeBrowser: browser.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); break;
            case escapeRoot: r.roll->contextRootDropdown->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); break;
            case chosen: r.chooseChord (0); break;
            case pressOutside: browser.mouseDown (popupEvent (browser, { -3000, -3000 }, leftButton)); break;
        }
        // Sound and ghosts must be gone before any message runs. The popups must still exist at
        // this point, because the handlers are their own methods and destroying them here would
        // free an object whose call is still on the stack.
        EXPECT_TRUE (r.roll->previewNotes.empty()) << path;
        EXPECT_FALSE (rolltest::hasGhostNotes (*r.p)) << path;
        EXPECT_EQ (rolltest::pendingPreviews (*r.p), 0u) << path;
        EXPECT_TRUE (r.roll->hasOpenContextDropdowns()) << path;
        zibrotest::pumpPending();
        EXPECT_FALSE (r.roll->hasOpenContextDropdowns()) << path;
    }

    MenuRig r;
    r.open();
    // The close is queued first and the roll destroyed second. No expectation follows: the check
    // is that running the message afterwards does not touch the deleted roll.
    r.roll->closeContextPopupsAsync();
    r.roll.reset();
    zibrotest::pumpPending(); // the roll went first: the message does nothing
}
