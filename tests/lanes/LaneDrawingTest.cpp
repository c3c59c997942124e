// Freehand strokes, erasing, simplification and grid snapping on the lane
// panel, and strokes racing a thread that evaluates the lanes under the
// try-lock as the render does.

#include "LanesRig.h"

#include "processor/Transport.h"

#include <atomic>
#include <chrono>
#include <thread>

using lanestest::LanesRig;

namespace
{
// A panel with one unfolded lane of `cc` on the first track, velocity hidden,
// so the lane's top is 0; 100 px per beat, no scroll.
struct DrawRig : LanesRig
{
    int t = 0;
    explicit DrawRig (int cc, float ppb = 100.0f)
    {
        t = trackId (0);
        panel->currentTrackId = t;
        panel->velocityVisible = false;
        panel->setScrollAndZoom (0, ppb, 4, 4, 0, 0.0f, true, 4);
        // handleDraw() and handleErase() act on this lane. finishStroke() resets it to -1, so a
        // test that goes on drawing afterwards has to set it again.
        panel->activeCCLane = cc;
    }
    // The lane's body starts 60 px from the left, so at 100 px per beat beat 2 is at x 260.
    // Vertically the lane is 80 px tall with value 1 at the top: 0.25 is at y 60.
    int xAt (float beat) const { return 60 + (int) std::lround (beat * panel->pixelsPerBeat); }
    static int yAt (float value) { return (int) std::lround ((1.0f - value) * 80.0f); }

    // One gesture through the positions, as the pointer handlers drive it.
    void stroke (std::initializer_list<juce::Point<int>> positions)
    {
        // (-1, -1) means that there is no previous position, so the first call is a click and not
        // a line from wherever the last stroke ended. From then on each position has to be stored
        // after the call, because the handler joins it to the next one.
        panel->lastMousePosition = { -1, -1 };
        for (auto pos : positions)
        {
            panel->handleDraw (pos, 0, 80);
            panel->lastMousePosition = pos;
        }
    }
    void erase (std::initializer_list<juce::Point<int>> positions)
    {
        // The same marker separates a click from a sweep here: one position removes a single
        // point, while two positions clear the range between them.
        panel->lastMousePosition = { -1, -1 };
        for (auto pos : positions)
        {
            panel->handleErase (pos);
            panel->lastMousePosition = pos;
        }
    }
};
} // namespace

TEST (LaneDrawing, AFirstStrokeCreatesTheLaneWithItsAnchorThenThePoint)
{
    DrawRig r (7);
    r.stroke ({ { r.xAt (2.0f), DrawRig::yAt (0.25f) } });
    const auto pts = r.points (r.t, 7);
    ASSERT_EQ (pts.size(), 2u);
    EXPECT_FLOAT_EQ (pts[0].beat, 0.0f);
    // The anchor of a new lane for controller 7 is at full value and does not take over the
    // stroke's 0.25.
    EXPECT_FLOAT_EQ (pts[0].value, 1.0f);
    EXPECT_FLOAT_EQ (pts[1].beat, 2.0f);
    EXPECT_FLOAT_EQ (pts[1].value, 0.25f);
}

TEST (LaneDrawing, AStrokeReplacesTheSweptRangeWithALineAndKeepsTheAnchor)
{
    DrawRig r (1);
    r.setPoints (r.t, 1, { { 0.0f, 0.3f }, { 0.5f, 0.9f }, { 1.5f, 0.9f }, { 4.0f, 0.6f } });
    // Right to left, from beat 2 at 0 down to beat 0 at 1 (crossing the anchor's beat).
    r.stroke ({ { r.xAt (2.0f), DrawRig::yAt (0.0f) }, { 0, DrawRig::yAt (1.0f) } });
    const auto pts = r.points (r.t, 1);
    EXPECT_FLOAT_EQ (pts.front().beat, 0.0f); // the anchor stays, with the stroke's value
    EXPECT_FLOAT_EQ (pts.back().beat, 4.0f);  // outside the sweep: untouched
    EXPECT_FLOAT_EQ (pts.back().value, 0.6f);
    // The stroke ran from right to left, yet the points must be stored in rising beat order, with
    // no beat twice.
    for (std::size_t i = 1; i < pts.size(); ++i)
        EXPECT_LT (pts[i - 1].beat, pts[i].beat);
    for (const auto& p : pts)
        if (p.beat > 0.0f && p.beat <= 2.0f)
        {
            EXPECT_NEAR (p.value, 1.0f - p.beat / 2.0f, 0.02f) << p.beat;
        }
    // The stroke's own point at beat 0 has to merge with the anchor, not stand beside it.
    EXPECT_EQ (std::count_if (pts.begin(), pts.end(), [] (const auto& p) { return p.beat < 0.001f; }), 1);
}

TEST (LaneDrawing, PointDensityIsOnePerPixelAndAtMostAHundredPerBeat)
{
    struct Case
    {
        float ppb;
        int minPoints, maxPoints;
    };
    // At 10 px per beat the one-beat stroke has 10 steps, so at most 11 points with both ends. At
    // 400 px it would have 401, but the limit of 100 per beat brings it down to 101.
    for (const auto c : { Case { 10.0f, 10, 11 }, Case { 400.0f, 100, 101 } })
    {
        DrawRig r (74, c.ppb);
        r.stroke ({ { r.xAt (1.0f), 40 }, { r.xAt (2.0f), 40 } });
        const auto pts = r.points (r.t, 74);
        // The stroke starts at beat 1, so this leaves out the anchor at beat 0.
        const auto inStroke = std::count_if (pts.begin(), pts.end(), [] (const auto& p) { return p.beat >= 1.0f; });
        EXPECT_GE (inStroke, c.minPoints) << c.ppb;
        EXPECT_LE (inStroke, c.maxPoints) << c.ppb;
    }
}

TEST (LaneDrawing, AVerticalStrokeWritesOnePointWithTheCurrentValue)
{
    DrawRig r (74);
    // Both positions share one beat, so there is no range to interpolate over; the later value
    // replaces the earlier one.
    r.stroke ({ { r.xAt (1.0f), DrawRig::yAt (0.2f) }, { r.xAt (1.0f), DrawRig::yAt (0.8f) } });
    const auto pts = r.points (r.t, 74);
    ASSERT_EQ (pts.size(), 2u);
    EXPECT_FLOAT_EQ (pts[1].beat, 1.0f);
    EXPECT_FLOAT_EQ (pts[1].value, 0.8f);
}

TEST (LaneDrawing, TheEndOfAStrokeSimplifiesTheLane)
{
    DrawRig r (74);
    r.stroke ({ { r.xAt (1.0f), DrawRig::yAt (0.2f) }, { r.xAt (3.0f), DrawRig::yAt (0.6f) } });
    // Two beats at a point per pixel give about 200 points. This shows that there is something to
    // simplify before the stroke is finished.
    ASSERT_GT (r.points (r.t, 74).size(), 100u);
    r.panel->finishStroke();
    const auto pts = r.points (r.t, 74);
    EXPECT_LE (pts.size(), 4u); // anchor, and the straight stroke's ends
    EXPECT_FLOAT_EQ (pts.front().beat, 0.0f);
    // Both resets end the gesture: no lane is active, and the next press will not be joined to
    // this stroke.
    EXPECT_EQ (r.panel->activeCCLane, -1);
    EXPECT_EQ (r.panel->lastMousePosition, juce::Point<int> (-1, -1));
}

TEST (LaneDrawing, ErasingRemovesOnePointPerClickAndSweepsRangesButNeverTheAnchor)
{
    DrawRig r (1);
    const std::vector<MidiCC::AutomationPoint> start { { 0.0f, 0.3f }, { 1.0f, 0.5f }, { 1.01f, 0.6f },
                                                        { 2.0f, 0.7f }, { 3.0f, 0.8f }, { 5.0f, 0.1f } };
    r.setPoints (r.t, 1, start);
    // The click removes one point even though two are in reach, so close points can be thinned out
    // one at a time.
    r.erase ({ { r.xAt (1.0f) + 1, 10 } }); // 1 px right of beat 1: both 1.0 and 1.01 are within 2 px
    auto pts = r.points (r.t, 1);
    ASSERT_EQ (pts.size(), start.size() - 1);
    EXPECT_FLOAT_EQ (pts[1].beat, 1.01f); // the first in beat order went

    r.erase ({ { r.xAt (0.0f), 10 } });
    EXPECT_EQ (r.points (r.t, 1).size(), start.size() - 1); // the anchor stays

    // The sweep covers the points at 0, 1.01, 2 and 3. All but the anchor go, which leaves beats 0
    // and 5.
    r.erase ({ { r.xAt (0.0f), 10 }, { r.xAt (3.0f), 10 } }); // a sweep across the anchor to beat 3
    pts = r.points (r.t, 1);
    ASSERT_EQ (pts.size(), 2u);
    EXPECT_FLOAT_EQ (pts[0].beat, 0.0f);
    EXPECT_FLOAT_EQ (pts[1].beat, 5.0f);

    // No lane of that controller: the eraser creates none.
    r.panel->activeCCLane = 2;
    r.erase ({ { r.xAt (1.0f), 10 } });
    EXPECT_TRUE (r.points (r.t, 2).empty());
    auto& a = r.cc (r.t);
    // The list of lanes is shared with the evaluating side, so it is read under its lock, held
    // here to the end of the test.
    const juce::SpinLock::ScopedLockType lock (a.lock);
    EXPECT_EQ (a.lanes.size(), 1u);
}

TEST (LaneDrawing, SimplificationKeepsPointsBeyondTheTolerance)
{
    using P = lanes::CCPoint;
    struct Case
    {
        const char* what;
        std::vector<P> in;
        std::vector<float> keptBeats;
    };
    // With a tolerance of 0.04 a point 0.05 off the chord stays and one 0.03 off goes. In the case
    // of one beat the chord has no length, so the distance is taken to its end point: 0.1, which
    // is kept. End points always stay.
    const Case cases[] = {
        { "two points", { { 0, 0.1f }, { 1, 0.9f } }, { 0, 1 } },
        { "three collinear", { { 0, 0.0f }, { 1, 0.5f }, { 2, 1.0f } }, { 0, 2 } },
        { "middle 0.05 above the chord", { { 0, 0.2f }, { 1, 0.25f }, { 2, 0.2f } }, { 0, 1, 2 } },
        { "middle 0.03 above the chord", { { 0, 0.2f }, { 1, 0.23f }, { 2, 0.2f } }, { 0, 2 } },
        // Projected beyond Z: measured against Z's value (0.5), 0.03 away, so it goes.
        { "projection past the end", { { 0, 0.0f }, { 0.5f, 0.53f }, { 0.5f, 0.5f } }, { 0, 0.5f } },
        { "flat chord of one beat", { { 1, 0.5f }, { 1, 0.6f }, { 1, 0.5f } }, { 1, 1, 1 } },
        { "a step keeps its corners",
          { { 0, 0.0f }, { 1, 0.0f }, { 2, 0.0f }, { 2.01f, 1.0f }, { 3, 1.0f }, { 4, 1.0f } },
          { 0, 2, 2.01f, 4 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto out = lanes::rdpSimplify (c.in, 0.04f);
        std::vector<float> beats;
        for (const auto& p : out)
            beats.push_back (p.beat);
        EXPECT_EQ (beats, c.keptBeats);
    }
}

TEST (LaneDrawing, SnappingByZoomMetreDivisionAndSwing)
{
    struct Case
    {
        const char* what;
        lanes::Markers markers;
        float ppb;
        int division;
        float swing;
        int swingDivision;
        float beat, snapped, step;
    };
    // In 6/8 a beat is an eighth, 0.5 quarters, so division 2 gives steps of 0.25 and 8.3 goes to
    // 8.25. With swing 0.5 at division 2, the grid point at 0.5 moves by 0.125 to 0.625. That is
    // why 0.3 goes to 0, 0.3 away, and not to 0.625, 0.325 away, although it is closer to the
    // unmoved 0.5.
    const Case cases[] = {
        { "adaptive at 10 ppb: whole beats", {}, 10.0f, 0, 0.0f, 4, 1.4f, 1.0f, 1.0f },
        { "adaptive at 100 ppb: quarter beats", {}, 100.0f, 0, 0.0f, 4, 0.3f, 0.25f, 0.25f },
        { "adaptive at 600 ppb: 1/32 beats", {}, 600.0f, 0, 0.0f, 4, 0.05f, 0.0625f, 1.0f / 32.0f },
        { "6/8 from beat 8, division 2", { { 0.0, 4, 4 }, { 8.0, 6, 8 } }, 54.0f, 2, 0.0f, 4, 8.3f, 8.25f, 0.25f },
        { "never below 0", {}, 100.0f, 1, 0.0f, 4, -0.7f, 0.0f, 1.0f },
        { "swing: 0.6 to the moved 0.625", {}, 54.0f, 2, 0.5f, 2, 0.6f, 0.625f, 0.5f },
        { "swing: 0.3 to the nearer 0", {}, 54.0f, 2, 0.5f, 2, 0.3f, 0.0f, 0.5f },
        { "swing: 1.5 moves to 1.625", {}, 54.0f, 2, 0.5f, 2, 1.55f, 1.625f, 0.5f },
        { "swing at division 4: 0.25 moves to 0.375", {}, 54.0f, 4, 0.5f, 2, 0.36f, 0.375f, 0.25f },
        { "swing at division 4: 0.75 stays", {}, 54.0f, 4, 0.5f, 2, 0.76f, 0.75f, 0.25f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        lanes::GridSettings grid;
        grid.pixelsPerBeat = c.ppb;
        grid.snapDivision = c.division;
        grid.swingAmount = c.swing;
        grid.swingDivision = c.swingDivision;
        EXPECT_NEAR (lanes::snapBeat (c.markers, grid, c.beat), c.snapped, 1e-5f);
        // Swing moves the snap positions but not the step size: the swung cases at division 2
        // still report 0.5.
        EXPECT_NEAR (lanes::snapGridSizeAtBeat (c.markers, grid, c.beat), c.step, 1e-6f);
    }
}

TEST (LaneDrawing, ThePanelSnapsOnTheProcessorsMetre)
{
    LanesRig r;
    r.p->getTransport().addOrUpdateTimeSignatureMarker (8.0, 6, 8);
    // The same grid as the 6/8 case above, but with the metre read from the transport's markers: a
    // step is 0.5 in the 4/4 before beat 8 and 0.25 after it.
    r.panel->setScrollAndZoom (0, 54.0f, 4, 4, 2, 0.0f, true, 4);
    EXPECT_NEAR (r.panel->snapBeat (8.3f), 8.25f, 1e-5f);
    EXPECT_NEAR (r.panel->getSnapGridSizeAtBeat (9.0f), 0.25f, 1e-6f);
    EXPECT_NEAR (r.panel->getSnapGridSizeAtBeat (2.0f), 0.5f, 1e-6f);
}

// Built with ZIBRO_SANITIZE=thread this is the race check; in any build it
// checks that the evaluating side always sees a sorted lane.
TEST (LaneDrawing, StrokesOnALargeLaneRaceARenderThatOnlyTriesTheLock)
{
    DrawRig r (1, 100.0f);
    std::vector<MidiCC::AutomationPoint> many;
    // 10,000 points 0.01 beat apart fill 100 beats, so each stroke has a long list to rewrite
    // while it holds the lock.
    for (int i = 0; i < 10000; ++i)
        many.push_back ({ 0.01f * (float) i, (float) (i % 100) / 100.0f });
    r.setPoints (r.t, 1, many);

    auto& automation = r.cc (r.t);
    std::atomic<bool> stop { false };
    std::atomic<int> evaluations { 0 }, unsorted { 0 };
    std::thread render ([&] {
        while (! stop.load())
        {
            {
                // When a stroke holds the lock this round is skipped instead of waited for, and
                // only rounds that got the lock are counted.
                const juce::SpinLock::ScopedTryLockType lock (automation.lock);
                if (lock.isLocked())
                {
                    for (const auto& lane : automation.lanes)
                    {
                        for (std::size_t i = 1; i < lane.points.size(); ++i)
                            if (lane.points[i].beat < lane.points[i - 1].beat)
                                unsorted.fetch_add (1);
                        juce::ignoreUnused (lane.getValueAtBeat (50.0f));
                    }
                    evaluations.fetch_add (1);
                }
            }
            std::this_thread::sleep_for (std::chrono::microseconds (200)); // one block's cadence
        }
    });
    for (int pass = 0; pass < 20; ++pass)
    {
        r.panel->lastMousePosition = { -1, -1 };
        // Each pass makes 30 calls 300 px, or 3 beats, apart, and so rewrites the lane from beat 0
        // to beat 87.
        for (int x = 60; x < 60 + 9000; x += 300)
        {
            // The remainder keeps y between 0 and 79, inside the lane, while the value changes
            // from step to step.
            const juce::Point<int> pos (x, (x / 7) % 80);
            r.panel->handleDraw (pos, 0, 80);
            r.panel->lastMousePosition = pos;
        }
    }
    // The strokes may finish before the other thread has had the lock often enough. Waiting for
    // ten evaluations keeps the test from passing without having looked at the lane.
    while (evaluations.load() < 10)
        std::this_thread::yield();
    // The thread uses the locals above by reference, so it has to be stopped and joined before
    // they go out of scope.
    stop.store (true);
    render.join();
    EXPECT_EQ (unsorted.load(), 0);
    EXPECT_GT (evaluations.load(), 0);
}
