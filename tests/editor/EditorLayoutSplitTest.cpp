// The main editor's split layout: the split view with the aux roll, and the
// track filters of the main and aux views.

#include "EditorLayoutRig.h"

#include "editor/EditorProjectState.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "chordpanel/ChordPanelComponent.h"
#include "chordpanel/CircleOfFifthsComponent.h"
#include "devicechain/DevicePanel.h"
#include "sidebar/TrackSidebarComponent.h"
#include "video/VideoViews.h"

#include <set>

#include "support/XServerErrors.h"

namespace
{
using namespace editortest;
using R = juce::Rectangle<int>;

TEST (EditorLayout, TheSplitViewWinsOverTheArrangerAndCarriesTheHintBar)
{
    EDITOR_NEEDS_DISPLAY();
    ProcessorRig rig (true);
    EditorProjectState (*rig.p).storeAuxSplitFraction (0.85f); // from an earlier run
    prepareXServerForWindows();
    auto editor = std::make_unique<SonvaleEditor> (*rig.p);
    auto& e = *editor;
    desiredHeightOf (e.ccLanePanel) = desiredHeightOf (e.auxCcLanePanel) = 0; // the split's sums leave the lane panels out
    e.devicePanel.panelHeight = 0;                                            // and the device panel
    const int auxId = addTrack (*rig.p);
    moveTrackToAux (*rig.p, auxId);
    e.arrangerViewShown = true;
    e.setSize (1000, 700);
    e.resized();

    ASSERT_TRUE (e.auxPianoRollShown);
    EXPECT_FALSE (e.arrangerViewport.isVisible());
    EXPECT_FALSE (e.clipLane.isVisible());
    EXPECT_TRUE (e.clipLane.getBounds().isEmpty());
    // 670 under the ruler: the main part gets trunc(0.15 x 670) = 100, the splitter 6, the aux roll the rest.
    EXPECT_EQ (e.pianoRollViewport.getBounds(), R (220, 30, 780, 100));
    EXPECT_EQ (e.auxSplitY, 130);
    EXPECT_EQ (e.auxPianoRollViewport.getBounds(), R (220, 136, 780, 564));
    EXPECT_TRUE (e.auxPianoRollViewport.isVisible());
    EXPECT_EQ (&e.activeViewport(), &e.auxPianoRollViewport);
    // The hint bar and the library buttons follow the aux view (sb = 12).
    const int right = 1000 - 12, bottom = 700 - 12, hw = juce::jmin (right - 220 - 10, 800);
    EXPECT_EQ (e.hintBar.getBounds(), R (right - hw - 5, bottom - 20, hw, 18));
    EXPECT_EQ (e.sampleLibraryButton.getBounds(), R (right - 30, bottom - 48, 24, 24));
    // The circle of fifths stays with the main roll.
    EXPECT_EQ (e.circleOfFifths.getBounds(), R (1000 - 12 - 340, 30 + 28, 340, 340));

    // Left column of 670: main share 100 with the toggle's 30 at its bottom, gap 6, grid 62 at the bottom.
    EXPECT_EQ (e.trackSidebarViewport.getBounds(), R (0, 30, 220, 70));
    EXPECT_EQ (e.auxToggleButton.getBounds(), R (4, 30 + 100 - 30 + 3, 212, 24));
    EXPECT_EQ (e.auxTrackSidebarViewport.getBounds(), R (0, 136, 220, 670 - 106 - 62));
    EXPECT_EQ (e.trackSidebar.getHeight(), 200);
    // The text buttons are hidden here; the lists' own multi-track switch shows instead.
    for (auto* b : { &e.multiTrackButton, &e.viewModeButton, &e.videoEditorButton, &e.sessionGraphButton })
        EXPECT_FALSE (b->isVisible());
    EXPECT_TRUE (e.trackSidebar.multiTrackButton.isVisible());

    // The fraction is written back clamped.
    for (auto [asked, stored] : { std::pair { 0.05f, 0.15f }, { 0.95f, 0.85f }, { 0.4f, 0.4f } })
    {
        SCOPED_TRACE (asked);
        e.auxSplitFraction = asked;
        e.resized();
        EXPECT_FLOAT_EQ (EditorProjectState (*rig.p).getAuxSplitFraction(), stored);
        EXPECT_EQ (e.pianoRollViewport.getHeight(), (int) ((1.0f - asked) * 670.0f));
    }
    closeEditor (*rig.p, editor);
}

TEST (EditorLayout, AuxTracksStayOutOfTheMainViewsWhetherOrNotTheAuxRollShows)
{
    EDITOR_NEEDS_DISPLAY();
    struct Case
    {
        const char* name;
        bool collapsed;
    };
    for (const auto c : { Case { "aux roll shown", false }, Case { "aux roll hidden", true } })
    {
        SCOPED_TRACE (c.name);
        LayoutRig r (true);
        auto& e = *r.editor;
        // Ids only grow: make one of 20 or more, and one aux track.
        int highId = -1;
        while (highId < 20)
            highId = addTrack (r.p());
        const int auxId = r.addAuxTrack();
        setAuxRollCollapsed (r.p(), c.collapsed);
        r.size (1000, 700);

        EXPECT_EQ (e.auxPianoRollShown, ! c.collapsed);
        EXPECT_TRUE (e.auxToggleButton.isVisible());
        std::set<int> expectMain;
        for (int id : trackIdList (r.p()))
            if (id != auxId)
                expectMain.insert (id);
        for (auto [filter, active] : { std::pair { &rollFields (e.pianoRoll).trackFilter, rollFields (e.pianoRoll).trackFilterActive },
                                       { &e.trackSidebar.trackFilter, e.trackSidebar.trackFilterActive } })
        {
            EXPECT_TRUE (active);
            EXPECT_EQ (*filter, expectMain);
            EXPECT_EQ (filter->count (highId), 1u);
            EXPECT_EQ (filter->count (auxId), 0u);
        }
        EXPECT_EQ (rollFields (e.auxPianoRoll).trackFilterActive, ! c.collapsed);
        if (! c.collapsed)
        {
            EXPECT_EQ (rollFields (e.auxPianoRoll).trackFilter, std::set<int> { auxId });
            EXPECT_EQ (e.auxTrackSidebar.trackFilter, std::set<int> { auxId });
            EXPECT_EQ (rollFields (e.auxPianoRoll).selectedTrackId, auxId);
        }
        else
        {
            // Single layout: the toggle sits in the slot above the four text buttons.
            EXPECT_EQ (e.auxToggleButton.getBounds(), R (4, 30 + 670 - 62 - 120 - 30 + 3, 212, 24));
            EXPECT_FALSE (e.auxPianoRollViewport.isVisible());
        }
    }
}

TEST (EditorLayout, NoAuxTracksClearsTheMainFilters)
{
    EDITOR_NEEDS_DISPLAY();
    LayoutRig r (false);
    auto& e = *r.editor;
    rollFields (e.pianoRoll).trackFilterActive = true;
    rollFields (e.pianoRoll).trackFilter = { 3 };
    r.size (1000, 700);
    EXPECT_FALSE (rollFields (e.pianoRoll).trackFilterActive);
    EXPECT_TRUE (rollFields (e.pianoRoll).trackFilter.empty());
    EXPECT_FALSE (e.trackSidebar.trackFilterActive);
    EXPECT_FALSE (e.auxToggleButton.isVisible());
}
} // namespace
