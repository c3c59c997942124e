// The timeline's wiring: loop sections to the ruler, hover hints over the
// hint bar, and the arranger's track clicks and panel requests.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "devicechain/DevicePanel.h"
#include "lanes/MidiCCLanePanel.h"
#include "processor/ProjectSession.h"
#include "state/TrackListSettings.h"

namespace
{
using namespace editortest;

// Calls the hooks that the editor installs on its timeline components and reads the effect
// elsewhere in the editor: in the ruler's loop range, the hint bar's override, the track selection
// and the list of window requests. No mouse events are involved, so what is tested is the wiring
// between the components and not their hit testing.
TEST (EditorTimelineWiring, LoopSectionsGoToTheRulerAndItsCallback)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    int rulerCalls = 0;
    // Counts the calls, since the editor has to report a new range as well as store it in the
    // ruler.
    e.beatRuler.onLoopRangeChanged = [&] { ++rulerCalls; };
    e.arrangerView.onTimeSelectionChanged (true, 4.0f, 12.0f);
    EXPECT_EQ (e.beatRuler.loopStartBeat, 4.0f);
    EXPECT_EQ (e.beatRuler.loopEndBeat, 12.0f);
    // With the flag false the beats passed along are ignored, and both ends become -1 for no loop.
    // The request comes from another component than the one that set the range, so the two share
    // one loop.
    e.ccLanePanel.onTimeSelectionChanged (false, 4.0f, 12.0f);
    EXPECT_EQ (e.beatRuler.loopStartBeat, -1.0f);
    EXPECT_EQ (e.beatRuler.loopEndBeat, -1.0f);
    EXPECT_EQ (rulerCalls, 2);
}

TEST (EditorTimelineWiring, HoverHintsOverrideTheHintBarUntilEmpty)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    // Each source sets and then clears the override, so a hint left behind by one would show up
    // before the next has its turn.
    for (auto* hook : { &e.arrangerView.onHoverHint, &e.clipLane.onHoverHint, &e.ccLanePanel.onHoverHint,
                        &e.auxCcLanePanel.onHoverHint })
    {
        (*hook) ("Drag to move the clip");
        EXPECT_EQ (e.hintOverrideTitle, "");
        ASSERT_EQ (e.hintOverrideSegments.size(), 1u);
        EXPECT_EQ (e.hintOverrideSegments[0].key, "");
        EXPECT_EQ (e.hintOverrideSegments[0].label, "Drag to move the clip");
        (*hook) ("");
        EXPECT_TRUE (e.hintOverrideSegments.empty());
    }
}

TEST (EditorTimelineWiring, ArrangerTrackClicksAndPanelRequests)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto ids = r.trackIds (3);
    // With multi-track editing off, a click replaces the roll's set of tracks: { ids[0], ids[1] }
    // becomes { ids[2] } and does not grow to three.
    r.p().getProjectSession().getViewSettings().multiTrackEditMode = false;
    rollFields (e.pianoRoll).selectedTrackIds = { ids[0], ids[1] };
    e.arrangerView.onTrackSelected (ids[2]);
    EXPECT_EQ (selectedTrackId (r.p()), ids[2]);
    EXPECT_EQ (rollFields (e.pianoRoll).selectedTrackIds, (std::set<int> { ids[2] }));
    e.arrangerView.onTrackSelected (777777);
    EXPECT_EQ (selectedTrackId (r.p()), ids[2]) << "an id no track has does nothing";

    rollFields (e.pianoRoll).selectedNoteIds = { 3, 9 };
    // The device panel has no selection set here; it reports the main roll's.
    EXPECT_EQ (e.devicePanel.getSelectedNoteIds(), (std::set<int> { 3, 9 }));
    // Drops earlier requests so that the indices below start at 0.
    e.windowRequests.clear();
    e.devicePanel.onOpenSynthEditor (ids[1]);
    r.p().getProjectSession().getViewSettings().videoEditorPreferDocked = true;
    e.arrangerView.onOpenVideoClip (5);
    // The preference is read at each request: clip 5 asks for the docked editor and clip 6, after
    // the change, for the window.
    r.p().getProjectSession().getViewSettings().videoEditorPreferDocked = false;
    e.arrangerView.onOpenVideoClip (6);
    ASSERT_EQ (e.windowRequests.size(), 3u);
    EXPECT_EQ (e.windowRequests[0], "synthEditor " + juce::String (ids[1]) + " 0");
    EXPECT_EQ (e.windowRequests[1], "videoEditorDocked 5");
    EXPECT_EQ (e.windowRequests[2], "videoEditorWindow 6");
}
} // namespace
