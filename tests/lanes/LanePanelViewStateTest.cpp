// The lane panel's view state from the record and older keys, a graph port's fold across save and reload, and
// clearing all points.

#include "LanePanelFrameRig.h"

using namespace lanepaneltest;

TEST (LanePanelFrame, ViewStateComesFromTheRecordAndOlderPositionKeysStillRead)
{
    LanesRig r;
    const int t0 = r.trackId (0);
    // Held by reference, so the lines below write into the record itself. A copy would leave the
    // panel made by remake with the old state.
    auto& record = r.p->getRecording().getLanePanelUIState (true);
    record.velocityExpanded = false;
    record.ccLaneExpanded = { { 7, false } };
    record.visibleLanes = { laneId (0, t0), laneId (7, t0, 1), laneId (7, t0, 2) };
    // Written by an older version: keyed by list position.
    record.laneExpanded = { { 0, false }, { 1, true }, { 2, false } };
    // The panel takes up the record when it is made, so everything has to be in the record by now.
    r.remake (true);

    const auto& panel = *r.panel;
    EXPECT_FALSE (panel.velocityExpanded);
    EXPECT_FALSE (panel.isLaneExpanded (7));
    // In list order, as the old keys were, but looked up under the key the panel works out from
    // each lane. A state that was not carried over to its new key makes at() throw.
    const bool expected[] = { false, true, false };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (panel.vst3LaneExpanded.at (MidiCCLanePanel::getVST3LaneExpansionKey (panel.vst3Lanes[(std::size_t) i])),
                   expected[i])
            << i;
    // Velocity, controller 7 and two of the three automation lanes are folded, which leaves one
    // open lane of 80 px.
    EXPECT_EQ (panel.getExpandedLanesHeight(), 80);

    // The main record is apart.
    r.remake (false);
    // The other record was not touched, so its panel comes up with no automation lanes and
    // velocity open.
    EXPECT_TRUE (r.panel->vst3Lanes.empty());
    EXPECT_TRUE (r.panel->velocityExpanded);
}

TEST (LanePanelFrame, AGraphPortFoldStateSurvivesSaveAndReload)
{
    // Both outlive the block below. The first rig is gone before the second exists, so the fold
    // can only arrive through the saved bytes.
    juce::MemoryBlock saved;
    int key = 0;
    {
        LanesRig r;
        auto port = laneId (10, r.trackId (0), 2);
        port.nodeId = 5;
        port.portIndex = 1;
        port.vst3Name = "Cutoff";
        r.panel->vst3Lanes = { port };
        // Taken once the node and port are filled in, and used again after the reload: the key
        // must come out the same for the restored lane.
        key = MidiCCLanePanel::getVST3LaneExpansionKey (port);
        r.panel->vst3LaneExpanded[key] = false;
        r.panel->ccLaneExpanded[74] = false;
        // The fields above were set directly, so the state has to be written to the record by hand
        // before it is saved.
        r.panel->persistUIStateChange();
        r.p->getStateInformation (saved);
    }
    LanesRig r;
    r.p->setStateInformation (saved.getData(), (int) saved.getSize());
    // The panel made with the rig predates the loaded state; a new one reads it.
    r.remake (false);
    ASSERT_EQ (r.panel->vst3Lanes.size(), 1u);
    EXPECT_EQ (r.panel->vst3Lanes[0].nodeId, 5);
    EXPECT_EQ (r.panel->vst3Lanes[0].portIndex, 1);
    EXPECT_EQ (r.panel->vst3LaneExpanded.at (key), false);
    EXPECT_FALSE (r.panel->isLaneExpanded (74));
}

TEST (LanePanelFrame, ClearAllPointsKeepsTheAnchorMarksTheProjectAndTakesNoUndoStep)
{
    LanesRig r;
    const int t = r.trackId (0);
    r.panel->currentTrackId = t;
    r.setPoints (t, 11, { { 0.0f, 0.2f }, { 1.0f, 0.4f }, { 3.0f, 0.9f } });
    r.panel->addLane (11);
    // Both baselines are read after the points and the lane are set up, so only the clearing can
    // change them.
    const auto undoBefore = lanestest::undoDepth (*r.p);
    const float dirtyBefore = zibrotest::rawParameter (*r.p, "stateDirty");

    r.panel->clearAllPoints (11);
    const auto pts = r.points (t, 11);
    ASSERT_EQ (pts.size(), 1u);
    EXPECT_FLOAT_EQ (pts[0].beat, 0.0f);
    // The anchor stays at beat 0 but goes to 1.0; its former value 0.2 is not kept.
    EXPECT_FLOAT_EQ (pts[0].value, 1.0f);
    EXPECT_NE (zibrotest::rawParameter (*r.p, "stateDirty"), dirtyBefore);
    EXPECT_EQ (lanestest::undoDepth (*r.p), undoBefore);
}

TEST (LanePanelFrame, ClearAllPointsLeavesTheStandaloneProjectModified)
{
    zibrotest::ScopedTempHome home;
    auto p = createProcessor (ProcessorFlavour::standaloneProgram());
    p->getTrackSettings().initializeTracks (1);
    MidiCCLanePanel panel (*p, false);
    panel.stopTimer();
    panel.currentTrackId = p->getTrackSettings().getTracks()[0].id;
    panel.addLane (1);
    // Has to follow addLane, so that a mark left by adding the lane cannot pass for the one
    // clearAllPoints must set.
    lanestest::setProjectModified (*p, false);
    const auto undoBefore = lanestest::undoDepth (*p);
    panel.clearAllPoints (1);
    EXPECT_TRUE (lanestest::projectModified (*p));
    EXPECT_EQ (lanestest::undoDepth (*p), undoBefore);
}
