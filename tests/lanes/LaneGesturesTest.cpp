// Pointer editing of the lane panel through its press, drag and release:
// the routing by lane and area, point grabs by pixel tolerance, strokes,
// sweeps and point drags, clip drawing, the time selection, the velocity
// drag, clip presses and drags (edges, loop boundaries, selections), what
// each gesture leaves in the undo history and the project's modified mark,
// and the hover cursors and hints.

#include "LaneGestureRig.h"

#include "support/DisplayShots.h"
#include "support/XServerErrors.h"

using namespace lanegesturetest;

TEST (LaneGestures, HeaderPressesCloseFoldAndTheBodyStartsAtSixty)
{
    GestureRig r;
    auto& p = r.panel();
    // The press alone does the work; no release is sent.
    r.down ({ 50, 3 }, left); // the close box: an empty lane goes
    EXPECT_TRUE (p.getVisibleLanes().empty());

    // The close box removed the lane, so it is added again for the fold checks.
    p.addLane (1);
    r.down ({ 50, 14 }, left); // just under the close box: the header folds it
    EXPECT_EQ (p.getVisibleLanes().size(), 1u);
    EXPECT_FALSE (p.isLaneExpanded (1));

    // Unfolds the lane through its flag, so the next click alone decides the result. The clicks at
    // 59 and 60 pin both sides of the header's edge.
    p.ccLaneExpanded[1] = true;
    r.click ({ 59, 40 });
    EXPECT_FALSE (p.isLaneExpanded (1)) << "x 59 is the header";

    p.ccLaneExpanded[1] = true;
    r.click ({ 60, 40 });
    EXPECT_TRUE (p.isLaneExpanded (1)) << "x 60 is the body";
    EXPECT_TRUE (r.idle());

    // The row's header folds it too; its body takes a point.
    const int row = p.findVST3Lane (r.volume);
    r.click ({ 30, 120 });
    EXPECT_FALSE (p.isVST3LaneExpanded (row));
}

TEST (LaneGestures, RightPressesEraseOrOpenTheClipMenuWithThatClipAlone)
{
    GestureRig r;
    auto& p = r.panel();
    r.setPoints (r.t0, 1, { { 0.0f, 0.0f }, { 1.0f, 0.5f }, { 2.0f, 0.5f }, { 3.0f, 0.5f } });
    // The sweep covers beats 2 to 3 and removes the points at both ends. The point at beat 1 is 40
    // pixels away and stays, as does the one at beat 0.
    r.gesture ({ r.x (2.0f), 40 }, { r.x (3.0f), 40 }, right);
    // From here to the end of the test, this name means the remaining points and not the left
    // button modifier.
    const auto left = r.points (r.t0, 1);
    ASSERT_EQ (left.size(), 2u);
    EXPECT_FLOAT_EQ (left[0].beat, 0.0f);
    EXPECT_FLOAT_EQ (left[1].beat, 1.0f);
    EXPECT_TRUE (r.idle());

    r.clips().push_back (ClipRig::ccClip (1, 4.0f, 2.0f, 1, { { 0.0f, 64 } }));
    r.clips().push_back (ClipRig::ccClip (2, 8.0f, 2.0f, 1, { { 0.0f, 64 } }));
    // Selects clip 2 and then adds clip 1, so both are selected before the press. The right press
    // on clip 1 has to narrow that to clip 1 alone.
    p.setSingleAutomationClipSelection (2, 1);
    p.toggleAutomationClipSelection (1, 1);
    // The skip leaves the test here, with the erase checks above already done; what follows opens
    // a real menu window.
    if (! zibrotest::haveDisplay())
        GTEST_SKIP() << "the clip menu needs an X display (xvfb-run); the erase above was checked";
    prepareXServerForWindows(); // the clip menu opens
    r.down ({ r.x (5.0f), 40 }, right);
    // The menu is closed and the waiting messages are handled before the release, so it does not
    // stay open into the checks.
    juce::PopupMenu::dismissAllActiveMenus();
    zibrotest::pumpPending();
    r.up ({ r.x (5.0f), 40 }, right);
    EXPECT_TRUE (p.isAutomationClipSelected (1, 1));
    EXPECT_FALSE (p.isAutomationClipSelected (2, 1));
    EXPECT_EQ (p.selectedAutomationClips.size(), 1u);
    EXPECT_EQ (r.points (r.t0, 1).size(), 2u) << "no sweep on a clip";
}

TEST (LaneGestures, AutomationPointsAreGrabbedWithinFourPixels)
{
    // Offset in pixels from the point's centre, and whether a press there takes the existing
    // point.
    struct Case
    {
        int dx, dy;
        bool grabs;
    };
    // The reach is measured on each axis separately: (4, -4) is about 5.7 pixels away and still
    // grabs, while 5 pixels along one axis misses.
    for (const auto& c : { Case { 4, -4, true }, Case { -4, 4, true }, Case { 5, 0, false }, Case { 0, -5, false } })
    {
        GestureRig r;
        r.storeLane (r.volume).addPoint ({ 2.0f, 0.5f, 0.0f, 0.0f });
        r.down ({ r.x (2.0f) + c.dx, r.rowY (0.5f) + c.dy }, left);
        // True in both outcomes, because a press that misses adds a new point and drags that one.
        // The number of points below tells them apart: 1 for a grab, 2 for an added point.
        EXPECT_TRUE (r.panel().automationPointDragging) << c.dx << "," << c.dy;
        EXPECT_EQ (r.rowPoints().size(), c.grabs ? 1u : 2u) << c.dx << "," << c.dy;
        EXPECT_TRUE (r.panel().pointTooltip.isVisible());
        r.up ({ 0, 0 }, left);
        EXPECT_FALSE (r.panel().pointTooltip.isVisible());
        EXPECT_TRUE (r.idle());
    }
}

TEST (LaneGestures, CtrlMovesAnAutomationValueAtATenth)
{
    GestureRig r;
    r.storeLane (r.volume).addPoint ({ 2.0f, 0.5f, 0.0f, 0.0f });
    const int x = r.x (2.0f);
    r.down ({ x, r.rowY (0.5f) }, left);
    // The pointer asks for a rise of 0.5, and a tenth of that is 0.05, so the value becomes 0.55.
    r.drag ({ x, r.rowY (1.0f) }, leftWith (MK::ctrlModifier));
    EXPECT_NEAR (r.rowPoints()[0].value, 0.55f, 1e-4f);
    EXPECT_EQ (r.panel().pointTooltip.getText(), lanes::formatPointValue (0, r.rowPoints()[0].value));
    // The same position without Ctrl gives the full value again, so Ctrl can be let go in the
    // middle of a drag.
    r.drag ({ x, r.rowY (1.0f) }, left);
    EXPECT_NEAR (r.rowPoints()[0].value, 1.0f, 1e-4f);
    r.up ({ x, r.rowY (1.0f) }, left);
}

TEST (LaneGestures, AControllerPointDraggedAcrossTheAnchorLeavesIt)
{
    GestureRig r;
    r.setPoints (r.t0, 1, { { 0.0f, 0.0f }, { 1.0f, 0.5f } });
    r.down ({ r.x (1.0f), r.ccY (0.5f) }, left);
    ASSERT_TRUE (r.panel().ccPointDragging);
    // x 20 is left of beat 0 at x 60, so the dragged point is pushed against the anchor. The next
    // drag brings it back to beat 0.5, and both points have to be there still.
    r.drag ({ 20, r.ccY (0.5f) }, left);
    r.drag ({ r.x (0.5f), r.ccY (0.75f) }, left);
    r.up ({ r.x (0.5f), r.ccY (0.75f) }, left);
    const auto pts = r.points (r.t0, 1);
    ASSERT_EQ (pts.size(), 2u);
    EXPECT_FLOAT_EQ (pts[0].beat, 0.0f);
    EXPECT_FLOAT_EQ (pts[1].beat, 0.5f);
    EXPECT_NEAR (pts[1].value, 0.75f, 0.02f);
}

TEST (LaneGestures, ADraggedPointLeavesEveryOtherPointOfADrawnCurve)
{
    // 200 points 0.05 beat apart, each within half a beat of its neighbours.
    for (const bool controller : { true, false })
    {
        GestureRig r;
        std::vector<MidiCC::AutomationPoint> curve { { 0.0f, 0.0f } };
        // 0.05 beat is 2 pixels at this zoom, so several neighbours lie within the 4 pixel reach
        // of one press.
        for (int i = 1; i < 200; ++i)
            curve.push_back ({ 0.05f * (float) i, 0.5f });
        if (controller)
            r.setPoints (r.t0, 1, curve);
        else
            for (const auto& c : curve)
                r.storeLane (r.volume).addPoint ({ c.beat, c.value, 0.0f, 0.0f });
        const float grabbed = 0.05f * 100.0f;
        const int y = controller ? r.ccY (0.5f) : r.rowY (0.5f);
        r.down ({ r.x (grabbed), y }, left);
        // A controller press takes the first point in reach, a row press the nearest.
        const float taken = controller ? r.panel().ccDragPointBeat : r.panel().pointDragBeat;
        // Twenty steps of 4 pixels make 80 pixels, or 2 beats, which carries the point past about
        // 40 others. A drag that replaced points on its way would leave fewer than 200.
        for (int step = 1; step <= 20; ++step)
            r.drag ({ r.x (grabbed) + step * 4, y - step }, left);
        r.up ({ r.x (grabbed) + 80, y - 20 }, left);

        std::vector<float> beats;
        if (controller)
            for (const auto& pt : r.points (r.t0, 1))
                beats.push_back (pt.beat);
        else
            for (const auto& pt : r.rowPoints())
                beats.push_back (pt.beat);
        ASSERT_EQ (beats.size(), 200u) << controller;
        EXPECT_TRUE (std::is_sorted (beats.begin(), beats.end()));
        // Beats are compared exactly, so the other points must keep the very values they were
        // given. The taken point is left out because it has moved.
        for (int i = 0; i < 200; ++i)
            if (curve[(std::size_t) i].beat != taken)
            {
                EXPECT_NE (std::find (beats.begin(), beats.end(), curve[(std::size_t) i].beat), beats.end())
                    << controller << " point " << i;
            }
        EXPECT_NE (std::find (beats.begin(), beats.end(), r.panel().beatAtX (r.x (grabbed) + 80)), beats.end())
            << "moved under the pointer";
    }
}

TEST (LaneGestures, PenSetsOnePointOnAShortClickAndMakesAClipFromAWideDrag)
{
    GestureRig r;
    auto& p = r.panel();
    p.setTool (MidiCCLanePanel::Pen);
    // A drag 3 pixels wide still counts as a click for the pen.
    r.gesture ({ r.x (2.0f), r.ccY (0.5f) }, { r.x (2.0f) + 3, r.ccY (0.75f) });
    EXPECT_TRUE (r.clips().empty());
    const auto pts = r.points (r.t0, 1);
    // The lane started empty, so the pen's point comes second, after the anchor that a controller
    // lane begins with. The row further down gets no such anchor and holds one point.
    ASSERT_EQ (pts.size(), 2u);
    EXPECT_NEAR (pts[1].beat, 2.0f, 1e-4f) << "at the press x";
    EXPECT_NEAR (pts[1].value, 0.75f, 0.02f) << "at the release y";

    // 160 pixels is wide enough for a clip, which runs from the press at beat 4 to the release at
    // beat 8.
    r.gesture ({ r.x (4.0f), r.ccY (0.5f) }, { r.x (8.0f), r.ccY (0.5f) }, leftWith (MK::altModifier));
    ASSERT_EQ (r.clips().size(), 1u);
    EXPECT_FLOAT_EQ (r.clips()[0].startBeat, 4.0f);
    EXPECT_FLOAT_EQ (r.clips()[0].lengthBeats, 4.0f);
    EXPECT_FALSE (p.drawingAutomationClip);
    EXPECT_TRUE (r.idle());

    // On a row a short click adds one point.
    r.click ({ r.x (3.0f), r.rowY (0.25f) });
    ASSERT_EQ (r.rowPoints().size(), 1u);
    EXPECT_NEAR (r.rowPoints()[0].beat, 3.0f, 1e-4f);
}

TEST (LaneGestures, ATimeSelectionBackAtItsStartReportsNone)
{
    GestureRig r;
    auto& p = r.panel();
    p.setTool (MidiCCLanePanel::TimeSelect);
    const auto alt = leftWith (MK::altModifier);
    r.down ({ r.x (2.0f), 40 }, alt);
    r.drag ({ r.x (4.0f), 40 }, alt);
    EXPECT_EQ (r.selections.back(), std::make_tuple (true, 2.0f, 4.0f));
    // Back at beat 2 the range has no length, and it is reported as off with -1 for both ends
    // during the drag, before the release.
    r.drag ({ r.x (2.0f), 40 }, alt);
    EXPECT_EQ (r.selections.back(), std::make_tuple (false, -1.0f, -1.0f));
    r.up ({ r.x (2.0f), 40 }, alt);
    EXPECT_FALSE (p.hasTimeSelection);
    EXPECT_FLOAT_EQ (p.timeSelectionStart, -1.0f);

    r.gesture ({ r.x (1.0f), 120 }, { r.x (3.0f), 120 }, alt); // on a row as well
    EXPECT_TRUE (p.hasTimeSelection);
    EXPECT_FLOAT_EQ (p.timeSelectionStart, 1.0f);
    EXPECT_FLOAT_EQ (p.timeSelectionEnd, 3.0f);
    EXPECT_TRUE (r.idle());
}
