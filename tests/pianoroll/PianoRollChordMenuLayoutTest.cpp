// The right-click chord menu's popups on a real roll and processor: their
// layout and placement, the chord browser's wheel, hover and presses, the
// root selector and the command list, and every closing path.
// Popup events are synthesized at popup pixels; the 180 ms grace and the
// 300 ms quiet period run on the roll's test clock. Run under xvfb-run.

#include "ChordMenuTestRig.h"

#include "preferences/UserPreferences.h"
#include "processor/NotePreviews.h"
#include "processor/NotesAndLinks.h"
#include "processor/UserSettings.h"
#include "support/MessagePump.h"
#include "support/NoteBuilders.h"

using namespace chordmenutest;

// --- layout and placement ---

TEST (PianoRollChordMenu, BrowserSectionsFollowRunsAndBreakColumnsAt310Px)
{
    MenuRig r;
    const auto item = [] (const char* group) {
        return Browser::Item { group, { "Chord", "x", { { 3, 2, 0 } } }, false };
    };
    const auto browser = [&] (std::vector<Browser::Item> items) {
        return std::make_unique<Browser> (*r.roll, *r.p, std::move (items), 60, nullptr, -1, 100, 0.0f, 1.0f, 0, 1.0f,
                                          nullptr, nullptr, nullptr, nullptr);
    };
    auto runs = browser ({ item ("A"), item ("A"), item ("B"), item ("A") });
    ASSERT_EQ (runs->sections.size(), 3u);
    EXPECT_EQ (runs->sections[2].title, "A");
    EXPECT_EQ (runs->sections[1].bounds.getY(), 6 + 15 + 2 * 18 + 4);

    // Ten rows make a 199 px section: two do not fit 310 px.
    std::vector<Browser::Item> twoTens (10, item ("A"));
    twoTens.insert (twoTens.end(), 10, item ("B"));
    auto columns = browser (twoTens);
    ASSERT_EQ (columns->sections.size(), 2u);
    EXPECT_EQ (columns->sections[1].bounds.getY(), 6);
    EXPECT_EQ (columns->sections[1].bounds.getX(), 6 + columns->sections[0].bounds.getWidth() + 6);
    EXPECT_EQ (columns->contentHeight, 6 + 15 + 180 + 6);

    auto tall = browser (std::vector<Browser::Item> (20, item ("T")));
    EXPECT_EQ (tall->sections[0].bounds.getPosition(), juce::Point<int> (6, 6)) << "alone in its column";
    EXPECT_EQ (tall->contentHeight, 6 + 15 + 360 + 6);
}

TEST (PianoRollChordMenu, PopupSizesRoundEachLengthAtTheGuiScale)
{
    const std::vector<CommandList::Item> four (4, CommandList::Item { 1, "x", true });
    const std::vector<RootSelector::Entry> fourRows (4, RootSelector::Entry { "x", {}, {} });
    CommandList list (four, 1.0f, nullptr, nullptr, nullptr, nullptr);
    RootSelector root (fourRows, 1.0f, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ (juce::Point<int> (list.width, list.height), juce::Point<int> (210, 106));
    EXPECT_EQ (juce::Point<int> (root.width, root.height), juce::Point<int> (204, 114));

    CommandList listAt15 (four, 1.5f, nullptr, nullptr, nullptr, nullptr);
    RootSelector rootAt15 (fourRows, 1.5f, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ (listAt15.margin, 8);
    EXPECT_EQ (listAt15.rowHeight, 36);
    EXPECT_EQ (rootAt15.rowHeight, 39);
    CommandList half (four, 0.5f, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ (half.margin, 2) << "2.5 rounds to the even neighbour";
    CommandList empty ({}, 1.0f, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ (empty.height, 34) << "one row's height";
}

TEST (PianoRollChordMenu, PlacementKeepsPopups8PxInsideTheUserAreaAndScalesThemBack)
{
    const juce::Rectangle<int> area (0, 20, 1600, 980);
    EXPECT_EQ (pianoroll::popupTopLeft ({ 1595, 300 }, 200, 100, area), juce::Point<int> (1392, 300));
    EXPECT_EQ (pianoroll::popupTopLeft ({ -50, 5 }, 200, 100, area), juce::Point<int> (8, 28));
    EXPECT_EQ (pianoroll::popupTopLeft ({ 100, 950 }, 200, 100, area), juce::Point<int> (100, 892));

    MenuRig r;
    r.roll->setGuiScale (2.0f);
    r.open();
    ASSERT_NE (r.roll->contextRootDropdown, nullptr);
    const auto& root = *r.roll->contextRootDropdown;
    EXPECT_EQ (root.getWidth(), 408);
    EXPECT_EQ (root.getTransform(), juce::AffineTransform::scale (0.5f, 0.5f, 100.0f, 100.0f));
    const auto line = std::find_if (r.log.begin(), r.log.end(), [] (const auto& l) { return l.startsWith ("[MENU]"); });
    ASSERT_NE (line, r.log.end());
    EXPECT_TRUE (line->startsWith ("[MENU] guiScale=2")) << *line;
    EXPECT_TRUE (line->contains ("screenTL=100, 100 localTL=100, 100")) << *line;
    EXPECT_EQ (root.getScreenBounds().getWidth(), 204) << "drawn at its unscaled size";
}

// --- chord browser ---

TEST (PianoRollChordMenu, TheWheelCyclesThePivotAndShiftWheelKeepsTheInversionForTheNextBrowser)
{
    const FreshBrowserState fresh;
    MenuRig r;
    r.open (60, 0.0f, -1, "2. Major");
    auto* browser = r.roll->chordDropdown.get();
    browser->mouseMove (popupEvent (*browser, browser->itemBounds[1].getCentre())); // three voices
    const auto wheel = [&] (float dy, int mods = 0) {
        juce::MouseWheelDetails details {};
        details.deltaY = dy;
        browser->mouseWheelMove (popupEvent (*browser, browser->itemBounds[1].getCentre(), mods), details);
    };
    std::vector<int> pivots;
    for (int i = 0; i < 4; ++i)
    {
        wheel (-1.0f);
        pivots.push_back (Browser::pivotVoiceIndex);
    }
    EXPECT_EQ (pivots, (std::vector<int> { 0, 1, 2, -1 }));
    wheel (1.0f);
    EXPECT_EQ (Browser::pivotVoiceIndex, 2);
    wheel (1.0f);
    wheel (1.0f);
    wheel (1.0f);
    ASSERT_EQ (Browser::pivotVoiceIndex, -1);

    wheel (-1.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (Browser::inversionIndex, 1);
    EXPECT_EQ (Browser::pivotVoiceIndex, -1);
    r.roll->destroyContextPopups();
    r.open (60, 0.0f, -1, "2. Major");
    EXPECT_EQ (Browser::inversionIndex, 1) << "kept for the next opening";
}

TEST (PianoRollChordMenu, TheAnchorToneGetsAPreviewNoteButNoGhostAndAnInfiniteToneNeither)
{
    const FreshBrowserState fresh;
    MenuRig r;
    r.open (60, 3.0f, -1, "2. Major");
    auto& browser = *r.roll->chordDropdown;
    browser.mouseMove (popupEvent (browser, browser.itemBounds[0].getCentre())); // root, 5/4, 3/2
    ASSERT_EQ (r.roll->previewNotes.size(), 3u);
    EXPECT_EQ (r.roll->previewNotes[0].midiNote, 60);
    EXPECT_EQ (r.roll->previewNotes[2].midiNote, 67);
    EXPECT_NEAR (r.roll->previewNotes[2].cents, 1.955f, 0.01f);
    EXPECT_FLOAT_EQ (r.roll->previewNotes[1].startBeat, 3.0f);
    const auto ghosts = r.p->getNotePreviews().getGhostNotes();
    ASSERT_EQ (ghosts.size(), 2u) << "the root sits on the anchor";
    EXPECT_NEAR (ghosts[0].frequencyHz, 261.63f * 1.25f, 0.05f);

    Browser::pivotVoiceIndex = 1; // the fifth on the anchor
    browser.showPreview (browser.items[0]);
    ASSERT_EQ (r.roll->previewNotes.size(), 3u);
    EXPECT_EQ (r.roll->previewNotes[2].midiNote, 60);
    EXPECT_EQ (r.roll->previewNotes[0].midiNote, 53) << "the root a fifth below";
    EXPECT_EQ (r.p->getNotePreviews().getGhostNotes().size(), 2u);

    Browser::pivotVoiceIndex = -1;
    Browser::inversionIndex = 3000; // 2^1000 is not a float
    browser.showPreview (browser.items[0]);
    EXPECT_TRUE (r.roll->previewNotes.empty());
    EXPECT_TRUE (r.p->getNotePreviews().getGhostNotes().empty());
    EXPECT_EQ (rolltest::pendingPreviews (*r.p), 0u);
}

TEST (PianoRollChordMenu, WithThePreviewTransportRunningHoverOnlyMovesPreviewAndGhostNotes)
{
    const FreshBrowserState fresh;
    MenuRig r;
    const auto a = zibrotest::addStoredNote (*r.p, 40, 0.0f);
    r.roll->selectedNoteIds = { a.id };
    r.p->getNotePreviews().triggerNotePreview (a.id, 90, 1.0f);
    const auto before = rolltest::pendingPreviews (*r.p);
    ASSERT_GT (before, 0u);
    rolltest::transportOf (*r.p).setPreviewPlaying (true);
    r.open (60, 0.0f, -1, "2. Major");
    auto& browser = *r.roll->chordDropdown;
    browser.mouseMove (popupEvent (browser, browser.itemBounds[0].getCentre()));
    EXPECT_EQ (r.roll->previewNotes.size(), 3u);
    EXPECT_EQ (r.p->getNotePreviews().getGhostNotes().size(), 2u);
    EXPECT_EQ (rolltest::pendingPreviews (*r.p), 0u) << "the opening stopped the previews";
    r.p->getNotePreviews().triggerNotePreview (a.id, 90, 1.0f);
    browser.mouseMove (popupEvent (browser, browser.itemBounds[1].getCentre()));
    EXPECT_EQ (r.roll->previewNotes.size(), 4u);
    EXPECT_EQ (rolltest::pendingPreviews (*r.p), before) << "nothing stopped, nothing triggered";
    EXPECT_TRUE (browser.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (rolltest::transportOf (*r.p).isPreviewPlaying()) << "Space toggles the preview transport";
    EXPECT_FALSE (browser.keyPressed (juce::KeyPress ('a')));
}

TEST (PianoRollChordMenu, PressesInsideTheMenusKeepTheBrowserElsewhereCloseItOnceAndHeaderReleasesStaySilent)
{
    const FreshBrowserState fresh;
    MenuRig r;
    int dismissals = 0;
    r.open();
    r.hoverRoot (r.rootRow ("Chords (From Root)"));
    auto& browser = *r.roll->chordDropdown;
    const auto installed = browser.onDismiss;
    browser.onDismiss = [&] { ++dismissals, installed(); };

    const auto onRoot = r.roll->contextRootDropdown->getScreenBounds().getCentre() - browser.getScreenPosition();
    browser.mouseDown (popupEvent (browser, onRoot + juce::Point<int> (0, 500), leftButton));
    EXPECT_EQ (dismissals, 0) << "within the 180 ms grace";
    r.later (180);
    browser.mouseDown (popupEvent (browser, onRoot, leftButton));
    EXPECT_EQ (dismissals, 0) << "on the root selector";

    // A release on the section header: no row by any rule.
    browser.mouseMove (popupEvent (browser, browser.itemBounds[0].getCentre()));
    ASSERT_FALSE (r.roll->previewNotes.empty());
    const auto header = browser.sections[0].bounds.getCentre();
    browser.mouseUp (popupEvent (browser, header));
    browser.hoveredIndex = -1;
    r.mouse = browser.getScreenBounds().getPosition() + header;
    browser.mouseUp (popupEvent (browser, header));
    EXPECT_EQ (dismissals, 0);
    EXPECT_TRUE (r.roll->previewNotes.empty()) << "silenced, still open";
    EXPECT_EQ (r.notes().getNotes().size(), 0u);

    browser.mouseDown (popupEvent (browser, { -3000, -3000 }, leftButton));
    browser.mouseDown (popupEvent (browser, { -3000, -3000 }, leftButton));
    EXPECT_EQ (dismissals, 1);
    EXPECT_TRUE (browser.closing);
}

// --- root selector and command list ---

TEST (PianoRollChordMenu, RootRowsOpenTheirSubmenuOnHoverBesideTheRowAndAClickReopensIt)
{
    MenuRig r;
    r.open();
    auto& root = *r.roll->contextRootDropdown;
    int opened = 0;
    const auto installed = root.onEntry;
    root.onEntry = [&] (const RootSelector::Entry& e, juce::Point<int> at) { ++opened, installed (e, at); };

    r.hoverRoot (2);
    EXPECT_EQ (opened, 1);
    ASSERT_NE (r.roll->chordDropdown, nullptr);
    const auto screen = root.getScreenBounds();
    EXPECT_EQ (r.roll->chordDropdown->getScreenPosition(),
               juce::Point<int> (screen.getRight() - 2, screen.getY() + root.margin + 2 * root.rowHeight));
    EXPECT_TRUE (r.roll->chordDropdown->items[0].stacked);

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
    r.hoverRoot (2);
    EXPECT_EQ (opened, 2) << "entering the row again opens it anew";
    root.mouseUp (popupEvent (root, root.rowBounds (2).getCentre()));
    EXPECT_EQ (opened, 3) << "a click reopens";
    EXPECT_NE (r.roll->contextRootDropdown, nullptr);
}

TEST (PianoRollChordMenu, AtScale2TheSubmenuStillOpensLevelWithItsRow)
{
    MenuRig r;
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
    list.setBounds (0, 0, list.width, list.height);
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
    r.roll->selectedNoteIds = { note.id };
    r.open (60, 1.0f, note.id);
    r.hoverRoot (r.rootRow ("Portamento"));
    auto& commands = *r.roll->contextCommandDropdown;
    commands.mouseUp (popupEvent (commands, commands.rowBounds (2).getCentre()));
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
    for (const auto path : { escapeBrowser, escapeRoot, chosen, pressOutside })
    {
        MenuRig r;
        r.open();
        r.hoverRoot (r.rootRow ("Chords (From Root)"));
        auto& browser = *r.roll->chordDropdown;
        browser.mouseMove (popupEvent (browser, browser.itemBounds[0].getCentre()));
        ASSERT_FALSE (r.roll->previewNotes.empty());
        ASSERT_FALSE (r.p->getNotePreviews().getGhostNotes().empty());
        r.later (200);
        switch (path)
        {
            case escapeBrowser: browser.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); break;
            case escapeRoot: r.roll->contextRootDropdown->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); break;
            case chosen: r.chooseChord (0); break;
            case pressOutside: browser.mouseDown (popupEvent (browser, { -3000, -3000 }, leftButton)); break;
        }
        EXPECT_TRUE (r.roll->previewNotes.empty()) << path;
        EXPECT_TRUE (r.p->getNotePreviews().getGhostNotes().empty()) << path;
        EXPECT_EQ (rolltest::pendingPreviews (*r.p), 0u) << path;
        EXPECT_TRUE (r.roll->hasOpenContextDropdowns()) << path;
        zibrotest::pumpPending();
        EXPECT_FALSE (r.roll->hasOpenContextDropdowns()) << path;
    }

    MenuRig r;
    r.open();
    r.roll->closeContextPopupsAsync();
    r.roll.reset();
    zibrotest::pumpPending(); // the roll went first: the message does nothing
}
