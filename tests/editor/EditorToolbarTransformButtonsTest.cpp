// The toolbar's transform buttons: immediate transforms never reach the roll
// from the arranger, and shift makes arpeggio, strum and voicing per chord.

#include "EditorWiringRig.h"

#include "lanes/MidiCCLanePanel.h"
#include "ui/IconButton.h"

namespace
{
using namespace editortest;

TEST (EditorToolbarButtons, ImmediateTransformsNeverReachTheRollFromTheArranger)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.quantizeButton.onClick();
    e.swingButton.onClick();
    EXPECT_EQ (countOf (rollFields (e.pianoRoll).calls, "applyTransform 0"), 1);
    EXPECT_EQ (countOf (rollFields (e.pianoRoll).calls, "applyTransform 7"), 1);

    e.setArrangerViewVisible (true);
    ASSERT_TRUE (e.arrangerViewShown);
    rollFields (e.pianoRoll).calls.clear();
    e.ccLanePanel.calls.clear();
    e.reverseButton.onClick();
    // The visible lane panel is asked first (it has no clip), then the arranger's clips; with nothing applicable the roll is untouched.
    EXPECT_EQ (countOf (rollFields (e.pianoRoll).calls, "applyTransform 3"), 0);
    // A selected automation clip in a visible lane panel takes it before the arranger's clips.
    e.ccLanePanel.setVisible (true);
    ASSERT_TRUE (e.ccLanePanel.makeAutomationClipFromDrag (7, 1.13f, 3.07f, 0.2f, 0.8f)); // off the grid: quantize moves it
    ASSERT_TRUE (e.ccLanePanel.hasSelectedAutomationClip() || [&] {
        const int id = getNextAutomationClipId (r.p()) - 1;
        e.ccLanePanel.setSingleAutomationClipSelection (id, 7);
        return e.ccLanePanel.hasSelectedAutomationClip();
    }());
    e.windowRequests.clear();
    e.quantizeButton.onClick();
    EXPECT_EQ (countOf (rollFields (e.pianoRoll).calls, "applyTransform 0"), 0);
}

TEST (EditorToolbarButtons, ShiftMakesArpeggioStrumAndVoicingPerChord)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    struct Case
    {
        IconButton SonvaleEditor::*button;
        bool shift;
        const char* perChord; // nullptr: no per-chord overlay asked for
        int dialog;
    };
    const Case cases[] = {
        { &SonvaleEditor::arpeggioButton, true, "openPerChordTransform arpeggio", 0 },
        { &SonvaleEditor::strumButton, true, "openPerChordTransform strum", 1 },
        { &SonvaleEditor::voicingSpreadButton, true, "openPerChordTransform voicing", 6 },
        { &SonvaleEditor::arpeggioButton, false, nullptr, 0 },
        { &SonvaleEditor::humanizeButton, true, nullptr, 2 },
        { &SonvaleEditor::splitNotesButton, false, nullptr, 5 },
    };
    for (const auto& c : cases)
    {
        rollFields (e.pianoRoll).calls.clear();
        auto& button = e.*c.button;
        button.lastClickModifiers = c.shift ? juce::ModifierKeys::shiftModifier : 0;
        button.onClick();
        int perChordCalls = 0;
        for (const auto& call : rollFields (e.pianoRoll).calls)
            perChordCalls += call.startsWith ("openPerChordTransform") ? 1 : 0;
        SCOPED_TRACE (button.getTooltip());
        EXPECT_EQ (perChordCalls, c.perChord != nullptr ? 1 : 0);
        if (c.perChord != nullptr)
        {
            EXPECT_EQ (countOf (rollFields (e.pianoRoll).calls, c.perChord), 1);
        }
        // The per-chord overlay refused (stand-in): the ordinary dialog opens.
        EXPECT_EQ (countOf (rollFields (e.pianoRoll).calls, "openTransformDialogById " + juce::String (c.dialog)), 1);
    }
}
} // namespace
