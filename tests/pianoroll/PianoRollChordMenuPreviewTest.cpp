// The chord menu's preview notes and ghosts, and presses inside the menus.

#include "ChordMenuTestRig.h"

#include "preferences/UserPreferences.h"
#include "processor/NotePreviews.h"
#include "processor/NotesAndLinks.h"
#include "processor/UserSettings.h"
#include "support/MessagePump.h"
#include "support/NoteBuilders.h"

using namespace chordmenutest;

// --- layout and placement ---

TEST (PianoRollChordMenu, TheAnchorToneGetsAPreviewNoteButNoGhostAndAnInfiniteToneNeither)
{
    const FreshBrowserState fresh;
    MenuRig r;
    r.open (60, 3.0f, -1, "2. Major");
    auto& browser = *r.roll->chordDropdown;
    browser.mouseMove (popupEvent (browser, browser.itemBounds[0].getCentre())); // root, 5/4, 3/2
    // One preview note per tone, root first. The fifth 3/2 is 701.955 cents above the anchor:
    // seven semitones give 60 + 7 = 67, and 1.955 cents remain.
    ASSERT_EQ (r.roll->previewNotes.size(), 3u);
    EXPECT_EQ (r.roll->previewNotes[0].midiNote, 60);
    EXPECT_EQ (r.roll->previewNotes[2].midiNote, 67);
    EXPECT_NEAR (r.roll->previewNotes[2].cents, 1.955f, 0.01f);
    EXPECT_FLOAT_EQ (r.roll->previewNotes[1].startBeat, 3.0f);
    const auto ghosts = r.p->getNotePreviews().getGhostNotes();
    ASSERT_EQ (ghosts.size(), 2u) << "the root sits on the anchor";
    // The root has no ghost, so the first ghost is the third: 261.63 Hz x 5/4 = 327.04 Hz.
    EXPECT_NEAR (ghosts[0].frequencyHz, 261.63f * 1.25f, 0.05f);

    // The pivot counts the voices above the root from 0, and -1 stands for the root itself.
    // previewNotes has the root at index 0, so pivot 1 matches previewNotes[2]. The root then lies
    // 7.02 semitones under 60, at 52.98, which rounds to 53.
    Browser::pivotVoiceIndex = 1; // the fifth on the anchor
    // Writing the static redraws nothing, so the preview is asked for directly.
    browser.showPreview (browser.items[0]);
    ASSERT_EQ (r.roll->previewNotes.size(), 3u);
    EXPECT_EQ (r.roll->previewNotes[2].midiNote, 60);
    EXPECT_EQ (r.roll->previewNotes[0].midiNote, 53) << "the root a fifth below";
    EXPECT_EQ (r.p->getNotePreviews().getGhostNotes().size(), 2u);

    Browser::pivotVoiceIndex = -1;
    // Each run through the chord's three tones raises it an octave, so 3000 steps are 1000
    // octaves. A float ends just below 2^128, so the frequencies become infinite and those tones
    // get neither a note nor a ghost; the earlier previews must go as well.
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
    // A count of zero would make the later comparison with before pass even if hovering had
    // stopped the previews.
    ASSERT_GT (before, 0u);
    // Set before the opening, so that the first hover already finds the transport running and
    // sounds nothing.
    rolltest::transportOf (*r.p).setPreviewPlaying (true);
    r.open (60, 0.0f, -1, "2. Major");
    auto& browser = *r.roll->chordDropdown;
    browser.mouseMove (popupEvent (browser, browser.itemBounds[0].getCentre()));
    EXPECT_EQ (r.roll->previewNotes.size(), 3u);
    EXPECT_EQ (r.p->getNotePreviews().getGhostNotes().size(), 2u);
    EXPECT_EQ (rolltest::pendingPreviews (*r.p), 0u) << "the opening stopped the previews";
    // Puts a known preview back after the opening cleared them. A hover that stopped previews
    // would lower the count, and one that triggered some would raise it.
    r.p->getNotePreviews().triggerNotePreview (a.id, 90, 1.0f);
    browser.mouseMove (popupEvent (browser, browser.itemBounds[1].getCentre()));
    // The second row is a seventh chord, hence four tones.
    EXPECT_EQ (r.roll->previewNotes.size(), 4u);
    EXPECT_EQ (rolltest::pendingPreviews (*r.p), before) << "nothing stopped, nothing triggered";
    // Space is consumed by the browser, while an unrelated key returns false and so stays
    // available to other handlers.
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
    // The installed callback is wrapped, not replaced: the count goes up and the roll's real
    // closing still runs.
    const auto installed = browser.onDismiss;
    browser.onDismiss = [&] { ++dismissals, installed(); };

    // Popup events carry positions relative to the browser, so the selector's centre is converted
    // from screen coordinates.
    const auto onRoot = r.roll->contextRootDropdown->getScreenBounds().getCentre() - browser.getScreenPosition();
    browser.mouseDown (popupEvent (browser, onRoot + juce::Point<int> (0, 500), leftButton));
    EXPECT_EQ (dismissals, 0) << "within the 180 ms grace";
    // The clock does not move again in this test, so the outside presses at the end also come at
    // exactly 180 ms. They do dismiss, which means the grace ends at 180 and does not include it.
    r.later (180);
    browser.mouseDown (popupEvent (browser, onRoot, leftButton));
    EXPECT_EQ (dismissals, 0) << "on the root selector";

    // A release on the section header: no row by any rule.
    browser.mouseMove (popupEvent (browser, browser.itemBounds[0].getCentre()));
    ASSERT_FALSE (r.roll->previewNotes.empty());
    const auto header = browser.sections[0].bounds.getCentre();
    // Released twice: first while row 0 is still the hovered one, then with the hover cleared and
    // r.mouse placed on the header. Neither the stale hover nor the pointer position may turn the
    // release into a choice.
    browser.mouseUp (popupEvent (browser, header));
    browser.hoveredIndex = -1;
    r.mouse = browser.getScreenBounds().getPosition() + header;
    browser.mouseUp (popupEvent (browser, header));
    EXPECT_EQ (dismissals, 0);
    EXPECT_TRUE (r.roll->previewNotes.empty()) << "silenced, still open";
    EXPECT_EQ (r.notes().getNotes().size(), 0u);

    // The first press sets closing, and the second must then be ignored. Without that flag
    // onDismiss would run twice, because the browser lives on until the queued message is handled.
    browser.mouseDown (popupEvent (browser, { -3000, -3000 }, leftButton));
    browser.mouseDown (popupEvent (browser, { -3000, -3000 }, leftButton));
    EXPECT_EQ (dismissals, 1);
    EXPECT_TRUE (browser.closing);
}
