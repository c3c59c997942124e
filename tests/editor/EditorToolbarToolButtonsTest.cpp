// The toolbar's tool buttons: the edit-tool switch across the roll, the clip
// lane and the arranger, and the buttons mirroring the arranger's edit mode.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "pianoroll/PianoRollComponent.h"

namespace
{
using namespace editortest;
using R = PianoRollComponent;

// Clicks the edit tools and checks which of the roll, the clip lane and the arranger take them, as
// each holds a tool of its own. The pen reaches all three, while the roll's own tools leave the
// arranger on its last one. The second test goes the other way: the timer callback lights the
// buttons from the arranger's tool while that view shows, and from the roll's once it is hidden.
TEST (EditorToolbarButtons, ToolSwitchReachesTheClipLaneAndTheArranger)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();

    e.penToolButton.onClick();
    EXPECT_EQ (e.pianoRoll.currentTool, R::Pen);
    EXPECT_EQ (e.clipLane.tool, ArrangerViewComponent::pen);
    EXPECT_EQ (e.arrangerView.tool, ArrangerViewComponent::pen);
    EXPECT_TRUE (e.penToolButton.getToggleState());

    // Pitch bend drops the clip lane to the pointer, but the arranger keeps the pen from above, so
    // the two need not agree.
    e.pitchBendToolButton.onClick();
    EXPECT_EQ (e.pianoRoll.currentTool, R::PitchBend);
    EXPECT_EQ (e.clipLane.tool, ArrangerViewComponent::pointer);
    EXPECT_EQ (e.arrangerView.tool, ArrangerViewComponent::pen);
    EXPECT_FALSE (e.penToolButton.getToggleState());
    EXPECT_TRUE (e.pitchBendToolButton.getToggleState());

    // Starting from the knife tells a tool that was left alone from one reset to the pointer.
    e.knifeToolButton.onClick();
    for (auto* b : { &e.drawPitchToolButton, &e.vpeHealButton })
    {
        b->onClick();
        EXPECT_EQ (e.clipLane.tool, ArrangerViewComponent::knife);
        EXPECT_EQ (e.arrangerView.tool, ArrangerViewComponent::knife);
    }
    EXPECT_EQ (e.pianoRoll.currentTool, R::VpeHeal);

    // An open vibrato edit is committed before another tool takes over; vibrato again only re-applies the cursor.
    e.pianoRoll.currentTool = R::Vibrato;
    // Written directly to fake an open edit on note 7; -1 stands for no open edit.
    rollFields (e.pianoRoll).vibratoNoteId = 7;
    rollFields (e.pianoRoll).calls.clear();
    e.selectTool (R::Vibrato);
    EXPECT_EQ (rollFields (e.pianoRoll).vibratoNoteId, 7);
    EXPECT_EQ (e.pianoRoll.currentTool, R::Vibrato);
    e.pointerToolButton.onClick();
    EXPECT_EQ (rollFields (e.pianoRoll).vibratoNoteId, -1) << "committed";
    EXPECT_EQ (e.pianoRoll.currentTool, R::Pointer);
    EXPECT_EQ (e.arrangerView.tool, ArrangerViewComponent::pointer);
}

// The roll is on pitch bend and the arranger on the eraser, so the lit button tells which of the
// two was read.
TEST (EditorRefresh, ToolButtonsMirrorTheArrangersEditModeWhileItShows)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.pianoRoll.currentTool = PianoRollComponent::PitchBend;
    e.setArrangerViewVisible (true);
    e.arrangerView.tool = ArrangerViewComponent::eraser;
    e.timerCallback();
    EXPECT_TRUE (e.eraserToolButton.getToggleState());
    EXPECT_FALSE (e.pointerToolButton.getToggleState());
    EXPECT_FALSE (e.pitchBendToolButton.getToggleState()) << "the roll's own tools are off";
    e.setArrangerViewVisible (false);
    e.timerCallback();
    EXPECT_TRUE (e.pitchBendToolButton.getToggleState());
    EXPECT_FALSE (e.eraserToolButton.getToggleState());
}
} // namespace
