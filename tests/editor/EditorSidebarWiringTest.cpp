// The track lists' wiring: a selection becomes a roll's track set, the width
// drag drives the rows of both lists and the arranger's lanes, the extra
// scroll padding, the ruler's span, and the channel selections of instance mode.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "lanes/AutomationPanelComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "model/Clip.h"
#include "model/Track.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/TrackSettings.h"
#include "score/PianoKeyboardComponent.h"
#include "sidebar/TrackSidebarComponent.h"
#include "vocaledit/ExpressionLaneComponent.h"

#include <cmath>

namespace
{
using namespace editortest;

TEST (EditorSidebarWiring, TrackSetRuleKeepsExistingTracksOfTheRollsSide)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    // Five tracks; removing the second leaves an id at the track count that names a track.
    auto ids = r.trackIds (5);
    r.tracks().removeTrack (ids[1]);
    const int removed = ids[1], last = ids.back();
    ASSERT_GE (last, (int) r.tracks().getTracks().size());
    ASSERT_GE (r.tracks().trackIndexForId (last), 0);
    const int auxId = ids[3];
    r.tracks().moveTrackToAux (auxId);

    struct Case
    {
        const char* name;
        bool auxRoll;
        bool filter;
        std::set<int> filterSet, in, out;
    };
    const Case cases[] = {
        { "negative ids are dropped", false, false, {}, { -3, -1, ids[0] }, { ids[0] } },
        { "an id past the count that names a track stays", false, false, {}, { ids[0], last }, { ids[0], last } },
        { "a removed id is dropped", false, false, {}, { removed, ids[2] }, { ids[2] } },
        { "the main roll drops aux tracks", false, false, {}, { ids[2], auxId }, { ids[2] } },
        { "the aux roll keeps them", true, false, {}, { ids[2], auxId }, { ids[2], auxId } },
        { "an active filter keeps only its ids", false, true, { ids[0] }, { ids[0], ids[2] }, { ids[0] } },
        { "an inactive filter keeps all", false, false, { ids[0] }, { ids[0], ids[2] }, { ids[0], ids[2] } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& roll = c.auxRoll ? e.auxPianoRoll : e.pianoRoll;
        roll.selectedTrackIds = { 12345 };
        roll.trackFilterActive = c.filter;
        roll.trackFilter = c.filterSet;
        roll.geometryDirty = roll.paintCacheDirty = roll.layoutDirty = false;
        r.clearFlags();
        e.applyTrackSetRule (roll, c.in);
        EXPECT_EQ (roll.selectedTrackIds, c.out);
        EXPECT_TRUE (roll.geometryDirty && roll.paintCacheDirty && roll.layoutDirty);
        EXPECT_EQ (e.viewRefreshFlags[0], c.auxRoll ? 0 : 1);
        EXPECT_EQ (e.viewRefreshFlags[4], c.auxRoll ? 1 : 0);

        // The same set again: the roll keeps its caches, the flag is raised all the same.
        roll.geometryDirty = roll.paintCacheDirty = roll.layoutDirty = false;
        r.clearFlags();
        e.applyTrackSetRule (roll, c.in);
        EXPECT_FALSE (roll.geometryDirty || roll.paintCacheDirty || roll.layoutDirty);
        EXPECT_EQ (e.viewRefreshFlags[c.auxRoll ? 4 : 0], 1);
    }
}

TEST (EditorSidebarWiring, SidebarCallbacksReachTheRules)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto ids = r.trackIds (4);
    e.pianoRoll.trackFilterActive = false;
    e.trackSidebar.onTrackSelectionChanged ({ ids[1], ids[2] });
    EXPECT_EQ (e.pianoRoll.selectedTrackIds, (std::set<int> { ids[1], ids[2] }));

    // Instance mode: channel 1 is index 0, channels below 1 are dropped.
    e.trackSidebar.onChannelSelectionChanged (nullptr, { -2, 0, 1, 3 });
    EXPECT_EQ (e.pianoRoll.selectedTrackIds, (std::set<int> { 0, 2 }));
    e.trackSidebar.onChannelSelected (nullptr, 1);
    EXPECT_EQ (e.pianoKeyboard.previewChannel, 0);
}

TEST (EditorSidebarWiring, WidthDragClampsRoundsAndKeepsTheAnchoredArrangerRow)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.setArrangerViewVisible (true);
    for (int i = 0; i < 60; ++i) // lanes taller than any viewport
        r.p().getTrackSettings().addTrack (false);
    e.arrangerView.updateContentSize();

    struct Case
    {
        const char* name;
        float factor;
        int width;
    };
    const Case cases[] = {
        { "narrow stops at 120", 0.1f, 120 },
        { "wide stops at 400", 3.0f, 400 },
        { "in between", 1.25f, 275 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        e.sidebarWidth = 220;
        e.resized();
        e.trackSidebar.onResizeDragStart();
        e.handleTrackLayoutChanged(); // rows and lanes of width 220
        const int oldLane = e.arrangerView.laneHeight;
        ASSERT_EQ (oldLane, (int) (38.0f * 220.0f / 180.0f));
        e.arrangerViewport.setViewPosition (0, 20 * oldLane + 5);
        const int oldY = e.arrangerViewport.getViewPositionY();
        const int anchorY = 130;

        e.trackSidebar.onResizeDrag (c.factor, anchorY);
        EXPECT_EQ (e.sidebarWidth, c.width);
        const float scale = (float) c.width / 180.0f;
        EXPECT_FLOAT_EQ (e.trackSidebar.rowScale, scale);
        EXPECT_FLOAT_EQ (e.auxTrackSidebar.rowScale, scale);
        const int newLane = e.arrangerView.laneHeight;
        EXPECT_EQ (newLane, juce::jmax (1, (int) (38.0f * scale)));
        EXPECT_EQ (e.arrangerViewport.getViewPositionY(),
                   juce::jmax (0, (int) ((double) newLane * (anchorY + oldY) / oldLane) - anchorY));
        // The arranger row under the anchor is the one that was there.
        EXPECT_EQ ((anchorY + e.arrangerViewport.getViewPositionY()) / newLane, (anchorY + oldY) / oldLane);
    }

    // A drag that rounds to the same width changes nothing.
    e.sidebarWidth = 220;
    e.trackSidebar.onResizeDragStart();
    e.arrangerView.calls.clear();
    e.trackSidebar.calls.clear();
    e.trackSidebar.onResizeDrag (1.001f, 40);
    EXPECT_EQ (e.sidebarWidth, 220);
    EXPECT_TRUE (e.arrangerView.calls.empty());
    EXPECT_TRUE (e.trackSidebar.calls.empty());
}

TEST (EditorSidebarWiring, ExtraPaddingLinesTheSidebarsUpWithTheArranger)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& main = e.trackSidebar;
    ASSERT_TRUE (main.isShowing());
    ASSERT_FALSE (e.auxTrackSidebar.isShowing());
    main.setSize (220, 300);
    main.contentHeight = 800; // 500 of its own scroll
    main.extraScrollPadding = 0;

    struct Case
    {
        const char* name;
        int arrangerMaxScroll, padding, returned, clamps;
    };
    const Case cases[] = {
        { "the sidebar scrolls further: the arranger pads", 200, 0, 300, 0 },
        { "the arranger scrolls further: the sidebar pads", 900, 400, 0, 1 },
        { "the same again: no clamp", 900, 400, 0, 0 },
        { "back to less: padding drops", 100, 0, 400, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        main.calls.clear();
        EXPECT_EQ (e.arrangerView.onQueryExtraContentHeight (c.arrangerMaxScroll), c.returned);
        EXPECT_EQ (main.extraScrollPadding, c.padding);
        EXPECT_EQ (countOf (main.calls, "clampScrollOffset"), c.clamps);
        // The hidden aux list is left alone.
        EXPECT_EQ (e.auxTrackSidebar.extraScrollPadding, 0);
    }
}

TEST (EditorSidebarWiring, TimelineLengthFollowsContentOnlyInTheArranger)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto ids = r.trackIds (2);
    e.pianoRoll.totalBeats = 100;

    e.setArrangerViewVisible (true);
    e.handleTrackLayoutChanged();
    EXPECT_EQ (e.beatRuler.totalBeats, 256) << "empty arranger";

    e.pianoRoll.totalBeats = 300;
    e.handleTrackLayoutChanged();
    EXPECT_EQ (e.beatRuler.totalBeats, 300) << "the roll is longer";
    e.pianoRoll.totalBeats = 100;

    addNote (r.p(), 60, 250.0f, 0.5f, 100, ids[0]);
    e.handleTrackLayoutChanged();
    EXPECT_EQ (e.beatRuler.totalBeats, 251 + 64) << "a note ends at 250.5";

    Sonvale::Clip clip;
    clip.startBeat = 400.0f;
    clip.lengthBeats = 10.0f;
    r.tracks().getTracksForEdit()[1].clips.push_back (clip);
    e.handleTrackLayoutChanged();
    EXPECT_EQ (e.beatRuler.totalBeats, 410 + 64) << "a clip ends at 410";

    e.setArrangerViewVisible (false);
    e.handleTrackLayoutChanged();
    EXPECT_EQ (e.beatRuler.totalBeats, 100) << "arranger hidden: the roll's";
}

TEST (EditorSidebarWiring, MainTrackSelectionLooksTracksUpById)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto ids = r.trackIds (3);
    // The first track sings: selecting an unknown id checks it and lays the editor out again.
    r.tracks().getTracksForEdit()[0].synthType = Sonvale::SynthType::DiffSinger;
    e.expressionLanePanel.showsVocalTrack = false;
    // Only the vocal check lays out here, not the lane panel taking the new track.
    e.ccLanePanel.onLayoutChanged = nullptr;

    e.trackSidebar.calls.clear();
    e.trackSidebar.onTrackSelected (987654);
    EXPECT_EQ (countOf (e.trackSidebar.calls, "layoutMeterStrips"), 1) << "unknown id: the first track, vocal";

    e.trackSidebar.calls.clear();
    e.trackSidebar.onTrackSelected (ids[2]);
    EXPECT_EQ (r.tracks().getSelectedTrackId(), ids[2]);
    EXPECT_EQ (countOf (e.trackSidebar.calls, "layoutMeterStrips"), 0) << "not vocal, as the panel shows";

    // With no tracks the selection is synced and nothing else happens.
    auto kept = r.tracks().getTracksForEdit();
    r.tracks().getTracksForEdit().clear();
    e.trackSidebar.calls.clear();
    e.trackSidebar.onTrackSelected (ids[1]);
    EXPECT_EQ (countOf (e.trackSidebar.calls, "layoutMeterStrips"), 0);
    r.tracks().getTracksForEdit() = kept;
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

TEST (EditorSidebarWiring, AuxTrackSelectionMovesTheAuxPanels)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto ids = r.trackIds (3);
    r.clearFlags();
    e.auxCcLanePanel.currentTrackId = ids[0];
    e.auxAutomationPanel.currentTrackId = ids[0];
    int relayouts = 0; // the CC panel refills and lays itself out again on a new track
    const auto editorsRelayout = e.auxCcLanePanel.onLayoutChanged;
    e.auxCcLanePanel.onLayoutChanged = [&] {
        ++relayouts;
        if (editorsRelayout)
            editorsRelayout();
    };
    e.auxTrackSidebar.onTrackSelected (ids[2]);
    EXPECT_EQ (e.auxPianoRoll.selectedTrackId, ids[2]);
    EXPECT_EQ (e.auxTrackSidebar.selectedTrackId, ids[2]);
    EXPECT_EQ (e.auxPianoKeyboard.previewChannel, ids[2]);
    EXPECT_EQ (e.auxCcLanePanel.currentTrackId, ids[2]);
    EXPECT_EQ (relayouts, 1);
    EXPECT_EQ (countOf (e.auxAutomationPanel.calls, "populateLaneSelector"), 1);
    EXPECT_EQ (e.viewRefreshFlags[4], 1);
    EXPECT_EQ (e.viewRefreshFlags[5], 1);

    // The same track again: the panels are not refilled.
    e.auxTrackSidebar.onTrackSelected (ids[2]);
    EXPECT_EQ (relayouts, 1);
    EXPECT_EQ (countOf (e.auxAutomationPanel.calls, "populateLaneSelector"), 1);
}

TEST (EditorSidebarWiring, SidebarScrollMovesTheArrangerOnlyWhenShown)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    for (int i = 0; i < 60; ++i) // lanes taller than any viewport
        r.p().getTrackSettings().addTrack (false);
    e.setArrangerViewVisible (false);
    e.arrangerView.updateContentSize();
    e.trackSidebar.onScrolled (300);
    EXPECT_EQ (e.arrangerViewport.getViewPositionY(), 0);
    e.setArrangerViewVisible (true);
    e.arrangerView.updateContentSize();
    e.trackSidebar.onScrolled (300);
    EXPECT_EQ (e.arrangerViewport.getViewPositionY(), 300);
}
} // namespace

TEST (EditorSidebarWiring, InstanceModeResetsTheListAndLeavingItEditsTheOwnProjectAgain)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& sidebar = e.trackSidebar;
    ProcessorFacets* changedTo = nullptr;
    int changes = 0;
    sidebar.onActiveProcessorChanged = [&] (ProcessorFacets* p) {
        changedTo = p;
        ++changes;
    };
    sidebar.scrollOffset = 90;
    sidebar.channelFilterActive = true;
    sidebar.channelFilter = { 2, 3 };
    sidebar.calls.clear();
    e.setMultiInstanceMode (true);
    EXPECT_TRUE (e.isMultiInstanceMode());
    EXPECT_EQ (sidebar.scrollOffset, 0);
    EXPECT_FALSE (sidebar.channelFilterActive);
    EXPECT_TRUE (sidebar.channelFilter.empty());
    EXPECT_EQ (sidebar.calls, (std::vector<juce::String> { "hideChannelPopup", "updateButtons" }));
    EXPECT_EQ (changes, 0);

    // The same mode again changes nothing.
    sidebar.scrollOffset = 40;
    sidebar.calls.clear();
    e.setMultiInstanceMode (true);
    EXPECT_EQ (sidebar.scrollOffset, 40);
    EXPECT_TRUE (sidebar.calls.empty());

    // An instance picked in instance mode is what the roll edits; leaving the mode brings the own project back.
    ProcessorRig other (true);
    ProcessorFacets* const instance = &*other.p;
    sidebar.selectedInstance = sidebar.activeProcessor = instance;
    EXPECT_EQ (e.getActiveProcessor(), instance);
    e.setMultiInstanceMode (false);
    EXPECT_FALSE (e.isMultiInstanceMode());
    EXPECT_EQ (e.getActiveProcessor(), &r.p());
    EXPECT_EQ (sidebar.activeProcessor, &r.p());
    EXPECT_EQ (changedTo, &r.p());
    EXPECT_EQ (changes, 1);
    sidebar.selectedInstance = nullptr;
}
