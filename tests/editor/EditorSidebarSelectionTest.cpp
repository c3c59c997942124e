// The main track list's selection: it looks tracks up by id and refills the
// lane editors.

#include "EditorWiringRig.h"

#include "lanes/AutomationPanelComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "model/Track.h"
#include "sidebar/TrackSidebarComponent.h"
#include "vocaledit/ExpressionLaneComponent.h"

namespace
{
using namespace editortest;

TEST (EditorSidebarWiring, MainTrackSelectionLooksTracksUpById)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto ids = r.trackIds (3);
    // The first track sings: selecting an unknown id checks it and lays the editor out again.
    tracksForEdit (r.p())[0].synthType = Sonvale::SynthType::DiffSinger;
    e.expressionLanePanel.showsVocalTrack = false;
    // Only the vocal check lays out here, not the lane panel taking the new track.
    e.ccLanePanel.onLayoutChanged = nullptr;

    e.trackSidebar.calls.clear();
    e.trackSidebar.onTrackSelected (987654);
    EXPECT_EQ (countOf (e.trackSidebar.calls, "layoutMeterStrips"), 1) << "unknown id: the first track, vocal";

    e.trackSidebar.calls.clear();
    e.trackSidebar.onTrackSelected (ids[2]);
    EXPECT_EQ (selectedTrackId (r.p()), ids[2]);
    EXPECT_EQ (countOf (e.trackSidebar.calls, "layoutMeterStrips"), 0) << "not vocal, as the panel shows";

    // With no tracks the selection is synced and nothing else happens.
    withoutTracks (r.p(), [&] {
        e.trackSidebar.calls.clear();
        e.trackSidebar.onTrackSelected (ids[1]);
        EXPECT_EQ (countOf (e.trackSidebar.calls, "layoutMeterStrips"), 0);
    });
}

TEST (EditorSidebarWiring, MainTrackSelectionRefillsTheSingleLaneEditor)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto ids = r.trackIds (3);
    e.trackSidebar.onTrackSelected (ids[0]);
    e.automationPanel.calls.clear();
    // The single-lane editor was on another lane of the old track.
    e.automationPanel.laneSelector.setSelectedId (2, juce::sendNotificationSync);
    ASSERT_EQ (e.automationPanel.currentLane.type, 1);

    e.trackSidebar.onTrackSelected (ids[2]);
    EXPECT_EQ (e.ccLanePanel.currentTrackId, ids[2]);
    EXPECT_EQ (e.automationPanel.currentTrackId, ids[2]);
    EXPECT_EQ (countOf (e.automationPanel.calls, "populateLaneSelector"), 1);
    EXPECT_EQ (e.automationPanel.currentLane.type, 0); // back on "Volume"
    EXPECT_EQ (e.automationPanel.currentLane.trackId, ids[2]);

    // The same track again: the selector is not refilled.
    e.trackSidebar.onTrackSelected (ids[2]);
    EXPECT_EQ (countOf (e.automationPanel.calls, "populateLaneSelector"), 1);
}
} // namespace
