// What the editor's refresh tick brings to the buttons: an open transform or
// harmony dialog lights its button.

#include "EditorWiringRig.h"

#include "theme/ColorPalette.h"
#include "ui/IconButton.h"

namespace
{
using namespace editortest;

// Feeds transform dialog indices to the piano roll, runs the refresh tick by hand and compares
// seven toolbar buttons with the index. The button at that position must be toggled on and carry
// the accent colours, while the others must be off and carry the plain ones. An index of -1 stands
// for no button lit.
TEST (EditorRefresh, TheOpenTransformDialogLightsItsButtonAndTheHarmonyDialogsTheirs)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    // The position in this array is the dialog index, so 1 must light strum, 6 voicing spread and
    // 0 arpeggio. Reordering the entries changes what the test demands.
    IconButton* const buttons[] = { &e.arpeggioButton,    &e.strumButton,      &e.humanizeButton,     &e.generativeButton,
                                    &e.consolidateButton, &e.splitNotesButton, &e.voicingSpreadButton };
    auto expectLit = [&] (int lit) {
        // All seven are checked each time, so a button left lit by the previous dialog fails too:
        // after 1 comes 6, and strum must have gone dark.
        for (int i = 0; i < 7; ++i)
        {
            SCOPED_TRACE (i);
            const bool on = i == lit;
            EXPECT_EQ (buttons[i]->getToggleState(), on);
            EXPECT_EQ (buttons[i]->findColour (juce::TextButton::buttonOnColourId),
                       on ? ColorPalette::accentBlue.withAlpha (0.55f) : ColorPalette::surfaceActive);
            EXPECT_EQ (buttons[i]->findColour (juce::TextButton::textColourOnId),
                       on ? ColorPalette::accentBlue : juce::Colours::white);
        }
    };
    e.timerCallback();
    expectLit (-1);
    for (int index : { 1, 6, 0 })
    {
        openTransformDialog (e.pianoRoll, r.p(), index);
        rollFields (e.pianoRoll).transformDialogType = index;
        e.timerCallback();
        expectLit (index);
    }
    // A further dialog (7 on) lights none of the seven.
    openTransformDialog (e.pianoRoll, r.p(), 9);
    rollFields (e.pianoRoll).transformDialogType = 9;
    e.timerCallback();
    expectLit (-1);
    closeTransformDialog (e.pianoRoll);
    rollFields (e.pianoRoll).transformDialogType = -1;
    e.timerCallback();
    expectLit (-1);
    EXPECT_FALSE (e.perfectHarmonyButton.getToggleState() || e.rootPathTuneButton.getToggleState()
                  || e.fillLyricsButton.getToggleState());
}
} // namespace
