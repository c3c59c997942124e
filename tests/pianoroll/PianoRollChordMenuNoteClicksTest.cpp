// The chord menu on a note with every switch off, and on a vanished note or with nothing to show.

#include "ChordMenuTestRig.h"

using namespace chordmenutest;

// --- sections ---

TEST (PianoRollChordMenu, WithEverySwitchOffAClickOnANoteOpensItsCommandListDirectly)
{
    MenuRig r;
    // With the switches off and nothing selected, the clicked note's own section is the single one
    // left. It holds commands and not chords, so the command list opens in place of a browser.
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
    // No stored note has the id 9999. The menu then falls back to the five chord sections that the
    // switches turn on.
    r.open (60, 1.0f, 9999);
    EXPECT_EQ (r.rootLabels().size(), 5u) << "no Note section for a note the processor does not find";
    // Destroys the popups at once, without a queued message, so the next opening starts with none.
    r.roll->destroyContextPopups();

    r.allSwitches (false);
    // The opening switches the cursor on before it is known whether any section exists. With no
    // popup there is no later close to undo that, so the opening itself has to restore the earlier
    // state, off here and on below.
    rolltest::tunedOutputOf (*r.p).setChordCursorEnabled (false);
    r.open (60, 1.0f, 9999);
    EXPECT_FALSE (r.roll->hasOpenContextDropdowns());
    EXPECT_FALSE (cursorOn (r)) << "nothing opened, so nothing else would switch it back";

    rolltest::tunedOutputOf (*r.p).setChordCursorEnabled (true);
    r.open (60, 1.0f, 9999);
    EXPECT_TRUE (cursorOn (r)) << "it was on before the menu";
}
