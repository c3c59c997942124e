// What the editor's refresh tick brings to the panels: the clip lane of a
// track gaining a clip, the harmony fields, and 12-TET closing the just
// intonation window and the circle.

#include "EditorWiringRig.h"

#include "arranger/ClipLaneComponent.h"
#include "ui/FloatingPanel.h"
#include "chordpanel/ChordPanelComponent.h"
#include "chordpanel/CircleOfFifthsComponent.h"
#include "jichordpanel/JIChordPanelComponent.h"
#include "model/Clip.h"
#include "processor/TunedOutput.h"
#include "support/HostParameters.h"
#include "support/MessagePump.h"

namespace
{
using namespace editortest;

// Changes the model, the parameters or the editor's own flags, then calls the refresh tick
// directly and checks which panels, fields and buttons followed. The helper here runs a few ticks
// and then the message loop, so that work from opening the editor is done before a test sets up
// its state.
void settle (SonvaleEditor& e)
{
    for (int i = 0; i < 3; ++i)
        e.timerCallback();
    // The condition is never true, so the pump runs to its limit of 300 instead of stopping early.
    zibrotest::pumpUntil ([] { return false; }, 300);
}

TEST (EditorRefresh, ATrackGainingAClipBringsTheClipLaneOnce)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    const auto ids = r.trackIds (2);
    e.syncMainTrackSelection (ids[1], true);
    e.clipLaneShown = true;
    e.resized();
    e.timerCallback();
    // The lane is already asked for through clipLaneShown, so this proves that it stays hidden for
    // want of a clip and that the clip added below is what brings it.
    ASSERT_FALSE (e.clipLane.isVisible()) << "no clip, no free notes";
    Sonvale::Clip clip;
    clip.id = 1;
    clip.lengthBeats = 4.0f;
    // The clip goes straight into the track's list, leaving it to the next tick to find it.
    clipsOf (r.p(), ids[1]).push_back (clip);
    e.timerCallback();
    EXPECT_TRUE (e.clipLane.isVisible());
    // Visibility alone would not show that the layout gave the lane any room.
    EXPECT_FALSE (e.regions.clipLane.isEmpty());
}

TEST (EditorRefresh, HarmonyFieldsFollowTheirSettings)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.timerCallback();
    zibrotest::setRawParameter (r.p(), "maxHarmonics", 23.0f);
    e.timerCallback();
    EXPECT_EQ (e.maxHarmonicsField.getText(), "23");
    // Counted after the tick that took over 23, so the three ticks below see an unchanged value
    // and must add no request.
    const auto before = e.windowRequests.size();
    for (int i = 0; i < 3; ++i)
        e.timerCallback();
    EXPECT_EQ (e.windowRequests.size(), before) << "an unchanged tick asks nothing of the toolbar";
}

TEST (EditorRefresh, TwelveTetClosesTheJustIntonationWindowAndTheCircle)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    settle (e);
    // Everything the tick has to close is first opened by hand; without this the checks for false
    // below could pass with nothing having been closed.
    e.jiChordPanelVisible = true;
    e.setJIChordWindowShown (true);
    e.circleOfFifthsShown = true;
    e.circleOfFifths.setVisible (true);
    e.circleOfFifthsButton.setToggleState (true, juce::dontSendNotification);
    r.p().getTunedOutput().setChordCursorEnabled (true);
    zibrotest::setRawParameter (r.p(), "twelvetETOnly", 1.0f);
    e.timerCallback();
    EXPECT_FALSE (e.jiChordPanelVisible);
    // The window must still exist, merely hidden, and the assertion also guards the dereference on
    // the next line.
    ASSERT_NE (e.jiChordWindow, nullptr);
    EXPECT_FALSE (e.jiChordWindow->isVisible());
    EXPECT_FALSE (e.circleOfFifthsShown);
    EXPECT_FALSE (e.circleOfFifths.isVisible());
    EXPECT_FALSE (e.circleOfFifthsButton.getToggleState());
    EXPECT_FALSE (e.jiChordButton.getToggleState());
    EXPECT_FALSE (r.p().getTunedOutput().isChordCursorEnabled()) << "no chord window, no step input";
}
} // namespace
