// The aux track list's selection moves the aux panels, and instance mode
// resets the list.

#include "EditorWiringRig.h"

#include "lanes/AutomationPanelComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "score/PianoKeyboardComponent.h"
#include "sidebar/TrackSidebarComponent.h"

namespace
{
using namespace editortest;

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
    EXPECT_EQ (selectedTrackIdOf (e.auxPianoRoll), ids[2]);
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
} // namespace
