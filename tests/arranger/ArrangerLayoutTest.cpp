// The arranger's structure without a display: lane heights, the content size
// (and its int range), the wheel rule, grid snapping with swing, the shared
// state's change rule and the change-detected repaint.

#include "ArrangerRig.h"

#include "processor/Transport.h"
#include "support/NoteBuilders.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using arrangertest::ArrangerRig;

// The factor is held to 1..5 before it multiplies the base, so 48 at 7.0 gives 48 x 5 = 240 and a
// factor of 0 still leaves the full base height. Of the two half cases just the 12.5 row tells
// half-to-even from half-up, because 13.5 goes to 14 under both rules.
TEST (ArrangerLanes, HeightsFollowTheScaleLimitedToOneToFiveRoundedHalfToEven)
{
    struct Case
    {
        int base;
        float scale;
        int height;
    };
    const Case cases[] = {
        { 48, 0.5f, 48 }, { 48, 7.0f, 240 }, { 48, 1.25f, 60 }, { 48, 1.0f, 48 },
        { 10, 1.25f, 12 }, // 12.5 rounds to the even 12
        { 10, 1.35f, 14 }, // 13.5 rounds to the even 14
        { 1, 0.0f, 1 },
    };
    for (const auto& c : cases)
    {
        ArrangerRig r (1);
        r.view->baseLaneHeight = c.base;
        r.tracks()[0].laneHeightScale = c.scale;
        EXPECT_EQ (r.view->laneHeightForIndex (0), c.height) << c.base << " x " << c.scale;
    }
}

TEST (ArrangerLanes, LanesStackWithoutGapsAndQueriesOutsideThemReportNothing)
{
    // With the middle lane doubled the lanes cover y 0..47, 48..143 and 144..191. A lane owns its
    // top row but not the row where the next one begins.
    ArrangerRig r (3);
    r.tracks()[1].laneHeightScale = 2.0f;
    EXPECT_EQ (r.view->totalLanesHeight(), 48 + 96 + 48);
    EXPECT_EQ (r.view->laneTopForIndex (2), 144);
    EXPECT_EQ (r.view->laneIndexAtY (-1), -1);
    EXPECT_EQ (r.view->laneIndexAtY (0), 0);
    EXPECT_EQ (r.view->laneIndexAtY (47), 0);
    EXPECT_EQ (r.view->laneIndexAtY (48), 1);
    EXPECT_EQ (r.view->laneIndexAtY (143), 1);
    EXPECT_EQ (r.view->laneIndexAtY (191), 2);
    EXPECT_EQ (r.view->laneIndexAtY (192), -1);
    EXPECT_EQ (r.view->laneHeightForIndex (3), 0);
    // The editor's name for the base height is the same storage.
    r.view->laneHeight = 30;
    EXPECT_EQ (r.view->baseLaneHeight, 30);
}

TEST (ArrangerContentSize, WidthLeaves64BeatsAfterTheContentAndNeverFewerThan256)
{
    struct Case
    {
        float clipEnd;
        int beats;
    };
    // A fractional end is rounded up to a whole beat before it becomes pixels: 299.5 + 64 = 363.5
    // counts as 364, as 300 does. For 10.2 the sum is about 75, so the floor of 256 wins.
    for (const auto& c : { Case { 0.0f, 256 }, Case { 10.2f, 256 }, Case { 300.0f, 364 }, Case { 299.5f, 364 } })
    {
        ArrangerRig r (1);
        if (c.clipEnd > 0.0f)
            r.addClip (0, 1, 0.0f, c.clipEnd);
        r.view->updateContentSize();
        EXPECT_EQ (r.view->getWidth(), (int) (c.beats * 54.0f)) << c.clipEnd;
    }
}

TEST (ArrangerContentSize, FreeNotesCountForTheEndAsClipsDo)
{
    ArrangerRig r (1);
    zibrotest::addStoredNote (*r.p, 60, 400.0f, 2.0f, r.tracks()[0].id);
    r.view->updateContentSize();
    EXPECT_EQ (r.view->getWidth(), (402 + 64) * 54);
}

TEST (ArrangerContentSize, ANoteFarOutStaysInsideTheIntRange)
{
    ArrangerRig r (1);
    r.timeline.setPixelsPerBeat (200.0f);
    // A billion beats at 200 px each is 2 x 10^11 px, roughly ninety times the int maximum. The
    // width has to be limited before the conversion, since casting a float beyond the int range is
    // undefined.
    r.addClip (0, 1, 1.0e9f, 4.0f);
    r.view->updateContentSize();
    EXPECT_EQ (r.view->getWidth(), std::numeric_limits<int>::max());
    EXPECT_GT (r.view->getHeight(), 0);
}

TEST (ArrangerContentSize, HeightCoversTheViewTheDropLaneAndTheSidebarsExtra)
{
    ArrangerRig r (2);
    r.view->updateContentSize();
    EXPECT_EQ (r.view->getHeight(), 96); // no viewport: visible height 0

    // The 96 px of lanes are lower than the visible area, so that area sets the height. No
    // updateContentSize call follows here: placing the view in the viewport must itself bring the
    // size up to date.
    r.inViewport (800, 400);
    const int visible = r.viewport.getMaximumVisibleHeight();
    EXPECT_EQ (r.view->getHeight(), visible);

    int askedOverflow = -1;
    r.view->extraHeightProvider = [&] (int overflow) {
        askedOverflow = overflow;
        return 1000;
    };
    r.view->updateContentSize();
    // The two lanes fit into the visible height, so the overflow passed to the provider is 0. Its
    // answer is added to the lanes' 96 px, not to the visible height.
    EXPECT_EQ (askedOverflow, 0);
    EXPECT_EQ (r.view->getHeight(), 96 + 1000);

    // The provider goes first, so that the sum holds just the lanes and the drop lane. A base of
    // 300 then makes 600 px of lanes plus one 300 px drop lane, more than the viewport shows.
    r.view->extraHeightProvider = nullptr;
    r.view->mediaDragActive = true;
    r.view->baseLaneHeight = 300;
    r.view->updateContentSize();
    EXPECT_EQ (r.view->getHeight(), 2 * 300 + 300);
}

TEST (ArrangerContentSize, With256TracksThereIsNoDropLane)
{
    // Both counts come to 12288 px: 255 lanes plus a drop lane, or 256 lanes. The height alone
    // can't tell them apart, so isNewTrackDropLaneShown is checked as well.
    for (const int count : { 255, 256 })
    {
        ArrangerRig r (count);
        ASSERT_EQ ((int) r.tracks().size(), count);
        r.view->mediaDragActive = true;
        r.view->updateContentSize();
        EXPECT_EQ (r.view->isNewTrackDropLaneShown(), count == 255);
        EXPECT_EQ (r.view->getHeight(), count * 48 + (count == 255 ? 48 : 0));
    }
}

TEST (ArrangerContentSize, ExtendBeyondViewCoversTheViewAnd64BeatsMore)
{
    ArrangerRig r (1);
    // At 10 px a beat the usual 256 beats take 2560 px, less than the 4000 px view, so the visible
    // width decides and the 64 extra beats add 640 px.
    r.view->extendBeyondView = true;
    r.timeline.setPixelsPerBeat (10.0f);
    r.inViewport (4000, 300);
    // The visible width is the viewport's, less a vertical scroll bar while one shows.
    EXPECT_GE (r.view->getWidth(), 4000 - 12 + 640);
    EXPECT_LE (r.view->getWidth(), 4000 + 640);
    r.viewport.setViewPosition (300, 0);
    r.view->updateContentSize();
    EXPECT_GE (r.view->getWidth(), 300 + 4000 - 12 + 640);
}

// --- wheel ---

struct WheelCase
{
    const char* name;
    float dx, dy;
    bool ctrl, shift;
    float ppbBefore;
    int scrollBefore;
    float ppbAfter;
    // A negative value means the scroll position is not checked. The zoom rows use it, because a
    // zoom may move the scroll to hold the mouse's beat.
    int scrollAfter;
    bool viewChanged;
};

TEST (ArrangerWheel, VerticalZoomsShiftOrHorizontalPansCtrlZoomsWithinLimits)
{
    // A wheel step of 0.5 scales the zoom by 1.25 (54 to 67.5) and -0.5 by 0.75 (to 40.5). A pan
    // subtracts 80 px a unit on both axes: dx -1 and dy 0.2 from 400 give 400 + 80 - 16 = 464. The
    // last row would land at -80, is held at 0 and so counts as no change.
    const WheelCase cases[] = {
        { "plain vertical zooms in", 0.0f, 0.5f, false, false, 54.0f, 0, 67.5f, -1, true },
        { "plain vertical zooms out", 0.0f, -0.5f, false, false, 54.0f, 0, 40.5f, -1, true },
        { "shift pans left by 80 px a unit", 0.0f, 1.0f, false, true, 54.0f, 400, 54.0f, 320, true },
        { "shift pans right", 0.0f, -0.5f, false, true, 54.0f, 400, 54.0f, 440, true },
        { "horizontal pans, each product truncated", -1.0f, 0.2f, false, false, 54.0f, 400, 54.0f, 464, true },
        { "ctrl on horizontal zooms", 1.0f, 0.5f, true, false, 54.0f, 0, 67.5f, -1, true },
        { "ctrl and shift zoom", 0.0f, 0.5f, true, true, 54.0f, 0, 67.5f, -1, true },
        { "zoom stops at 200", 0.0f, 1.0f, false, false, 190.0f, 0, 200.0f, -1, true },
        { "zoom stops at 4", 0.0f, -1.0f, false, false, 5.0f, 0, 4.0f, -1, true },
        { "at 200 zooming in calls nothing", 0.0f, 1.0f, false, false, 200.0f, 0, 200.0f, -1, false },
        { "a step below 0.001 calls nothing", 0.0f, 1.0e-6f, false, false, 54.0f, 0, 54.0f, -1, false },
        { "a pan at 0 calls nothing", 0.0f, 1.0f, false, true, 54.0f, 0, 54.0f, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ArrangerRig r (2);
        r.timeline.setPixelsPerBeat (c.ppbBefore);
        r.timeline.setScrollX (c.scrollBefore);
        int changed = 0;
        r.view->onViewChanged = [&] { ++changed; };
        // Read after the set-up writes, which may advance the version themselves, so that a later
        // difference can come from applyWheel alone.
        const auto version = r.timeline.version;
        r.view->applyWheel (100.0f, c.dx, c.dy, c.ctrl, c.shift);
        EXPECT_FLOAT_EQ (r.timeline.pixelsPerBeat, c.ppbAfter);
        if (c.scrollAfter >= 0)
        {
            EXPECT_EQ (r.timeline.scrollX, c.scrollAfter);
        }
        EXPECT_EQ (changed, c.viewChanged ? 1 : 0);
        if (! c.viewChanged)
        {
            EXPECT_EQ (r.timeline.version, version);
        }
    }
}

TEST (ArrangerWheel, ZoomKeepsTheBeatUnderTheMouseInAViewport)
{
    ArrangerRig r (2);
    r.inViewport (800, 300);
    r.viewport.setViewPosition (540, 0);
    r.timeline.setScrollX (r.viewport.getViewPositionX());
    ASSERT_EQ (r.viewport.getViewPositionX(), 540);
    const float mouseX = 1080.0f; // beat 20 at 54 px per beat
    r.view->applyWheel (mouseX, 0.0f, 0.5f, false, false);
    EXPECT_FLOAT_EQ (r.timeline.pixelsPerBeat, 67.5f);
    // Beat 20 moves from content x 1080 to 20 x 67.5 = 1350. Keeping it 540 px from the view's
    // left edge needs a scroll of 1350 - 540 = 810.
    EXPECT_EQ (r.viewport.getViewPositionX(), 810);
    EXPECT_EQ (r.timeline.scrollX, 810);
    // The mouse sits 540 px into the view: the same beat is under it.
    EXPECT_FLOAT_EQ ((810.0f + 540.0f) / 67.5f, 20.0f);
    EXPECT_EQ (r.view->getWidth(), (int) (256 * 67.5f));
}

TEST (ArrangerWheel, PanInAViewportStoresWhereTheViewportLanded)
{
    ArrangerRig r (1);
    r.inViewport (800, 300);
    r.view->applyWheel (0.0f, -1.0f, 0.0f, false, false);
    EXPECT_EQ (r.viewport.getViewPositionX(), 80);
    EXPECT_EQ (r.timeline.scrollX, 80);
}

TEST (ArrangerWheel, NothingWhileAMiddleButtonPanRuns)
{
    ArrangerRig r (1);
    r.view->middlePanActive = true;
    r.view->applyWheel (0.0f, 0.0f, 0.5f, false, false);
    EXPECT_FLOAT_EQ (r.timeline.pixelsPerBeat, 54.0f);
}

// --- snapping ---

TEST (ArrangerSnap, AdaptiveStepFollowsTheZoomAndAFixedDivisionTheSignature)
{
    struct Case
    {
        float ppb;
        int division;
        int numerator, denominator; // 0: no marker added
        float step;
    };
    // Steps are in quarter-note beats, so the 6/8 unit is 0.5. A fixed division splits that unit
    // whatever the zoom: 0.5 / 4 = 0.125 at both 54 and 4 px. Division 0 adapts instead: at 54 px
    // the step is 27 px wide, at 200 px it is 25.
    const Case cases[] = {
        { 54.0f, 0, 0, 0, 0.5f },   { 200.0f, 0, 0, 0, 0.125f }, { 10.0f, 0, 0, 0, 1.0f },
        { 6.0f, 0, 6, 8, 0.5f },    { 54.0f, 4, 6, 8, 0.125f },  { 4.0f, 4, 6, 8, 0.125f },
        { 200.0f, 0, 6, 8, 0.125f }, // 6/8: 100 px per eighth, 16 parts would be 6.25 px
        { 54.0f, 3, 4, 4, 1.0f / 3.0f },
    };
    for (const auto& c : cases)
    {
        ArrangerRig r (1);
        if (c.numerator > 0)
            r.p->getTransport().addOrUpdateTimeSignatureMarker (0.0, c.numerator, c.denominator);
        r.timeline.setPixelsPerBeat (c.ppb);
        r.view->snapDivision = c.division;
        EXPECT_FLOAT_EQ (r.view->gridStepAt (1.0f), c.step) << c.ppb << " " << c.division << " " << c.numerator;
    }
}

TEST (ArrangerSnap, SnapsToTheNearestLineFromTheMarkerInForce)
{
    ArrangerRig r (1);
    EXPECT_FLOAT_EQ (r.view->snapBeat (0.3f), 0.5f);
    EXPECT_FLOAT_EQ (r.view->snapBeat (0.2f), 0.0f);
    // A 3/4 bar starting at 1.25 beats: lines run from the marker.
    r.p->getTransport().addOrUpdateTimeSignatureMarker (1.25, 3, 4);
    // Division 1 gives whole-beat lines at 1.25, 2.25 and so on, so 2.1 goes to 2.25; a grid
    // counted from beat 0 would give 2.0.
    r.view->snapDivision = 1;
    EXPECT_FLOAT_EQ (r.view->snapBeat (2.1f), 2.25f);
    EXPECT_FLOAT_EQ (r.view->snapBeat (0.9f), 1.0f); // before the marker: the base signature's grid
}

TEST (ArrangerSnap, SwingMovesOddLinesOfTheSwingGrid)
{
    ArrangerRig r (1);
    // Snap and swing grid share the half-beat step, so the line at 0.5 is an odd one and moves.
    r.view->snapDivision = 2;
    r.view->setGridSwingSettings (true, 0.5f, 2);
    // The half-beat line moves by 0.5 x 0.5 / 2.
    EXPECT_FLOAT_EQ (r.view->snapBeat (0.6f), 0.625f);
    r.view->setGridSwingSettings (false, 0.5f, 2);
    EXPECT_FLOAT_EQ (r.view->snapBeat (0.6f), 0.5f);
}

TEST (ArrangerSnap, SwingSettingsAreLimitedAndRepaintOnlyOnAChange)
{
    ArrangerRig r (1);
    // Amounts are held to -1..1. Division 3 isn't kept but becomes 4, while 16 below stays as
    // given.
    r.view->setGridSwingSettings (true, 2.0f, 3);
    EXPECT_FLOAT_EQ (r.view->swingAmount, 1.0f);
    EXPECT_EQ (r.view->swingDivision, 4);
    EXPECT_TRUE (r.view->swingEnabled);
    r.view->setGridSwingSettings (true, -3.0f, 16);
    EXPECT_FLOAT_EQ (r.view->swingAmount, -1.0f);
    EXPECT_EQ (r.view->swingDivision, 16);
    // Below the change threshold the amount is still stored.
    r.view->setGridSwingSettings (true, -0.99995f, 16);
    EXPECT_FLOAT_EQ (r.view->swingAmount, -0.99995f);
}

// --- shared state and repaint ---

TEST (SharedTimeline, AWriterAdvancesTheVersionOnlyOnARealChange)
{
    SharedTimelineState t;
    EXPECT_FALSE (t.setScrollX (0));
    EXPECT_FALSE (t.setScrollX (-5)); // never negative
    EXPECT_TRUE (t.setScrollX (10));
    // 54.0000001 has no float of its own and rounds to 54.0f, so this writes the value already
    // held.
    EXPECT_FALSE (t.setPixelsPerBeat (54.0000001f));
    EXPECT_TRUE (t.setPixelsPerBeat (500.0f));
    EXPECT_FLOAT_EQ (t.pixelsPerBeat, 200.0f);
    EXPECT_FALSE (t.setPlayheadBeat (0.0000001));
    EXPECT_TRUE (t.setPlayheadBeat (2.0));
    EXPECT_FALSE (t.setPlayheadBeat (std::numeric_limits<double>::quiet_NaN()));
    // One step each for scroll 10, zoom (500 held to 200) and playhead 2.0; the refused writes,
    // NaN among them, add none.
    EXPECT_EQ (t.version, 3u);
    // The editor's names are the same storage.
    EXPECT_FLOAT_EQ (t.beatWidth, 200.0f);
    ++t.changeCounter;
    EXPECT_EQ (t.version, 4u);
}

TEST (ArrangerRepaint, AnUnchangedSecondCallDoesNothingAndEveryKeyPartCounts)
{
    ArrangerRig r (2);
    EXPECT_TRUE (r.view->repaintIfNeeded());
    EXPECT_FALSE (r.view->repaintIfNeeded());
    r.timeline.setScrollX (30);
    EXPECT_TRUE (r.view->repaintIfNeeded());
    EXPECT_FALSE (r.view->repaintIfNeeded());
    // Written straight into the track, past the timeline's setters, so the key must hold the lane
    // heights as well as the timeline's values.
    r.tracks()[1].laneHeightScale = 2.0f;
    EXPECT_TRUE (r.view->repaintIfNeeded());
    r.view->baseLaneHeight = 40;
    EXPECT_TRUE (r.view->repaintIfNeeded());
    r.p->getTrackSettings().initializeTracks (3);
    EXPECT_TRUE (r.view->repaintIfNeeded());
    EXPECT_FALSE (r.view->repaintIfNeeded());
}

TEST (ArrangerRenameField, SitsOverItsClipAndEmptiesWhenTheClipIsGone)
{
    ArrangerRig r (2);
    r.addClip (1, 7, 2.0f, 0.5f);
    r.view->setSize (2000, 200);
    r.view->renameTrackId = r.tracks()[1].id;
    r.view->renameClipId = 7;
    r.view->clipNameEditor.setVisible (true);
    r.view->resized();
    // x is 2 x 54 + 4 and y is the second lane's top, 48, plus 5; the height is 48 - 10. The clip
    // is just 27 px wide, so the field takes a width of 48 instead of shrinking with it.
    EXPECT_EQ (r.view->clipNameEditor.getBounds(), juce::Rectangle<int> (112, 53, 48, 38));
    r.tracks()[1].clips.clear();
    r.view->resized();
    EXPECT_TRUE (r.view->clipNameEditor.getBounds().isEmpty());
}

TEST (ArrangerRenderFlags, SetByNameOrAllAtOnce)
{
    // The flags are static and outlive this test, so the closing set of "all" also puts filmstrip
    // back for tests that run later in the process.
    auto& flags = ArrangerViewComponent::videoClipDebug;
    EXPECT_TRUE (flags.set ("filmstrip", false));
    EXPECT_FALSE (flags.filmstrip.load());
    EXPECT_TRUE (flags.crossfade.load());
    EXPECT_FALSE (flags.set ("nonsense", false));
    EXPECT_TRUE (flags.set ("all", true));
    EXPECT_TRUE (flags.filmstrip.load());
}

TEST (ClipRefRecord, ComparesBothIdsAndConvertsFromTheEditorsPairs)
{
    ArrangerRig r (1);
    r.view->selection.push_back (std::make_pair (3, 4));
    // The track id comes first and the clip id second, so swapped numbers name a different clip.
    EXPECT_EQ (r.view->selection[0], ClipRef (3, 4));
    EXPECT_NE (r.view->selection[0], ClipRef (4, 3));
    const std::pair<int, int> back = r.view->selection[0];
    EXPECT_EQ (back.second, 4);
}
} // namespace
