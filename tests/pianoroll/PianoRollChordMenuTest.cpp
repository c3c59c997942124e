// The right-click chord menu on a real roll and processor (its sections from
// the switches, the selection, the user's chords and the clicked note are in
// PianoRollChordMenuSectionsTest.cpp); which
// popup opens; what a chosen chord does; the chord cursor. The popups'
// layout, placement, wheel, hover, presses and closing paths are in
// PianoRollChordMenuLayoutTest.cpp. Popup events are synthesized at popup
// pixels; the 180 ms grace and the 300 ms quiet period run on the roll's test
// clock. Run under xvfb-run.

#include "ChordMenuTestRig.h"

using namespace chordmenutest;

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
