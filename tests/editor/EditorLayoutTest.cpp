// The main editor's hand layout with the stand-in views: what each region
// gets at a given size when space runs out, the project grid, the side
// browser, and what the layout writes back to the processor.

#include "EditorLayoutRig.h"

#include "editor/EditorProjectState.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "devicechain/DevicePanel.h"
#include "editor/MasterOutputStrip.h"
#include "samplelib/MediaBrowserPanel.h"
#include "sidebar/TrackSidebarComponent.h"
#include "video/VideoViews.h"

namespace
{
using namespace editortest;
using R = juce::Rectangle<int>;

// Regions are cut off one after another, and each gets at most what the earlier ones left, so a
// small window gives zero heights and not negative ones. With banner and device panel at 1000 x
// 700, the banner takes 32 and the device panel 200, leaving 468. The ruler takes 30 of that and
// the roll gets 438; the track list gets 438 - 62 - 120 = 256.
TEST (EditorLayout, RegionsTakeWhatIsLeftInTheirOrder)
{
    EDITOR_NEEDS_DISPLAY();
    struct Case
    {
        const char* name;
        bool standalone, banner;
        int w, h, devicePanelHeight;
        // banner_ holds the expected bounds, while banner says whether it is shown. An empty
        // rectangle stands for a region the case does not check.
        R banner_, device, master, ruler, roll, trackList, grid;
    };
    // The tight cases show who wins. In a window 20 high the banner takes all 20 and the rest
    // start at y 20 with no height. A device panel asking for 900 gets 500 - 32 = 468. In a left
    // column of 80 - 30 = 50 the grid takes all 50 and the list none.
    const Case cases[] = {
        // Four text buttons of 30 over the 62-pixel grid: 470 - 62 - 120 = 288 for the list.
        { "plain", true, false, 800, 500, 0, {}, { 0, 500, 800, 0 }, { 0, 0, 220, 30 }, { 220, 0, 580, 30 },
          { 220, 30, 580, 470 }, { 0, 30, 220, 288 }, { 0, 438, 220, 62 } },
        { "banner and device panel", true, true, 1000, 700, 200, { 0, 0, 1000, 32 }, { 0, 500, 1000, 200 },
          { 0, 32, 220, 30 }, { 220, 32, 780, 30 }, { 220, 62, 780, 438 }, { 0, 62, 220, 256 },
          { 0, 438, 220, 62 } },
        { "under 32 high, banner takes all", true, true, 800, 20, 100, { 0, 0, 800, 20 }, { 0, 20, 800, 0 },
          { 0, 20, 220, 0 }, { 220, 20, 580, 0 }, { 220, 20, 580, 0 }, { 0, 20, 220, 0 }, { 0, 20, 220, 0 } },
        { "device panel taller than the window", true, true, 800, 500, 900, { 0, 0, 800, 32 },
          { 0, 32, 800, 468 }, { 0, 32, 220, 0 }, { 220, 32, 580, 0 }, { 220, 32, 580, 0 },
          { 0, 32, 220, 0 }, { 0, 32, 220, 0 } },
        { "plug-in: no strip, list at the top", false, false, 800, 500, 0, {}, { 0, 500, 800, 0 }, {},
          { 220, 0, 580, 30 }, { 220, 30, 580, 470 }, { 0, 0, 220, 318 }, { 0, 438, 220, 62 } },
        { "left column under 62: grid takes all", true, false, 800, 80, 0, {}, { 0, 80, 800, 0 },
          { 0, 0, 220, 30 }, { 220, 0, 580, 30 }, { 220, 30, 580, 50 }, { 0, 30, 220, 0 }, { 0, 30, 220, 50 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LayoutRig r (c.standalone);
        auto& e = *r.editor;
        // The banner's visibility and the panel's height feed the layout, so both come before the
        // size.
        e.updateBanner.setVisible (c.banner);
        e.devicePanel.panelHeight = c.devicePanelHeight;
        r.size (c.w, c.h);
        if (c.banner)
        {
            EXPECT_EQ (e.updateBanner.getBounds(), c.banner_);
        }
        EXPECT_EQ (e.devicePanel.getBounds(), c.device);
        // The plug-in form has no master strip, so the pointer is null there and the track list
        // starts at 0 with 500 - 62 - 120 = 318.
        if (e.masterOutputStrip != nullptr)
        {
            EXPECT_EQ (e.masterOutputStrip->getBounds(), c.master);
        }
        EXPECT_EQ (e.beatRuler.getBounds(), c.ruler);
        EXPECT_EQ (e.pianoRollViewport.getBounds(), c.roll);
        EXPECT_EQ (e.trackSidebarViewport.getBounds(), c.trackList);
        EXPECT_EQ (e.regions.projectGrid, c.grid);
        // The left column's buttons never get a negative size.
        for (juce::Button* b : std::initializer_list<juce::Button*> { &e.videoEditorButton, &e.sessionGraphButton,
                                                                      &e.viewModeButton, &e.multiTrackButton,
                                                                      &e.newProjectButton, &e.settingsButton })
        {
            EXPECT_GE (b->getWidth(), 0);
            EXPECT_GE (b->getHeight(), 0);
        }
        // Written back for the next editor.
        EXPECT_EQ (EditorProjectState (r.p()).getEditorWidth(), c.w);
        EXPECT_EQ (EditorProjectState (r.p()).getEditorHeight(), c.h);
    }
}

// Whole-number division leaves a remainder that the last column takes up, so the right edge stays
// put. At width 137, inner is 129, cwid is 125 / 3 = 41 and the last column is 129 - 2 x 43 = 43;
// without this a gap of 2 would be left.
TEST (EditorLayout, TheProjectGridSplitsOddWidthsIntoThreeColumnsTheLastTakingTheRest)
{
    EDITOR_NEEDS_DISPLAY();
    LayoutRig r (false);
    auto& e = *r.editor;
    struct Case
    {
        int sidebarWidth, cwid, lastWidth;
    };
    // inner = width - 8; cwid = (inner - 4) / 3; last = inner - 2 (cwid + 2).
    for (const auto c : { Case { 220, 69, 70 }, Case { 121, 36, 37 }, Case { 137, 41, 43 }, Case { 400, 129, 130 } })
    {
        SCOPED_TRACE (c.sidebarWidth);
        e.sidebarWidth = c.sidebarWidth;
        r.size (900, 600);
        // top is 541 and rh is 27: two rows of 27 with 2 between fill the 62 apart from 3 above
        // and 3 below.
        const int top = 600 - 62 + 3, rh = (62 - 6 - 2) / 2;
        EXPECT_EQ (e.newProjectButton.getBounds(), R (4, top, c.cwid, rh));
        EXPECT_EQ (e.loadImportButton.getBounds(), R (4 + c.cwid + 2, top, c.cwid, rh));
        EXPECT_EQ (e.saveExportButton.getBounds(), R (4 + 2 * (c.cwid + 2), top, c.lastWidth, rh));
        EXPECT_EQ (e.projectManagerButton.getBounds(), R (4, top + rh + 2, c.cwid, rh));
        // The second row has to end at the same right edge as the first, 4 short of the sidebar's
        // width.
        EXPECT_EQ (e.settingsButton.getBounds().getRight(), c.sidebarWidth - 4);
        // The arranger's lane height follows the sidebar's width in whole numbers: 38 x 220 / 180
        // gives 46, and 121 gives 25. The floor of 1 keeps a lane from vanishing in a very narrow
        // sidebar.
        EXPECT_EQ (e.arrangerView.laneHeight, juce::jmax (1, 38 * c.sidebarWidth / 180));
    }
}

// The panel's preferred width is the source: the layout copies it to browserPanelWidth, limits the
// bounds to the content column and stores the width and the open state in the project state.
TEST (EditorLayout, SideBrowserTakesItsWidthFromThePanel)
{
    EDITOR_NEEDS_DISPLAY();
    LayoutRig r (true);
    auto& e = *r.editor;
    e.mediaBrowserPanel = std::make_unique<MediaBrowserPanel>();
    // Static, so the catalog outlives the browser built on it.
    static const SampleCatalog catalog;
    e.sampleBrowser = std::make_unique<SampleBrowserComponent> (catalog);
    e.videoBrowser = std::make_unique<VideoBrowserComponent>();
    // Plain pointers for the checks below; the editor keeps ownership.
    auto* samples = e.sampleBrowser.get();
    auto* videos = e.videoBrowser.get();
    e.mediaBrowserPanel->addChildComponent (*samples);
    e.mediaBrowserPanel->addChildComponent (*videos);
    e.addChildComponent (*e.mediaBrowserPanel);
    e.browserPanelVisible = true;
    e.mediaBrowserPanel->setPreferredWidth (333); // the user dragged its edge
    r.size (1000, 700);

    EXPECT_EQ (e.browserPanelWidth, 333);
    EXPECT_EQ (e.mediaBrowserPanel->getBounds(), R (1000 - 333, 0, 333, 700));
    EXPECT_TRUE (e.mediaBrowserPanel->isVisible());
    // These bounds are in the panel's own coordinates: 4 in from the left and 32 from the top,
    // which leaves 333 - 4 = 329 by 700 - 32 = 668.
    EXPECT_EQ (samples->getBounds(), R (4, 32, 329, 668));
    // Both browsers get the same area, so switching between them needs no new layout.
    EXPECT_EQ (videos->getBounds(), samples->getBounds());
    // The panel takes the full height from y 0, so the ruler is shortened along with the views, to
    // 447.
    EXPECT_EQ (e.beatRuler.getBounds(), R (220, 0, 1000 - 220 - 333, 30));
    EXPECT_TRUE (EditorProjectState (r.p()).isBrowserPanelOpen());
    EXPECT_EQ (EditorProjectState (r.p()).getBrowserPanelWidth(), 333);

    // Wider than the content column: it takes the column.
    e.mediaBrowserPanel->setPreferredWidth (2000);
    e.resized();
    // The 2000 asked for is cut to 1000 - 220 = 780; the sidebar is never covered.
    EXPECT_EQ (e.mediaBrowserPanel->getBounds(), R (220, 0, 780, 700));
    // Nothing is left for the roll, and its width stops at 0.
    EXPECT_EQ (e.pianoRollViewport.getWidth(), 0);

    e.browserPanelVisible = false;
    e.resized();
    EXPECT_FALSE (e.mediaBrowserPanel->isVisible());
    // Closing is stored too, not just opening.
    EXPECT_FALSE (EditorProjectState (r.p()).isBrowserPanelOpen());
    // Detaches the panel only; the editor's pointer still owns it and the two browsers stay its
    // children.
    e.removeChildComponent (e.mediaBrowserPanel.get());
}
} // namespace
