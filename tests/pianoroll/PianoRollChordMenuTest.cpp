// The right-click chord menu on a real roll and processor: its sections from
// the switches, the selection, the user's chords and the clicked note; which
// popup opens; what a chosen chord does; the chord cursor. The popups'
// layout, placement, wheel, hover, presses and closing paths are in
// PianoRollChordMenuLayoutTest.cpp. Popup events are synthesized at popup
// pixels; the 180 ms grace and the 300 ms quiet period run on the roll's test
// clock. Run under xvfb-run.

#include "ChordMenuTestRig.h"

#include "preferences/UserPreferences.h"
#include "processor/NotePreviews.h"
#include "processor/NotesAndLinks.h"
#include "processor/UserSettings.h"
#include "support/MessagePump.h"
#include "support/NoteBuilders.h"

using namespace chordmenutest;

// --- sections ---

TEST (PianoRollChordMenu, CategoryDisplayNamesAndTheSectionTable)
{
    for (const auto& [name, shown] : std::vector<std::pair<std::string, juce::String>> {
             { "0b. Subharmonic Series", "Subharmonic Series" }, { "2. Major", "Major" }, { "Plain", "Plain" },
             { "Ends.", "Ends." }, { "3.x", "" } })
        EXPECT_EQ (menu::categoryDisplayName (name), shown) << name;

    const auto templates = rolltest::menuFixtureTemplates();
    menu::Facts facts;
    auto sections = menu::buildSections (templates, facts);
    ASSERT_EQ (sections.size(), 5u);
    EXPECT_EQ (chordNames (sections[0].chordItems), (std::vector<juce::String> { "Fifth", "Sub Fifth" }));
    EXPECT_EQ (chordNames (sections[1].chordItems), (std::vector<juce::String> { "Major", "Major 7", "Minor" }))
        << "general categories in first-appearance order, each in table order";
    EXPECT_EQ (sections[1].chordItems[2].group, "Minor");
    EXPECT_EQ (chordNames (sections[2].chordItems), chordNames (sections[1].chordItems));
    for (const auto& item : sections[2].chordItems)
        EXPECT_TRUE (item.stacked);
    EXPECT_FALSE (sections[1].chordItems[0].stacked);
    EXPECT_EQ (chordNames (sections[3].chordItems), (std::vector<juce::String> { "Otonal 4:5:6", "Utonal 6:5:4" }));
    EXPECT_EQ (chordNames (sections[4].chordItems), (std::vector<juce::String> { "Super Steps", "Sub Steps" }))
        << "Consecutive Super before Sub, whatever the table order";

    const auto labels = [&] {
        std::vector<juce::String> l;
        for (const auto& s : menu::buildSections (templates, facts))
            l.push_back (s.label);
        return l;
    };
    facts.intervals = facts.chordsFromRoot = facts.chordsStacked = facts.harmonicSeries = facts.consecutive = false;
    facts.customChords = { { "Mine", { { 7, 4, 0 } } } };
    facts.trackLabels = { "Lead", "Bass" };
    facts.selectedNotes = 1;
    EXPECT_EQ (labels(), (std::vector<juce::String> { "My Chords", "Move to Track", "Portamento" }));
    facts.selectedNotes = 2;
    EXPECT_EQ (labels(), (std::vector<juce::String> { "My Chords", "Chord Actions", "Move to Track", "Portamento" }));
    facts.note = menu::ClickedNote { false, true, true, true };
    sections = menu::buildSections (templates, facts);
    ASSERT_EQ (sections.size(), 6u);
    EXPECT_EQ (sections[0].chordItems[0].chord.category, "My Chords");
    EXPECT_EQ (sections[2].commandItems[1].commandId, 91002);
    EXPECT_EQ (sections[2].commandItems[1].label, "Bass");
    EXPECT_EQ (sections[3].commandItems.size(), 6u);
    EXPECT_EQ (sections[4].commandItems.size(), 2u) << "lyrics and the pitch editor of a sample note";
    EXPECT_EQ (sections[5].commandItems.size(), 4u);
    EXPECT_EQ (sections[5].commandItems.front().commandId, 93004);
    EXPECT_EQ (sections[5].commandItems.back().label, "Disable Pitch Editor");
}

TEST (PianoRollChordMenu, ARightClickOnEmptyGridListsTheFiveChordSectionsAndTurnsTheChordCursorOn)
{
    MenuRig r;
    auto& roll = *r.roll;
    ASSERT_FALSE (cursorOn (r));
    const auto at = juce::Point<int> (54 * 4 + 3, roll.midiNoteToY (50) + 5);
    roll.mouseDown (rolltest::eventAt (roll, at, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (r.rootLabels(), (std::vector<juce::String> { "Intervals", "Chords (From Root)", "Chords (Stacked)",
                                                            "Harmonic Series", "Consecutive" }));
    EXPECT_TRUE (cursorOn (r));
    EXPECT_EQ (roll.chordDropdown, nullptr);

    r.hoverRoot (r.rootRow ("Chords (From Root)"));
    ASSERT_NE (roll.chordDropdown, nullptr);
    EXPECT_EQ (roll.chordDropdown->rootMidiNote, 50);
    EXPECT_FLOAT_EQ (roll.chordDropdown->startBeat, 4.0f);
    EXPECT_EQ (roll.chordDropdown->anchorNoteId, -1);
    EXPECT_FLOAT_EQ (roll.chordDropdown->lengthBeats, 1.0f);
    EXPECT_EQ (roll.chordDropdown->previewVelocity, 100);
}

TEST (PianoRollChordMenu, WithEverySwitchOffAClickOnANoteOpensItsCommandListDirectly)
{
    MenuRig r;
    r.allSwitches (false);
    const auto note = zibrotest::addStoredNote (*r.p, 60, 1.0f, 2.0f);
    r.open (60, 1.0f, note.id);
    EXPECT_EQ (r.roll->contextRootDropdown, nullptr);
    ASSERT_NE (r.roll->contextCommandDropdown, nullptr);
    EXPECT_EQ (r.roll->contextCommandDropdown->items.size(), 1u);
    EXPECT_EQ (r.roll->contextCommandDropdown->items[0].label, "Edit Lyrics");
    EXPECT_EQ (r.roll->contextCommandDropdown->getX(), 100) << "at the click point";
}

TEST (PianoRollChordMenu, AVanishedNoteIsEmptyGridAndAMenuWithNothingToShowRestoresTheChordCursor)
{
    MenuRig r;
    r.open (60, 1.0f, 9999);
    EXPECT_EQ (r.rootLabels().size(), 5u) << "no Note section for a note the processor does not find";
    r.roll->destroyContextPopups();

    r.allSwitches (false);
    rolltest::tunedOutputOf (*r.p).setChordCursorEnabled (false);
    r.open (60, 1.0f, 9999);
    EXPECT_FALSE (r.roll->hasOpenContextDropdowns());
    EXPECT_FALSE (cursorOn (r)) << "nothing opened, so nothing else would switch it back";

    rolltest::tunedOutputOf (*r.p).setChordCursorEnabled (true);
    r.open (60, 1.0f, 9999);
    EXPECT_TRUE (cursorOn (r)) << "it was on before the menu";
}

TEST (PianoRollChordMenu, ACategoryOpensItsChordBrowserAndAnUnknownOneAnEmptyBrowser)
{
    MenuRig r;
    r.open (60, 1.0f, -1, "3. Minor");
    ASSERT_NE (r.roll->chordDropdown, nullptr);
    EXPECT_EQ (r.roll->contextRootDropdown, nullptr);
    ASSERT_EQ (r.roll->chordDropdown->items.size(), 1u);
    EXPECT_EQ (r.roll->chordDropdown->items[0].group, "Minor");
    r.open (60, 1.0f, -1, "9. Nothing");
    ASSERT_NE (r.roll->chordDropdown, nullptr);
    EXPECT_TRUE (r.roll->chordDropdown->items.empty());
    EXPECT_EQ (r.roll->chordDropdown->contentWidth, 12) << "2 x pad";
    EXPECT_EQ (r.roll->chordDropdown->contentHeight, 86);
}

TEST (PianoRollChordMenu, StackedRowsInsertStackedAndFromRootRowsFromTheRoot)
{
    const FreshBrowserState fresh;
    for (const bool stacked : { false, true })
    {
        MenuRig r;
        r.open (60, 2.0f);
        r.hoverRoot (r.rootRow (stacked ? "Chords (Stacked)" : "Chords (From Root)"));
        ASSERT_NE (r.roll->chordDropdown, nullptr);
        r.later (200);
        r.chooseChord (1); // "Major 7": root and three voices
        EXPECT_EQ (r.notes().getNotes().size(), 4u);
        EXPECT_EQ (mastersOfLinks (r).size(), stacked ? 3u : 1u) << stacked;
        zibrotest::pumpPending();
        EXPECT_FALSE (r.roll->hasOpenContextDropdowns()) << "closed one message later";
    }
}

TEST (PianoRollChordMenu, TheCircleOfFifthsPathInsertsAtItsBeatCallsBackOnceAndAuditionsNothing)
{
    const FreshBrowserState fresh;
    MenuRig r;
    r.allSwitches (false);
    r.switches().chordsFromRoot = true;
    const auto a = zibrotest::addStoredNote (*r.p, 48, 0.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 52, 0.0f);

    int inserted = 0;
    r.open (67, 6.5f, -1, {}, [&] { ++inserted; }, true);
    ASSERT_NE (r.roll->chordDropdown, nullptr) << "one section: its browser directly";
    r.roll->selectedNoteIds = { a.id, b.id }; // selected while the browser is open
    auto& browser = *r.roll->chordDropdown;
    browser.mouseMove (popupEvent (browser, browser.itemBounds[0].getCentre()));
    const auto withoutAudition = rolltest::pendingPreviews (*r.p);
    r.later (200);
    r.chooseChord (0);
    EXPECT_EQ (inserted, 1);
    EXPECT_EQ (r.notes().getNotes().size(), 5u);
    for (const auto& n : r.notes().getNotes())
        EXPECT_FLOAT_EQ (n.startBeat, n.id == a.id || n.id == b.id ? 0.0f : 6.5f);

    // The same hover from the roll's own menu sounds the selection with the chord.
    MenuRig own;
    const auto c = zibrotest::addStoredNote (*own.p, 48, 0.0f);
    const auto d = zibrotest::addStoredNote (*own.p, 52, 0.0f);
    own.allSwitches (false);
    own.switches().chordsFromRoot = true;
    own.open (67, 6.5f);
    own.roll->selectedNoteIds = { c.id, d.id };
    ASSERT_NE (own.roll->chordDropdown, nullptr);
    auto& ownBrowser = *own.roll->chordDropdown;
    ownBrowser.mouseMove (popupEvent (ownBrowser, ownBrowser.itemBounds[0].getCentre()));
    EXPECT_EQ (rolltest::pendingPreviews (*own.p), withoutAudition + 2);
    own.later (200);
    own.chooseChord (0);
    EXPECT_EQ (inserted, 1) << "the roll's own menu calls nothing";
}

TEST (PianoRollChordMenu, EscapeRestoresTheChordCursorOnlyIfItWasOff)
{
    for (const bool wasOn : { false, true })
    {
        MenuRig r;
        rolltest::tunedOutputOf (*r.p).setChordCursorEnabled (wasOn);
        rolltest::tunedOutputOf (*r.p).setChordCursorPosition (3.0);
        r.open();
        ASSERT_NE (r.roll->contextRootDropdown, nullptr);
        EXPECT_TRUE (r.roll->contextRootDropdown->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_EQ (cursorOn (r), wasOn);
        EXPECT_EQ (rolltest::tunedOutputOf (*r.p).hasChordCursor(), wasOn) << "on with its beat, or off and cleared";
        EXPECT_NE (r.roll->contextRootDropdown, nullptr) << "not destroyed inside its own callback";
        zibrotest::pumpPending();
        EXPECT_FALSE (r.roll->hasOpenContextDropdowns());
    }
}

TEST (PianoRollChordMenu, PressesOnThePopupsKeepTheRollQuietFor300Ms)
{
    for (const double after : { 299.0, 301.0 })
    {
        MenuRig r;
        auto& roll = *r.roll;
        r.open();
        auto& root = *roll.contextRootDropdown;
        r.later (400);
        root.mouseDown (popupEvent (root, root.rowBounds (0).getCentre(), leftButton));
        EXPECT_NE (roll.contextRootDropdown, nullptr) << "a press on a row keeps the menu";
        roll.destroyContextPopups();
        r.later (after);
        EXPECT_EQ (roll.consumeMouseEventForContextMenu (rolltest::eventAt (roll, { 400, 400 }, leftButton), true),
                   after < 300.0)
            << after;
    }
}

TEST (PianoRollChordMenu, ARollPressOutsideTheMenuClosesItAtOnceAndIsNotSeenByTheRoll)
{
    MenuRig r;
    auto& roll = *r.roll;
    zibrotest::addStoredNote (*r.p, 60, 1.0f);
    r.open();
    r.hoverRoot (r.rootRow ("Chords (From Root)"));
    auto& browser = *roll.chordDropdown;
    browser.mouseMove (popupEvent (browser, browser.itemBounds[0].getCentre()));
    r.later (400);

    // A press on the roll where the root selector lies, and a drag far away: the menu stays.
    roll.mouseDown (rolltest::eventAt (roll, { 150, 150 }, leftButton));
    roll.mouseDrag (rolltest::dragAt (roll, 900.0f, 700.0f));
    EXPECT_NE (roll.contextRootDropdown, nullptr);
    r.later (400);
    const auto onNote = juce::Point<int> (54 + 10, roll.midiNoteToY (60) + 5);
    roll.mouseDown (rolltest::eventAt (roll, onNote, leftButton));
    EXPECT_FALSE (roll.hasOpenContextDropdowns()) << "closed at once";
    EXPECT_FALSE (cursorOn (r));
    EXPECT_TRUE (roll.previewNotes.empty());
    EXPECT_TRUE (r.p->getNotePreviews().getGhostNotes().empty());
    EXPECT_TRUE (roll.selectedNoteIds.empty()) << "the press is not the roll's";
    EXPECT_EQ (roll.activeDragModifier, nullptr);
    r.later (119);
    EXPECT_TRUE (roll.consumeMouseEventForContextMenu (rolltest::eventAt (roll, onNote, 0), false));
    r.later (121);
    EXPECT_FALSE (roll.consumeMouseEventForContextMenu (rolltest::eventAt (roll, onNote, leftButton), true))
        << "each swallowed event keeps the roll quiet 120 ms more";
    zibrotest::pumpPending();
}
