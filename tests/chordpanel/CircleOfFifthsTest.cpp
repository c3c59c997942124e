// The circle of fifths: labels, the regions under the pointer in both
// layouts and what they report, the wheel's quality, inversion and length
// steps, and how a progression lights panes and draws its arrows.

#include "ChordViewRig.h"

#include "chordpanel/CircleOfFifthsComponent.h"
#include "theme/ColorPalette.h"

#include <gtest/gtest.h>

namespace
{
using namespace chordpaneltest;
using Circle = CircleOfFifthsComponent;
using Sonvale::chords::CircleChordEntry;

// Drives a circle-of-fifths component with synthetic mouse events and compares what it reports,
// joined into text, with the panes expected. CircleRig sizes the component first, since test
// points are built from its geometry, and then records its callbacks as strings that the pointer
// tests read back. Tests that need no pointer use a bare component and read labels, lights and
// arrows directly. Pane indices run from 0 to 11 in the outer ring and go on from 12 inwards. A
// position counts fifths, so a minor or diminished pane reports another number than the sector it
// lies in.
const juce::String sharp (juce::CharPointer_UTF8 ("\xe2\x99\xaf"));

// The callbacks hold the rig's address, so it has to stay where it was built while the circle can
// call back. No context-menu callback is set here, and the right-press test depends on starting
// without one.
struct CircleRig
{
    CircleRig()
    {
        circle.setSize (400, 400);
        circle.onChordHovered = [this] (int position, const juce::String& name, int inversion) {
            hovers.push_back (juce::String (position) + " " + name + " " + juce::String (inversion));
        };
        circle.onChordClicked = [this] (int position, const juce::String& name, int inversion) {
            clicks.push_back (juce::String (position) + " " + name + " " + juce::String (inversion));
        };
        circle.onHoverEnded = [this] { ++hoverEnds; };
        circle.onLengthStep = [this] (int step) { lengthSteps.push_back (step); };
    }
    // A point at a radius between two of the geometry's, on an angle from twelve o'clock.
    juce::Point<float> at (float radius, float angle) const { return Circle::pointAt (circle.geometry().centre, radius, angle); }
    void move (juce::Point<float> p) { circle.mouseMove (mouseAt (circle, p)); }
    void press (juce::Point<float> p, juce::ModifierKeys mods = left) { circle.mouseDown (mouseAt (circle, p, mods)); }
    void wheelAt (juce::Point<float> p, float delta, juce::ModifierKeys mods = {})
    {
        circle.mouseWheelMove (mouseAt (circle, p, mods), wheel (delta));
    }

    Circle circle;
    std::vector<juce::String> hovers, clicks;
    std::vector<int> lengthSteps;
    int hoverEnds = 0;
};

} // namespace

TEST (CircleOfFifths, LabelsReadKeySignaturesAndRomanNumeralsWhereDefined)
{
    Circle circle;
    std::vector<juce::String> outer;
    for (int i = 0; i < 12; ++i)
        outer.push_back (circle.paneLabel (i));
    // Positions up to 6 count sharps; the rest count flats as 12 minus the position, so 7 reads 5b
    // and 11 reads 1b.
    EXPECT_EQ (outer, (std::vector<juce::String> { "0", "1" + sharp, "2" + sharp, "3" + sharp, "4" + sharp, "5" + sharp,
                                                   "6" + sharp, "5b", "4b", "3b", "2b", "1b" }));
    EXPECT_EQ (circle.paneLabel (12), "3" + sharp + "m");
    // Input outside the range is not treated alike: a negative position gives an empty label,
    // while 12 wraps round to 0.
    EXPECT_EQ (Circle::positionLabel (-1), "");
    EXPECT_EQ (Circle::positionLabel (12), "0");

    circle.romanNumerals = true;
    EXPECT_EQ (circle.paneLabel (0), "I");
    EXPECT_EQ (circle.paneLabel (11), "IV");
    EXPECT_EQ (circle.paneLabel (12), "vi");
    EXPECT_EQ (circle.paneLabel (6), "6" + sharp) << "no numeral: the key signature";
    // The layout changes what an index means. Pane 12 is position 3 in two rings but position 4 in
    // three, so vi moves on to pane 13. Pane 35 is the last of 24 middle panes and 36 the first
    // diminished one.
    circle.layoutMode = 1;
    EXPECT_EQ (circle.paneLabel (12), "iii");
    EXPECT_EQ (circle.paneLabel (13), "vi");
    EXPECT_EQ (circle.paneLabel (35), "ii");
    EXPECT_EQ (circle.paneLabel (36), juce::String (juce::CharPointer_UTF8 ("vii\xc2\xb0")));
    EXPECT_EQ (circle.paneLabel (37), "6" + sharp + "dim");
    circle.romanNumerals = false;
    EXPECT_EQ (circle.paneLabel (14), "5" + sharp + "m");
}

TEST (CircleOfFifths, PanesReportTheirPositionAndQualityInBothLayouts)
{
    CircleRig r;
    const auto g = r.circle.geometry();
    // Radii halfway between two ring edges keep the point clear of the boundaries. The inner pane
    // of sector 0 reports 0 + 3, the relative minor; 330 / 30 gives sector 11 outside.
    r.press (r.at (0.5f * (g.hub + g.mid), 0.0f));
    r.press (r.at (0.5f * (g.mid + g.outer), 330.0f));
    EXPECT_EQ (r.clicks, (std::vector<juce::String> { "3 Minor 0", "11 Major 0" }));

    r.circle.layoutMode = 1;
    // The middle ring has panes of 15 degrees. One centred on sector s reports s + 4, one on the
    // boundary after s reports s + 3. At 345 degrees that is pane 12 + 23 = 35, with position (11
    // + 3) % 12 = 2.
    const float middle = 0.5f * (g.r1 + g.r2);
    const struct
    {
        float radius, angle;
        int region;
        const char* report;
    } cases[] = {
        { middle, 0.0f, 12, "4 Minor 0" },         // centred on sector 0: iii
        { middle, 15.0f, 13, "3 Minor 0" },        // on the boundary of sectors 0 and 1: vi
        { middle, 345.0f, 35, "2 Minor 0" },       // before sector 0: ii
        { 0.5f * (g.hub + g.r1), 0.0f, 36, "5 Diminished 0" },
        { 0.5f * (g.r2 + g.outer), 30.0f, 1, "1 Major 0" },
    };
    for (const auto& c : cases)
    {
        r.hovers.clear();
        r.move (r.at (c.radius, c.angle));
        EXPECT_EQ (r.circle.hoveredRegion, c.region) << c.report;
        EXPECT_EQ (r.hovers, (std::vector<juce::String> { c.report }));
    }

    // With the middle ring hidden its band belongs to the inner ring; with both hidden it is nothing.
    r.circle.showMiddleRing = false;
    r.hovers.clear();
    r.move (r.at (middle, 0.0f));
    EXPECT_EQ (r.hovers, (std::vector<juce::String> { "5 Diminished 0" }));
    r.circle.showInnerRing = false;
    EXPECT_EQ (r.circle.regionAt (r.at (middle, 0.0f)), -1);
}

TEST (CircleOfFifths, TheHubAndTheOutsideAreNoPaneAndEndTheHover)
{
    CircleRig r;
    const auto g = r.circle.geometry();
    // Going from the pane to the hub ends the hover. Going on from the hub to the outside has no
    // hover left to end, so the count stays at 1.
    r.move (r.at (0.5f * (g.mid + g.outer), 90.0f));
    r.move (r.at (0.5f * g.hub, 90.0f));
    r.move (r.at (g.outer + 5.0f, 90.0f));
    EXPECT_EQ (r.hovers, (std::vector<juce::String> { "3 Major 0" }));
    EXPECT_EQ (r.hoverEnds, 1);
    r.press (r.at (0.5f * g.hub, 0.0f));
    r.wheelAt (r.at (g.outer + 5.0f, 0.0f), 1.0f);
    EXPECT_TRUE (r.clicks.empty());
    EXPECT_EQ (r.circle.inversion, 0);

    r.move (r.at (0.5f * (g.mid + g.outer), 90.0f));
    r.circle.mouseExit (mouseAt (r.circle, 0, 0));
    // Nothing is hovered any more, so this second exit adds nothing and the total is 2, not 3.
    r.circle.mouseExit (mouseAt (r.circle, 0, 0));
    EXPECT_EQ (r.hoverEnds, 2);
    EXPECT_EQ (r.circle.hoveredRegion, -1);
}

TEST (CircleOfFifths, WheelStepsQualityInversionAndLength)
{
    CircleRig r;
    const auto g = r.circle.geometry();
    const auto majorPane = r.at (0.5f * (g.mid + g.outer), 0.0f);
    r.move (majorPane);
    // The move reports a hover of its own; without clearing it the count of 3 below would be off
    // by one.
    r.hovers.clear();
    r.wheelAt (majorPane, 1.0f, shift);
    EXPECT_EQ (r.hovers.back(), "0 Major 7th 0");
    // The first step down returns from Major 7th to plain major at index 0, the second wraps past
    // it to 7sus4 at index 9.
    r.wheelAt (majorPane, -1.0f, shift);
    r.wheelAt (majorPane, -1.0f, shift);
    EXPECT_EQ (r.hovers.back(), "0 7sus4 0");
    EXPECT_EQ (r.circle.majorQuality, 9);
    r.wheelAt (majorPane, 0.0f, shift);
    EXPECT_EQ (r.hovers.size(), 3u) << "a zero delta does nothing";

    r.circle.layoutMode = 1;
    // No move comes before these steps, although the last one was to the major pane: the pane is
    // found from the wheel event's own point. Three steps lead back to the quality they started
    // from.
    const auto dimPane = r.at (0.5f * (g.hub + g.r1), 0.0f);
    for (int i = 0; i < 3; ++i)
        r.wheelAt (dimPane, 1.0f, shift);
    EXPECT_EQ (r.hovers.back(), "5 Diminished 0");
    EXPECT_EQ (r.circle.minorQuality, 0) << "each ring keeps its own quality";

    // A plain wheel steps the inversion the next click carries.
    r.circle.layoutMode = 0;
    r.hovers.clear();
    // The quality is still the 7sus4 left by the shift steps, so the inversion is the one part of
    // the report that changes.
    r.wheelAt (majorPane, 1.0f);
    r.wheelAt (majorPane, 1.0f);
    EXPECT_EQ (r.hovers, (std::vector<juce::String> { "0 7sus4 1", "0 7sus4 2" }));
    r.press (majorPane);
    EXPECT_EQ (r.clicks.back(), "0 7sus4 2");

    // Ctrl: a length step, and the hover again unchanged.
    r.hovers.clear();
    r.wheelAt (majorPane, -1.0f, ctrl);
    r.wheelAt (majorPane, 1.0f, ctrl);
    EXPECT_EQ (r.lengthSteps, (std::vector<int> { -1, 1 }));
    EXPECT_EQ (r.hovers, (std::vector<juce::String> { "0 7sus4 2", "0 7sus4 2" }));
    EXPECT_EQ (r.circle.inversion, 2);
}

TEST (CircleOfFifths, ARightPressOpensTheMenuOnlyWhenThatCallbackIsSet)
{
    CircleRig r;
    const auto g = r.circle.geometry();
    // 60 / 30 gives sector 2, whose inner pane in two rings is position 2 + 3 = 5.
    const auto pane = r.at (0.5f * (g.hub + g.mid), 60.0f);
    r.press (pane, right);
    EXPECT_EQ (r.clicks, (std::vector<juce::String> { "5 Minor 0" })) << "no menu callback: a click";
    std::vector<juce::String> menus;
    r.circle.onChordContextMenu = [&] (int position, int x, int y) {
        menus.push_back (juce::String (position) + " " + juce::String (x) + " " + juce::String (y));
    };
    r.press (pane, right);
    EXPECT_EQ (r.clicks.size(), 1u);
    // The menu gets screen coordinates in whole pixels, so the local point is rounded before it is
    // converted.
    const auto screen = r.circle.localPointToGlobal (pane.roundToInt());
    EXPECT_EQ (menus, (std::vector<juce::String> { "5 " + juce::String (screen.x) + " " + juce::String (screen.y) }));
}

TEST (CircleOfFifths, AProgressionLightsItsPanesAndNumbersItsArrows)
{
    Circle circle;
    circle.setSize (400, 400);
    // A minor entry lights the inner pane of the sector given by its fourth argument: 0 leads to
    // pane 12 and 11 to pane 12 + 11 = 23.
    circle.progression = { progressionEntry (0, "", false, 0, 0.0f), progressionEntry (3, "min", true, 0, 1.0f), progressionEntry (2, "min", true, 11, 2.0f),
                           progressionEntry (1, "", false, 1, 3.0f) };
    // Beat 2.5 lies between the third entry's start at 2 and the fourth's at 3, so pane 23 is the
    // one that plays.
    circle.playheadBeat = 2.5f;
    const auto start = circle.paneLight (0), end = circle.paneLight (1), middle = circle.paneLight (23);
    EXPECT_TRUE (start.active && end.active && middle.active);
    EXPECT_EQ (start.colour, ColorPalette::progressionStart);
    EXPECT_EQ (end.colour, ColorPalette::progressionEnd);
    EXPECT_EQ (middle.colour, ColorPalette::progressionMid);
    EXPECT_TRUE (middle.playing);
    EXPECT_FALSE (start.playing || end.playing);
    EXPECT_TRUE (circle.paneLight (12).active);
    EXPECT_FALSE (circle.paneLight (5).active);
    EXPECT_FALSE (circle.paneLight (11).active) << "a minor entry lights no major pane";

    const auto g = circle.geometry();
    auto arrows = circle.arrows (g);
    ASSERT_EQ (arrows.size(), 3u);
    EXPECT_EQ (arrows[0].number, 1);
    EXPECT_EQ (arrows[2].number, 3);
    // Each end is the middle of its pane's chord of the ring: sector 0 outside, then inside.
    const auto outerEnd = Circle::pointAt (g.centre, 0.5f * (g.mid + g.outer) * std::cos (juce::degreesToRadians (15.0f)), 0.0f);
    // A pane spans 30 degrees, so the midpoint of the straight line between its two sides lies at
    // cos 15, about 0.966, of the ring's middle radius. The middle radius alone would miss the
    // tolerance.
    EXPECT_NEAR (arrows[0].from.x, outerEnd.x, 0.01f);
    EXPECT_NEAR (arrows[0].from.y, outerEnd.y, 0.01f);
    EXPECT_NEAR (arrows[0].to.y, g.centre.y - 0.5f * (g.hub + g.mid) * std::cos (juce::degreesToRadians (15.0f)), 0.01f);

    // An entry both first and later takes the start colour; a repeat draws no arrow and keeps the numbering.
    circle.progression = { progressionEntry (0, "", false, 0, 0.0f), progressionEntry (0, "", false, 0, 1.0f), progressionEntry (1, "", false, 1, 2.0f),
                           progressionEntry (0, "", false, 0, 3.0f) };
    EXPECT_EQ (circle.paneLight (0).colour, ColorPalette::progressionStart);
    arrows = circle.arrows (g);
    ASSERT_EQ (arrows.size(), 2u);
    // The step from 0 to 0 is skipped but still uses up number 1. A number therefore names the
    // step in the progression, not the count of arrows drawn.
    EXPECT_EQ (arrows[0].number, 2);
    EXPECT_EQ (arrows[1].number, 3);

    circle.progression.resize (1);
    EXPECT_TRUE (circle.arrows (g).empty());
    circle.progression.clear();
    EXPECT_FALSE (circle.paneLight (0).active);
}

TEST (CircleOfFifths, ThreeRingsLightBothMinorPanesOfAPositionAndBendTheArrowByTheFifths)
{
    Circle circle;
    circle.setSize (400, 400);
    circle.layoutMode = 1;
    // Here the fifths choose the pane. Minor on 3 has two: 12 + 2 * 11 = 34, since 11 + 4 wraps to
    // 3, and 13, since 0 + 3 is 3. Diminished on 5 is pane 36, whatever the 8 in its fourth
    // argument.
    circle.progression = { progressionEntry (3, "min7", true, 0, 0.0f), progressionEntry (0, "maj", false, 0, 1.0f), progressionEntry (5, "dim", true, 8, 2.0f) };
    EXPECT_TRUE (circle.paneLight (12 + 2 * 11).active) << "the pane centred on sector 11";
    EXPECT_TRUE (circle.paneLight (13).active) << "the pane between sectors 0 and 1";
    EXPECT_FALSE (circle.paneLight (12).active);
    EXPECT_TRUE (circle.paneLight (0).active);
    EXPECT_TRUE (circle.paneLight (36).active) << "the diminished chord on position 5 sits under sector 0";
    EXPECT_FALSE (circle.paneLight (5).active);

    const auto g = circle.geometry();
    const auto arrows = circle.arrows (g);
    ASSERT_EQ (arrows.size(), 2u);
    const float middle = 0.5f * (g.r1 + g.r2) * std::cos (juce::degreesToRadians (15.0f));
    // Of the two panes lit for the first chord, the arrow starts at the one centred on sector 11,
    // at 11 * 30 = 330 degrees.
    const auto sector11 = Circle::pointAt (g.centre, middle, 330.0f);
    EXPECT_NEAR (arrows[0].from.x, sector11.x, 0.01f);
    EXPECT_NEAR (arrows[0].from.y, sector11.y, 0.01f);

    // Down three fifths (9 steps up) bends one way, up five the other.
    auto side = [] (const Circle::Arrow& a) {
        const auto d = a.to - a.from, c = a.control - a.from;
        // The sign of this cross product tells on which side of the straight line from start to
        // end the control point lies; its size does not matter.
        return d.x * c.y - d.y * c.x;
    };
    EXPECT_LT (side (arrows[0]), 0.0f);
    EXPECT_GT (side (arrows[1]), 0.0f);

    // Two chords on one pane: no arrow between them.
    circle.progression = { progressionEntry (3, "min", true, 0, 0.0f), progressionEntry (3, "min7", true, 0, 1.0f) };
    EXPECT_TRUE (circle.arrows (g).empty());
}
