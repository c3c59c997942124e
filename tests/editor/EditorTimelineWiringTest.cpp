// The timeline's wiring: the wheel pans or zooms around the beat under the
// mouse, and a viewport scroll reaches the timeline and the sidebars.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "sidebar/TrackSidebarComponent.h"

namespace
{
using namespace editortest;

// Feeds wheel moves and scroll positions straight into the editor's arranger handlers and checks
// the shared timeline, the viewport and the components that follow them. A wheel move either pans
// the viewport or changes the beat width, and a zoom then scrolls so that the beat under the mouse
// stays put. Scrolling writes the position to the timeline, whose change counter rises when the
// stored value really changes. Both handlers do nothing to the timeline while the arranger is
// hidden.
juce::MouseWheelDetails wheelOf (float dx, float dy)
{
    juce::MouseWheelDetails w {};
    w.deltaX = dx;
    w.deltaY = dy;
    return w;
}

TEST (EditorTimelineWiring, WheelPansOrZoomsAroundTheBeatUnderTheMouse)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.setArrangerViewVisible (true);

    struct Case
    {
        const char* name;
        float width, dx, dy;
        bool ctrl, shift;
        bool pans;
        float zoomed; // 0: unchanged
    };
    // Ctrl wins over shift and over a horizontal delta, and the zoom takes its amount from the
    // vertical one: 0.2 scales the width by 1.1 and -0.2 by 0.9. The width stays within 4 to 200,
    // so the last two rows end at a limit.
    const Case cases[] = {
        { "horizontal without modifiers pans", 54.0f, 0.5f, 0.1f, false, false, true, 0.0f },
        { "vertical without modifiers zooms", 54.0f, 0.0f, 0.2f, false, false, false, 54.0f * 1.1f },
        { "shift with vertical pans", 54.0f, 0.0f, 0.2f, false, true, true, 0.0f },
        { "ctrl with horizontal zooms", 54.0f, 0.5f, 0.2f, true, false, false, 54.0f * 1.1f },
        { "ctrl with shift zooms", 54.0f, 0.0f, -0.2f, true, true, false, 54.0f * 0.9f },
        { "no further in at 200", 200.0f, 0.0f, 0.5f, false, false, false, 0.0f },
        { "out stops at 4", 5.0f, 0.0f, -1.9f, false, false, false, 4.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        e.sharedTimeline.beatWidth = c.width;
        // The content must have its new width first, because the viewport limits a position to
        // what the content allows.
        e.arrangerView.updateContentSize();
        e.arrangerViewport.setViewPosition (100, 0);
        // Read back instead of assuming 100, for the same limit. The timeline then gets this
        // value, so it starts in step with the view.
        const int viewX = e.arrangerViewport.getViewPositionX();
        e.sharedTimeline.scrollX = viewX;
        const auto counter = e.sharedTimeline.changeCounter;
        // Measured from the content's left edge and not the view's: ten beats and 40 pixels, so
        // 580 at a width of 54.
        const int mouseX = 10 * (int) c.width + 40; // in the arranger
        e.handleArrangerWheel (wheelOf (c.dx, c.dy), c.ctrl, c.shift, false, mouseX);

        if (c.pans)
        {
            // 80 px a wheel unit, to the left for positive deltas.
            EXPECT_EQ (e.arrangerViewport.getViewPositionX(),
                       juce::jmax (0, viewX - (int) (c.dx * 80.0f) - (int) (c.dy * 80.0f)));
        }
        if (c.zoomed == 0.0f)
        {
            EXPECT_FLOAT_EQ (e.sharedTimeline.beatWidth, c.width);
            // A pan may raise the counter through the scroll it causes, so the unchanged count is
            // expected just for a zoom that is already at its limit.
            if (! c.pans)
            {
                EXPECT_EQ (e.sharedTimeline.changeCounter, counter);
            }
            continue;
        }
        EXPECT_FLOAT_EQ (e.sharedTimeline.beatWidth, c.zoomed);
        EXPECT_GT (e.sharedTimeline.changeCounter, counter);
        // The beat under the mouse keeps its place in the view.
        const int maxX = juce::jmax (0, e.arrangerView.getWidth() - e.arrangerViewport.getViewWidth());
        const double beatAtMouse = (double) mouseX / c.width;
        // At 54 with the view at 100, the mouse is 480 pixels into the view at beat 10.74. Zoomed
        // to 59.4 that beat lies near 638, so the view moves to about 158, limited to the new
        // content width.
        const int expectX = juce::jlimit (0, maxX, (int) ((double) e.sharedTimeline.beatWidth * beatAtMouse - (mouseX - viewX)));
        EXPECT_EQ (e.arrangerViewport.getViewPositionX(), expectX);
        EXPECT_EQ (e.sharedTimeline.scrollX, expectX);
        // The content rule ran: the main roll and the ruler follow.
        EXPECT_FLOAT_EQ (rollFields (e.pianoRoll).pixelsPerBeat, c.zoomed);
        EXPECT_FLOAT_EQ (e.beatRuler.beatWidth, c.zoomed);
    }

    // Nothing while a drag runs, with the middle button, or with the arranger hidden.
    e.sharedTimeline.beatWidth = 54.0f;
    e.arrangerView.dragInProgress = true;
    e.handleArrangerWheel (wheelOf (0.0f, 0.3f), false, false, false, 100);
    // Reset before the next call, so that each of the three calls is blocked by one condition
    // alone.
    e.arrangerView.dragInProgress = false;
    e.handleArrangerWheel (wheelOf (0.0f, 0.3f), false, false, true, 100);
    e.setArrangerViewVisible (false);
    e.handleArrangerWheel (wheelOf (0.0f, 0.3f), false, false, false, 100);
    EXPECT_FLOAT_EQ (e.sharedTimeline.beatWidth, 54.0f);
}

TEST (EditorTimelineWiring, ViewportScrollReachesTheTimelineAndTheSidebars)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.setArrangerViewVisible (true);
    // Starts away from 0, so that the limited value below counts as a change.
    e.sharedTimeline.scrollX = 50;
    auto counter = e.sharedTimeline.changeCounter;
    e.handleArrangerVisibleAreaChanged (-5, 0);
    EXPECT_EQ (e.sharedTimeline.scrollX, 0);
    EXPECT_EQ (e.sharedTimeline.changeCounter, counter + 1);
    // The ruler takes the raw position while the timeline stops at 0, so the two differ when the
    // view lies left of the start.
    EXPECT_EQ (e.beatRuler.scrollX, -5);
    e.handleArrangerVisibleAreaChanged (-5, 0);
    EXPECT_EQ (e.sharedTimeline.changeCounter, counter + 1) << "already 0";
    e.handleArrangerVisibleAreaChanged (120, 0);
    EXPECT_EQ (e.sharedTimeline.scrollX, 120);
    EXPECT_EQ (e.sharedTimeline.changeCounter, counter + 2);

    // The sidebars scroll along, within their content and padding.
    e.trackSidebar.setSize (220, 300);
    e.trackSidebar.contentHeight = 500;
    e.trackSidebar.extraScrollPadding = 50;
    // The same horizontal position as before, so now the vertical one is what moves.
    e.handleArrangerVisibleAreaChanged (120, 100);
    EXPECT_EQ (e.trackSidebar.scrollOffset, 100);
    e.handleArrangerVisibleAreaChanged (120, 1000);
    // 500 of content plus 50 of padding less the height of 300 leaves 250 as the furthest offset,
    // so 1000 stops there.
    EXPECT_EQ (e.trackSidebar.scrollOffset, 250);

    // Hidden, the arranger's scroll is not followed.
    e.setArrangerViewVisible (false);
    e.handleArrangerVisibleAreaChanged (300, 0);
    EXPECT_EQ (e.sharedTimeline.scrollX, 120);
}
} // namespace
