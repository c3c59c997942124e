// The cached grid: where bar, beat and subdivision lines fall (time-signature
// segments, the toolbar metre, swing), the pitch lanes in twelve-tone and
// equal-division mode, and when the image is rebuilt. Lines are found by
// scanning one pixel row of the drawn grid for columns that differ from the
// lane colour.

#include "PianoRollRig.h"
#include "RollFacetCalls.h"

#include "model/TimeSignatureMap.h"
#include "theme/ColorPalette.h"

#include "support/HostParameters.h"

namespace
{
using rolltest::RollRig;

// One run of neighbouring columns that differ from the lane colour, in roll coordinates.
struct Line
{
    float centre = 0.0f; // pixel column
    float weight = 0.0f; // summed colour difference: wider lines weigh more
};

// Sum of the red, green and blue distances, 0 to 765; alpha is ignored.
float difference (juce::Colour a, juce::Colour b)
{
    return (float) (std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
                    + std::abs (a.getBlue() - b.getBlue()));
}

// The vertical lines of the grid drawn for `area`, scanned at its pixel row `row`.
std::vector<Line> verticalLines (PianoRollComponent& roll, juce::Rectangle<int> area, int row)
{
    juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics g (image);
        g.setOrigin (-area.getPosition());
        // Drawing without the cached image makes each scan reflect the roll's present settings.
        roll.drawGridUncached (g, area);
    }
    // The lane colour: the most common colour of the row.
    std::map<juce::uint32, int> counts;
    // This relies on lane pixels outnumbering the pixels of any one line colour, and on the
    // scanned row lying inside a lane and not on its border.
    for (int x = 0; x < area.getWidth(); ++x)
        ++counts[image.getPixelAt (x, row).getARGB()];
    const auto lane = juce::Colour (std::max_element (counts.begin(), counts.end(), [] (auto& a, auto& b) {
                                        return a.second < b.second;
                                    })->first);
    std::vector<Line> lines;
    float sum = 0.0f, weighted = 0.0f;
    // The loop runs one column past the image with a difference of zero, which closes a line that
    // touches the right edge.
    for (int x = 0; x <= area.getWidth(); ++x)
    {
        const float d = x < area.getWidth() ? difference (image.getPixelAt (x, row), lane) : 0.0f;
        // A summed difference of up to 3 counts as lane colour, so tiny colour deviations do not
        // become lines.
        if (d > 3.0f)
        {
            sum += d;
            weighted += d * (float) x;
        }
        else if (sum > 0.0f)
        {
            // The centre is the mean column weighted by difference. Columns 15 and 16 differing by
            // 10 each give centre 15.5 and weight 20.
            lines.push_back ({ weighted / sum + (float) area.getX(), sum });
            sum = weighted = 0.0f;
        }
    }
    return lines;
}

// Rounding brings an evenly spread two-pixel line back to its nominal place: 15.5 becomes 16.
std::vector<float> centres (const std::vector<Line>& lines)
{
    std::vector<float> out;
    for (const auto& l : lines)
        out.push_back (std::round (l.centre));
    return out;
}

TEST (PianoRollGrid, FourFourWithDivisionFourHasBarBeatAndSubdivisionLines)
{
    RollRig r;
    // Four subdivisions a beat at 64 px put a line every 16 px. Index k in the list is therefore
    // subdivision k: 1 is a plain subdivision, 4 and 8 are beats, 16 is the bar at beat 4.
    r.roll->pixelsPerBeat = 64.0f;
    r.roll->setSnapDivision (4);
    r.roll->setGridSwingSettings (false, 0.0f, 4);
    const auto lines = verticalLines (*r.roll, { 0, 0, 330, 40 }, 13);
    std::vector<float> expected;
    for (int k = 0; k <= 20; ++k)
        expected.push_back ((float) (16 * k));
    EXPECT_EQ (centres (lines), expected);
    // Bar line at beat 4 (2 px) weighs more than the beat lines, and they more than subdivisions.
    const auto bar = lines[16].weight, beat = lines[4].weight, sub = lines[1].weight;
    EXPECT_GT (bar, beat * 1.5f);
    EXPECT_GT (beat, sub);
    // Beat 2 must look like beat 1, so the half of a bar gets no emphasis of its own.
    EXPECT_NEAR (lines[8].weight, beat, beat * 0.2f);
}

TEST (PianoRollGrid, AThreeFourMarkerMovesTheBarsAfterIt)
{
    RollRig r;
    r.roll->pixelsPerBeat = 32.0f;
    // One division a beat leaves only beat and bar lines, so the second line found is the plain
    // beat 1 that serves as the reference weight.
    r.roll->setSnapDivision (1);
    rolltest::transportOf (*r.p).getTimeSignatureMapForEdit().reset (4, 4);
    // Bars are four beats long up to the marker at beat 8 and three beats long from there, giving
    // 8, 11 and 14; the next one, 17, is past the 16 beats drawn.
    rolltest::transportOf (*r.p).getTimeSignatureMapForEdit().addOrUpdateMarker (8.0, 3, 4);
    const auto lines = verticalLines (*r.roll, { 0, 0, 32 * 16, 20 }, 10);
    const float beatWeight = lines[1].weight;
    std::vector<int> bars;
    // The lines at the image's edges are cut in half: left out.
    for (const auto& l : lines)
        if (l.centre > 2.0f && l.centre < 32.0f * 16 - 2 && l.weight > beatWeight * 1.5f)
            bars.push_back ((int) std::round (l.centre / 32.0f));
    EXPECT_EQ (bars, (std::vector<int> { 4, 8, 11, 14 }));
}

TEST (PianoRollGrid, SwingMovesOnlyOddSixteenthSubdivisions)
{
    RollRig r;
    r.roll->pixelsPerBeat = 64.0f;
    r.roll->setSnapDivision (4);
    r.roll->setGridSwingSettings (true, 0.5f, 4);
    // Unswung, the lines are 16 px apart. The odd ones move from 16, 48, 80 and 112 to 20, 52, 84
    // and 116; the width of 140 ends before the next line.
    const auto lines = verticalLines (*r.roll, { 0, 0, 140, 20 }, 10);
    // Beats at 0, 64, 128; even sixteenths at 32, 96; odd ones 4 px (0.0625 beat) late.
    EXPECT_EQ (centres (lines), (std::vector<float> { 0, 20, 32, 52, 64, 84, 96, 116, 128 }));
}

TEST (PianoRollGrid, PitchLanesColourCsAndBlackKeys)
{
    RollRig r;
    // With beats 400 px apart and no subdivisions, the strip from x 200 to 210 holds no vertical
    // line, only lanes.
    r.roll->pixelsPerBeat = 400.0f;
    r.roll->setSnapDivision (1);
    const int h = (int) r.roll->noteHeight;
    juce::Image image (juce::Image::ARGB, 10, 128 * h, true);
    {
        juce::Graphics g (image);
        g.setOrigin (-200, 0);
        r.roll->drawGridUncached (g, { 200, 0, 10, 128 * h });
    }
    for (int midi = 0; midi < 128; ++midi)
    {
        const int pc = midi % 12;
        const bool black = pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
        const auto want = pc == 0 ? ColorPalette::bgRootNoteLane
                                  : black ? ColorPalette::bgBlackKeyLane : ColorPalette::bgWhiteKeyLane;
        // The middle of the lane is sampled to stay clear of whatever is drawn at its edges.
        const auto got = image.getPixelAt (5, r.roll->midiNoteToY (midi) + h / 2);
        EXPECT_LT (difference (got, want), 4.0f) << midi;
    }
}

// In the equal-division grid the highlighted lane is step 0 and its octaves, which are As and not
// Cs, and the other steps sampled share the white-key colour.
TEST (PianoRollGrid, NineteenStepLanesAreShorterAndColourTheAs)
{
    RollRig r;
    zibrotest::setRawParameter (*r.p, "edoStepsPerOctave", 19.0f);
    ASSERT_EQ (r.roll->gridStepsPerOctave(), 19);
    EXPECT_FLOAT_EQ (r.roll->gridRowHeight(), 12.0f * r.roll->noteHeight / 19.0f);
    r.roll->pixelsPerBeat = 400.0f;
    r.roll->setSnapDivision (1);
    const int height = 128 * (int) r.roll->noteHeight;
    juce::Image image (juce::Image::ARGB, 10, height, true);
    {
        juce::Graphics g (image);
        g.setOrigin (-200, 0);
        r.roll->drawGridUncached (g, { 200, 0, 10, height });
    }
    // Row tops are fractional here, so half a row is added before cutting to a whole pixel.
    auto laneMiddle = [&] (int step) {
        return image.getPixelAt (5, (int) (r.roll->edoStepToYf (step) + r.roll->gridRowHeight() / 2.0f));
    };
    // Multiples of 19 in both directions: the same pitch class one octave up, one down and two up.
    for (int step : { 0, 19, -19, 38 })
        EXPECT_LT (difference (laneMiddle (step), ColorPalette::bgRootNoteLane), 4.0f) << step;
    for (int step : { 1, 5, 18, -1, 20 })
        EXPECT_LT (difference (laneMiddle (step), ColorPalette::bgWhiteKeyLane), 4.0f) << step;
    // Step 0 is MIDI 69 (A4).
    EXPECT_FLOAT_EQ (r.roll->edoStepToYf (0), (float) r.roll->midiNoteToY (69));
}

TEST (PianoRollGrid, TheImageIsRebuiltOnlyWhenAKeyChangesOrTheViewLeavesItsMargins)
{
    RollRig r;
    const juce::Rectangle<int> view (1000, 1000, 800, 600);
    r.paint (view);
    // The first paint has no image to reuse, so it must build one; the steps below start from that
    // image.
    EXPECT_TRUE (r.roll->gridRebuiltThisPaint);
    // Margins: a third of the view (266 and 200 px), more than the 192 and 128 px at least.
    EXPECT_EQ (r.roll->viewportCacheBounds, juce::Rectangle<int> (734, 800, 800 + 2 * 266, 600 + 2 * 200));
    struct Step
    {
        const char* what;
        std::function<void()> change;
        juce::Rectangle<int> view;
        bool rebuilt;
    };
    // The steps build on each other, so their order matters. The first image spans x 734 to 2066:
    // a view moved by 266 ends exactly at 2066 and still fits, one moved by 267 does not. The
    // rebuild then spans 1001 to 2333, which holds the view moved by 300. A swing change of
    // 0.00005 is too small to count as a new key.
    const Step steps[] = {
        { "nothing changed", [] {}, view, false },
        { "scrolled right inside the margin", [] {}, view.translated (266, 0), false },
        { "scrolled up inside the margin", [] {}, view.translated (0, -200), false },
        { "swing by 0.00005", [&] { r.roll->swingAmount += 0.00005f; }, view, false },
        { "scrolled out of the margin", [] {}, view.translated (267, 0), true },
        { "back inside the new area", [] {}, view.translated (300, 0), false },
        { "zoomed", [&] { r.roll->noteHeight = 20.0f; }, view.translated (300, 0), true },
        { "a time signature marker", [&] { rolltest::transportOf (*r.p).getTimeSignatureMapForEdit().addOrUpdateMarker (64.0, 3, 4); },
          view.translated (300, 0), true },
        { "nineteen steps", [&] { zibrotest::setRawParameter (*r.p, "edoStepsPerOctave", 19.0f); },
          view.translated (300, 0), true },
    };
    for (const auto& s : steps)
    {
        // The change is made before the paint, which has to notice it by comparing keys; no step
        // asks for a rebuild.
        s.change();
        r.paint (s.view);
        EXPECT_EQ (r.roll->gridRebuiltThisPaint, s.rebuilt) << s.what;
    }
}

TEST (PianoRollGrid, SmallViewsGetTheFixedMargins)
{
    RollRig r;
    r.paint ({ 1000, 1000, 300, 200 });
    // A third of this view would be 100 and 66 px, below the minimum, so 192 and 128 px apply on
    // each side: 1000 - 192 = 808 and 1000 - 128 = 872.
    EXPECT_EQ (r.roll->viewportCacheBounds, juce::Rectangle<int> (808, 872, 300 + 384, 200 + 256));
}
} // namespace

namespace
{
// The cached image is built row by row from a pitch column and a line mask:
// it must show what drawing the grid straight onto the area shows.
TEST (PianoRollGrid, TheCachedImageMatchesTheGridDrawnStraight)
{
    for (int steps : { 12, 19 })
    {
        RollRig r;
        zibrotest::setRawParameter (*r.p, "edoStepsPerOctave", (float) steps);
        r.roll->noteHeight = 13.7f; // fractional lane edges
        r.roll->pixelsPerBeat = 77.0f;
        r.roll->setGridSwingSettings (true, 0.4f, 4);
        // The row height was set directly, so the component must be resized before painting; the
        // background gradient below runs over its full height.
        r.roll->updateSize();
        const juce::Rectangle<int> view (500, 300, 400, 300);
        r.paint (view);
        // The comparison covers the whole cached area including its margins, not just the view.
        const auto area = r.roll->gridKeyBounds;
        juce::Image straight (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        {
            juce::Graphics g (straight);
            g.setOrigin (-area.getPosition());
            const auto local = r.roll->getLocalBounds().toFloat();
            // The gradient runs over the full roll and not over the area; otherwise the background
            // would have different colours at the same y.
            g.setGradientFill (juce::ColourGradient (ColorPalette::bgBaseTop, 0.0f, local.getY(),
                                                     ColorPalette::bgBaseBottom, 0.0f, local.getBottom(), false));
            g.fillRect (area);
            r.roll->drawGridUncached (g, area);
        }
        int worst = 0;
        // Each third row is enough to meet every lane, as these are well over 3 px high, while no
        // column is skipped, so thin vertical lines are compared too.
        for (int y = 0; y < area.getHeight(); y += 3)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto a = r.roll->gridImage.getPixelAt (x, y), b = straight.getPixelAt (x, y);
                worst = std::max ({ worst, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                    std::abs (a.getBlue() - b.getBlue()) });
            }
        // Up to 3 levels a channel are allowed for rounding, since the two images are composed in
        // different ways.
        EXPECT_LE (worst, 3) << steps << " steps";
    }
}
} // namespace
