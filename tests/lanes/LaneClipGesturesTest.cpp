// The lane gestures on clips: the velocity drag's floor, the eraser, the loop and trim edges, the knife and
// moving a selection.

#include "LaneGestureRig.h"

using namespace lanegesturetest;

// Runs once per velocityLaneMode: 0 edits velocity, 1 pan and 2 expression. Velocity stops at 1,
// whereas the other two may reach 0.
TEST (LaneGestures, TheVelocityDragFloorsAtOneForVelocityAndZeroOtherwise)
{
    for (const int mode : { 0, 1, 2 })
    {
        GestureRig r;
        auto& p = r.panel();
        p.velocityVisible = true;
        p.velocityLaneMode = mode;
        Sonvale::editing::NoteSelection selection;
        p.selectedNotesSource = &selection;
        // The panel reads the selection through selectedNotesSource and reports a change only
        // through this callback. Without the write-back, the note chosen by the press would never
        // appear in the set that the drag is limited to.
        p.onNoteSelectionChanged = [&] (const std::set<int>& ids) { selection = ids; };
        const auto a = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f, r.t0).id;
        const auto b = zibrotest::addStoredNote (*r.p, 62, 3.0f, 1.0f, r.t0).id;
        // Velocity 100 (0.79 of the lane), pan 64, expression 127 by default: press on the bar top.
        const auto& n = *r.p->getNotesAndLinks().findNoteById (a);
        const int value = mode == 0 ? n.velocity : mode == 1 ? n.pan : n.expression;
        // Bars grow upwards from y 79. Velocity 100 gives floor(62.2) = 62, so the press is at 79
        // - 62 + 1 = 18; the extra pixel places it just inside the bar instead of on its top edge.
        r.down ({ r.x (2.5f), 79 - (int) std::floor ((float) value / 127.0f * 79.0f) + 1 }, left);
        ASSERT_EQ (p.velocityDragNoteId, a) << mode;
        EXPECT_EQ (selection, std::set<int> { a });
        // y 200 is far below the lane, so the computed value falls under the minimum and has to be
        // clamped.
        r.drag ({ r.x (2.5f), 200 }, left);
        r.drag ({ r.x (3.5f), 200 }, left); // b is not selected: untouched
        r.up ({ r.x (3.5f), 200 }, left);
        const auto& na = *r.p->getNotesAndLinks().findNoteById (a);
        const auto& nb = *r.p->getNotesAndLinks().findNoteById (b);
        const int got = mode == 0 ? na.velocity : mode == 1 ? na.pan : na.expression;
        EXPECT_EQ (got, mode == 0 ? 1 : 0) << mode;
        EXPECT_EQ (mode == 0 ? nb.velocity : mode == 1 ? nb.pan : nb.expression, value) << mode;
        EXPECT_TRUE (lanestest::projectModified (*r.p));
        EXPECT_TRUE (r.idle());
    }
}

TEST (LaneGestures, TheEraserDeletesAClipAndActsAsThePointerBesideIt)
{
    GestureRig r;
    auto& p = r.panel();
    p.setTool (MidiCCLanePanel::Eraser);
    r.clips().push_back (ClipRig::laneClip (1, 4.0f, 2.0f, r.volume, { { 0.0f, 0.5f } }));
    const auto before = r.undoSteps();
    r.click ({ r.x (5.0f), 120 });
    EXPECT_TRUE (r.clips().empty());
    EXPECT_EQ (r.undoSteps(), before + 1);
    // Brings the clip back so that the clicks below can show that the eraser leaves it alone when
    // it is not hit.
    lanestest::undo (*r.p);
    EXPECT_EQ (r.clips().size(), 1u);

    r.click ({ r.x (1.0f), r.rowY (0.5f) }); // beside it: a point is added
    EXPECT_EQ (r.rowPoints().size(), 1u);
    // Two points result from one click: the anchor that a new controller lane gets at beat 0, and
    // the point drawn at beat 2.
    r.click ({ r.x (2.0f), r.ccY (0.5f) }); // on a controller lane: drawn
    EXPECT_EQ (r.points (r.t0, 1).size(), 2u);
    EXPECT_EQ (r.clips().size(), 1u);
}

TEST (LaneGestures, CtrlOnTheRightEdgeLoopsAndWithShiftOnlyToggles)
{
    for (const bool shift : { false, true })
    {
        GestureRig r;
        auto& p = r.panel();
        r.clips().push_back (ClipRig::laneClip (1, 4.0f, 4.0f, r.volume, { { 0.0f, 0.5f }, { 2.0f, 0.8f } }));
        r.clips().push_back (ClipRig::laneClip (2, 10.0f, 2.0f, r.volume, { { 0.0f, 0.5f } }));
        // Another clip is selected beforehand, so the press must extend the selection instead of
        // replacing it.
        p.setSingleAutomationClipSelection (2, r.volume);
        // The setup is cleared from the modified state, so the last check sees only what the press
        // and release did.
        lanestest::clearProjectModified (*r.p);
        const auto mods = leftWith (MK::ctrlModifier | (shift ? MK::shiftModifier : 0));
        r.down ({ r.x (8.0f), 120 }, mods);
        EXPECT_TRUE (p.isAutomationClipSelected (1, r.volume)) << shift;
        EXPECT_TRUE (p.isAutomationClipSelected (2, r.volume)) << shift;
        // Ctrl alone raises the loop count from 1 to 2 and takes an undo step at once. Adding
        // Shift changes only the selection, so neither the count nor the project is touched.
        EXPECT_EQ (r.clips()[0].loopCount, shift ? 1 : 2) << shift;
        // In both cases the press also starts a right-edge drag, mode 3, even though the pointer
        // is released without moving.
        EXPECT_EQ (p.clipDragMode, 3);
        EXPECT_EQ (p.clipDragUndoTaken, ! shift);
        r.up ({ r.x (8.0f), 120 }, mods);
        EXPECT_EQ (lanestest::projectModified (*r.p), ! shift);
    }
}

TEST (LaneGestures, TheLeftEdgeStopsAGridStepBeforeTheEndAndAtZero)
{
    GestureRig r;
    auto& p = r.panel();
    r.clips().push_back (ClipRig::laneClip (1, 4.0f, 2.0f, r.volume, { { 0.0f, 0.5f } }));
    // The shortest length is one grid step, but at least 0.1 beat on fine grids. The drag aims at
    // beat 9, past the fixed end at 6, so the start has to stop at 6 minus this length.
    const float minLength = std::max (0.1f, p.getSnapGridSizeAtBeat (4.0f));
    r.gesture ({ r.x (4.0f), 120 }, { r.x (9.0f), 120 });
    EXPECT_NEAR (r.clips()[0].startBeat, 6.0f - minLength, 1e-4f);
    EXPECT_NEAR (r.clips()[0].startBeat + r.clips()[0].lengthBeats, 6.0f, 1e-4f);

    // Restores the clip by hand for the second gesture. Its end stays at 6 again, so a start of 0
    // gives a length of 6.
    r.clips()[0].startBeat = 4.0f;
    r.clips()[0].lengthBeats = 2.0f;
    r.down ({ r.x (4.0f), 120 }, left);
    r.drag ({ 0, 120 }, left); // beat 0 at the far left: the start stops there
    r.drag ({ r.x (0.0f), 120 }, leftWith (MK::altModifier));
    r.up ({ r.x (0.0f), 120 }, left);
    EXPECT_FLOAT_EQ (r.clips()[0].startBeat, 0.0f);
    EXPECT_FLOAT_EQ (r.clips()[0].lengthBeats, 6.0f);
}

TEST (LaneGestures, TheKthLoopBoundarySetsTheLoopLengthPerPass)
{
    struct Case
    {
        float dragTo; // beat on the timeline
        int pass;
        // The expected length is the distance from the loop's first beat, 4 + 1 = 5, shared among
        // the passes before the boundary. Dragging boundary 2 to 7.6 gives 2.6 / 2 = 1.3, and
        // boundary 3 to 8 gives 3 / 3 = 1. Dragging boundary 2 to 5 would give 0, which is held at
        // 0.001.
        float loopLength;
    };
    // A clip at 4, 8 beats long, looping 2 beats from 1: boundaries at clip beats 3, 5, 7.
    for (const auto& c : { Case { 7.6f, 2, 1.3f }, Case { 8.0f, 3, 1.0f }, Case { 5.0f, 2, 0.001f } })
    {
        GestureRig r;
        auto& p = r.panel();
        auto clip = ClipRig::laneClip (1, 4.0f, 8.0f, r.volume, { { 0.0f, 0.5f } });
        clip.loopCount = 4;
        clip.loopStartBeat = 1.0f;
        clip.loopLengthBeats = 2.0f;
        r.clips().push_back (clip);
        // The timeline beat of the boundary to grab: the clip's start, plus the loop's start, plus
        // 2 beats per pass, so 9 for pass 2 and 11 for pass 3.
        const float boundary = 4.0f + 1.0f + 2.0f * (float) c.pass;
        // Alt turns snapping off, without which a target such as 7.6 would be pulled to the grid.
        const auto alt = leftWith (MK::altModifier);
        r.down ({ r.x (boundary), 120 }, alt);
        ASSERT_EQ (p.clipDragMode, 4) << c.pass;
        ASSERT_EQ (p.clipDragBoundaryIndex, c.pass);
        r.drag ({ r.x (c.dragTo), 120 }, alt);
        r.up ({ r.x (c.dragTo), 120 }, alt);
        EXPECT_NEAR (r.clips()[0].loopLengthBeats, c.loopLength, 1e-3f) << c.pass;
        EXPECT_FLOAT_EQ (r.clips()[0].loopStartBeat, 1.0f);
        EXPECT_EQ (r.clips()[0].loopCount, 4);
    }
}

TEST (LaneGestures, TheKnifeSplitsAtTheSnappedBeatOrUnsnappedWithAlt)
{
    for (const bool alt : { false, true })
    {
        GestureRig r;
        auto& p = r.panel();
        p.setTool (MidiCCLanePanel::Knife);
        r.clips().push_back (ClipRig::laneClip (1, 4.0f, 4.0f, r.volume, { { 0.0f, 0.5f }, { 3.0f, 0.9f } }));
        // Three pixels right of beat 5 is off the grid. The ASSERT_NE below makes sure of it,
        // since the Alt case and the plain case would otherwise expect the same beat.
        const int x = r.x (5.0f) + 3;
        const float raw = p.beatAtX (x), expected = alt ? raw : p.snapBeat (raw);
        ASSERT_NE (raw, p.snapBeat (raw));
        const auto before = r.undoSteps();
        r.click ({ x, 120 }, alt ? leftWith (MK::altModifier) : left);
        ASSERT_EQ (r.clips().size(), 2u) << alt;
        // The first part keeps the clip's start at 4, so its length is the distance from there to
        // the cut.
        EXPECT_NEAR (r.clips()[0].lengthBeats, expected - 4.0f, 1e-4f) << alt;
        EXPECT_EQ (r.undoSteps(), before + 1);
    }
}

TEST (LaneGestures, ShiftOnASelectedBodyDeselectsWithoutADrag)
{
    GestureRig r;
    auto& p = r.panel();
    r.clips().push_back (ClipRig::laneClip (1, 4.0f, 4.0f, r.volume, { { 0.0f, 0.5f } }));
    p.setSingleAutomationClipSelection (1, r.volume);
    r.down ({ r.x (6.0f), 120 }, leftWith (MK::shiftModifier));
    EXPECT_FALSE (p.isAutomationClipSelected (1, r.volume));
    // The press took the clip out of the selection and left the drag mode at 0, so the movement
    // that follows has nothing to act on.
    EXPECT_EQ (p.clipDragMode, 0);
    r.drag ({ r.x (9.0f), 120 }, leftWith (MK::shiftModifier));
    r.up ({ r.x (9.0f), 120 }, leftWith (MK::shiftModifier));
    EXPECT_FLOAT_EQ (r.clips()[0].startBeat, 4.0f);
}

TEST (LaneGestures, ASelectionOfThreeClipsMovesAndTrimsTogetherFromPressTimeValues)
{
    GestureRig r;
    auto& p = r.panel();
    const float starts[] = { 2.0f, 8.0f, 14.0f };
    // The clips cover beats 2 to 6, 8 to 12 and 14 to 18, with gaps wide enough that each press
    // below meets one clip only.
    for (int i = 0; i < 3; ++i)
        r.clips().push_back (ClipRig::laneClip (i + 1, starts[i], 4.0f, r.volume, { { 0.0f, 0.5f } }));
    // The outer two are selected; a Ctrl press adds the middle one and drags all three.
    p.toggleAutomationClipSelection (1, r.volume);
    p.toggleAutomationClipSelection (3, r.volume);
    const auto alt = leftWith (MK::altModifier);
    r.down ({ r.x (10.0f), 120 }, leftWith (MK::altModifier | MK::ctrlModifier));
    // One snapshot per selected clip is taken on the press, after the Ctrl toggle, so the clip
    // just added is included.
    EXPECT_EQ (p.clipDragSnapshots.size(), 3u);
    // If each step were added to the previous result, the clips would end up 1 + 2.5 = 3.5 beats
    // further on instead of 2.5.
    r.drag ({ r.x (11.0f), 120 }, alt);
    r.drag ({ r.x (12.5f), 120 }, alt); // from the press, not from the last step
    r.up ({ r.x (12.5f), 120 }, alt);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (r.clips()[(std::size_t) i].startBeat, starts[i] + 2.5f, 1e-4f) << i;

    // Takes the middle clip out so that the Shift press on its edge adds it again and all three
    // are trimmed together. After the move it covers 10.5 to 14.5, which is why the press is at
    // 14.5; dragging to 15.5 lengthens each clip from 4 to 5 beats.
    p.toggleAutomationClipSelection (2, r.volume);
    r.down ({ r.x (14.5f), 120 }, leftWith (MK::altModifier | MK::shiftModifier)); // the middle clip's right edge
    ASSERT_EQ (p.clipDragMode, 3);
    r.drag ({ r.x (15.5f), 120 }, alt);
    r.up ({ r.x (15.5f), 120 }, alt);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (r.clips()[(std::size_t) i].lengthBeats, 5.0f, 1e-4f) << i;
    EXPECT_TRUE (r.idle());
}
