// The editor's keys for its panels: the circle in and out of 12-TET, step
// input and the chord cursor, the chord panel with its stored options, and
// musical typing taking keys first.

#include "EditorWiringRig.h"

#include "chordpanel/ChordPanelComponent.h"
#include "chordpanel/CircleOfFifthsComponent.h"
#include "harmony/IntervalSettings.h"
#include "processor/EditorLink.h"
#include "processor/HarmonyTools.h"
#include "processor/ProgramServices.h"
#include "processor/TunedOutput.h"
#include "score/PianoKeyboardComponent.h"

namespace
{
using namespace editortest;

// The text character is 0, so a key is told by its code and modifiers alone; letters are given as
// capitals.
juce::KeyPress key (int code, int mods = 0) { return juce::KeyPress (code, juce::ModifierKeys (mods), 0); }

TEST (EditorKeyboard, CircleKeyIsTakenWithoutEffectIn12TetAndOpensTheCircleOtherwise)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& intervals = r.p().getHarmonyTools().getIntervalSettings();
    intervals.set12TETOnly (true);
    // The effective state is asked for separately from the switch just set, so the key is tested
    // under the condition it depends on.
    ASSERT_TRUE (intervals.is12TETEffective());
    // True means the key was consumed, although the circle stays closed.
    EXPECT_TRUE (e.keyPressed (key ('O')));
    EXPECT_FALSE (e.circleOfFifthsShown);

    intervals.set12TETOnly (false);
    ASSERT_FALSE (intervals.is12TETEffective());
    auto& link = r.p().getProgramServices().getEditorLink();
    // Set before the key is pressed, since opening copies the option into the circle. Shift+R
    // further down then turns the circle's own flag off.
    link.circleRomanNumerals = true;
    EXPECT_TRUE (e.keyPressed (key ('O')));
    EXPECT_TRUE (e.circleOfFifthsShown);
    EXPECT_TRUE (e.circleOfFifths.romanNumerals) << "the stored option is copied in";
    EXPECT_TRUE (e.circleOfFifthsButton.getToggleState());
    // Kept for comparison, as the test asks only that D changes the mode, not which mode follows.
    const int layout = e.circleOfFifths.layoutMode;
    EXPECT_TRUE (e.keyPressed (key ('D')));
    EXPECT_NE (e.circleOfFifths.layoutMode, layout);
    EXPECT_TRUE (e.keyPressed (key ('R', juce::ModifierKeys::shiftModifier)));
    EXPECT_FALSE (e.circleOfFifths.romanNumerals);
}

TEST (EditorKeyboard, StepInputKeyPlacesThePanelAndFollowsTheChordCursorRules)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& link = r.p().getProgramServices().getEditorLink();
    // A beat other than 0 is stored first, so that the reset made by switching step input on can
    // be seen.
    link.stepCursorBeat.store (7.0);
    EXPECT_TRUE (e.keyPressed (key ('I')));
    EXPECT_TRUE (link.stepInputActive.load());
    EXPECT_EQ (link.stepCursorBeat.load(), 0.0);
    const auto vp = e.pianoRollViewport.getBounds();
    // The panel is 380 wide and starts 392 left of the viewport's right edge, which leaves a
    // margin of 12. With a right edge at 1400 it would start at 1008.
    EXPECT_EQ (e.stepInputPanel.getBounds(), juce::Rectangle<int> (vp.getRight() - 392, vp.getY() + 36, 380, 140));
    EXPECT_TRUE (e.stepInputPanel.isVisible());
    EXPECT_TRUE (r.p().getTunedOutput().isChordCursorEnabled());

    // The same key switches step input off again. The chord cursor goes with it, because no other
    // panel that needs the cursor is open.
    EXPECT_TRUE (e.keyPressed (key ('I')));
    EXPECT_FALSE (link.stepInputActive.load());
    EXPECT_FALSE (e.stepInputPanel.isVisible());
    EXPECT_FALSE (r.p().getTunedOutput().isChordCursorEnabled()) << "no chord window or circle is shown";
    EXPECT_FALSE (e.stepInputButton.getToggleState());
}

TEST (EditorKeyboard, ChordPanelKeyShowsThePanelWithTheStoredOptions)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& link = r.p().getProgramServices().getEditorLink();
    link.chordStackedInsert = true;
    link.chordCommonOnly = true;
    e.chordPanel.items.clear(); // a rebuild fills the rows again
    // An id that stands for no selected note. The list being empty afterwards shows that the
    // roll's empty selection was taken over.
    e.lastChordSuggestionSelection = { 9999 }; // the shown panel takes the selection at once
    EXPECT_TRUE (e.keyPressed (key ('C')));
    EXPECT_TRUE (e.chordPanelVisible);
    EXPECT_TRUE (e.chordPanel.stacked);
    EXPECT_TRUE (e.chordPanel.commonOnly);
    EXPECT_FALSE (e.chordPanel.items.empty()) << "the insert mode changed: the rows are built anew";
    EXPECT_TRUE (e.lastChordSuggestionSelection.empty());
    EXPECT_TRUE (e.chordPanelButton.getToggleState());
    EXPECT_TRUE (r.p().getTunedOutput().isChordCursorEnabled());

    // This closes the panel, so the press after it is a real reopening.
    EXPECT_TRUE (e.keyPressed (key ('C')));
    EXPECT_FALSE (e.chordPanelVisible);
    EXPECT_FALSE (r.p().getTunedOutput().isChordCursorEnabled());
    // Emptied once more: the stacked option now agrees with the stored one, so a list that stays
    // empty proves that no rebuild took place.
    e.chordPanel.items.clear();
    EXPECT_TRUE (e.keyPressed (key ('C')));
    EXPECT_TRUE (e.chordPanel.items.empty()) << "the same mode again: the list stands";
}

TEST (EditorKeyboard, MusicalTypingGetsKeysFirstAndOthersGoToTheRoll)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.musicalTyping.enabled = true;
    // K flips this flag. It is compared after the first press and before the second, which could
    // flip it back.
    const bool links = rollFields (e.pianoRoll).showLinks;
    e.keyPressed (key ('K'));
    ASSERT_FALSE (e.musicalTyping.calls.empty());
    // Being first in the recorded calls shows that typing was offered the key before anything else
    // was asked of it.
    EXPECT_EQ (e.musicalTyping.calls.front(), "handleKeyPress");
    e.musicalTyping.enabled = false;
    e.musicalTyping.calls.clear();
    EXPECT_NE (rollFields (e.pianoRoll).showLinks, links) << "the stand-in typing takes nothing, so K still reaches its action";
    e.keyPressed (key ('K'));
    // While typing is disabled it is not even offered the key.
    EXPECT_TRUE (e.musicalTyping.calls.empty());
}

// --- the key overlay ---
} // namespace
