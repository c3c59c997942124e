// The lane panel's painting: the beat grid every lane body shares, the time
// selection, the controller curve and its markers, the header texts, the
// colours and the value texts of the point tooltip.

#include "LanesRig.h"

#include "theme/ColorPalette.h"

#include <cmath>

using lanestest::LanesRig;

namespace
{
// Keeps the order and any repeats, and looks at one kind only, so a beat line at the right x
// cannot satisfy a check that asks for a bar line.
std::vector<float> linesOf (const std::vector<lanes::GridLine>& lines, lanes::GridLine::Kind kind)
{
    std::vector<float> xs;
    for (const auto& l : lines)
        if (l.kind == kind)
            xs.push_back (l.x);
    return xs;
}

// The positions are products of floats, so a thousandth of a pixel of difference is accepted.
bool contains (const std::vector<float>& xs, float x)
{
    for (float v : xs)
        if (std::abs (v - x) < 1e-3f)
            return true;
    return false;
}
} // namespace

TEST (LanePanelPaint, GridSubdivisionsFollowZoomMetreAndSwing)
{
    // Each call below gets this same vector, so the emptiness check at 8 px per beat only holds if
    // collectGridLines drops the lines of the call before it.
    std::vector<lanes::GridLine> lines;
    lanes::GridSettings grid; // 4/4, adaptive, 54 px per beat

    // 54 / 4 = 13.5 px is too fine, 54 / 2 = 27 px is not: one line between beats.
    lanes::collectGridLines ({}, grid, 0, 540, lines);
    auto subs = linesOf (lines, lanes::GridLine::subdivision);
    EXPECT_TRUE (contains (subs, 27.0f));
    EXPECT_TRUE (contains (subs, 81.0f));
    EXPECT_FALSE (contains (subs, 13.5f));
    // A 4/4 bar is 4 beats of 54 px, which puts the second bar line at 216.
    EXPECT_TRUE (contains (linesOf (lines, lanes::GridLine::bar), 216.0f));
    EXPECT_TRUE (contains (linesOf (lines, lanes::GridLine::beat), 54.0f));

    // Half a beat is now 4 px, finer than the 13.5 px already refused above, so no subdivision may
    // remain.
    grid.pixelsPerBeat = 8.0f;
    lanes::collectGridLines ({}, grid, 0, 540, lines);
    EXPECT_TRUE (linesOf (lines, lanes::GridLine::subdivision).empty());

    // 7/8 from beat 8: bars every 3.5 beats, beat lines every half beat.
    grid.pixelsPerBeat = 10.0f;
    const lanes::Markers metre { { 0.0, 4, 4 }, { 8.0, 7, 8 } };
    lanes::collectGridLines (metre, grid, 0, 300, lines);
    const auto bars = linesOf (lines, lanes::GridLine::bar);
    const auto beats = linesOf (lines, lanes::GridLine::beat);
    // 3.5 beats at 10 px are 35 px, counted from the marker at beat 8: 80, 115, 150, 185.
    for (float bar : { 80.0f, 115.0f, 150.0f, 185.0f })
        EXPECT_TRUE (contains (bars, bar)) << bar;
    // Beat 12 would open a bar had 4/4 gone on, so a line here would mean the metre change was
    // ignored for bars.
    EXPECT_FALSE (contains (bars, 120.0f));
    for (float beat : { 85.0f, 90.0f, 95.0f, 110.0f })
        EXPECT_TRUE (contains (beats, beat)) << beat;
    EXPECT_TRUE (contains (beats, 30.0f)); // 4/4 before the change: whole beats
    // Beat 3.5 lies before the marker, where the half-beat lines of 7/8 must not reach back.
    EXPECT_FALSE (contains (beats, 35.0f));
    EXPECT_TRUE (contains (bars, 40.0f));

    // Swing 0.5 over quarter cells with a snap division of 4: the odd cell moves.
    grid = {};
    // The reset above also put the zoom back to its default. At 100 px per beat a quarter cell is
    // 25 px wide.
    grid.pixelsPerBeat = 100.0f;
    grid.snapDivision = 4;
    grid.swingAmount = 0.5f;
    grid.swingDivision = 4;
    lanes::collectGridLines ({}, grid, 0, 200, lines);
    subs = linesOf (lines, lanes::GridLine::subdivision);
    // The odd line moves from 25 to 31.25, a quarter of a cell at swing 0.5, while the even line
    // at 50 stays where it was.
    EXPECT_TRUE (contains (subs, 31.25f));
    EXPECT_FALSE (contains (subs, 25.0f));
    EXPECT_TRUE (contains (subs, 50.0f));
    // The amount stays at 0.5, so the flag alone has to bring the odd line back to 25.
    grid.swingEnabled = false;
    lanes::collectGridLines ({}, grid, 0, 200, lines);
    EXPECT_TRUE (contains (linesOf (lines, lanes::GridLine::subdivision), 25.0f));
}

TEST (LanePanelPaint, TheGridOfAScrolledViewMatchesTheWholeGridInView)
{
    lanes::GridSettings grid;
    grid.pixelsPerBeat = 20.0f;
    // The change at beat 30 is at 600 px, left of the scrolled view. Its bars of 2.5 beats (50 px)
    // must still be counted from there, which puts the eighth one after the change exactly on the
    // view's left edge at 1000.
    const lanes::Markers metre { { 0.0, 3, 4 }, { 30.0, 5, 8 } };
    std::vector<lanes::GridLine> whole, scrolled;
    lanes::collectGridLines (metre, grid, 0, 3000, whole);
    // The two numbers are the scroll offset and the width, so both calls end at 3000 and only the
    // left side needs trimming before the comparison.
    lanes::collectGridLines (metre, grid, 1000, 2000, scrolled);
    // The kind is paired with x so that a bar line handed out as a beat line fails too.
    std::vector<std::pair<float, int>> a, b;
    for (const auto& l : whole)
        if (l.x >= 1000.0f)
            a.push_back ({ l.x, (int) l.kind });
    for (const auto& l : scrolled)
        if (l.x >= 1000.0f)
            b.push_back ({ l.x, (int) l.kind });
    // Sorting takes the order of collection out of the comparison; the positions themselves must
    // be equal to the last bit.
    std::sort (a.begin(), a.end());
    std::sort (b.begin(), b.end());
    EXPECT_EQ (a, b);
}

TEST (LanePanelPaint, TheTimeSelectionCoversItsBeatsOverTheWholeHeight)
{
    LanesRig r;
    auto& panel = *r.panel;
    panel.velocityVisible = false;
    panel.setSize (300, 160);
    panel.setScrollAndZoom (0, 10.0f, 4, 4, 0, 0.0f, true, 4);
    const auto before = panel.createComponentSnapshot (panel.getLocalBounds());
    panel.setTimeSelection (true, 2.0f, 4.0f);
    const auto after = panel.createComponentSnapshot (panel.getLocalBounds());
    // The body starts at x 60 and a beat is 10 px, so beats 2 to 4 cover 80 to 100: x 90 is
    // inside, 70 and 110 are outside. The three heights sample the top, the middle and the bottom
    // of the 160 px panel.
    for (int y : { 2, 60, 150 })
    {
        EXPECT_NE (after.getPixelAt (90, y), before.getPixelAt (90, y)) << y;
        EXPECT_EQ (after.getPixelAt (70, y), before.getPixelAt (70, y)) << y;
        EXPECT_EQ (after.getPixelAt (110, y), before.getPixelAt (110, y)) << y;
    }
}

TEST (LanePanelPaint, CurveSegmentsHaveOneStepPerFourPixelsWithinTwoAndThirtyTwo)
{
    lanes::CurveGeometry curve;
    struct Case
    {
        float gapPx;
        int steps;
    };
    // The gap divided by 4, then limited: 2 px gives 0 and is raised to 2, 40 px gives 10, 200 px
    // gives 50 and is cut to 32.
    for (const auto c : { Case { 2.0f, 2 }, Case { 40.0f, 10 }, Case { 200.0f, 32 } })
    {
        // At 100 px per beat the second point sits exactly gapPx to the right of the first.
        const lanes::CCPoint pts[] = { { 1.0f, 0.2f }, { 1.0f + c.gapPx / 100.0f, 0.8f } };
        lanes::buildCurve (pts, 2, true, true, 100.0f, 0.0f, 1000.0f, 80.0f, curve);
        // The lead-in start, the steps of the one pair, the flat tail.
        EXPECT_EQ ((int) curve.line.size(), 1 + c.steps + 1) << c.gapPx;
        // The last step of the pair has to land on the second point. Its value 0.8 is drawn at (1
        // - 0.8) * 80 = 16, since y grows downwards.
        EXPECT_FLOAT_EQ (curve.line[1 + (std::size_t) c.steps - 1].y, 0.2f * 80.0f);
        EXPECT_FLOAT_EQ (curve.line.back().x, 1000.0f);
    }
}

TEST (LanePanelPaint, CurveStaysInsideTheLaneAndAnAnchorAloneIsAFlatLineWithADiamond)
{
    lanes::CurveGeometry curve;
    // A peak at 1 between low neighbours overshoots as a spline: clamped to the lane.
    const lanes::CCPoint peak[] = { { 0.0f, 0.0f }, { 1.0f, 1.0f }, { 1.2f, 1.0f }, { 2.2f, 0.0f } };
    lanes::buildCurve (peak, 4, true, true, 100.0f, 0.0f, 400.0f, 80.0f, curve);
    // Both limits may be touched: value 1 is y 0 and value 0 is y 80.
    for (const auto& pt : curve.line)
    {
        EXPECT_GE (pt.y, 0.0f);
        EXPECT_LE (pt.y, 80.0f);
    }

    const lanes::CCPoint anchor[] = { { 0.0f, 0.25f } };
    // The view begins 100 px before beat 0, so the line's start must come from the anchor and not
    // from the view's left edge.
    lanes::buildCurve (anchor, 1, true, true, 50.0f, -100.0f, 500.0f, 80.0f, curve);
    ASSERT_EQ (curve.line.size(), 2u);
    EXPECT_FLOAT_EQ (curve.line[0].x, 0.0f); // never left of beat 0
    EXPECT_FLOAT_EQ (curve.line[1].x, 500.0f);
    // Value 0.25 is three quarters of the way down: 0.75 * 80 = 60.
    EXPECT_FLOAT_EQ (curve.line[0].y, 60.0f);
    ASSERT_EQ (curve.markers.size(), 1u);
    EXPECT_TRUE (curve.markers[0].anchor);

    // Painted: the diamond in the lane's colour at beat 0, value 0.25.
    LanesRig r;
    const int t = r.trackId (0);
    r.panel->currentTrackId = t;
    r.panel->velocityVisible = false;
    r.setPoints (t, 3, { { 0.0f, 0.25f } });
    r.panel->addLane (3);
    const auto shot = r.panel->createComponentSnapshot (r.panel->getLocalBounds());
    const auto c = MidiCCLanePanel::getCCColor (3);
    // One pixel right of beat 0, which is at x 60. With the velocity lane hidden the controller
    // lane starts at y 0, so value 0.25 is again at y 60.
    const auto pixel = shot.getPixelAt (60 + 1, 60);
    // The tolerance of 40 per channel leaves room for blending with what lies under the marker.
    EXPECT_NEAR (pixel.getRed(), c.getRed(), 40);
    EXPECT_NEAR (pixel.getGreen(), c.getGreen(), 40);
    EXPECT_NEAR (pixel.getBlue(), c.getBlue(), 40);
}

TEST (LanePanelPaint, ACurveBuiltFromTheVisibleRunMatchesTheWholeLane)
{
    std::vector<lanes::CCPoint> pts;
    // A quarter beat is 10 px at the zoom below, so the 600 px view holds about 60 of the 400
    // points.
    for (int i = 0; i < 400; ++i)
        pts.push_back ({ 0.25f * (float) i, 0.5f + 0.4f * std::sin (0.3f * (float) i) });
    const float left = 1234.0f, right = 1834.0f, ppb = 40.0f;
    lanes::CurveGeometry whole, run;
    lanes::buildCurve (pts.data(), (int) pts.size(), true, true, ppb, left, right, 80.0f, whole);
    int begin = 0, end = 0;
    lanes::visibleRun (pts, ppb, left, right, begin, end);
    // Without these two checks a run that simply returned the whole lane would pass the comparison
    // below.
    EXPECT_GT (begin, 0);
    EXPECT_LT (end, (int) pts.size());
    // The two flags tell buildCurve whether the array holds the lane's first and last point. Here
    // both are false, so the ends of the run are not taken for the ends of the lane.
    lanes::buildCurve (pts.data() + begin, end - begin, begin == 0, end == (int) pts.size(), ppb, left, right, 80.0f,
                       run);
    std::vector<juce::Point<float>> a, b;
    // Outside the view the two lines may begin and end at different places. Inside it they must be
    // equal without tolerance, so the run has to bring along enough neighbours beyond each edge to
    // shape the segments that cross it.
    for (const auto& p : whole.line)
        if (p.x >= left && p.x <= right)
            a.push_back (p);
    for (const auto& p : run.line)
        if (p.x >= left && p.x <= right)
            b.push_back (p);
    EXPECT_EQ (a, b);
    // Markers are counted without a filter, so both calls must leave out those beyond the view in
    // the same way.
    EXPECT_EQ (whole.markers.size(), run.markers.size());
}

TEST (LanePanelPaint, LabelsColoursAndTooltipSize)
{
    // A controller without a name of its own falls back to its number.
    EXPECT_EQ (MidiCCLanePanel::getLaneLabel (21), "CC21");
    EXPECT_EQ (MidiCCLanePanel::getLaneLabel (1), "Mod Wheel");
    // Colours repeat among the controllers, so a colour alone does not identify a lane.
    EXPECT_EQ (MidiCCLanePanel::getCCColor (1), MidiCCLanePanel::getCCColor (8));
    EXPECT_NE (MidiCCLanePanel::getCCColor (1), MidiCCLanePanel::getCCColor (2));
    // The button starts 3 px below the y passed in and ends at x 57, inside the 60 px header.
    EXPECT_EQ (MidiCCLanePanel::getCloseButtonRect (80), juce::Rectangle<int> (46, 83, 11, 11));

    MidiCCLanePanel::PointTooltip tip;
    tip.setText ("1");
    // 36 is the least width; only longer texts widen the box, and the height stays fixed.
    EXPECT_EQ (tip.getWidth(), 36);
    EXPECT_EQ (tip.getHeight(), 20);
    tip.setText ("A much longer value text here");
    EXPECT_GT (tip.getWidth(), 36);
    EXPECT_EQ (tip.getHeight(), 20);
}

TEST (LanePanelPaint, PointValueTextsByLaneType)
{
    struct Case
    {
        int type;
        float value;
        const char* text;
    };
    // The values sit at the edges of each format. Type 0 is 20 * log10 of the value, so 0.01 gives
    // -40 and anything less reads as -inf. Type 7 cuts off instead of rounding: 0.999 is 99%, not
    // 100%. Type 3 starts at 20 BPM, and type 1 shows the bare value with three decimals.
    const Case cases[] = {
        { 3, 0.5f, "135.0 BPM" }, { 3, 0.0f, "20.0 BPM" },   { 0, 0.009f, "V: -inf dB" }, { 0, 0.01f, "V: -40.0 dB" },
        { 0, 0.5f, "V: -6.0 dB" }, { 7, 0.999f, "V: 99%" }, { 7, 0.5f, "V: 50%" },     { 1, 0.5f, "0.500" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lanes::formatPointValue (c.type, c.value), juce::String (c.text)) << c.type << " " << c.value;
}
