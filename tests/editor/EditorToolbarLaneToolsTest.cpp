// The toolbar's tool buttons and the lane panels: each panel edits with the
// tool of the view above it.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "lanes/MidiCCLanePanel.h"

namespace
{
using namespace editortest;

TEST (EditorToolbarButtons, TheLanePanelsEditWithTheToolOfTheViewAboveThem)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    using L = MidiCCLanePanel;

    e.penToolButton.onClick();
    EXPECT_EQ (e.ccLanePanel.currentTool, L::Pen);
    e.pitchBendToolButton.onClick();
    EXPECT_EQ (e.ccLanePanel.currentTool, L::Pointer) << "a roll-only tool";
    setKnifeTool (e.auxPianoRoll);
    e.timeSelectToolButton.onClick();
    EXPECT_EQ (e.ccLanePanel.currentTool, L::TimeSelect);
    EXPECT_EQ (e.auxCcLanePanel.currentTool, L::Knife) << "the auxiliary roll's own tool";

    e.arrangerViewShown = true;
    e.arrangerView.tool = ArrangerViewComponent::eraser;
    e.syncToolButtons();
    EXPECT_EQ (e.ccLanePanel.currentTool, L::Eraser);
    EXPECT_EQ (e.auxCcLanePanel.currentTool, L::Eraser);
    e.arrangerViewShown = false;
}
} // namespace
