// The beat ruler's layers (background, loop and selection bands, the grid of
// every signature segment, marker badges, loop brackets, play start, chord
// cursor, playhead) and its snapping.

#include "arranger/BeatRulerComponent.h"

#include "model/SwingGrid.h"
#include "processor/ProcessorFacets.h"
#include "arranger/ArrangerTracksAndTimeline.h"
#include "processor/TunedOutput.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// A vertical line as a filled rectangle: the pixels of drawLine without
// building a stroked path for every tick.
void verticalLine (juce::Graphics& g, float x, float y0, float y1, float thickness)
{
    // Centring on x puts half the thickness on each side, so a 2 pixel line at x = 100 covers 99
    // to 101. The smaller y and the absolute height let a caller give the two ends in either
    // order.
    g.fillRect (x - thickness * 0.5f, std::min (y0, y1), thickness, std::abs (y1 - y0));
}

// Fills the ring between two rounded rectangles, one half a thickness outside r and one half a
// thickness inside, so the outline straddles the edge of r.
void outlineRounded (juce::Graphics& g, juce::Rectangle<float> r, float corner, float thickness)
{
    const float half = thickness * 0.5f;
    juce::Path ring;
    ring.addRoundedRectangle (r.expanded (half), corner + half);
    // The inner corner radius is held at zero or above, because a thick outline on a small corner
    // would otherwise give a negative radius.
    ring.addRoundedRectangle (r.reduced (half), std::max (0.0f, corner - half));
    // Even-odd filling leaves the inner rectangle empty. Both outlines run the same way round, so
    // non-zero winding would fill the whole shape.
    ring.setUsingNonZeroWinding (false);
    g.fillPath (ring);
}

// Pixels of one signature beat per four quarter-note beats' worth of zoom.
double denominatorFraction (int denominator)
{
    // A denominator between powers of two takes the next higher one, so 6 counts as 8, and
    // everything above 16 counts as 32. Callers multiply by 4 x pixelsPerBeat: at 40 pixels per
    // beat and denominator 8 that is 4 x 40 x 0.125 = 20 pixels, the width of one eighth.
    if (denominator <= 1) return 1.0;
    if (denominator == 2) return 0.5;
    if (denominator <= 4) return 0.25;
    if (denominator <= 8) return 0.125;
    if (denominator <= 16) return 1.0 / 16.0;
    return 1.0 / 32.0;
}
} // namespace

BeatRulerComponent::BeatRulerComponent()
    : barLabelFont (ui::font (20.0f, true)), beatNumberFont (ui::font (11.0f)), badgeFont (ui::font (9.0f, true))
{
    setWantsKeyboardFocus (true);
}

// Delegating sets up the fonts and keyboard focus in one place. Only the address of p is kept, so
// it must outlive the ruler's painting and snapping.
BeatRulerComponent::BeatRulerComponent (ProcessorFacets& p) : BeatRulerComponent()
{
    processor = &p;
}

BeatRulerComponent::~BeatRulerComponent()
{
    dismissEditor();
    onRulerChanged = nullptr;
    onTimeSignatureChanged = nullptr;
}

// The result has at least one marker: without a processor, or with an empty map, the ruler's own
// base signature stands at beat 0. The grid, the bar numbering and the badges all start from this
// list.
TimeSignatureMap::Markers BeatRulerComponent::markersForPainting() const
{
    TimeSignatureMap::Markers markers;
    if (processor != nullptr)
        markers = ArrangerTimeline (*processor).getTimeSignatureMap().getMarkers();
    if (markers.empty())
        markers.push_back ({ 0.0, baseNumerator, baseDenominator });
    return markers;
}

// Gives each marker the 1-based number of the bar it starts. A bar cut short by the next marker
// still counts as one: with bars of 4 beats and the next marker at beat 10, ceil (9.999 / 4) = 3
// bars have passed and the marker starts bar 4. The 0.001 keeps a span that rounds slightly above
// a whole number of bars from adding another.
std::vector<int> BeatRulerComponent::firstBarNumbers (const TimeSignatureMap::Markers& markers)
{
    std::vector<int> numbers (markers.size(), 1);
    long long bars = 1;
    for (size_t k = 0; k + 1 < markers.size(); ++k)
    {
        const double barLength = TimeSignatureMap::getBarLength (markers[k]);
        const double span = markers[k + 1].beat - markers[k].beat;
        // A bar without length or a marker not later than its predecessor adds nothing, which also
        // avoids a division by zero and keeps the numbers from falling.
        if (barLength > 0.0 && span > 0.0)
            bars += (long long) std::max (0.0, std::ceil ((span - 0.001) / barLength));
        numbers[k + 1] = (int) std::min<long long> (bars, std::numeric_limits<int>::max());
    }
    return numbers;
}

// Returns how many parts the ruler ticks split one signature beat into, or 0 for no inner ticks.
int BeatRulerComponent::subdivisionsFor (int denominator, double beatUnit) const
{
    int division = 0;
    // A snapDivision of 0 means adaptive: the finest division whose parts are at least 16 pixels
    // wide wins. In 4/4 at 100 pixels per beat, 32, 16 and 8 give 3.1, 6.25 and 12.5 pixels, so 4
    // is taken with 25. A fixed division of 1 has no inner ticks and becomes 0.
    if (snapDivision == 0)
    {
        const double px = 4.0 * pixelsPerBeat * denominatorFraction (denominator);
        for (int d : { 32, 16, 8, 4, 2 })
            if (px / d >= 16.0)
            {
                division = d;
                break;
            }
    }
    else
        division = snapDivision > 1 ? snapDivision : 0;
    // Ticks closer than 8 pixels are dropped. This thins out the drawing alone: snapBeatToGrid
    // still steps by a fixed division that is too fine to show.
    if (division > 1 && (float) (beatUnit / division) * pixelsPerBeat < 8.0f)
        division = 0;
    return division;
}

// All three outputs are written on each path. The enabled flag does not promise that the end lies
// after the start, so paint tests that itself.
void BeatRulerComponent::readLoop (bool& enabled, double& start, double& end) const
{
    enabled = false;
    start = end = 0.0;
    if (processor == nullptr)
        return;
    const auto t = ArrangerTimeline (*processor);
    enabled = t.isLoopEnabled();
    start = t.getLoopStartBeat();
    end = t.getLoopSectionEnd();
}

// Layers go down back to front: the loop and selection bands lie under the grid, while their edge
// lines come after the grid and the badges and stay visible. The playhead is last, above
// everything else.
void BeatRulerComponent::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) rulerHeight;
    // With 40 pixels per beat and scrollX 100, beat 5 lands at 200 - 100 = 100. Beats left of the
    // view get a negative x.
    const auto xOf = [this] (double beat) { return (float) (pixelsPerBeat * beat) - (float) scrollX; };

    g.setGradientFill (juce::ColourGradient (ColorPalette::bgRaisedTop, 0.0f, 0.0f, ColorPalette::bgRaisedBottom, 0.0f,
                                             (float) getHeight(), false));
    g.fillAll();
    g.setGradientFill (juce::ColourGradient (ColorPalette::glassInnerGlow, 0.0f, 0.0f, juce::Colours::transparentBlack,
                                             0.0f, 12.0f, false));
    g.fillRect (0.0f, 0.0f, w, 12.0f);
    g.setColour (ColorPalette::glassTopShine);
    g.drawHorizontalLine (0, 0.0f, w);
    g.setColour (ColorPalette::glassBorder);
    g.drawHorizontalLine (29, 0.0f, w);

    bool loopOn = false;
    double loopStart = 0.0, loopEnd = 0.0;
    readLoop (loopOn, loopStart, loopEnd);
    const bool loopShown = loopOn && loopEnd > loopStart;
    // Painting also refreshes these two fields, with -1 in both when no loop is shown, so they
    // hold the loop as of the last paint.
    loopStartBeat = loopShown ? (float) loopStart : -1.0f;
    loopEndBeat = loopShown ? (float) loopEnd : -1.0f;
    if (loopShown)
    {
        const float xs = xOf (loopStart), xe = xOf (loopEnd);
        g.setColour (ColorPalette::loopOrange.withAlpha (0.10f));
        g.fillRect (xs, 0.0f, xe - xs, h);
        g.setColour (ColorPalette::loopOrange.withAlpha (0.5f));
        g.fillRect (xs, 0.0f, xe - xs, 3.0f);
    }
    if (hasSelection())
    {
        const float xs = xOf (selectionStartBeat), xe = xOf (selectionEndBeat);
        g.setColour (ColorPalette::accentBlue.withAlpha (0.15f));
        g.fillRect (xs, 0.0f, xe - xs, h);
    }

    // Grid, one segment per marker from the one in force at the left edge.
    if (pixelsPerBeat > 0.0f)
    {
        // bars is built from this same list, so index j means the same segment in both.
        const auto markers = markersForPainting();
        const auto bars = firstBarNumbers (markers);
        // The margins let ticks and labels just outside the view be drawn where they reach into
        // it. At 40 pixels per beat, scrollX 400 and width 800, the range is beat 9 to beat 32, or
        // to totalBeats if that is less.
        const double visibleStart = std::max (0.0, (double) scrollX / pixelsPerBeat - 1.0);
        const double visibleEnd = std::min (((double) scrollX + getWidth()) / pixelsPerBeat + 2.0, (double) totalBeats);
        for (size_t j = (size_t) TimeSignatureMap::getMarkerIndexAtBeat (markers, visibleStart); j < markers.size(); ++j)
        {
            // Stopping here relies on the markers being in ascending beat order.
            if (markers[j].beat > visibleEnd)
                break;
            const double segmentEnd = j + 1 < markers.size() ? markers[j + 1].beat : visibleEnd;
            if (segmentEnd < visibleStart)
                continue;
            drawGridSegment (g, markers[j], bars[j], visibleStart, std::min (segmentEnd, visibleEnd));
        }
    }

    drawTimeSignatureMarkers (g);

    if (hasSelection())
    {
        g.setColour (ColorPalette::accentBlue);
        for (const float x : { xOf (selectionStartBeat), xOf (selectionEndBeat) })
            g.fillRect (x - 1.0f, 0.0f, 2.0f, h);
    }
    if (loopShown)
    {
        g.setColour (ColorPalette::loopOrange.withAlpha (0.8f));
        const float xs = xOf (loopStart), xe = xOf (loopEnd);
        verticalLine (g, xs, 0.0f, h, 2.0f);
        // The short strokes point inwards from each edge, so the two lines read as brackets around
        // the loop.
        g.drawLine (xs, 0.0f, xs + 6.0f, 0.0f, 2.0f);
        g.drawLine (xs, 29.0f, xs + 6.0f, 29.0f, 2.0f);
        verticalLine (g, xe, 0.0f, h, 2.0f);
        g.drawLine (xe, 0.0f, xe - 6.0f, 0.0f, 2.0f);
        g.drawLine (xe, 29.0f, xe - 6.0f, 29.0f, 2.0f);
    }

    if (processor != nullptr)
    {
        const float x = xOf (ArrangerTimeline (*processor).getPreviewStartBeat());
        // The gradient is radial and fades out 10 pixels from its centre at the top of the line,
        // which is why the filled strip is 20 pixels wide.
        g.setGradientFill (juce::ColourGradient (ColorPalette::loopOrange.withAlpha (0.18f), x, 0.0f,
                                                 ColorPalette::loopOrange.withAlpha (0.0f), x + 10.0f, 0.0f, true));
        g.fillRect (x - 10.0f, 0.0f, 20.0f, h);
        juce::Path tri;
        tri.addTriangle (x - 5.0f, 3.0f, x + 5.0f, 3.0f, x, 11.0f);
        g.setColour (ColorPalette::loopOrange.withAlpha (0.87f));
        g.fillPath (tri);
        g.setColour (ColorPalette::loopOrange.withAlpha (0.53f));
        verticalLine (g, x, 11.0f, h, 1.0f);

        const auto& tuned = processor->getTunedOutput();
        const double chordBeat = tuned.chordCursorBeat.load();
        // A negative beat hides the chord cursor even while it is enabled.
        if (tuned.chordCursorEnabled.load() && chordBeat >= 0.0)
        {
            const float cx = xOf (chordBeat);
            g.setColour (ColorPalette::playheadGreen.withAlpha (0.87f));
            juce::Path diamond;
            diamond.startNewSubPath (cx - 4.0f, 5.0f);
            diamond.lineTo (cx, 1.0f);
            diamond.lineTo (cx + 4.0f, 5.0f);
            diamond.lineTo (cx, 9.0f);
            diamond.closeSubPath();
            g.fillPath (diamond);
            // Four dashes of 4 pixels with 2 pixel gaps; the minimum cuts the last one off at the
            // ruler's height.
            for (float y : { 9.0f, 15.0f, 21.0f, 27.0f })
                verticalLine (g, cx, y, std::min (y + 4.0f, h), 1.0f);
        }
    }

    if (showPlayhead)
    {
        // A pinned x of zero or more is already a screen position and replaces the beat, so
        // scrolling and zooming do not move it.
        const float x = playheadPinnedX >= 0.0f ? playheadPinnedX : xOf (playheadBeat);
        g.setColour ((playheadFromPreview ? ColorPalette::playheadCyan : ColorPalette::playheadDAW).withAlpha (0.87f));
        verticalLine (g, x, 0.0f, h, 2.0f);
        juce::Path tri;
        tri.addTriangle (x - 5.0f, 21.0f, x + 5.0f, 21.0f, x, 29.0f);
        g.fillPath (tri);
    }
}

void BeatRulerComponent::drawGridSegment (juce::Graphics& g, const TimeSignatureMarker& marker, int firstBarNumber,
                                          double visibleStartBeat, double segmentEndBeat)
{
    const int den = std::max (1, marker.denominator);
    const double beatUnit = 4.0 / den;
    const double barLength = marker.numerator * beatUnit;
    // A numerator of zero would give bars of no length, and the bar test below divides by that
    // length.
    if (beatUnit <= 0.0 || barLength <= 0.0)
        return;
    const auto xOf = [this] (double beat) { return (float) (pixelsPerBeat * beat) - (float) scrollX; };
    const float w = (float) getWidth();

    const double start = std::max (marker.beat, visibleStartBeat);
    // Steps back to the last beat of this marker's own grid at or before the visible start. For a
    // marker at beat 4 in 6/8 and a start of 9.3, floor (5.3 / 0.5) = 10 beats, so drawing begins
    // at beat 9.
    const double firstBeat = std::max (marker.beat, marker.beat + std::floor ((start - marker.beat) / beatUnit) * beatUnit);
    // The small surplus keeps a beat that falls exactly on the end from being lost to rounding.
    const double last = std::max (segmentEndBeat, start) + 0.0001;

    const int division = subdivisionsFor (den, beatUnit);
    const bool swing = swingEnabled && std::abs (swingAmount) > 0.0001f;
    const float s = (float) beatUnit / (float) SwingGrid::sanitizeDivision (swingDivision);
    const float amount = std::clamp (swingAmount, -1.0f, 1.0f);
    const bool numbered = pixelsPerBeat * beatUnit >= 22.0;

    for (long long i = 0;; ++i)
    {
        // Each beat is computed from the index instead of adding beatUnit repeatedly, so rounding
        // errors do not build up along a long segment.
        const double beat = firstBeat + (double) i * beatUnit;
        if (beat > last)
            break;
        const double rel = beat - marker.beat;

        if (division > 1)
        {
            g.setColour (ColorPalette::textMuted.withAlpha (0.35f));
            for (int j = 1; j < division; ++j)
            {
                float p = (float) (rel + j * beatUnit / division);
                if (swing)
                {
                    // Ticks nearest to an odd multiple of the swing step s move by half a step
                    // times the amount: with s = 0.5 and amount 0.5, the tick at 0.5 moves to
                    // 0.625. Beat and bar lines are drawn at their straight positions.
                    const int k = (int) std::round (p / s);
                    if (k % 2 != 0)
                        p += amount * s / 2.0f;
                }
                const float x = xOf (marker.beat + p);
                if (x >= 0.0f && x <= w)
                    verticalLine (g, x, 26.0f, 29.0f, 1.0f);
            }
        }

        const float x = xOf (beat);
        const double bars = rel / barLength;
        // A beat within a thousandth of a whole number of bars is a bar line. In 3/4, rel = 6
        // gives 2, and with a first bar number of 4 the label is 6.1.
        if (std::abs (bars - std::round (bars)) < 0.001)
        {
            g.setColour (ColorPalette::gridBeatLine);
            verticalLine (g, x, 4.0f, 26.0f, 1.0f);
            g.setColour (ColorPalette::textPrimary);
            const auto label = juce::String ((long long) std::round (bars) + firstBarNumber) + ".1";
            labelLayouts.draw (g, barLabelFont, label,
                               juce::Rectangle<float> (x + 6.0f, 0.0f, (float) (pixelsPerBeat * barLength) - 8.0f, 30.0f),
                               juce::Justification::centredLeft, true);
        }
        else
        {
            g.setColour (ColorPalette::textMuted);
            verticalLine (g, x, 25.0f, 29.0f, 1.0f);
            if (numbered)
            {
                // Beat within the bar, counted from 1: in 6/8 a rel of 3.5 leaves 0.5 after one
                // bar of 3, which is beat 2. Adding 0.5 before the floor rounds to the nearest
                // beat.
                const int n = (int) std::floor (std::fmod (std::max (rel, 0.0), barLength) / beatUnit + 0.5) + 1;
                // Beat 1 belongs to the bar label. The upper limit catches a remainder just below
                // a full bar, which would round to numerator + 1.
                if (n > 1 && n <= marker.numerator)
                {
                    g.setColour (ColorPalette::textMuted.withAlpha (0.72f));
                    labelLayouts.draw (g, beatNumberFont, juce::String (n),
                                       juce::Rectangle<float> (x + 4.0f, 12.0f, (float) (pixelsPerBeat * beatUnit) - 6.0f, 14.0f),
                                       juce::Justification::centredLeft, false);
                }
            }
        }
    }
}

void BeatRulerComponent::drawTimeSignatureMarkers (juce::Graphics& g)
{
    if (pixelsPerBeat <= 0.0f)
        return;
    const auto markers = markersForPainting();
    const double from = std::max (0.0, (double) scrollX / pixelsPerBeat - 0.5);
    const double to = ((double) scrollX + getWidth()) / pixelsPerBeat + 0.5;
    // Unlike the grid loop this one visits the whole list, so it does not depend on the order of
    // the markers.
    for (const auto& m : markers)
    {
        if (m.beat < from || m.beat > to)
            continue;
        const float x = (float) (pixelsPerBeat * m.beat) - (float) scrollX;
        g.setColour (ColorPalette::accentPurple.withAlpha (0.72f));
        verticalLine (g, x, 0.0f, 30.0f, 1.5f);
        // Keeps the 28 pixel badge inside the ruler while its line stays at the true beat: at
        // width 800, a marker at x = 5 gets its badge at 0 and one at x = 795 gets it at 772. A
        // ruler narrower than the badge puts it at 0.
        const int bx = std::max (0, std::min ((int) (x - 14.0f), std::max (getWidth() - 28, 0)));
        const juce::Rectangle<float> badge ((float) bx, 2.0f, 28.0f, 13.0f);
        g.setColour (ColorPalette::accentPurple.withAlpha (0.85f));
        g.fillRoundedRectangle (badge, 3.0f);
        g.setColour (ColorPalette::bgBase.withAlpha (0.85f));
        outlineRounded (g, badge, 3.0f, 1.0f);
        g.setColour (ColorPalette::textPrimary);
        labelLayouts.draw (g, badgeFont, juce::String (m.numerator) + "/" + juce::String (m.denominator), badge,
                           juce::Justification::centred, false);
    }
}

float BeatRulerComponent::snapBeatToGrid (float beat) const
{
    // These defaults, quarter-note beats counted from beat 0, apply without a processor or when
    // the published map is empty.
    double markerBeat = 0.0, beatUnit = 1.0, px = pixelsPerBeat;
    if (processor != nullptr)
    {
        // Held in a local so that the published markers stay available during the lookup.
        const auto published = ArrangerTimeline (*processor).getTimeSignatureMap().readPublished();
        if (! published->empty())
        {
            const auto m = TimeSignatureMap::getSignatureAtBeat (*published, beat);
            const int den = std::max (1, m.denominator);
            markerBeat = m.beat;
            beatUnit = 4.0 / den;
            px = 4.0 * pixelsPerBeat * denominatorFraction (den);
        }
    }
    // Follows the 16 pixel rule of subdivisionsFor, but falls back to whole signature beats
    // instead of nothing. In 4/4 at 40 pixels per beat, 4 would give 10 pixels and 2 gives 20, so
    // the step is half a beat.
    double step = beatUnit;
    if (snapDivision != 0)
        step = beatUnit / snapDivision;
    else
        for (int d : { 32, 16, 8, 4, 2 })
            if (px / d >= 16.0)
            {
                step = beatUnit / d;
                break;
            }
    const float swingStep = (float) beatUnit / (float) SwingGrid::sanitizeDivision (swingDivision);
    // The grid is counted from the marker in force, so its beat is taken off before the search and
    // added back to the result.
    return (float) markerBeat
           + SwingGrid::nearestProjectedGridBeat ((float) (beat - markerBeat), (float) step, swingStep,
                                                  swingEnabled ? swingAmount : 0.0f);
}
