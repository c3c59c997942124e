// The chord browser of a category, stacked and from-root rows, and the circle of fifths path.

#include "ChordMenuTestRig.h"

using namespace chordmenutest;

// --- sections ---

TEST (PianoRollChordMenu, ACategoryOpensItsChordBrowserAndAnUnknownOneAnEmptyBrowser)
{
    MenuRig r;
    // Naming a category skips the root selector: contextRootDropdown stays null and the browser
    // opens with that category's chords alone. The group title is the category without its "3. "
    // prefix.
    r.open (60, 1.0f, -1, "3. Minor");
    ASSERT_NE (r.roll->chordDropdown, nullptr);
    EXPECT_EQ (r.roll->contextRootDropdown, nullptr);
    ASSERT_EQ (r.roll->chordDropdown->items.size(), 1u);
    EXPECT_EQ (r.roll->chordDropdown->items[0].group, "Minor");
    // An unknown category still creates a browser, so callers get an empty popup and not a null
    // pointer. With no columns the width is just the two 6 px pads, 6 + 6 = 12.
    r.open (60, 1.0f, -1, "9. Nothing");
    ASSERT_NE (r.roll->chordDropdown, nullptr);
    EXPECT_TRUE (r.roll->chordDropdown->items.empty());
    EXPECT_EQ (r.roll->chordDropdown->contentWidth, 12) << "2 x pad";
    EXPECT_EQ (r.roll->chordDropdown->contentHeight, 86);
}

TEST (PianoRollChordMenu, StackedRowsInsertStackedAndFromRootRowsFromTheRoot)
{
    // The pivot and the inversion are static members of Browser and outlive each popup, so values
    // left by another test would change the chord inserted here.
    const FreshBrowserState fresh;
    for (const bool stacked : { false, true })
    {
        MenuRig r;
        r.open (60, 2.0f);
        r.hoverRoot (r.rootRow (stacked ? "Chords (Stacked)" : "Chords (From Root)"));
        ASSERT_NE (r.roll->chordDropdown, nullptr);
        // 200 ms takes the choice past the browser's 180 ms grace period.
        r.later (200);
        r.chooseChord (1); // "Major 7": root and three voices
        EXPECT_EQ (r.notes().getNotes().size(), 4u);
        // Counts the notes that others are linked to. From the root, the three voices all hang on
        // the root: one master. Stacked, each voice hangs on the tone below it, so the root and
        // the two lower voices are masters: three.
        EXPECT_EQ (mastersOfLinks (r).size(), stacked ? 3u : 1u) << stacked;
        zibrotest::pumpPending();
        EXPECT_FALSE (r.roll->hasOpenContextDropdowns()) << "closed one message later";
    }
}

TEST (PianoRollChordMenu, TheCircleOfFifthsPathInsertsAtItsBeatCallsBackOnceAndAuditionsNothing)
{
    const FreshBrowserState fresh;
    MenuRig r;
    // One switch leaves one section, and a menu with a single section opens its browser without a
    // root selector. With more sections chordDropdown would still be null after the opening.
    r.allSwitches (false);
    r.switches().chordsFromRoot = true;
    const auto a = zibrotest::addStoredNote (*r.p, 48, 0.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 52, 0.0f);

    int inserted = 0;
    // The callback counts insertions, and the final true selects the circle of fifths path, which
    // must leave the selected notes silent on hover.
    r.open (67, 6.5f, -1, {}, [&] { ++inserted; }, true);
    ASSERT_NE (r.roll->chordDropdown, nullptr) << "one section: its browser directly";
    r.roll->selectedNoteIds = { a.id, b.id }; // selected while the browser is open
    auto& browser = *r.roll->chordDropdown;
    browser.mouseMove (popupEvent (browser, browser.itemBounds[0].getCentre()));
    // Baseline for the second half: the previews pending after a hover that sounds the chord but
    // not the two selected notes.
    const auto withoutAudition = rolltest::pendingPreviews (*r.p);
    r.later (200);
    r.chooseChord (0);
    EXPECT_EQ (inserted, 1);
    // Two stored notes plus the three tones of the first chord. The loop below tells them apart by
    // id: the stored ones stay at beat 0, the new ones start at the clicked beat 6.5.
    EXPECT_EQ (r.notes().getNotes().size(), 5u);
    for (const auto& n : r.notes().getNotes())
        EXPECT_FLOAT_EQ (n.startBeat, n.id == a.id || n.id == b.id ? 0.0f : 6.5f);

    // The same hover from the roll's own menu sounds the selection with the chord.
    MenuRig own;
    // A second rig repeats the same setup, so its pending previews start from the same state and
    // the two counts differ just by the selection: one more for c and one more for d.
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
