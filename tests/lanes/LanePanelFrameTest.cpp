// The lane panel's frame: which lanes it lays out and where, adding, closing
// and clearing controller lanes, the view mirror and the view state kept in
// the processor and saved with the project.

#include "LanePanelFrameRig.h"

using namespace lanepaneltest;

TEST (LanePanelFrame, LaneWalkShowsTheTracksLanesInOrderAndFoldedOnesTakeNoHeight)
{
    LanesRig r;
    auto& panel = *r.panel;
    const int t0 = r.trackId (0), t1 = r.trackId (1);
    // The numbers are deliberately out of order: the lanes have to appear as listed, 7 before 64,
    // and not sorted.
    r.p->getTrackSettings().getVisibleCCLanes (t0) = { 7, 1, 64 };
    r.p->getTrackSettings().getVisibleCCLanes (t1) = { 11 };
    panel.ccLaneExpanded[1] = false;
    // A row's code is 1000 plus its index in this whole list, whether or not the rows before it
    // are shown. That is why the second track has 1001 and 1003, with a gap where the tempo lane
    // is left out.
    panel.vst3Lanes = { laneId (0, t0), laneId (7, -1, 3), laneId (3, -1), laneId (0, t1), laneId (0, t0, 9) };
    // The fold state is kept by key, apart from the list. Rows without an entry, such as the first
    // four here, count as expanded.
    panel.vst3LaneExpanded[MidiCCLanePanel::getVST3LaneExpansionKey (panel.vst3Lanes[4])] = false;

    struct Case
    {
        const char* what;
        bool velocityExpanded;
        int track;
        std::vector<int> codes;
    };
    const Case cases[] = {
        { "velocity, CC order without the folded CC 1, the track's and the shared rows", true, t0,
          { -1, 7, 64, 1000, 1001 } },
        { "velocity folded", false, t0, { 7, 64, 1000, 1001 } },
        { "another track: its own CC list and rows", true, t1, { -1, 11, 1001, 1003 } },
        // -1 names no track: the first track's CC list, clamped.
        { "the track-less context: shared rows and the tempo lane", true, -1, { -1, 7, 64, 1001, 1002 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        panel.velocityExpanded = c.velocityExpanded;
        panel.currentTrackId = c.track;
        EXPECT_EQ (codesTopToBottom (panel), c.codes);
        // Each lane laid out takes 80 pixels, so the five codes of the first case make 400. Folded
        // lanes add nothing.
        EXPECT_EQ (panel.getExpandedLanesHeight(), 80 * (int) c.codes.size());
        EXPECT_EQ (panel.getDesiredHeight(), panel.getExpandedLanesHeight() + panel.getAddButtonHeight());
    }
}

TEST (LanePanelFrame, FindsLanesByHeightAndByCode)
{
    LanesRig r;
    auto& panel = *r.panel;
    const int t0 = r.trackId (0);
    panel.currentTrackId = t0;
    r.p->getTrackSettings().getVisibleCCLanes (t0) = { 74, 10 };
    panel.vst3Lanes = { laneId (0, t0) };

    // Velocity takes 0 to 79, CC 74 80 to 159, CC 10 160 to 239 and the row 240 to 319. So 245 is
    // inside the row, and 320 below is the first position past the last lane.
    const auto row = panel.findLaneAtY (245);
    EXPECT_EQ (row.code, 1000);
    EXPECT_EQ (row.laneTop, 240);
    EXPECT_EQ (row.laneHeight, 80);
    EXPECT_TRUE (row.isAutomationLane);
    EXPECT_EQ (row.laneId.type, 0);
    EXPECT_EQ (row.laneId.trackId, t0);

    const auto none = panel.findLaneAtY (320);
    // -2 means no lane, as -1 is already the code of the velocity lane.
    EXPECT_EQ (none.code, -2);
    EXPECT_EQ (none.laneHeight, 0);
    EXPECT_FALSE (none.isAutomationLane);
    EXPECT_EQ (none.laneId.trackId, -1);

    EXPECT_EQ (panel.findLaneForCC (10).laneTop, 160);
    EXPECT_EQ (panel.findLaneForCC (10).laneHeight, 80);
    EXPECT_EQ (panel.findLaneForCC (5).code, -2);

    // Velocity visible but folded: the first CC lane sits at the top, the velocity lane has no height.
    panel.velocityExpanded = false;
    EXPECT_EQ (panel.findLaneAtY (10).code, 74);
    const auto velocity = panel.findLaneForCC (-1);
    EXPECT_EQ (velocity.code, -1);
    EXPECT_EQ (velocity.laneHeight, 0);
    // A folded controller lane is not found at all, unlike the folded velocity lane, which keeps
    // its code with height 0.
    panel.ccLaneExpanded[74] = false;
    EXPECT_EQ (panel.findLaneForCC (74).code, -2);
}

TEST (LanePanelFrame, AddingALaneTwiceKeepsOneAndNotifiesOnce)
{
    LanesRig r;
    r.panel->currentTrackId = r.trackId (0);
    r.panel->addLane (7);
    r.panel->addLane (7);
    EXPECT_EQ (r.panel->getVisibleLanes(), std::vector<int> { 7 });
    // The second call finds the lane already listed and leaves the layout alone, so the count
    // stays at 1.
    EXPECT_EQ (r.layoutCalls, 1);
    EXPECT_TRUE (r.panel->isLaneExpanded (7));
    // The list is the processor's, kept per track.
    EXPECT_EQ (r.p->getTrackSettings().getVisibleCCLanes (r.trackId (0)), std::vector<int> { 7 });
    EXPECT_TRUE (r.p->getTrackSettings().getVisibleCCLanes (r.trackId (1)).empty());
}

TEST (LanePanelFrame, ClosingAnEmptyLaneRemovesItAndALaneWithDataFolds)
{
    struct Case
    {
        const char* what;
        int cc;
        std::vector<MidiCC::AutomationPoint> points; // none: no lane at all
        bool folds;
    };
    // A single point at beat 0 counts as data when it differs from the controller's default: 0 for
    // CC 64, 1.0 for CC 7 and 0.5 for CC 10. Any later point makes the lane fold as well.
    const Case cases[] = {
        { "no lane data", 64, {}, false },
        { "CC 64 with only its anchor", 64, { { 0.0f, 0.0f } }, false },
        { "CC 64 after a point at beat 2", 64, { { 0.0f, 0.0f }, { 2.0f, 0.7f } }, true },
        { "CC 7 at its default (0, 1.0)", 7, { { 0.0f, 1.0f } }, false },
        { "CC 7 at (0, 0.5)", 7, { { 0.0f, 0.5f } }, true },
        { "CC 10 at its default (0, 0.5)", 10, { { 0.0f, 0.5f } }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LanesRig r;
        const int t = r.trackId (0);
        r.panel->currentTrackId = t;
        // Without points the lane is not created, which keeps the first case apart from a lane
        // that has just its anchor.
        if (! c.points.empty())
            r.setPoints (t, c.cc, c.points);
        r.panel->addLane (c.cc);
        const int before = r.panel->getDesiredHeight();
        // addLane has already called back once, so the count restarts and covers the close alone.
        r.layoutCalls = 0;
        r.panel->closeOrCollapseLane (c.cc);
        EXPECT_EQ (r.layoutCalls, 1);
        // Removed or folded, the lane gives up its 80 pixels.
        EXPECT_EQ (r.panel->getDesiredHeight(), before - 80);
        if (c.folds)
        {
            EXPECT_EQ (r.panel->getVisibleLanes(), std::vector<int> { c.cc });
            EXPECT_FALSE (r.panel->isLaneExpanded (c.cc));
        }
        else
        {
            EXPECT_TRUE (r.panel->getVisibleLanes().empty());
            // A removed lane leaves no fold state behind. count is used because reading with []
            // would insert an entry.
            EXPECT_EQ (r.panel->ccLaneExpanded.count (c.cc), 0u);
        }
        EXPECT_EQ (r.points (t, c.cc).size(), c.points.size()); // the data stay either way
    }
}

TEST (LanePanelFrame, ScrollAndZoomSanitisesTheGridAndAStaleIdUsesAClampedTrack)
{
    LanesRig r;
    auto& panel = *r.panel;
    panel.setScrollAndZoom (120, 30.0f, 7, 8, 2, 1.5f, true, 3);
    EXPECT_EQ (panel.scrollX, 120);
    EXPECT_FLOAT_EQ (panel.pixelsPerBeat, 30.0f);
    EXPECT_EQ (panel.timeSigNumerator, 7);
    EXPECT_EQ (panel.timeSigDenominator, 8);
    EXPECT_EQ (panel.snapDivision, 2);
    // The swing is limited to -1 to 1, so 1.5 becomes 1 here and -3 becomes -1 below. Division 3
    // is replaced by 4, while 16 is accepted as it is.
    EXPECT_FLOAT_EQ (panel.gridSwingAmount, 1.0f);
    EXPECT_EQ (panel.gridSwingDivision, 4);
    panel.setScrollAndZoom (0, 54.0f, 4, 4, 0, -3.0f, false, 16);
    EXPECT_FLOAT_EQ (panel.gridSwingAmount, -1.0f);
    EXPECT_EQ (panel.gridSwingDivision, 16);
    EXPECT_FALSE (panel.gridSwingEnabled);

    // An id no track has: the list and the lanes of the track at that position, clamped.
    auto& tracks = r.p->getTrackSettings();
    tracks.getVisibleCCLanes (r.trackId (1)) = { 21 };
    r.setPoints (r.trackId (1), 21, { { 0.0f, 0.0f }, { 2.0f, 0.5f } });
    // 9999 is past the last track, so it ends up at the second one and its list with CC 21. -1,
    // used further down, goes to the first track, whose list is empty.
    panel.currentTrackId = 9999;
    EXPECT_EQ (panel.getVisibleLanes(), std::vector<int> { 21 });
    // The check for data uses the same clamped track as the list; its point at beat 2 makes the
    // lane fold instead of going away.
    panel.closeOrCollapseLane (21); // holds data there: folds
    EXPECT_FALSE (panel.isLaneExpanded (21));
    panel.currentTrackId = -1;
    EXPECT_TRUE (panel.getVisibleLanes().empty()); // the first track's
}

TEST (LanePanelFrame, TheTimerRevealsLanesThatGainedDataFoldedAndOnlyForTheirTrack)
{
    LanesRig r;
    const int t0 = r.trackId (0), t1 = r.trackId (1);
    r.panel->currentTrackId = t0;
    auto& store = r.p->getRecording().getAutomationStore();
    store.getLane (laneId (0, t0)).addPoint ({ 1.0f, 0.3f });
    store.getLane (laneId (0, t1)).addPoint ({ 1.0f, 0.3f });
    store.getLane (laneId (7, t0, 5)); // no points: stays hidden
    // Taken before the reveal, to show that a lane revealed folded leaves the height as it was.
    const int height = r.panel->getDesiredHeight();

    // Called directly, so the test does not depend on a running timer.
    r.panel->timerCallback();
    ASSERT_EQ (r.panel->vst3Lanes.size(), 1u);
    EXPECT_TRUE (r.panel->vst3Lanes[0].sameLaneAs (laneId (0, t0)));
    // at throws when the key is missing, so this needs a stored false. A missing entry would count
    // as expanded.
    EXPECT_EQ (r.panel->vst3LaneExpanded.at (MidiCCLanePanel::getVST3LaneExpansionKey (r.panel->vst3Lanes[0])), false);
    EXPECT_EQ (r.panel->getDesiredHeight(), height); // folded: a chip, no height
    EXPECT_EQ (r.layoutCalls, 1);
    // It reached the processor's record.
    EXPECT_EQ (r.p->getRecording().getLanePanelUIState (false).visibleLanes.size(), 1u);

    r.panel->timerCallback();
    EXPECT_EQ (r.layoutCalls, 1); // nothing new, no callback

    // Changing the track reveals that track's lane at once, without waiting for the timer. The
    // list grows to 2 because the first track's lane stays in it.
    r.panel->setTrackId (t1);
    EXPECT_EQ (r.panel->vst3Lanes.size(), 2u);
    EXPECT_EQ (r.layoutCalls, 2);
    // Setting the same track again finds nothing new and sends no layout callback.
    r.panel->setTrackId (t1);
    EXPECT_EQ (r.layoutCalls, 2);
}
