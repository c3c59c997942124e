// The automation panel's point presses and drags, the tempo map it follows, double clicks and painting into
// the store.

#include "AutomationPanelRig.h"

#include "processor/DirtyMarks.h"
#include "processor/Transport.h"

using namespace automationpaneltest;

// The panel has 40 px per beat from x 0, and 100 px of height cover values 0 to 1. Press, drag and
// release together make one undo step, taken at the press.
TEST (AutomationPanel, APressAddsAPointAndDragsItByRelativeSteps)
{
    PanelRig r;
    r.select ("Pan");
    const auto undoBefore = lanestest::undoDepth (*r.p);
    r.panel->pressAt ({ 80, PanelRig::yFor (0.25f) }, { 500.0f, 300.0f }, false);
    ASSERT_EQ (r.lane().points.size(), 1u);
    EXPECT_FLOAT_EQ (r.lane().points[0].beat, 2.0f);
    EXPECT_NEAR (r.lane().points[0].value, 0.25f, 1e-6f);
    EXPECT_TRUE (r.panel->dragging);
    EXPECT_EQ (r.panel->draggedPoint, 0);
    EXPECT_EQ (lanestest::undoDepth (*r.p), undoBefore + 1);

    // Steps are clamped to 24 px; the pointer near the window's edge goes back to the press position.
    struct Step
    {
        // Screen positions are absolute, while the expected beat and value add up over the steps.
        juce::Point<float> screen;
        float beat, value;
        bool warped;
    };
    // Traced: 20 px right and 10 up give +0.5 beat and +0.1; two moves cut to 24 px give +0.6
    // each. After the warp to x 500, 510 is 10 px right, +0.25. Measured from 990 it would be a
    // move to the left.
    const Step steps[] = {
        { { 520.0f, 290.0f }, 2.5f, 0.35f, false },
        { { 600.0f, 290.0f }, 3.1f, 0.35f, false },  // 80 px counts 24
        { { 990.0f, 290.0f }, 3.7f, 0.35f, true },   // within 24 px of the right edge
        { { 510.0f, 300.0f }, 3.95f, 0.35f, false }, // measured from the press position
    };
    for (const auto& s : steps)
    {
        r.panel->dragTo (s.screen);
        ASSERT_EQ (r.panel->draggedPoint, 0);
        EXPECT_NEAR (r.lane().points[0].beat, s.beat, 1e-4f);
        EXPECT_NEAR (r.lane().points[0].value, s.value, 1e-4f);
        EXPECT_EQ (! r.warps.empty() && r.warps.back() == juce::Point<float> (500.0f, 300.0f), s.warped);
        // Emptied so that the next step sees just its own warp.
        r.warps.clear();
    }
    r.panel->release();
    EXPECT_FALSE (r.panel->dragging);
    EXPECT_EQ (r.panel->draggedPoint, -1);
    EXPECT_EQ (lanestest::undoDepth (*r.p), undoBefore + 1);
}

TEST (AutomationPanel, PressesOnPointsDragOrDeleteThemAndOutsideTheLaneNothing)
{
    PanelRig r;
    r.lane().addPoint ({ 1.0f, 0.5f, 0.0f, 0.0f });
    r.lane().addPoint ({ 3.0f, 0.5f, 0.0f, 0.0f });
    // x 40 is beat 1, where a point lies, so it is the height alone that keeps this press out of
    // the lane.
    r.panel->pressAt ({ 40, 10 }, { 0, 0 }, false); // the header
    EXPECT_EQ (r.lane().points.size(), 2u);
    EXPECT_FALSE (r.panel->dragging);

    // 3 px off in both directions is about 4.2 px away, so the press takes the point and adds
    // none.
    r.panel->pressAt ({ 43, PanelRig::yFor (0.5f) + 3 }, { 400.0f, 300.0f }, false); // within 8 px of beat 1
    EXPECT_EQ (r.lane().points.size(), 2u);
    EXPECT_EQ (r.panel->draggedPoint, 0);
    // Dragged past its neighbour it stays the dragged point.
    r.panel->dragTo ({ 424.0f, 300.0f });
    // Four moves of 24 px, as one long move would count as 24. They add up to 96 px.
    r.panel->dragTo ({ 448.0f, 300.0f });
    r.panel->dragTo ({ 472.0f, 300.0f });
    r.panel->dragTo ({ 496.0f, 300.0f });
    EXPECT_EQ (r.panel->draggedPoint, 1);
    // The beat is reckoned from the press at x 43, not from the point's own x 40: 139 / 40 =
    // 3.475. That is past the neighbour at 3, so the sorted index becomes 1.
    EXPECT_NEAR (r.lane().points[1].beat, (43.0f + 96.0f) / 40.0f, 1e-4f);
    r.panel->release();

    // The dragged point is 19 px to the right, out of reach, so the one at beat 3 goes.
    r.panel->pressAt ({ 120, PanelRig::yFor (0.5f) }, { 0, 0 }, true); // right click on the point at beat 3
    ASSERT_EQ (r.lane().points.size(), 1u);
    EXPECT_NEAR (r.lane().points[0].beat, (43.0f + 96.0f) / 40.0f, 1e-4f);
    r.panel->pressAt ({ 300, PanelRig::yFor (0.5f) }, { 0, 0 }, true); // right click on nothing
    EXPECT_EQ (r.lane().points.size(), 1u);
}

TEST (AutomationPanel, ANewPointAtAnExistingPointsBeatHandsTheDragToTheFirst)
{
    PanelRig r;
    r.lane().addPoint ({ 2.5f, 0.1f, 0.0f, 0.0f });
    // x 100 is beat 2.5 exactly, but 0.9 is 80 px above the old point's 0.1, so the press misses
    // it and adds a second point at the same beat.
    r.panel->pressAt ({ 100, PanelRig::yFor (0.9f) }, { 500.0f, 300.0f }, false);
    ASSERT_EQ (r.lane().points.size(), 2u);
    EXPECT_EQ (r.panel->draggedPoint, 0);
    EXPECT_NEAR (r.lane().points[0].value, 0.1f, 1e-6f);
    // The drag starts from the pressed value, 0.9 + 0.1, and not from the old point's 0.1, which
    // would give 0.2.
    r.panel->dragTo ({ 500.0f, 290.0f }); // 10 px up from the press
    EXPECT_NEAR (r.lane().points[0].value, 1.0f, 1e-4f); // the old point moved
    EXPECT_NEAR (r.lane().points[1].value, 0.9f, 1e-4f);
    r.panel->release();
}

// During the drag the tempo map changes at each step, while the state's mark waits for the
// release.
TEST (AutomationPanel, TheTempoMapFollowsADragAndTheStateIsMarkedOnRelease)
{
    PanelRig r;
    r.select ("Tempo");
    r.lane().addPoint ({ 0.0f, 0.435f, 0.0f, 0.0f }); // about 120 bpm
    // Brings the map in line with the seeded point, so that the tempo read next is the one the
    // drag starts from.
    r.p->getTransport().syncAutomationTempoToTempoMap (false);
    const double before = r.p->getTransport().getTempoMap().getTempoAtBeat (0.0);
    // The state's dirty mark (the undo step marks the project modified by itself).
    const auto marked = [&, mark = r.p->getDirtyMarks().getSessionEditMark()] {
        // The mark was captured when the lambda was made, so each call compares with the state
        // before the press.
        return r.p->getDirtyMarks().getSessionEditMark() != mark;
    };

    r.panel->pressAt ({ 0, PanelRig::yFor (0.435f) }, { 500.0f, 300.0f }, false);
    ASSERT_EQ (r.panel->draggedPoint, 0);
    EXPECT_FALSE (marked());
    r.panel->dragTo ({ 500.0f, 280.0f });
    EXPECT_GT (r.p->getTransport().getTempoMap().getTempoAtBeat (0.0), before + 30.0);
    EXPECT_FALSE (marked());
    r.panel->release();
    EXPECT_TRUE (marked());

    // A new point marks the state at once.
    const auto mark = r.p->getDirtyMarks().getSessionEditMark();
    // x 400 is beat 10, far from the point at 0, so this press adds a point.
    r.panel->pressAt ({ 400, PanelRig::yFor (0.6f) }, { 500.0f, 300.0f }, false);
    EXPECT_NE (r.p->getDirtyMarks().getSessionEditMark(), mark);
    r.panel->release();
}

// A segment's shape is stored on the point that ends it, so the click goes on the second point.
TEST (AutomationPanel, ADoubleClickStraightensTheSegmentIntoAPoint)
{
    PanelRig r;
    r.lane().addPoint ({ 0.0f, 0.0f, 0.0f, 0.0f });
    r.lane().addPoint ({ 4.0f, 1.0f, 0.6f, 0.4f });
    const auto undoBefore = lanestest::undoDepth (*r.p);
    // x 300 is beat 7.5, away from both points; a click that changes nothing must leave no undo
    // step.
    r.panel->doubleClickAt ({ 300, PanelRig::yFor (0.5f) }); // nothing there
    EXPECT_EQ (lanestest::undoDepth (*r.p), undoBefore);
    r.panel->doubleClickAt ({ 160, PanelRig::yFor (1.0f) });
    EXPECT_EQ (r.lane().points[1].tension, 0.0f);
    EXPECT_EQ (r.lane().points[1].sCurve, 0.0f);
    // Halfway between 0 and 1 a straight segment gives exactly 0.5.
    EXPECT_NEAR (r.lane().interpolate (2.0f), 0.5f, 1e-6f);
    EXPECT_EQ (lanestest::undoDepth (*r.p), undoBefore + 1);
}

TEST (AutomationPanel, PaintingAddsTheSelectedLaneToTheStoreAndMarksTheState)
{
    PanelRig r;
    r.select ("Sustain (CC64)");
    auto& store = r.p->getRecording().getAutomationStore();
    // The paint must find no lanes, so that the one counted afterwards is its own.
    store.lanes.clear();
    lanestest::clearProjectModified (*r.p);
    const auto mark = r.p->getDirtyMarks().getSessionEditMark();
    juce::Image image (juce::Image::ARGB, 800, 122, true);
    {
        juce::Graphics g (image);
        r.panel->paint (g);
    }
    ASSERT_EQ (store.lanes.size(), 1u);
    EXPECT_TRUE (store.lanes[0].laneId.sameLaneAs (r.panel->currentLane));
    // The lane is added without points: painting makes the entry but no automation.
    EXPECT_TRUE (store.lanes[0].points.empty());
    EXPECT_GT (r.p->getDirtyMarks().getSessionEditMark(), mark);
    // Painting again finds it: nothing new.
    const auto again = r.p->getDirtyMarks().getSessionEditMark();
    {
        juce::Graphics g (image);
        r.panel->paint (g);
    }
    EXPECT_EQ (store.lanes.size(), 1u);
    // If a repaint moved the mark, the state would count as edited with each redraw.
    EXPECT_EQ (r.p->getDirtyMarks().getSessionEditMark(), again);
}
