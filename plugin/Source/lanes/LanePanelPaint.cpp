// The lane panel's painting: bands top to bottom, a controller lane's
// background, header and shared beat grid, the controller curve, the point
// tooltip and the time selection over everything.

#include "lanes/MidiCCLanePanel.h"

#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "lanes/LaneTracksAndTimeline.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <cmath>
#include <limits>

// Seven colours repeat along the controller numbers, so CC 1 and CC 8 share one.
juce::Colour MidiCCLanePanel::getCCColor (int cc)
{
    static const juce::Colour colours[] = { juce::Colour (0xff5dade2), juce::Colour (0xff48c9b0),
                                            juce::Colour (0xfff4d03f), juce::Colour (0xffeb984e),
                                            juce::Colour (0xffaf7ac5), juce::Colour (0xffec7063),
                                            juce::Colour (0xff76d7c4) };
    // The second modulo keeps the index in 0..6 for a negative number as well: -1 % 7 is -1 in
    // C++, plus 7 is 6. CC 74 gives 4.
    return colours[((cc % 7) + 7) % 7];
}

// Keyed on the lane's position, not on what it controls, so a lane that moves to another position
// changes colour.
juce::Colour MidiCCLanePanel::getVST3LaneColor (int position)
{
    static const juce::Colour colours[] = { juce::Colour (0xffe8d44d), juce::Colour (0xffd4a5e8),
                                            juce::Colour (0xff8dd4e8), juce::Colour (0xffe89d8d),
                                            juce::Colour (0xff8de8b0) };
    return colours[((position % 5) + 5) % 5];
}

juce::String MidiCCLanePanel::getLaneLabel (int cc)
{
    // The common name without the "(CCn)" the menus add to it.
    auto name = MidiCC::getCCName (cc);
    // Both tests must hold, so a name that merely ends in a bracket, or has " (CC" in its middle,
    // stays whole. "Volume (CC7)" becomes "Volume".
    if (name.endsWithChar (')') && name.contains (" (CC"))
        name = name.upToLastOccurrenceOf (" (CC", false, false);
    return name;
}

void MidiCCLanePanel::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll (ColorPalette::bgDeep);
    g.setColour (ColorPalette::glassTopShine);
    g.drawHorizontalLine (0, 0.0f, (float) W);
    const auto separator = [&] (int y) {
        g.setColour (ColorPalette::bgDeep.withAlpha (0.7f));
        g.drawHorizontalLine (y, 0.0f, (float) W);
    };

    // Holds the bottom of the last lane painted, which is where the add button goes after the
    // walk. With no lanes it stays 0 and the button sits at the top.
    int y = 0;
    walkLanes ([&] (int code, int top, int position) {
        y = top + laneHeight;
        // Tested before the position, so the velocity lane never reaches the 0..127 check below.
        if (code == velocityLane)
        {
            paintVelocityLane (g, { 0, top, W, laneHeight });
        }
        else if (position < 0)
        {
            if (code < 0 || code > 127)
            {
                // Put back to the top of the skipped lane, so that if it is the last one the add
                // button closes the gap. The return also skips the separator.
                y = top; // laid out, never painted
                return true;
            }
            const juce::Rectangle<int> lane (0, top, W, laneHeight);
            paintLaneBackground (g, lane, code, true);
            paintLaneHeader (g, lane, code, true);
            // The width is held at 0 when the panel is narrower than the header; the grid and
            // curve painters return at once on such an empty body.
            const juce::Rectangle<int> body (headerWidth, top, juce::jmax (0, W - headerWidth), laneHeight);
            paintLaneGrid (g, body);
            paintLaneCurve (g, body, code);
            paintAutomationClipBlocks (g, body, code);
        }
        else
        {
            paintVST3Lane (g, { 0, top, W, laneHeight }, position);
        }
        // Drawn on the lane's own last pixel row, after its content: a lane at 0 with height 80
        // gets it on row 79.
        separator (top + laneHeight - 1);
        return true;
    });
    paintAddButton (g, { 0, y, W, getAddButtonHeight() });

    if (hasTimeSelection)
    {
        // Beats become panel pixels by scale, scroll and header offset: beat 4 at 40 pixels per
        // beat, scrolled by 100 behind a 60-pixel header, lands at 160 - 100 + 60 = 120.
        const float x1 = timeSelectionStart * pixelsPerBeat - (float) scrollX + (float) headerWidth;
        const float x2 = timeSelectionEnd * pixelsPerBeat - (float) scrollX + (float) headerWidth;
        g.setColour (ColorPalette::timeSelectFill);
        g.fillRect (x1, 0.0f, x2 - x1, (float) H);
        g.setColour (ColorPalette::timeSelectBorder);
        g.drawLine (x1, 0.0f, x1, (float) H, 1.0f);
        g.drawLine (x2, 0.0f, x2, (float) H, 1.0f);
    }
}

// The tint fades downwards and belongs to an expanded lane's body only; a folded lane gets just
// the colour stripe at its left edge.
void MidiCCLanePanel::paintLaneBackground (juce::Graphics& g, juce::Rectangle<int> lane, int cc, bool expanded)
{
    const auto c = getCCColor (cc);
    if (expanded)
    {
        const juce::Rectangle<int> body (lane.getX() + headerWidth, lane.getY(),
                                         juce::jmax (0, lane.getWidth() - headerWidth), lane.getHeight());
        g.setGradientFill (juce::ColourGradient (c.withAlpha (0.06f), 0.0f, (float) body.getY(), c.withAlpha (0.01f),
                                                 0.0f, (float) body.getBottom(), false));
        g.fillRect (body);
    }
    g.setColour (c.withAlpha (0.55f));
    g.fillRect (0, lane.getY(), 2, lane.getHeight());
}

void MidiCCLanePanel::paintLaneHeader (juce::Graphics& g, juce::Rectangle<int> lane, int cc, bool expanded)
{
    paintHeaderBox (g, lane.getY(), lane.getHeight(), getCCColor (cc), getLaneLabel (cc), expanded);
}

// The 60-pixel header of a controller lane or an automation row: tinted box,
// fold triangle, label, close mark. The label is never cut: it takes two
// lines where the lane is tall enough and is narrowed to fit its 30 pixels.
void MidiCCLanePanel::paintHeaderBox (juce::Graphics& g, int y, int h, juce::Colour c, const juce::String& label,
                                      bool expanded)
{
    const float cy = (float) y + (float) h / 2.0f;
    g.setGradientFill (juce::ColourGradient (ColorPalette::bgRaised.interpolatedWith (c, 0.08f), 0.0f, (float) y,
                                             ColorPalette::bgBase.interpolatedWith (c, 0.04f), 0.0f, (float) (y + h),
                                             false));
    // Starts at x = 2 to leave the lane's colour stripe visible, and ends at 60. The line after it
    // takes the box's last column, 59.
    g.fillRect (2, y, 58, h);
    g.setColour (c.withAlpha (0.2f));
    g.fillRect (59, y, 1, h);

    juce::Path triangle;
    if (expanded)
        triangle.addTriangle (7.5f, cy - 2.0f, 14.5f, cy - 2.0f, 11.0f, cy + 3.0f);
    else
        triangle.addTriangle (9.5f, cy - 3.5f, 9.5f, cy + 3.5f, 14.0f, cy);
    g.setColour (c.withAlpha (0.75f));
    g.fillPath (triangle);

    g.setColour (c.withAlpha (0.9f));
    g.setFont (ui::font (9.0f, true));
    // The label's 30 pixels end at x = 46, short of the close mark at 48.5. From a height of 26 it
    // may use two lines; 0.5 is the narrowest horizontal scale allowed.
    g.drawFittedText (label, juce::Rectangle<int> (16, y, 30, h), juce::Justification::centredLeft, h >= 26 ? 2 : 1, 0.5f);

    // The close mark hangs from the top of the row, not from its centre like the triangle, so its
    // offset is the same at any lane height.
    const auto fy = (float) y;
    g.setColour (c.withAlpha (0.55f));
    g.drawLine (48.5f, fy + 5.5f, 54.5f, fy + 11.5f, 1.2f);
    g.drawLine (54.5f, fy + 5.5f, 48.5f, fy + 11.5f, 1.2f);
}

void MidiCCLanePanel::paintLaneGrid (juce::Graphics& g, juce::Rectangle<int> body)
{
    if (body.isEmpty())
        return;
    {
        // The published map is held only for this block: its markers are copied into a member
        // buffer, and the grid is worked out from the copy.
        const auto published = LaneTimeline (processor).getTimeSignatureMap().readPublished();
        paintMarkers.assign (published->begin(), published->end());
    }
    lanes::collectGridLines (paintMarkers, gridSettings(), scrollX, body.getWidth(), gridLines);

    g.saveState();
    // The clip comes before the origin because body is in panel coordinates; after the shift the
    // same rectangle would land elsewhere. It keeps lines from running into the header.
    g.reduceClipRegion (body);
    // From here x counts from the unscrolled start of the timeline, so line.x is used as it is.
    // With scrollX 100 and a 60-pixel header, x = 160 shows at panel x 120.
    g.setOrigin (headerWidth - scrollX, body.getY());
    const auto height = (float) body.getHeight();
    // A vertical line of thickness t is the rectangle t wide centred on x; filled directly, it skips the stroker.
    const auto vertical = [&g, height] (float x, float thickness) { g.fillRect (x - 0.5f * thickness, 0.0f, thickness, height); };
    for (const auto& line : gridLines)
    {
        switch (line.kind)
        {
            case lanes::GridLine::subdivision:
                g.setColour (ColorPalette::gridSubdivision);
                vertical (line.x, 1.0f);
                break;
            case lanes::GridLine::beat:
                g.setColour (ColorPalette::gridBeatLine.withAlpha (0.4f));
                vertical (line.x, 1.0f);
                break;
            case lanes::GridLine::bar:
                g.setColour (ColorPalette::gridBarLine.withAlpha (0.6f));
                vertical (line.x, 1.5f);
                break;
        }
    }
    g.restoreState();
}

void MidiCCLanePanel::paintLaneCurve (juce::Graphics& g, juce::Rectangle<int> body, int cc)
{
    // Written as a negated comparison so that a NaN scale is turned away along with zero and
    // negative ones.
    if (body.isEmpty() || ! (pixelsPerBeat > 0.0f))
        return;
    g.saveState();
    g.reduceClipRegion (body);
    g.setOrigin (headerWidth - scrollX, body.getY());
    // Read after the origin shift, so left and right are in timeline pixels and shrink to the area
    // being repainted. A body from 60 to 460, fully repainted at scrollX 100, gives 100 and 500.
    const auto clip = g.getClipBounds();
    const auto left = (float) clip.getX(), right = (float) clip.getRight();

    // Only the points in view (and two either side) are copied out; the lock
    // is held for that copy alone, so the audio thread's try-lock rarely fails.
    bool atStart = false, atEnd = false, found = false;
    {
        auto& automation = ccAutomation();
        const juce::SpinLock::ScopedLockType lock (automation.lock);
        for (const auto& lane : automation.lanes)
            if (lane.cc == cc && ! lane.points.empty())
            {
                int begin = 0, end = 0;
                lanes::visibleRun (lane.points, pixelsPerBeat, left, right, begin, end);
                paintPoints.assign (lane.points.begin() + begin, lane.points.begin() + end);
                // The copy alone can't show whether the lane goes on beyond it, so these flags
                // tell buildCurve. Points 40 to 60 out of 100 leave both false.
                atStart = begin == 0;
                atEnd = end == (int) lane.points.size();
                found = true;
                break;
            }
    }
    // A lane without points draws no curve. The saved graphics state still has to be restored
    // before leaving, or the clip and origin would carry over to what is painted next.
    if (! found || paintPoints.empty())
    {
        g.restoreState();
        return;
    }

    const auto c = getCCColor (cc);
    const auto H = (float) body.getHeight();
    lanes::buildCurve (paintPoints.data(), (int) paintPoints.size(), atStart, atEnd, pixelsPerBeat, left, right, H,
                       curve);
    // Whole pixel columns that cover the clip, at least one. A clip from 100 to 500 gives 400
    // columns, so more than 800 vertices go to paintDenseCurve.
    const int firstColumn = (int) std::floor (left), columns = juce::jmax (1, (int) std::ceil (right) - firstColumn);
    if (curve.line.size() > 2 * (std::size_t) columns)
        paintDenseCurve (g, c, H, firstColumn, columns);
    else if (! curve.line.empty())
    {
        juce::Path line, fill;
        // A path stores three floats per line: a marker, x and y. The fill reserves more for its
        // two bottom corners and the closing mark.
        line.preallocateSpace ((int) curve.line.size() * 3 + 8);
        fill.preallocateSpace ((int) curve.line.size() * 3 + 16);
        line.startNewSubPath (curve.line.front());
        fill.startNewSubPath (curve.line.front());
        for (std::size_t i = 1; i < curve.line.size(); ++i)
        {
            line.lineTo (curve.line[i]);
            fill.lineTo (curve.line[i]);
        }
        // With the origin at the body's top, H is its bottom edge. Going down below the last
        // vertex and back under the first encloses the area beneath the curve.
        fill.lineTo (curve.line.back().x, H);
        fill.lineTo (curve.line.front().x, H);
        fill.closeSubPath();
        g.setColour (c.withAlpha (0.12f));
        g.fillPath (fill);
        g.setColour (c.withAlpha (0.85f));
        g.strokePath (line, juce::PathStrokeType (1.5f));
    }

    // Dots closer than 3 px merge into a band; drawn as one, column by column.
    const bool denseDots = curve.markers.size() * 3 > (std::size_t) columns;
    // With 400 columns the band takes over from 134 markers (402 > 400), anchors included in the
    // count. It is painted before the loop so that the diamonds lie on top.
    if (denseDots)
        paintDenseDots (g, c, firstColumn, columns);
    for (const auto& marker : curve.markers)
    {
        const auto [x, y] = std::pair { marker.centre.x, marker.centre.y };
        // Anchors keep their own diamond however dense the markers are; it is built from two
        // triangles that share the horizontal middle edge.
        if (marker.anchor)
        {
            juce::Path diamond;
            diamond.addTriangle (x, y - 4.0f, x - 4.0f, y, x + 4.0f, y);
            diamond.addTriangle (x, y + 4.0f, x - 4.0f, y, x + 4.0f, y);
            g.setColour (c);
            g.fillPath (diamond);
        }
        else if (! denseDots)
        {
            g.setColour (c.withAlpha (0.95f));
            g.fillEllipse (x - 2.5f, y - 2.5f, 5.0f, 5.0f);
        }
    }
    g.restoreState();
}

// More than two curve vertices per pixel column: each column is filled from
// the lowest to the highest y the curve reaches in it, which is what the
// antialiased polyline covers there, at a fraction of the cost of stroking it.
void MidiCCLanePanel::paintDenseCurve (juce::Graphics& g, juce::Colour c, float H, int firstColumn, int columns)
{
    // Each column starts with lo above hi, which marks it as untouched until a vertex or segment
    // reaches it. Since y grows downwards, lo is the upper edge on screen.
    columnLo.assign ((std::size_t) columns, std::numeric_limits<float>::max());
    columnHi.assign ((std::size_t) columns, std::numeric_limits<float>::lowest());
    const auto touch = [&] (float x, float y) {
        const int k = (int) std::floor (x) - firstColumn;
        // The buffers hold exactly the columns in view, so anything left or right of them has to
        // be dropped here.
        if (k < 0 || k >= columns)
            return;
        columnLo[(std::size_t) k] = juce::jmin (columnLo[(std::size_t) k], y);
        columnHi[(std::size_t) k] = juce::jmax (columnHi[(std::size_t) k], y);
    };
    for (std::size_t i = 0; i < curve.line.size(); ++i)
    {
        const auto p = curve.line[i];
        touch (p.x, p.y);
        if (i == 0)
            continue;
        // A segment spanning several columns reaches each of them.
        const auto q = curve.line[i - 1];
        // Samples at each whole x strictly between the two ends. From (10.4, 20) to (13.4, 50) it
        // touches 11, 12 and 13 at y = 26, 36 and 46. A vertical segment never enters the loop, so
        // the division by p.x - q.x can't be by zero.
        for (float x = std::floor (juce::jmin (p.x, q.x)) + 1.0f; x < juce::jmax (p.x, q.x); x += 1.0f)
            touch (x, q.y + (p.y - q.y) * (x - q.x) / (p.x - q.x));
    }
    for (int k = 0; k < columns; ++k)
    {
        const float lo = columnLo[(std::size_t) k], hi = columnHi[(std::size_t) k];
        if (lo > hi)
            continue;
        const auto x = (float) (firstColumn + k);
        g.setColour (c.withAlpha (0.12f));
        // The fill starts halfway down the column's span, standing in for the line's centre, and
        // runs to the bottom of the body.
        g.fillRect (x, 0.5f * (lo + hi), 1.0f, H - 0.5f * (lo + hi));
        g.setColour (c.withAlpha (0.85f));
        // Adds 0.75 above and below to match the 1.5-pixel stroke of the sparse case, so a flat
        // curve at y = 30 still shows, from 29.25 to 30.75.
        g.fillRect (x, lo - 0.75f, 1.0f, hi - lo + 1.5f);
    }
}

// Point dots closer than 3 px: the band their 5 px discs cover, per column.
void MidiCCLanePanel::paintDenseDots (juce::Graphics& g, juce::Colour c, int firstColumn, int columns)
{
    // The same buffers served paintDenseCurve and may still hold its spans, so they are reset
    // before use.
    columnLo.assign ((std::size_t) columns, std::numeric_limits<float>::max());
    columnHi.assign ((std::size_t) columns, std::numeric_limits<float>::lowest());
    for (const auto& m : curve.markers)
    {
        // Anchors are left to paintLaneCurve, which draws them as diamonds after this band.
        if (m.anchor)
            continue;
        const int centre = (int) std::floor (m.centre.x) - firstColumn;
        // Two columns either side of the centre make up the 5-pixel width, cut off at the edges: a
        // dot in column 0 fills 0 to 2, and one far outside fills none.
        for (int k = juce::jmax (0, centre - 2); k <= juce::jmin (columns - 1, centre + 2); ++k)
        {
            columnLo[(std::size_t) k] = juce::jmin (columnLo[(std::size_t) k], m.centre.y - 2.5f);
            columnHi[(std::size_t) k] = juce::jmax (columnHi[(std::size_t) k], m.centre.y + 2.5f);
        }
    }
    g.setColour (c.withAlpha (0.95f));
    // One rectangle per column spans its highest to lowest dot, so dots at different heights in a
    // column join up.
    for (int k = 0; k < columns; ++k)
        if (columnLo[(std::size_t) k] <= columnHi[(std::size_t) k])
            g.fillRect ((float) (firstColumn + k), columnLo[(std::size_t) k], 1.0f,
                        columnHi[(std::size_t) k] - columnLo[(std::size_t) k]);
}

void MidiCCLanePanel::PointTooltip::setText (const juce::String& newText)
{
    // Unchanged text costs no measuring, resizing or repainting.
    if (newText == text)
        return;
    text = newText;
    const int w = (int) ui::font (12.0f).getStringWidthFloat (text);
    // Leaves 8 pixels either side of the text and never goes below 36 wide. The measuring font has
    // to match the one in paint, or the text may not fit.
    setSize (juce::jmax (36, w + 16), 20);
    repaint();
}

void MidiCCLanePanel::PointTooltip::paint (juce::Graphics& g)
{
    // Moved by half a pixel and made one smaller, so the 1-pixel border falls on whole pixels
    // inside the bounds: 36 wide gives 0.5 to 35.5. The clamps keep a zero-sized tooltip from
    // getting a negative size.
    const auto box = getLocalBounds().toFloat().translated (0.5f, 0.5f).withSize (
        juce::jmax (0.0f, (float) getWidth() - 1.0f), juce::jmax (0.0f, (float) getHeight() - 1.0f));
    g.setColour (juce::Colour (0xf01a1a1a));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (juce::Colour (0x80ffffff));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (ui::font (12.0f));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}
