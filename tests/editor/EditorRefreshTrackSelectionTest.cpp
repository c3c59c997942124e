// What the editor's refresh tick brings to the track and lane panels: an
// unknown track selects the first and the lane panels get that track.

#include "EditorWiringRig.h"

#include "lanes/AutomationPanelComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "score/PianoKeyboardComponent.h"
#include "sidebar/TrackSidebarComponent.h"

namespace
{
using namespace editortest;

TEST (EditorRefresh, AnUnknownTrackSelectsTheFirstAndTheLanePanelsGetThatTrack)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    const auto ids = r.trackIds (3);
    e.syncMainTrackSelection (ids[1], true);
    e.syncMainTrackSelection (7, true);
    EXPECT_EQ (selectedTrackId (r.p()), ids[0]);
    EXPECT_EQ (e.pianoKeyboard.trackIndex, 2) << "the keyboard keeps the position asked for, clamped";
    EXPECT_EQ (e.ccLanePanel.currentTrackId, ids[0]);
    EXPECT_EQ (e.automationPanel.currentTrackId, ids[0]);
    EXPECT_EQ (rollFields (e.pianoRoll).selectedTrackIds, std::set<int> { ids[0] });
    EXPECT_EQ (e.trackSidebar.selectedTrackIds, std::set<int> { ids[0] });
    e.syncMainTrackSelection (-5, false);
    EXPECT_EQ (e.pianoKeyboard.trackIndex, 0);
    EXPECT_EQ (selectedTrackId (r.p()), ids[0]);
}
} // namespace
