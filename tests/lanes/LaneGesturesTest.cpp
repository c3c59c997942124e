// Pointer editing of the lane panel through its press, drag and release:
// the routing by lane and area, point grabs by pixel tolerance, strokes,
// sweeps and point drags, clip drawing, the time selection, the velocity
// drag, clip presses and drags (edges, loop boundaries, selections), what
// each gesture leaves in the undo history and the project's modified mark,
// and the hover cursors and hints.

#include "AutomationClipTestRig.h"

#include "model/Note.h"
#include "processor/NotesAndLinks.h"
#include "processor/VocalTracks.h"
#include "vocal/VocalCurveStores.h"
#include "support/MessagePump.h"
#include "support/NoteBuilders.h"
#include "ui/ToolCursors.h"
#include "support/XServerErrors.h"

#include <cmath>

using lanestest::ClipRig;
using MK = juce::ModifierKeys;

namespace
{
const MK left (MK::leftButtonModifier), right (MK::rightButtonModifier);
MK leftWith (int flags) { return MK (MK::leftButtonModifier | flags); }

// Controller lane 1 at the top (y 0..79), the first track's volume row under it (80..159); 40 px per beat.
struct GestureRig : ClipRig
{
    Automation::LaneId volume = lanestest::laneId (0, t0);
    std::vector<std::tuple<bool, float, float>> selections;

    GestureRig()
    {
        // A standalone program: dirty marks show as the project's modified mark.
        LanesRig::panel.reset();
        p = createProcessor (ProcessorFlavour::standaloneProgram());
        p->getTrackSettings().initializeTracks (2);
        remake();
        t0 = trackId (0);
        volume = lanestest::laneId (0, t0);
        panel().currentTrackId = t0;
        panel().setScrollAndZoom (0, 40.0f, 4, 4, 0, 0.0f, true, 4);
        panel().velocityVisible = false;
        panel().addLane (1);
        panel().addVST3Lane (volume);
        panel().setSize (1000, panel().getDesiredHeight());
        panel().onTimeSelectionChanged = [this] (bool on, float s, float e) { selections.emplace_back (on, s, e); };
    }

    static int x (float beat) { return 60 + (int) std::lround (beat * 40.0f); }
    static int ccY (float value) { return (int) std::lround ((1.0f - value) * 80.0f); }
    static int rowY (float value) { return 80 + (int) std::lround ((1.0f - value) * 80.0f); }

    // Events as the component gets them.
    juce::Point<float> pressedAt;
    juce::MouseEvent event (juce::Point<int> at, MK mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods, 0.0f, 0.0f,
                                 0.0f, 0.0f, 0.0f, &panel(), &panel(), now, pressedAt, now, 1,
                                 at.toFloat() != pressedAt);
    }
    void down (juce::Point<int> at, MK mods = left)
    {
        pressedAt = at.toFloat();
        panel().mouseDown (event (at, mods));
    }
    void drag (juce::Point<int> at, MK mods = left) { panel().mouseDrag (event (at, mods)); }
    void up (juce::Point<int> at, MK mods = left) { panel().mouseUp (event (at, mods.withoutMouseButtons())); }
    void hover (juce::Point<int> at) { panel().mouseMove (event (at, {})); }
    void exit() { panel().mouseExit (event ({ 0, 0 }, {})); }

    void gesture (juce::Point<int> from, juce::Point<int> to, MK mods = left)
    {
        down (from, mods);
        drag (to, mods);
        up (to, mods);
    }
    void click (juce::Point<int> at, MK mods = left) { gesture (at, at, mods); }

    std::vector<Automation::AutomationPoint>& rowPoints() { return storeLane (volume).points; }
    std::size_t undoSteps() { return lanestest::undoDepth (*p); }
    bool idle()
    {
        auto& q = panel();
        return ! q.ccDrawing && ! q.ccErasing && ! q.ccPointDragging && ! q.automationPointDragging
               && ! q.selectingTime && ! q.clipDrawActive && q.clipDragMode == 0 && q.clipDragClipId == -1
               && q.activeCCLane == -1 && q.activeAutomationLane == -1 && q.velocityDragNoteId == -1
               && q.lastMousePosition == juce::Point<int> (-1, -1) && q.clipDragSnapshots.empty();
    }
};
} // namespace

TEST (LaneGestures, HeaderPressesCloseFoldAndTheBodyStartsAtSixty)
{
    GestureRig r;
    auto& p = r.panel();
    r.down ({ 50, 3 }, left); // the close box: an empty lane goes
    EXPECT_TRUE (p.getVisibleLanes().empty());

    p.addLane (1);
    r.down ({ 50, 14 }, left); // just under the close box: the header folds it
    EXPECT_EQ (p.getVisibleLanes().size(), 1u);
    EXPECT_FALSE (p.isLaneExpanded (1));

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
    r.gesture ({ r.x (2.0f), 40 }, { r.x (3.0f), 40 }, right);
    const auto left = r.points (r.t0, 1);
    ASSERT_EQ (left.size(), 2u);
    EXPECT_FLOAT_EQ (left[0].beat, 0.0f);
    EXPECT_FLOAT_EQ (left[1].beat, 1.0f);
    EXPECT_TRUE (r.idle());

    r.clips().push_back (ClipRig::ccClip (1, 4.0f, 2.0f, 1, { { 0.0f, 64 } }));
    r.clips().push_back (ClipRig::ccClip (2, 8.0f, 2.0f, 1, { { 0.0f, 64 } }));
    p.setSingleAutomationClipSelection (2, 1);
    p.toggleAutomationClipSelection (1, 1);
    prepareXServerForWindows(); // the clip menu opens
    r.down ({ r.x (5.0f), 40 }, right);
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
    struct Case
    {
        int dx, dy;
        bool grabs;
    };
    for (const auto& c : { Case { 4, -4, true }, Case { -4, 4, true }, Case { 5, 0, false }, Case { 0, -5, false } })
    {
        GestureRig r;
        r.storeLane (r.volume).addPoint ({ 2.0f, 0.5f, 0.0f, 0.0f });
        r.down ({ r.x (2.0f) + c.dx, r.rowY (0.5f) + c.dy }, left);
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
    r.drag ({ x, r.rowY (1.0f) }, leftWith (MK::ctrlModifier));
    EXPECT_NEAR (r.rowPoints()[0].value, 0.55f, 1e-4f);
    EXPECT_EQ (r.panel().pointTooltip.getText(), lanes::formatPointValue (0, r.rowPoints()[0].value));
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
        for (int i = 0; i < 200; ++i)
            if (curve[(std::size_t) i].beat != taken)
                EXPECT_NE (std::find (beats.begin(), beats.end(), curve[(std::size_t) i].beat), beats.end())
                    << controller << " point " << i;
        EXPECT_NE (std::find (beats.begin(), beats.end(), r.panel().beatAtX (r.x (grabbed) + 80)), beats.end())
            << "moved under the pointer";
    }
}

TEST (LaneGestures, PenSetsOnePointOnAShortClickAndMakesAClipFromAWideDrag)
{
    GestureRig r;
    auto& p = r.panel();
    p.setTool (MidiCCLanePanel::Pen);
    r.gesture ({ r.x (2.0f), r.ccY (0.5f) }, { r.x (2.0f) + 3, r.ccY (0.75f) });
    EXPECT_TRUE (r.clips().empty());
    const auto pts = r.points (r.t0, 1);
    ASSERT_EQ (pts.size(), 2u);
    EXPECT_NEAR (pts[1].beat, 2.0f, 1e-4f) << "at the press x";
    EXPECT_NEAR (pts[1].value, 0.75f, 0.02f) << "at the release y";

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

TEST (LaneGestures, TheVelocityDragFloorsAtOneForVelocityAndZeroOtherwise)
{
    for (const int mode : { 0, 1, 2 })
    {
        GestureRig r;
        auto& p = r.panel();
        p.velocityVisible = true;
        p.velocityLaneMode = mode;
        std::set<int> selection;
        p.selectedNotesSource = &selection;
        p.onNoteSelectionChanged = [&] (const std::set<int>& ids) { selection = ids; };
        const auto a = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f, r.t0).id;
        const auto b = zibrotest::addStoredNote (*r.p, 62, 3.0f, 1.0f, r.t0).id;
        // Velocity 100 (0.79 of the lane), pan 64, expression 127 by default: press on the bar top.
        const auto& n = *r.p->getNotesAndLinks().findNoteById (a);
        const int value = mode == 0 ? n.velocity : mode == 1 ? n.pan : n.expression;
        r.down ({ r.x (2.5f), 79 - (int) std::floor ((float) value / 127.0f * 79.0f) + 1 }, left);
        ASSERT_EQ (p.velocityDragNoteId, a) << mode;
        EXPECT_EQ (selection, std::set<int> { a });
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
    lanestest::undo (*r.p);
    EXPECT_EQ (r.clips().size(), 1u);

    r.click ({ r.x (1.0f), r.rowY (0.5f) }); // beside it: a point is added
    EXPECT_EQ (r.rowPoints().size(), 1u);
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
        p.setSingleAutomationClipSelection (2, r.volume);
        lanestest::clearProjectModified (*r.p);
        const auto mods = leftWith (MK::ctrlModifier | (shift ? MK::shiftModifier : 0));
        r.down ({ r.x (8.0f), 120 }, mods);
        EXPECT_TRUE (p.isAutomationClipSelected (1, r.volume)) << shift;
        EXPECT_TRUE (p.isAutomationClipSelected (2, r.volume)) << shift;
        EXPECT_EQ (r.clips()[0].loopCount, shift ? 1 : 2) << shift;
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
    const float minLength = std::max (0.1f, p.getSnapGridSizeAtBeat (4.0f));
    r.gesture ({ r.x (4.0f), 120 }, { r.x (9.0f), 120 });
    EXPECT_NEAR (r.clips()[0].startBeat, 6.0f - minLength, 1e-4f);
    EXPECT_NEAR (r.clips()[0].startBeat + r.clips()[0].lengthBeats, 6.0f, 1e-4f);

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
        const float boundary = 4.0f + 1.0f + 2.0f * (float) c.pass;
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
        const int x = r.x (5.0f) + 3;
        const float raw = p.beatAtX (x), expected = alt ? raw : p.snapBeat (raw);
        ASSERT_NE (raw, p.snapBeat (raw));
        const auto before = r.undoSteps();
        r.click ({ x, 120 }, alt ? leftWith (MK::altModifier) : left);
        ASSERT_EQ (r.clips().size(), 2u) << alt;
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
    for (int i = 0; i < 3; ++i)
        r.clips().push_back (ClipRig::laneClip (i + 1, starts[i], 4.0f, r.volume, { { 0.0f, 0.5f } }));
    // The outer two are selected; a Ctrl press adds the middle one and drags all three.
    p.toggleAutomationClipSelection (1, r.volume);
    p.toggleAutomationClipSelection (3, r.volume);
    const auto alt = leftWith (MK::altModifier);
    r.down ({ r.x (10.0f), 120 }, leftWith (MK::altModifier | MK::ctrlModifier));
    EXPECT_EQ (p.clipDragSnapshots.size(), 3u);
    r.drag ({ r.x (11.0f), 120 }, alt);
    r.drag ({ r.x (12.5f), 120 }, alt); // from the press, not from the last step
    r.up ({ r.x (12.5f), 120 }, alt);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (r.clips()[(std::size_t) i].startBeat, starts[i] + 2.5f, 1e-4f) << i;

    p.toggleAutomationClipSelection (2, r.volume);
    r.down ({ r.x (14.5f), 120 }, leftWith (MK::altModifier | MK::shiftModifier)); // the middle clip's right edge
    ASSERT_EQ (p.clipDragMode, 3);
    r.drag ({ r.x (15.5f), 120 }, alt);
    r.up ({ r.x (15.5f), 120 }, alt);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (r.clips()[(std::size_t) i].lengthBeats, 5.0f, 1e-4f) << i;
    EXPECT_TRUE (r.idle());
}

// Each gesture that changes the project leaves it modified with an autosave
// pending; those that take a snapshot take exactly one, and undo restores.
TEST (LaneGestures, EveryChangingGestureMarksTheProjectAndSnapshotsAsItShould)
{
    struct Case
    {
        const char* name;
        int undoSteps;
        std::function<void (GestureRig&)> seed, run;
        std::function<std::string (GestureRig&)> read; // what undo restores
    };
    const auto ccText = [] (GestureRig& r) {
        std::string s;
        for (const auto& p : r.points (r.t0, 1))
            s += std::to_string (p.beat) + ":" + std::to_string (p.value) + " ";
        return s;
    };
    const auto rowText = [] (GestureRig& r) {
        std::string s;
        for (const auto& p : r.rowPoints())
            s += std::to_string (p.beat) + ":" + std::to_string (p.value) + " ";
        return s;
    };
    const auto clipText = [] (GestureRig& r) {
        std::string s;
        for (const auto& c : r.clips())
            s += std::to_string (c.startBeat) + "+" + std::to_string (c.lengthBeats) + " ";
        return s;
    };
    const auto seedCC = [] (GestureRig& r) { r.setPoints (r.t0, 1, { { 0.0f, 0.0f }, { 2.0f, 0.5f }, { 3.0f, 0.5f } }); };
    const auto seedRow = [] (GestureRig& r) { r.storeLane (r.volume).addPoint ({ 2.0f, 0.5f, 0.0f, 0.0f }); };
    const auto seedClip = [] (GestureRig& r) {
        r.clips().push_back (ClipRig::laneClip (1, 4.0f, 2.0f, r.volume, { { 0.0f, 0.5f } }));
    };
    const std::vector<Case> cases {
        { "controller stroke", 0, seedCC,
          [] (GestureRig& r) { r.gesture ({ GestureRig::x (5.0f), 40 }, { GestureRig::x (6.0f), 20 }); }, ccText },
        { "erase sweep", 0, seedCC,
          [] (GestureRig& r) { r.gesture ({ GestureRig::x (1.5f), 40 }, { GestureRig::x (3.5f), 40 }, right); }, ccText },
        { "controller point drag", 1, seedCC,
          [] (GestureRig& r) { r.gesture ({ GestureRig::x (2.0f), 40 }, { GestureRig::x (2.5f), 20 }); }, ccText },
        { "automation point drag", 1, seedRow,
          [] (GestureRig& r) { r.gesture ({ GestureRig::x (2.0f), 120 }, { GestureRig::x (2.5f), 100 }); }, rowText },
        { "automation point added", 1, seedRow,
          [] (GestureRig& r) { r.click ({ GestureRig::x (6.0f), 100 }); }, rowText },
        { "automation point deleted", 1, seedRow,
          [] (GestureRig& r) { r.click ({ GestureRig::x (2.0f), 120 }, right); }, rowText },
        { "clip move", 1, seedClip,
          [] (GestureRig& r) { r.gesture ({ GestureRig::x (5.0f), 120 }, { GestureRig::x (7.0f), 120 }); }, clipText },
        { "clip drawn", 1, {},
          [] (GestureRig& r) {
              r.panel().setTool (MidiCCLanePanel::Pen);
              r.gesture ({ GestureRig::x (2.0f), 120 }, { GestureRig::x (6.0f), 120 });
          },
          clipText },
        { "pen point", 1, seedCC,
          [] (GestureRig& r) {
              r.panel().setTool (MidiCCLanePanel::Pen);
              r.click ({ GestureRig::x (5.0f), 40 });
          },
          ccText },
        { "clip erased", 1, seedClip,
          [] (GestureRig& r) {
              r.panel().setTool (MidiCCLanePanel::Eraser);
              r.click ({ GestureRig::x (5.0f), 120 });
          },
          clipText },
    };
    for (const auto& c : cases)
    {
        GestureRig r;
        if (c.seed)
            c.seed (r);
        lanestest::flushAutosaveIfPending (*r.p);
        lanestest::clearProjectModified (*r.p);
        const auto before = c.read (r);
        const auto steps = r.undoSteps();
        c.run (r);
        EXPECT_NE (c.read (r), before) << c.name << ": nothing changed";
        EXPECT_TRUE (lanestest::projectModified (*r.p)) << c.name;
        EXPECT_TRUE (lanestest::autosavePending (*r.p)) << c.name;
        EXPECT_EQ (r.undoSteps(), steps + (std::size_t) c.undoSteps) << c.name;
        EXPECT_TRUE (r.idle()) << c.name;
        if (c.undoSteps == 1)
        {
            lanestest::undo (*r.p);
            EXPECT_EQ (c.read (r), before) << c.name << ": undo";
        }
    }
}

TEST (LaneGestures, HoverShowsTheCursorAndHintOfToolAndClipPart)
{
    GestureRig r;
    auto& p = r.panel();
    juce::String hint = "unset";
    p.onHoverHint = [&] (const juce::String& text) { hint = text; };
    r.clips().push_back (ClipRig::laneClip (1, 4.0f, 4.0f, r.volume, { { 0.0f, 0.5f } }));
    auto& clip = r.clips()[0];
    clip.loopCount = 2;
    clip.loopLengthBeats = 2.0f;

    struct ToolCase
    {
        MidiCCLanePanel::Tool tool;
        juce::String hint;
    };
    for (const auto& c : { ToolCase { MidiCCLanePanel::Pointer, {} },
                           ToolCase { MidiCCLanePanel::TimeSelect, "Drag automation lanes to make a time selection" },
                           ToolCase { MidiCCLanePanel::Pen,
                                      "Draw automation, or drag empty lane space to create an automation clip" },
                           ToolCase { MidiCCLanePanel::Eraser, "Click automation points or clips to delete them" },
                           ToolCase { MidiCCLanePanel::Knife, "Click automation clips to split them" } })
    {
        p.setTool (c.tool);
        r.hover ({ r.x (1.0f), 40 });
        EXPECT_EQ (hint, c.hint) << (int) c.tool;
        EXPECT_TRUE (p.getMouseCursor() == p.getCursorForTool (c.tool)) << (int) c.tool;
    }
    EXPECT_TRUE (p.getCursorForTool (MidiCCLanePanel::Pointer) == juce::MouseCursor (juce::MouseCursor::NormalCursor));
    EXPECT_TRUE (p.getCursorForTool (MidiCCLanePanel::TimeSelect) == juce::MouseCursor (juce::MouseCursor::IBeamCursor));
    EXPECT_TRUE (p.getCursorForTool (9) == juce::MouseCursor (juce::MouseCursor::NormalCursor));

    struct PartCase
    {
        float beat;
        juce::MouseCursor::StandardCursorType cursor;
        juce::String hint;
    };
    p.setTool (MidiCCLanePanel::Pen);
    for (const auto& c : { PartCase { 5.0f, juce::MouseCursor::DraggingHandCursor,
                                      "Drag automation clip body to move it; right-click for clip options" },
                           PartCase { 6.0f, juce::MouseCursor::LeftRightResizeCursor,
                                      "Drag dashed automation boundary to set loop length" },
                           PartCase { 4.0f, juce::MouseCursor::LeftRightResizeCursor,
                                      "Drag automation clip edge to resize; Ctrl+right edge enables looping" },
                           PartCase { 8.0f, juce::MouseCursor::LeftRightResizeCursor,
                                      "Drag automation clip edge to resize; Ctrl+right edge enables looping" } })
    {
        r.hover ({ r.x (c.beat), 120 });
        EXPECT_EQ (hint, c.hint) << c.beat;
        EXPECT_TRUE (p.getMouseCursor() == juce::MouseCursor (c.cursor)) << c.beat;
    }
    r.hover ({ 30, 120 }); // the header
    EXPECT_EQ (hint, juce::String());
    EXPECT_TRUE (p.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::NormalCursor));
    r.hover ({ r.x (5.0f), 120 });
    r.exit();
    EXPECT_EQ (hint, juce::String());
}

namespace
{
juce::File shotsFolder()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("ZIBRO_LANES_SHOTS", {});
    auto dir = env.isNotEmpty() ? juce::File (env) : juce::File::getCurrentWorkingDirectory().getChildFile ("lanes-shots");
    dir.createDirectory();
    return dir;
}
} // namespace

TEST (LaneGestures, ToolCursorImagesAndTheTooltipOfATempoPointDrag)
{
    GestureRig r;
    auto& p = r.panel();
    const auto dir = shotsFolder();
    struct Shot
    {
        const juce::Image* image;
        const char* file;
        juce::Point<int> tip; // the hotspot's end of the drawing is opaque
    };
    const auto images = ui::makeToolCursorImages();
    for (const auto& s : { Shot { &images.pen, "cursor-pen.png", { 4, 19 } },
                           Shot { &images.eraser, "cursor-eraser.png", { 12, 15 } },
                           Shot { &images.knife, "cursor-knife.png", { 4, 20 } } })
    {
        ASSERT_EQ (s.image->getWidth(), 24);
        EXPECT_GT (s.image->getPixelAt (s.tip.x, s.tip.y).getAlpha(), 128) << s.file;
        EXPECT_EQ (s.image->getPixelAt (23, 0).getAlpha(), 0) << s.file;
        juce::Image big (juce::Image::ARGB, 96, 96, true);
        {
            juce::Graphics g (big);
            g.fillAll (juce::Colour (0xff404040));
            g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
            g.drawImage (*s.image, big.getBounds().toFloat());
        }
        zibrotest::savePng (big, dir.getChildFile (s.file));
    }

    // The tempo lane shows in the track-less context; a press adds a point and the drag moves it.
    p.currentTrackId = -1;
    Automation::LaneId tempo;
    tempo.type = 3;
    p.vst3Lanes.clear();
    p.addVST3Lane (tempo);
    p.setSize (600, p.getDesiredHeight());
    const auto row = p.findLaneForCC (MidiCCLanePanel::automationLaneBase + p.findVST3Lane (tempo));
    ASSERT_TRUE (row.isAutomationLane);
    r.down ({ r.x (2.0f), row.laneTop + 40 });
    r.drag ({ r.x (3.0f), row.laneTop + 20 });
    ASSERT_TRUE (p.pointTooltip.isVisible());
    EXPECT_EQ (p.pointTooltip.getText(), lanes::formatPointValue (3, 0.75f));
    EXPECT_EQ (p.pointTooltip.getPosition(), juce::Point<int> (r.x (3.0f) + 16, row.laneTop + 20 - 28));
    zibrotest::savePng (p.createComponentSnapshot (p.getLocalBounds()), dir.getChildFile ("tempo-point-drag.png"));
    r.up ({ r.x (3.0f), row.laneTop + 20 });
    EXPECT_FALSE (p.pointTooltip.isVisible());
    const auto& points = r.storeLane (tempo).points;
    ASSERT_EQ (points.size(), 1u);
    EXPECT_NEAR (points[0].beat, 3.0f, 1e-4f);
}

TEST (LaneGestures, HeaderMenusOfTheVelocityLaneAndAutomationRows)
{
    GestureRig r;
    auto& p = r.panel();
    const auto texts = [] (const juce::PopupMenu& menu) {
        juce::StringArray out;
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
            if (! it.getItem().isSeparator)
                out.add (juce::String (it.getItem().itemID) + (it.getItem().isTicked ? "*" : "")
                         + (it.getItem().isEnabled ? "" : "-") + " " + it.getItem().text);
        return out;
    };
    p.velocityLaneMode = 1;
    EXPECT_EQ (texts (p.buildVelocityModeMenu()), juce::StringArray ({ "1 Velocity", "2* Pan", "3 Expression" }));
    p.handleVelocityModeMenuResult (3);
    EXPECT_EQ (p.velocityLaneMode, 2);
    p.handleVelocityModeMenuResult (0);
    EXPECT_EQ (p.velocityLaneMode, 2) << "dismissed";

    const int row = p.findVST3Lane (r.volume);
    EXPECT_EQ (texts (p.buildAutomationLaneMenu (row)),
               juce::StringArray ({ "1 Remove Lane", "2 Clear All Points", "4- Make Automation Clip from Time Selection" }));
    const auto expression = lanestest::laneId (4, r.t0, 2);
    p.addVST3Lane (expression);
    EXPECT_TRUE (texts (p.buildAutomationLaneMenu (p.findVST3Lane (expression))).contains ("3 Clear Inferred Curves"));

    r.storeLane (r.volume).addPoint ({ 1.0f, 0.3f, 0.0f, 0.0f });
    r.storeLane (r.volume).addPoint ({ 2.0f, 0.6f, 0.0f, 0.0f });
    const auto steps = r.undoSteps();
    p.handleAutomationLaneMenuResult (2, row);
    EXPECT_TRUE (r.rowPoints().empty());
    EXPECT_EQ (r.undoSteps(), steps + 1);
    lanestest::undo (*r.p);
    EXPECT_EQ (r.rowPoints().size(), 2u);
    p.handleAutomationLaneMenuResult (2, 99); // a stale index does nothing
    EXPECT_EQ (r.undoSteps(), steps);

    auto& curves = r.p->getVocalTracks().getExpressionCurveStore();
    curves.setPhrases ({ {}, {} });
    p.handleAutomationLaneMenuResult (3, p.findVST3Lane (expression));
    EXPECT_TRUE (curves.copyPhrases().empty());
    EXPECT_EQ (r.undoSteps(), steps) << "no undo step";

    p.setTimeSelection (true, 1.0f, 3.0f);
    p.handleAutomationLaneMenuResult (4, row);
    ASSERT_EQ (r.clips().size(), 1u);
    EXPECT_FLOAT_EQ (r.clips()[0].startBeat, 1.0f);
}
