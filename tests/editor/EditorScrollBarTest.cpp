// A scroll bar move reaches the aux roll and both lane panels at once.

#include "EditorWiringRig.h"

#include "arranger/BeatRulerComponent.h"
#include "lanes/MidiCCLanePanel.h"

namespace
{
using namespace editortest;

TEST (EditorScrollZoom, AScrollBarMoveReachesTheAuxRollAndBothLanePanelsAtOnce)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    moveTrackToAux (r.p(), r.trackIds (2)[1]);
    setAuxRollCollapsed (r.p(), false);
    e.timerCallback();
    ASSERT_TRUE (e.auxPianoRollShown);
    e.ccLanePanel.setVisible (true);
    e.auxCcLanePanel.setVisible (true);
    rollFields (e.pianoRoll).snapDivision = 0;
    const auto counter = e.sharedTimeline.changeCounter;
    // No tick in between: the listener does it all.
    e.pianoRollViewport.setViewPosition (640, e.pianoRollViewport.getViewPositionY());
    EXPECT_EQ (e.sharedTimeline.scrollX, 640);
    EXPECT_GT (e.sharedTimeline.changeCounter, counter);
    EXPECT_EQ (e.beatRuler.scrollX, 640);
    EXPECT_EQ (e.auxPianoRollViewport.getViewPositionX(), 640);
    // The panels' bodies start right of their header column, at the roll's pixel 640 + 60.
    EXPECT_EQ (e.ccLanePanel.scrollX, 640 + MidiCCLanePanel::headerWidth);
    EXPECT_EQ (e.auxCcLanePanel.scrollX, 640 + MidiCCLanePanel::headerWidth);
    EXPECT_EQ (e.ccLanePanel.snapDivision, effectiveSnapDivisionOf (e.pianoRoll));

    // And back from the aux roll's bar: the main roll follows.
    e.auxPianoRollViewport.setViewPosition (120, e.auxPianoRollViewport.getViewPositionY());
    EXPECT_EQ (e.sharedTimeline.scrollX, 120);
    EXPECT_EQ (e.pianoRollViewport.getViewPositionX(), 120);
    EXPECT_EQ (e.ccLanePanel.scrollX, 120 + MidiCCLanePanel::headerWidth);

    // The tick keeps the panels where they are: nothing to repaint.
    e.timerCallback();
    EXPECT_EQ (e.ccLanePanel.scrollX, 120 + MidiCCLanePanel::headerWidth);
    EXPECT_EQ (e.auxCcLanePanel.scrollX, 120 + MidiCCLanePanel::headerWidth);
}
} // namespace
