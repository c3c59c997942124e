// The track list's layout wiring: the width drag drives the rows of both
// lists and the arranger's lanes, the extra scroll padding and the scroll.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "sidebar/TrackSidebarComponent.h"

namespace
{
using namespace editortest;

// The drag factor scales the 220 wide list: 22 is raised to 120, 660 is cut to 400, and 275 stays.
// Rows and lanes then take the scale width / 180, and the arranger scrolls so that the lane under
// the anchor stays there.
TEST (EditorSidebarWiring, WidthDragClampsRoundsAndKeepsTheAnchoredArrangerRow)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.setArrangerViewVisible (true);
    // Even at width 120 a lane is 25 high, so 60 of them make 1500 pixels and leave room to
    // scroll.
    for (int i = 0; i < 60; ++i) // lanes taller than any viewport
        addTrack (r.p());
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
        // Each case starts again from 220; otherwise the factor would apply to the width the case
        // before it left behind.
        e.sidebarWidth = 220;
        e.resized();
        e.trackSidebar.onResizeDragStart();
        e.handleTrackLayoutChanged(); // rows and lanes of width 220
        const int oldLane = e.arrangerView.laneHeight;
        // 38 * 220 / 180 is 46.4, cut to 46. The checks below divide by this height, hence the
        // assert.
        ASSERT_EQ (oldLane, (int) (38.0f * 220.0f / 180.0f));
        // Five pixels into a lane, so the position does not sit on a lane border.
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
        // For width 275 the lane becomes 58: the anchor is at 130 + 925 = 1055 in the old content,
        // 58 * 1055 / 46 is 1330 in the new, and less the anchor that gives 1200. Both 1055 / 46
        // and 1330 / 58 are lane 22.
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
    // 220 * 1.001 is 220.22, which rounds to 220. The call logs were emptied after the drag start,
    // so they show this call alone.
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
    // The height matters: 800 of content in 300 of view gives the 500 that the table is worked out
    // from.
    main.setSize (220, 300);
    main.contentHeight = 800; // 500 of its own scroll
    main.extraScrollPadding = 0;

    struct Case
    {
        const char* name;
        // With 500 of its own scroll, the list returns 500 less the arranger's scroll, or takes
        // the difference as padding when the arranger has more: 200 returns 300, 900 pads by 400.
        // The cases run in order on the same list, and a clamp is expected only where the padding
        // differs from the case before.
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

// The same scroll is sent twice, first with the arranger hidden and then shown, so only visibility
// explains the different result.
TEST (EditorSidebarWiring, SidebarScrollMovesTheArrangerOnlyWhenShown)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    for (int i = 0; i < 60; ++i) // lanes taller than any viewport
        addTrack (r.p());
    e.setArrangerViewVisible (false);
    e.arrangerView.updateContentSize();
    e.trackSidebar.onScrolled (300);
    EXPECT_EQ (e.arrangerViewport.getViewPositionY(), 0);
    e.setArrangerViewVisible (true);
    // A viewport limits its position to the size of its content, so the lanes must be laid out
    // before 300 can be reached.
    e.arrangerView.updateContentSize();
    e.trackSidebar.onScrolled (300);
    EXPECT_EQ (e.arrangerViewport.getViewPositionY(), 300);
}
} // namespace
