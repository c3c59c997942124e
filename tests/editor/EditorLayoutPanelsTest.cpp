// The main editor's panels in its layout: the clip-lane rule and the lane
// panels under the view.

#include "EditorLayoutRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "lanes/AutomationPanelComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "model/Clip.h"

namespace
{
using namespace editortest;
using R = juce::Rectangle<int>;

// The lane needs its switch on and a clip or a free note on the selected track, and neither the
// arranger nor multi-track editing may be active. Each of the last three cases breaks one
// condition and keeps the rest.
TEST (EditorLayout, TheClipLaneShowsForClipsOrFreeMidiOnlyUnderThePianoRollInSingleTrackMode)
{
    EDITOR_NEEDS_DISPLAY();
    struct Case
    {
        const char* name;
        bool switchOn, clip, freeNote, arranger, multiTrack, shown;
    };
    const Case cases[] = {
        { "nothing on the track", true, false, false, false, false, false },
        { "a clip", true, true, false, false, false, true },
        { "a free note", true, false, true, false, false, true },
        { "switched off", false, true, true, false, false, false },
        { "arranger shown", true, true, false, true, false, false },
        { "multi-track editing", true, false, true, false, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new rig for every case, so clips and notes from one do not count in the next.
        LayoutRig r (true);
        auto& e = *r.editor;
        const int track = selectedTrackId (r.p());
        if (c.clip)
            clipsOf (r.p(), track).emplace_back();
        if (c.freeNote)
            addNote (r.p(), 60, 0.0f, 1.0f, 100, track);
        // The layout reads these flags when it runs, so they are set before the size.
        e.clipLaneShown = c.switchOn;
        e.arrangerViewShown = c.arranger;
        rollFields (e.pianoRoll).multiTrackEdit = c.multiTrack;
        r.size (1000, 700);
        EXPECT_EQ (e.clipLane.isVisible(), c.shown);
        // The lane sits right of the 220 sidebar and under the 30 ruler, 36 high. Hidden, it must
        // have empty bounds too, not just be invisible.
        EXPECT_EQ (e.clipLane.getBounds(), c.shown ? R (220, 30, 780, 36) : R());
        // The view starts under whatever was taken above it.
        auto& view = c.arranger ? static_cast<juce::Component&> (e.arrangerViewport) : e.pianoRollViewport;
        // 30 for the ruler plus 36 for the lane is 66; without the lane the view moves up to 30.
        EXPECT_EQ (view.getY(), c.shown ? 66 : 30);
    }
}

// The panels are cut from the bottom up, automation first: 700 - 120 = 580, then 580 - 90 = 490
// for the lane panel. The roll keeps what lies between the ruler and that, 490 - 30 = 460.
TEST (EditorLayout, LanePanelsStackUnderTheViewAndHideWithEmptyBounds)
{
    EDITOR_NEEDS_DISPLAY();
    LayoutRig r (true);
    auto& e = *r.editor;
    // With the clip lane off the view starts right under the ruler, which the sums here count on.
    e.clipLaneShown = false;
    e.automationPanelShown = true;
    desiredHeightOf (e.ccLanePanel) = 90;
    r.size (1000, 700);
    EXPECT_EQ (e.automationPanel.getBounds(), R (220, 580, 780, 120));
    EXPECT_EQ (e.ccLanePanel.getBounds(), R (220, 490, 780, 90));
    EXPECT_EQ (e.pianoRollViewport.getBounds(), R (220, 30, 780, 460));
    // The layout also hands both panels the selected track.
    EXPECT_EQ (e.automationPanel.currentTrackId, selectedTrackId (r.p()));
    EXPECT_EQ (e.ccLanePanel.currentTrackId, selectedTrackId (r.p()));

    // The arranger has no automation panel; a panel wanting nothing is hidden with empty bounds.
    desiredHeightOf (e.ccLanePanel) = 0;
    e.arrangerViewShown = true;
    // The window size is unchanged, so the layout has to be asked for.
    e.resized();
    // automationPanelShown is still true: the arranger hides the panel without changing the user's
    // switch.
    EXPECT_FALSE (e.automationPanel.isVisible());
    EXPECT_TRUE (e.automationPanel.getBounds().isEmpty());
    EXPECT_TRUE (e.ccLanePanel.getBounds().isEmpty());
    // With no panels below, the view gets all of 700 - 30 = 670.
    EXPECT_EQ (e.arrangerViewport.getBounds(), R (220, 30, 780, 670));
    EXPECT_FALSE (e.pianoRollViewport.isVisible());
}
} // namespace
