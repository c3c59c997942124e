// The browser's content container on its own: the layout of search strip,
// sidebar and content area at sizes down to nothing, which page takes the
// content area, the packing of a page's groups, the selection queries, and
// the loading overlay's timer and progress bar on the stepped clock.

#include "BrowserRig.h"

#include "instrumentbrowser/BrowserPages.h"
#include "instrumentbrowser/ContentPanel.h"

#include <gtest/gtest.h>

#include <cmath>

using InstrumentBrowser::BrowserContainer;

namespace
{
// One container size and the three rectangles it must give. For 600 x 400 the search strip takes
// the top 28 pixels, with the box inset by 4 at the sides and 3 above and below (600 - 8 = 592, 28
// - 6 = 22). The sidebar takes 150 of the width below it and the content area has the remaining
// 450 x 372.
struct Layout
{
    int width, height;
    juce::Rectangle<int> search, sidebar, content;
};

TEST (BrowserContainer, LaysOutSearchSidebarAndContentDownToNothing)
{
    const Layout cases[] = {
        { 600, 400, { 4, 3, 592, 22 }, { 0, 28, 150, 372 }, { 150, 28, 450, 372 } },
        // Narrower than the sidebar: all of it is sidebar, no content area.
        { 120, 400, { 4, 3, 112, 22 }, { 0, 28, 120, 372 }, { 120, 28, 0, 372 } },
        // Lower than the search strip: all of it is search strip.
        { 600, 20, { 4, 3, 592, 14 }, { 0, 20, 150, 0 }, { 150, 20, 450, 0 } },
        { 0, 0, { 4, 3, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        BrowserContainer container;
        container.setSize (c.width, c.height);
        container.resized(); // a size of 0 x 0 is no change
        EXPECT_EQ (container.searchBox.getBounds(), c.search);
        EXPECT_EQ (container.sidebarViewport.getBounds(), c.sidebar);
        EXPECT_EQ (container.contentViewport.getBounds(), c.content);
        EXPECT_TRUE (container.contentViewport.isVisible());
        // The rows' component is 8 narrower than the sidebar and stops at 0: 142 for a width of
        // 600, 112 for 120, and 0 instead of -8 for an empty container.
        EXPECT_EQ (container.sidebarContent.getWidth(), juce::jmax (juce::jmin (c.width, 150) - 8, 0));
    }
}

TEST (BrowserContainer, AShownFlagGivesItsSubPageTheContentAreaOnlyWhenThePageExists)
{
    browsertest::Rig rig;
    BrowserContainer c;
    c.synthBrowserShown = true; // but no page made
    c.setSize (600, 400);
    EXPECT_TRUE (c.contentViewport.isVisible()) << "a flag without its page leaves the viewport";

    c.utauBrowser = std::make_unique<InstrumentBrowser::UtauBrowserContainer> (rig.p(), -1);
    c.addChildComponent (*c.utauBrowser);
    c.synthBrowserShown = false;
    c.utauBrowserShown = true;
    // Changing the flags lays nothing out by itself and the size stays the same, so the layout has
    // to be asked for by hand.
    c.resized();
    EXPECT_FALSE (c.contentViewport.isVisible());
    EXPECT_EQ (c.utauBrowser->getBounds(), juce::Rectangle<int> (150, 28, 450, 372));

    c.utauBrowserShown = false;
    // Made visible by hand first, so that the hidden state checked below can come only from the
    // layout.
    c.utauBrowser->setVisible (true);
    c.resized();
    EXPECT_TRUE (c.contentViewport.isVisible());
    EXPECT_FALSE (c.utauBrowser->isVisible()) << "the viewport's page hides the sub-pages";
}

TEST (BrowserContainer, AShownContentPanelIsPackedForTheViewportWidthLessItsScrollBar)
{
    BrowserContainer c;
    auto panel = std::make_unique<InstrumentBrowser::ContentPanel>();
    std::vector<std::unique_ptr<juce::Component>> buttons;
    for (int i = 0; i < 3; ++i)
        buttons.push_back (std::make_unique<juce::TextButton>());
    panel->addGroup (std::make_unique<juce::Label>(), std::move (buttons));
    // Ownership goes to the container on the next line, so the plain pointer is taken before the
    // move.
    auto* shown = panel.get();
    // The page is handed over while the container is still 0 x 0. The width checked at the end
    // therefore has to come from the later resize, which must pack the page again.
    c.showPage (std::move (panel));
    c.setSize (600, 400);
    EXPECT_EQ (shown->getWidth(), 450 - c.contentViewport.getScrollBarThickness());
}

// Groups of 10, 2, 2, 2 and 2 entries on two columns (212, 60, 60, 60, 60
// high): the first fills column 0, the other four stack in column 1.
TEST (BrowserContainer, ContentPanelPacksEachGroupIntoTheShortestColumn)
{
    InstrumentBrowser::ContentPanel panel;
    std::vector<InstrumentBrowser::ContentPanel::CategoryGroup*> groups;
    for (int n : { 10, 2, 2, 2, 2 })
    {
        std::vector<std::unique_ptr<juce::Component>> buttons;
        for (int i = 0; i < n; ++i)
            buttons.push_back (std::make_unique<juce::TextButton>());
        groups.push_back (&panel.addGroup (std::make_unique<juce::Label>(), std::move (buttons)));
    }
    panel.relayout (268); // (268 + 8) / 138 = 2 columns
    // A group of n entries is 14 + 19 * n + 8 high, so 212 for ten and 60 for two. Column 1 grows
    // through 60, 120 and 180, still shorter than 212 when the last group is placed, and ends at
    // 240. The panel takes the height of its tallest column.
    EXPECT_EQ (panel.getHeight(), 240);
    EXPECT_EQ (panel.getWidth(), 268);
    EXPECT_EQ (panel.getGroups()[0].header->getBounds(), juce::Rectangle<int> (2, 2, 126, 14));
    // Entries follow each other every 19 pixels below the 14 pixel header, so the tenth starts at
    // 14 + 171 + 2 = 187.
    EXPECT_EQ (panel.getGroups()[0].buttons[9]->getBounds(), juce::Rectangle<int> (2, 14 + 9 * 19 + 2, 126, 18));
    // Column 1 starts at 138, one column and its gap, and the header is inset by 2, which gives x
    // = 140. The four groups start at y = 0, 60, 120 and 180.
    for (size_t g = 1; g < 5; ++g)
        EXPECT_EQ (panel.getGroups()[g].header->getBounds(), juce::Rectangle<int> (140, (int) (g - 1) * 60 + 2, 126, 14)) << g;

    const auto before = panel.getBounds();
    panel.relayout (0);
    EXPECT_EQ (panel.getBounds(), before) << "width 0 changes nothing";
    // (50 + 8) / 138 is 0 in whole numbers, which has to be raised to 1. Group 1 then moves from x
    // = 140 into the first column.
    panel.relayout (50);
    EXPECT_EQ (panel.getGroups()[1].header->getX(), 2) << "fewer than one column's width still gives one column";
}

TEST (BrowserContainer, SelectionQueriesReadTheSelectedId)
{
    BrowserContainer c;
    struct Case
    {
        const char* id;
        // What getSelectedSoundfont must return: the id itself for a bank, empty for an id that
        // stands for one of the other pages.
        const char* soundfont;
        bool synth, va, graph, diffSinger, utau, favourites, hosted;
    };
    // Each row sets one answer at most, so a query that also matches a neighbour's id fails here.
    // The last two rows are the edges: a maker prefix with no name after it still counts as
    // hosted, and a single leading underscore is still a bank's name.
    const Case cases[] = {
        { "FluidR3_GM", "FluidR3_GM", false, false, false, false, false, false, false },
        { "__dx7__", "", true, false, false, false, false, false, false },
        { "__va__", "", false, true, false, false, false, false, false },
        { "__nodegraph__", "", false, false, true, false, false, false, false },
        { "__diffsinger__", "", false, false, false, true, false, false, false },
        { "__utau__", "", false, false, false, false, true, false, false },
        { "__favorites__", "", false, false, false, false, false, true, false },
        { "__vst3_mfr_Acme", "", false, false, false, false, false, false, true },
        { "__vst2_mfr_", "", false, false, false, false, false, false, true },
        { "_single", "_single", false, false, false, false, false, false, false },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.id);
        c.selectedId = k.id;
        EXPECT_EQ (c.getSelectedSoundfont(), juce::String (k.soundfont));
        EXPECT_EQ (c.isSynthSelected(), k.synth);
        EXPECT_EQ (c.isVASelected(), k.va);
        EXPECT_EQ (c.isNodeGraphSelected(), k.graph);
        EXPECT_EQ (c.isDiffSingerSelected(), k.diffSinger);
        EXPECT_EQ (c.isUtauSelected(), k.utau);
        EXPECT_EQ (c.isFavoritesSelected(), k.favourites);
        // Despite its name this query answers for both hosted formats, as the __vst2_mfr_ row
        // expects.
        EXPECT_EQ (c.isVst3Selected(), k.hosted);
    }
}

TEST (BrowserContainer, ARequestedResizeOutsideABrowserWindowDoesNothing)
{
    BrowserContainer c;
    // A plain component as parent, so the container finds no browser window above it that could
    // carry out the request. Inside an overlay the same call resizes the panel.
    juce::Component plain;
    plain.setSize (800, 600);
    plain.addAndMakeVisible (c);
    c.setBounds (10, 10, 300, 200);
    c.requestResize (600, 500);
    EXPECT_EQ (c.getBounds(), juce::Rectangle<int> (10, 10, 300, 200));
}

TEST (BrowserContainer, TheLoadingOverlayTicksEvery40MsAndItsSegmentReentersEvery50Ticks)
{
    // Declared before the container, so it is destroyed after it and outlives the timer the
    // container starts.
    zibrotest::SteppedBrowserClock clock;
    BrowserContainer c;
    c.setSize (600, 500);
    // A phase left in mid-sweep, so that the 0 expected after showing proves a reset and not just
    // the initial value.
    c.loadingPhase = 0.7f;
    c.showLoadingOverlay ("Loading X...");
    EXPECT_TRUE (c.loading);
    EXPECT_EQ (c.loadingText, "Loading X...");
    EXPECT_EQ (c.loadingPhase, 0.0f) << "showing starts the sweep again";
    EXPECT_TRUE (clock.isTicking (c));
    EXPECT_EQ (clock.intervalOf (c), 40);

    // One millisecond short of the interval: no tick yet. The next millisecond completes the 40
    // and moves the phase by 0.02, so 50 ticks make one whole sweep.
    clock.advance (39);
    EXPECT_EQ (c.loadingPhase, 0.0f);
    clock.advance (1);
    EXPECT_NEAR (c.loadingPhase, 0.02f, 1e-6f);

    // One sweep: the segment starts at the bar's left end, moves right and
    // leaves; 50 ticks (2 s) later it is where it was.
    const auto at = [&] { return InstrumentBrowser::BrowserContainer::loadingSegment (600, 500, c.loadingPhase); };
    const auto start = at();
    // The bar is 200 wide and centred in the part right of x = 151: 151 + 224.5 - 100 = 275.5, so
    // it ends at 475.5.
    const float barLeft = 151.0f + (600.0f - 151.0f) / 2.0f - 100.0f;
    EXPECT_FLOAT_EQ (start.getX(), barLeft);
    EXPECT_FLOAT_EQ (start.getWidth(), 60.0f);
    float lastX = start.getX();
    // Set once the segment has gone off the bar. From then on it has to stay empty until the sweep
    // is over, so a segment that jumps back early is caught.
    bool left = false;
    for (int tick = 1; tick < 50; ++tick)
    {
        clock.advance (40);
        const auto segment = at();
        if (segment.isEmpty())
        {
            left = true;
            continue;
        }
        EXPECT_FALSE (left) << "tick " << tick << ": back before the sweep ended";
        EXPECT_GE (segment.getX(), lastX) << tick;
        EXPECT_LE (segment.getRight(), barLeft + 200.0f + 1e-3f) << tick;
        lastX = segment.getX();
    }
    // The fiftieth tick since the start was recorded. The comparison allows a small difference
    // because the phase is a float that has gone through fifty steps.
    clock.advance (40);
    EXPECT_NEAR (at().getX(), start.getX(), 1e-3f);
    EXPECT_NEAR (at().getWidth(), start.getWidth(), 1e-3f);

    c.hideLoadingOverlay();
    EXPECT_FALSE (c.loading);
    EXPECT_FALSE (clock.isTicking (c));
}
} // namespace
