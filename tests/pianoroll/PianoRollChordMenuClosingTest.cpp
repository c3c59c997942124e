// Escape, presses on the popups and roll presses outside the chord menu.

#include "ChordMenuTestRig.h"

#include "preferences/UserPreferences.h"
#include "processor/NotePreviews.h"
#include "processor/NotesAndLinks.h"
#include "processor/UserSettings.h"
#include "support/MessagePump.h"
#include "support/NoteBuilders.h"

using namespace chordmenutest;

// --- sections ---

TEST (PianoRollChordMenu, EscapeRestoresTheChordCursorOnlyIfItWasOff)
{
    for (const bool wasOn : { false, true })
    {
        MenuRig r;
        // The state before the opening is what Escape has to bring back, so it is set before
        // r.open(). Both cases are needed: a menu that simply switched the cursor off on closing
        // would pass with false and fail with true.
        rolltest::tunedOutputOf (*r.p).setChordCursorEnabled (wasOn);
        rolltest::tunedOutputOf (*r.p).setChordCursorPosition (3.0);
        r.open();
        ASSERT_NE (r.roll->contextRootDropdown, nullptr);
        // Returning true means the key is consumed. The handler runs inside the popup itself, so
        // the popup is destroyed by a queued message and still exists until pumpPending() runs it.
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
    // One millisecond on either side of the 300 ms limit, each in its own rig so that no earlier
    // event extends the quiet period.
    for (const double after : { 299.0, 301.0 })
    {
        MenuRig r;
        auto& roll = *r.roll;
        r.open();
        auto& root = *roll.contextRootDropdown;
        r.later (400);
        root.mouseDown (popupEvent (root, root.rowBounds (0).getCentre(), leftButton));
        EXPECT_NE (roll.contextRootDropdown, nullptr) << "a press on a row keeps the menu";
        // With the popups destroyed, an open menu can no longer be the reason for swallowing the
        // event; what remains is the quiet period started by the press on the row.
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
    // The hover creates preview notes and ghosts. Without them the checks for empty lists after
    // the closing press would prove nothing.
    browser.mouseMove (popupEvent (browser, browser.itemBounds[0].getCentre()));
    r.later (400);

    // A press on the roll where the root selector lies, and a drag far away: the menu stays.
    roll.mouseDown (rolltest::eventAt (roll, { 150, 150 }, leftButton));
    roll.mouseDrag (rolltest::dragAt (roll, 900.0f, 700.0f));
    EXPECT_NE (roll.contextRootDropdown, nullptr);
    // 400 ms outlasts both the 300 ms and the 120 ms quiet periods, so the next press is judged by
    // its position and not swallowed by a timer.
    r.later (400);
    // The press lands on the stored note on purpose: a roll that handled it would select the note
    // or begin a drag. The empty selection and the null activeDragModifier below show that it did
    // neither.
    const auto onNote = juce::Point<int> (54 + 10, roll.midiNoteToY (60) + 5);
    roll.mouseDown (rolltest::eventAt (roll, onNote, leftButton));
    EXPECT_FALSE (roll.hasOpenContextDropdowns()) << "closed at once";
    EXPECT_FALSE (cursorOn (r));
    EXPECT_TRUE (roll.previewNotes.empty());
    EXPECT_TRUE (r.p->getNotePreviews().getGhostNotes().empty());
    EXPECT_TRUE (roll.selectedNoteIds.empty()) << "the press is not the roll's";
    EXPECT_EQ (roll.activeDragModifier, nullptr);
    // The event 119 ms after the closing press is swallowed and restarts the 120 ms, even with no
    // button down. The next one comes 119 + 121 = 240 ms after the press but 121 ms after the last
    // swallowed event, so it gets through.
    r.later (119);
    EXPECT_TRUE (roll.consumeMouseEventForContextMenu (rolltest::eventAt (roll, onNote, 0), false));
    r.later (121);
    EXPECT_FALSE (roll.consumeMouseEventForContextMenu (rolltest::eventAt (roll, onNote, leftButton), true))
        << "each swallowed event keeps the roll quiet 120 ms more";
    // Runs messages still queued while the rig and its roll exist.
    zibrotest::pumpPending();
}
