// Mouse press and release on a real processor: the right press and its
// menus, time-selection edges, the middle-button view drag, the release of
// gestures and the link-line release. The eraser and draw-bend presses are in
// PianoRollMouseEraserTest.cpp. The pointer
// press is in PianoRollPointerPressTest.cpp, the drag routing in
// PianoRollDragRoutingTest.cpp.

#include "ChordMenuRig.h"
#include "RollMouseRig.h"

#include "arranger/BeatRulerComponent.h"

using namespace mousetest;
using rolltest::undoCount;

// Right-clicks and time-select presses go through the Mouse helper to a roll backed by a real
// processor, and the checks then read the roll's own state. A right click opens the root dropdown,
// and hovering a row there yields the chord browser, whose pitch, beat and anchor note show what
// the click hit. A right click on a vocal note in multi-track mode goes to the bounce menu
// instead. The time-select presses share a ruler that holds the selection: where the press falls
// relative to its edges decides between stretching it and starting a new one.
TEST (PianoRollMouse, RightClickOpensTheChordMenuOrTheBounceMenu)
{
    RollRig r (2);
    makeVocal (r, 1);
    auto& roll = *r.roll; // 54 px a beat, 27 px a row
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 1.0f, 1.0f);
    const auto other = zibrotest::addStoredNote (*r.p, 62, 3.0f, 1.0f);
    const int vocalTrack = r.p->getTrackSettings().getTracks()[1].id;
    const auto sung = zibrotest::addStoredNote (*r.p, 64, 5.0f, 1.0f, vocalTrack);

    // The chord menu's browser of chords from the root, with the pitch, beat and note it was opened for.
    const auto fromRootBrowser = [&roll] () -> const PianoRollComponent::ChordDropdownComponent* {
        // Returning null lets the caller's ASSERT_NE stop the test instead of dereferencing a
        // dropdown that did not open.
        if (roll.contextRootDropdown == nullptr)
            return nullptr;
        auto& root = *roll.contextRootDropdown;
        // The chord browser is read after a hover over a row of the root dropdown. The pointer is
        // borrowed from the roll, so it has to be fetched again after destroyContextPopups.
        root.mouseMove (rolltest::popupEvent (root, root.rowBounds (1).getCentre()));
        return roll.chordDropdown.get();
    };
    // 54 * 8 + 3 is 3 px past beat 8, about beat 8.06, so the 8.0 expected below shows the snap.
    m.click (54 * 8 + 3, rowY (roll, 50), right);
    auto* browser = fromRootBrowser();
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->rootMidiNote, 50) << "empty space: the row";
    EXPECT_FLOAT_EQ (browser->startBeat, 8.0f) << "the snapped beat";
    EXPECT_EQ (browser->anchorNoteId, -1);

    roll.destroyContextPopups();
    r.clock.ms += 300; // past the menu's quiet period
    // A different note is selected first, so the Shift click can be seen to keep it and the plain
    // click further down to replace it.
    roll.selectOnlyTimelineNote (other.id);
    // x = 74 lies inside the note, which spans 54 to 108 px, and the expected beat 1.0 is the
    // note's start.
    m.click (54 + 20, rowY (roll, 60), right | shift);
    browser = fromRootBrowser();
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->rootMidiNote, 60);
    EXPECT_FLOAT_EQ (browser->startBeat, 1.0f);
    EXPECT_EQ (browser->anchorNoteId, note.id);
    EXPECT_EQ (roll.selectedNoteIds, std::set<int> { other.id }) << "Shift leaves the selection";
    roll.destroyContextPopups();
    r.clock.ms += 300;
    m.click (54 + 20, rowY (roll, 60), right);
    EXPECT_EQ (roll.selectedNoteIds, std::set<int> { note.id });
    ASSERT_FALSE (r.log.empty());
    // The search runs from the newest line back, because earlier right clicks logged too and other
    // lines may follow this one.
    const auto rightClick = std::find_if (r.log.rbegin(), r.log.rend(),
                                          [] (const auto& l) { return l.startsWith ("[RIGHT CLICK]"); });
    ASSERT_NE (rightClick, r.log.rend());
    EXPECT_TRUE (rightClick->startsWith ("[RIGHT CLICK] noteId=" + juce::String (note.id) + " midiNote=60"));

    roll.multiTrackMode = true;
    roll.setSelectedTrackIds ({ vocalTrack });
    roll.destroyContextPopups();
    roll.calls.clear();
    // Emptying the log here makes the size of 1 at the end count this last click alone.
    r.log.clear();
    r.clock.ms += 300;
    juce::StringArray shownMenu;
    // The hook receives the menu and copies its row texts. It does not call the result callback,
    // so no menu command runs.
    roll.onShowMenu = [&] (juce::PopupMenu& menu, const juce::PopupMenu::Options&, std::function<void (int)>) {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            shownMenu.add (it.getItem().text);
    };
    m.click (54 * 5 + 20, rowY (roll, 64), right);
    // The empty text between the two bars is the separator item.
    EXPECT_EQ (shownMenu.joinIntoString ("|"), "Bounce to Audio||Cancel") << "the bounce menu";
    EXPECT_FALSE (roll.hasOpenContextDropdowns());
    EXPECT_EQ (r.log.size(), 1u) << "the log line is written for the bounce menu too";
}

// Beats 2 and 6 lie at 108 and 324 px, so the cases probe both sides of the 6 px grab distance.
// Each round sets the ruler afresh, presses, checks which gesture started and releases, so no
// round depends on the one before.
TEST (PianoRollMouse, TimeSelectionEdgesAndAClickThatClearsTheRuler)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setCurrentTool (PianoRollComponent::TimeSelect);
    BeatRulerComponent ruler;
    roll.setBeatRuler (&ruler);
    Mouse m { roll };
    const auto inside = zibrotest::addStoredNote (*r.p, 60, 3.0f, 1.0f);
    zibrotest::addStoredNote (*r.p, 60, 8.0f, 1.0f);

    struct Case
    {
        const char* what;
        float start, end;
        int x;
        bool stretches, fromRight;
    };
    // In the last case the edges are at 108 and about 116.1 px. A press at 112 is 4 px from the
    // start and 4.1 px from the end, yet the end is grabbed.
    const Case cases[] = {
        { "6 px right of the start grabs it", 2.0f, 6.0f, 108 + 6, true, false },
        { "6 px left of the end grabs it", 2.0f, 6.0f, 324 - 6, true, true },
        { "7 px from the start: a new selection", 2.0f, 6.0f, 108 - 7, false, false },
        { "both edges near: the end wins", 2.0f, 2.15f, 112, true, true },
    };
    for (const auto& c : cases)
    {
        ruler.timeSelectionStart = c.start;
        ruler.timeSelectionEnd = c.end;
        const auto steps = undoCount (*r.p);
        m.down (c.x, 100);
        EXPECT_EQ (roll.isStretchingSelection, c.stretches) << c.what;
        EXPECT_EQ (roll.isTimeSelecting, ! c.stretches) << c.what;
        if (c.stretches)
        {
            EXPECT_EQ (roll.stretchFromRightEdge, c.fromRight) << c.what;
            // The anchor is the edge that stays put: dragging the end at 6.0 holds 2.0, and
            // dragging the start holds 6.0.
            EXPECT_EQ (roll.stretchAnchorBeat, c.fromRight ? c.start : c.end) << c.what;
            EXPECT_EQ (undoCount (*r.p), steps + 1) << c.what;
            // The narrow selection ends at 2.15, before the first note at beat 3, so the overlap
            // check is left to the 2 to 6 selection. The note at beat 8 is outside both.
            if (c.end > 3.0f)
            {
                ASSERT_EQ (roll.stretchOriginals.size(), 1u) << "only the notes overlapping the selection";
                EXPECT_EQ (roll.stretchOriginals[0].id, inside.id);
            }
        }
        m.up (c.x, 100);
        EXPECT_FALSE (roll.isStretchingSelection || roll.isTimeSelecting);
    }
    ruler.timeSelectionStart = 2.0f;
    ruler.timeSelectionEnd = 6.0f;
    // 500 px is about beat 9.3, far from both edges, so the press starts a new selection that the
    // release finds empty.
    m.click (500, 100);
    EXPECT_FALSE (ruler.hasTimeSelection()) << "a click without drag clears the ruler";
    EXPECT_EQ (ruler.getTimeSelectionStart(), -1.0f);
}
