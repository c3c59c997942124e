/*
 * Paints the piano roll's background from a cached image. Each paint compares the current
 * geometry, snap, swing and time signature values with the ones stored at the last build, and a
 * difference rebuilds the image before it is drawn. The build relies on two properties of the
 * drawing helpers: the lanes do not vary along x, so one column stands for them, and the lines do
 * not vary along y, so one row does. Both helpers work in component coordinates, which lets the
 * uncached path call them directly on a screen context.
 */
#include "pianoroll/PianoRollComponent.h"

#include "model/SwingGrid.h"
#include "model/TimeSignatureMap.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "theme/ColorPalette.h"

#include <cmath>
#include <cstring>

// The pitch lanes and the bar, beat and subdivision lines, drawn into one
// image over the cache area and redrawn only when an input of it changes.

void PianoRollComponent::drawGrid (juce::Graphics& g)
{
    // Cleared on every paint, so a paint served from the cache reports no rebuild and zero build
    // time.
    gridRebuiltThisPaint = false;
    gridBuildMicros = 0;
    const auto area = getViewportCacheBounds (g.getClipBounds());
    const int snapDiv = getEffectiveSnapDivision();
    const int swingDiv = SwingGrid::sanitizeDivision (swingDivision);
    const float swing = getActiveGridSwingAmount();
    const auto revision = RollTimeline (*getEditProcessor()).getTimeSignatureMap().getRevision();
    const int steps = gridStepsPerOctave();

    // A new input to the drawing helpers needs a term here and a matching assignment after the
    // build. Without the term the old picture stays; without the assignment every paint rebuilds.
    const bool stale = ! gridImage.isValid() || area != gridKeyBounds || pixelsPerBeat != gridKeyPixelsPerBeat
                    || noteHeight != gridKeyNoteHeight || timelineBeats != gridKeyTimelineBeats
                    || beatsPerBar != gridKeyTimeSigNumerator || beatDenominator != gridKeyTimeSigDenominator
                    || revision != gridKeyTimeSigRevision || snapDiv != gridKeySnapDivision
                    || std::abs (swing - gridKeySwingAmount) > 0.0001f || swingDiv != gridKeySwingDivision
                    || steps != gridKeyStepsPerOctave;
    if (stale)
    {
        const auto started = clock->steadyMicros();
        // An empty area still gets an image of at least 1 by 1 pixel.
        const int width = juce::jmax (1, area.getWidth()), height = juce::jmax (1, area.getHeight());
        // The memory of the image a setting dropped is used again when the size is the same.
        if (gridSpareImage.isValid() && gridSpareImage.getWidth() == width && gridSpareImage.getHeight() == height)
            gridImage = std::move (gridSpareImage);
        else
            gridImage = juce::Image (juce::Image::RGB, width, height, false);
        // Released even when its size did not fit, so no second full-size buffer is held after a
        // build.
        gridSpareImage = juce::Image();

        // The background and the pitch lanes are the same along every pixel row:
        // drawn once into a one-pixel column, then copied across the rows.
        juce::Image column (juce::Image::RGB, 1, height, false);
        {
            juce::Graphics cg (column);
            const juce::Rectangle<int> columnArea (area.getX(), area.getY(), 1, area.getHeight());
            // Shifts the origin so that component coordinates land in the small image: the area's
            // top left corner becomes pixel 0, 0.
            cg.setOrigin (-columnArea.getPosition());
            const auto local = getLocalBounds().toFloat();
            // The gradient spans the whole component, not the cached area, so a row keeps its
            // colour wherever the view is scrolled.
            cg.setGradientFill (juce::ColourGradient (ColorPalette::bgBaseTop, 0.0f, local.getY(),
                                                      ColorPalette::bgBaseBottom, 0.0f, local.getBottom(), false));
            cg.fillRect (columnArea);
            drawPitchLanes (cg, columnArea);
        }
        {
            const juce::Image::BitmapData source (column, juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData dest (gridImage, juce::Image::BitmapData::writeOnly);
            // Both images are RGB, so a pixel can be copied as raw bytes. The stride is read from
            // the image because the bytes per pixel can differ by platform.
            const auto stride = (size_t) dest.pixelStride;
            const size_t rowBytes = stride * (size_t) width;
            for (int y = 0; y < height; ++y)
            {
                // The first pixel, then the filled part copied onto the rest, doubling each time.
                auto* row = dest.getLinePointer (y);
                std::memcpy (row, source.getPixelPointer (0, y), stride);
                // With 5 pixels of 3 bytes, rowBytes is 15: the copies are 3, 6 and then 3 bytes,
                // the last cut by jmin. A copy is never longer than the part already filled, so
                // source and target do not overlap.
                for (size_t done = stride; done < rowBytes; done *= 2)
                    std::memcpy (row + done, row, juce::jmin (done, rowBytes - done));
            }
        }
        // The vertical lines are the same on every row too: drawn once into a
        // one-row mask, whose covered pixels are then blended onto each row.
        juce::Image mask (juce::Image::ARGB, width, 1, true);
        {
            // The mask starts fully transparent, so after drawing, a non-zero alpha marks exactly
            // the pixels a line touched.
            juce::Graphics mg (mask);
            const juce::Rectangle<int> rowArea (area.getX(), area.getY(), area.getWidth(), 1);
            mg.setOrigin (-rowArea.getPosition());
            drawBeatLines (mg, rowArea);
        }
        {
            // Collecting the covered pixels once makes the cost of each row follow the number of
            // line pixels instead of the width.
            std::vector<std::pair<int, juce::PixelARGB>> covered;
            const juce::Image::BitmapData lines (mask, juce::Image::BitmapData::readOnly);
            for (int x = 0; x < width; ++x)
            {
                const auto pixel = *reinterpret_cast<const juce::PixelARGB*> (lines.getPixelPointer (x, 0));
                if (pixel.getAlpha() != 0)
                    covered.emplace_back (x, pixel);
            }
            // Opened for reading too, because blending mixes each line pixel with the lane colour
            // already there.
            juce::Image::BitmapData dest (gridImage, juce::Image::BitmapData::readWrite);
            for (int y = 0; y < height; ++y)
                for (const auto& [x, pixel] : covered)
                    reinterpret_cast<juce::PixelRGB*> (dest.getPixelPointer (x, y))->blend (pixel);
        }
        // The keys are stored only once the image is complete, from the same locals the comparison
        // used.
        gridKeyBounds = area;
        gridKeyPixelsPerBeat = pixelsPerBeat;
        gridKeyNoteHeight = noteHeight;
        gridKeyTimelineBeats = timelineBeats;
        gridKeyTimeSigNumerator = beatsPerBar;
        gridKeyTimeSigDenominator = beatDenominator;
        gridKeyTimeSigRevision = revision;
        gridKeySnapDivision = snapDiv;
        gridKeySwingAmount = swing;
        gridKeySwingDivision = swingDiv;
        gridKeyStepsPerOctave = steps;
        gridRebuiltThisPaint = true;
        gridBuildMicros = clock->steadyMicros() - started;
    }
    drawCachedLayer (g, gridImage, gridKeyBounds);
}

void PianoRollComponent::drawGridUncached (juce::Graphics& g, juce::Rectangle<int> area)
{
    // Lanes come first, as their fills span whole rows and would otherwise paint over the lines.
    // No background gradient is drawn on this path.
    drawPitchLanes (g, area);
    drawBeatLines (g, area);
}

// Lines are filled as rectangles of their width centred on their position.
void PianoRollComponent::drawPitchLanes (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto left = (float) area.getX(), top = (float) area.getY();
    const auto right = (float) area.getRight(), bottom = (float) area.getBottom();
    const int steps = gridStepsPerOctave();

    if (steps == 12)
    {
        // Row 0 is note 127 and rows count downwards. With noteHeight 20 and an area from y 400 to
        // 700, rows 20 to 35 are drawn; a noteHeight of 0 skips the division and keeps all 128
        // rows.
        int firstRow = 0, lastRow = 127;
        if (noteHeight > 0.0f)
        {
            firstRow = juce::jmax (0, (int) (top / noteHeight));
            lastRow = juce::jmin (127, (int) (bottom / noteHeight));
        }
        for (int r = firstRow; r <= lastRow; ++r)
        {
            // Row 67 is note 60, whose pitch class is 0, so it gets the root colour.
            const int pc = (127 - r) % 12;
            const bool black = pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
            g.setColour (pc == 0 ? ColorPalette::bgRootNoteLane
                                 : black ? ColorPalette::bgBlackKeyLane : ColorPalette::bgWhiteKeyLane);
            g.fillRect (juce::Rectangle<float> (left, (float) r * noteHeight, right - left, noteHeight));
        }
        g.setColour (ColorPalette::gridSubdivision);
        // Runs one past the last row to draw that row's lower edge as well.
        for (int r = firstRow; r <= lastRow + 1; ++r)
            g.fillRect (juce::Rectangle<float> (left, (float) r * noteHeight - 0.5f, right - left, 1.0f));
    }
    else
    {
        g.setColour (ColorPalette::bgWhiteKeyLane);
        g.fillRect (area);
        // Steps rise upwards, so the top of the area gives the highest step. The one-pixel inset
        // keeps a row that merely touches the edge out of the range.
        const int hi = yToEdoStep (area.getY() + 1), lo = yToEdoStep (area.getBottom() - 1);
        auto isOctave = [steps] (int s) { return ((s % steps) + steps) % steps == 0; };
        g.setColour (ColorPalette::bgRootNoteLane);
        for (int s = lo; s <= hi; ++s)
            if (isOctave (s))
                g.fillRect (juce::Rectangle<float> (left, edoStepToYf (s), right - left, gridRowHeight()));
        // Goes beyond the top row, since a line is centred on the upper edge of its step and half
        // its width can reach into the area.
        const int lineTop = yToEdoStep (area.getY()) + 2;
        for (int s = lo; s <= lineTop; ++s)
        {
            const bool octave = isOctave (s);
            g.setColour (octave ? ColorPalette::gridBarLine : ColorPalette::gridBeatLine);
            const float width = octave ? 1.6f : 1.0f;
            g.fillRect (juce::Rectangle<float> (left, edoStepToYf (s) - width / 2.0f, right - left, width));
        }
    }

}

void PianoRollComponent::drawBeatLines (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto left = (float) area.getX(), top = (float) area.getY();
    const auto right = (float) area.getRight(), bottom = (float) area.getBottom();
    if (pixelsPerBeat <= 0.0f)
        return;
    // This is a copy of the list, so adding the fallback marker for an empty map leaves the map
    // itself unchanged.
    auto markers = RollTimeline (*getEditProcessor()).getTimeSignatureMap().getMarkers();
    if (markers.empty())
        markers.push_back ({ 0.0, beatsPerBar, beatDenominator });
    const double startBeat = juce::jmax (0.0, (double) left / pixelsPerBeat);
    const double endBeat = (double) right / pixelsPerBeat;
    const int i0 = TimeSignatureMap::getMarkerIndexAtBeat (markers, startBeat);
    const float swing = getActiveGridSwingAmount();
    const float swingDiv = (float) SwingGrid::sanitizeDivision (swingDivision);

    for (size_t i = (size_t) i0; i < markers.size(); ++i)
    {
        const auto& marker = markers[i];
        const double segStart = marker.beat;
        // The last segment has no following marker and ends one beat past the right edge.
        double segEnd = i + 1 < markers.size() ? markers[i + 1].beat : endBeat + 1.0;
        if (startBeat > segEnd)
            continue;
        if (segStart > endBeat + 1.0)
            break;
        const double beatUnit = TimeSignatureMap::getBeatUnit (marker);
        const double barLength = TimeSignatureMap::getBarLength (marker);
        if (beatUnit <= 0.0 || barLength <= 0.0)
            continue;
        segEnd = juce::jmin (segEnd, endBeat + 1.0);
        // The last beat line at or before the visible start, counted from the marker so the grid
        // keeps its phase. With a marker at 3, a unit of 0.5 and a start at 10.7, floor(15.4) is
        // 15 and first is 10.5. Starting before the edge also brings in the subdivisions of a
        // partly visible beat.
        const double first = juce::jmax (
            segStart, segStart + std::floor ((juce::jmax (segStart, startBeat) - segStart) / beatUnit) * beatUnit);

        const int div = getEffectiveSnapDivisionForDenominator (marker.denominator);
        if (div > 1)
        {
            const double subStep = beatUnit / div;
            const float swingStep = (float) beatUnit / swingDiv;
            g.setColour (ColorPalette::gridSubdivision);
            // j starts at 1 because offset 0 is the beat line, drawn in the later pass. With a
            // unit of 1 and div 4 the offsets are 0.25, 0.5 and 0.75.
            for (double b = first; b <= segEnd + 0.0001; b += beatUnit)
                for (int j = 1; j < div; ++j)
                {
                    // Measured from the marker, so the swing pattern starts afresh at each time
                    // signature.
                    double t = j * subStep + (b - segStart);
                    if (std::abs (swing) > 0.0001f)
                        t = SwingGrid::projectBeat ((float) t, swingStep, swing);
                    const auto x = (float) ((t + segStart) * pixelsPerBeat);
                    if (x >= left && x <= right)
                        g.fillRect (juce::Rectangle<float> (x - 0.5f, top, 1.0f, bottom - top));
                }
        }
        // A second pass, so beat and bar lines lie on top of subdivisions that fall on the same
        // pixels.
        for (double b = first; b <= segEnd + 0.0001; b += beatUnit)
        {
            const auto x = (float) (b * pixelsPerBeat);
            if (x < left || x > right)
                continue;
            // With a bar length of 4, an offset of 8 gives 2 and is a bar line, while 9 gives 2.25
            // and is a beat line. The tolerance absorbs the rounding that builds up from adding
            // beatUnit repeatedly.
            const double q = (b - segStart) / barLength;
            const bool bar = std::abs (q - std::round (q)) < 0.001;
            g.setColour (bar ? ColorPalette::gridBarLine : ColorPalette::gridBeatLine);
            const float width = bar ? 2.0f : 1.0f;
            g.fillRect (juce::Rectangle<float> (x - width / 2.0f, top, width, bottom - top));
        }
    }
}
