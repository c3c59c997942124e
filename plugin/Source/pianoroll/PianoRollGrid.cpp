#include "pianoroll/PianoRollComponent.h"

#include "model/SwingGrid.h"
#include "model/TimeSignatureMap.h"
#include "processor/ProcessorFacets.h"
#include "processor/Transport.h"
#include "theme/ColorPalette.h"

#include <cmath>

// The pitch lanes and the bar, beat and subdivision lines, drawn into one
// image over the cache area and redrawn only when an input of it changes.

void PianoRollComponent::drawGrid (juce::Graphics& g)
{
    gridRebuiltThisPaint = false;
    gridBuildMicros = 0;
    const auto area = getViewportCacheBounds (g.getClipBounds());
    const int snapDiv = getEffectiveSnapDivision();
    const int swingDiv = SwingGrid::sanitizeDivision (swingDivision);
    const float swing = getActiveGridSwingAmount();
    const auto revision = getEditProcessor()->getTransport().getTimeSignatureMap().getRevision();
    const int steps = gridStepsPerOctave();

    const bool stale = ! gridImage.isValid() || area != gridKeyBounds || pixelsPerBeat != gridKeyPixelsPerBeat
                    || noteHeight != gridKeyNoteHeight || timelineBeats != gridKeyTimelineBeats
                    || beatsPerBar != gridKeyTimeSigNumerator || beatDenominator != gridKeyTimeSigDenominator
                    || revision != gridKeyTimeSigRevision || snapDiv != gridKeySnapDivision
                    || std::abs (swing - gridKeySwingAmount) > 0.0001f || swingDiv != gridKeySwingDivision
                    || steps != gridKeyStepsPerOctave;
    if (stale)
    {
        const auto started = clock->steadyMicros();
        gridImage = juce::Image (juce::Image::RGB, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()),
                                 false);
        {
            juce::Graphics ig (gridImage);
            ig.setOrigin (-area.getPosition());
            const auto local = getLocalBounds().toFloat();
            ig.setGradientFill (juce::ColourGradient (ColorPalette::bgBaseTop, 0.0f, local.getY(),
                                                      ColorPalette::bgBaseBottom, 0.0f, local.getBottom(), false));
            ig.fillRect (area);
            drawGridUncached (ig, area);
        }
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
    const auto left = (float) area.getX(), top = (float) area.getY();
    const auto right = (float) area.getRight(), bottom = (float) area.getBottom();
    const int steps = gridStepsPerOctave();

    if (steps == 12)
    {
        int firstRow = 0, lastRow = 127;
        if (noteHeight > 0.0f)
        {
            firstRow = juce::jmax (0, (int) (top / noteHeight));
            lastRow = juce::jmin (127, (int) (bottom / noteHeight));
        }
        for (int r = firstRow; r <= lastRow; ++r)
        {
            const int pc = (127 - r) % 12;
            const bool black = pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
            g.setColour (pc == 0 ? ColorPalette::bgRootNoteLane
                                 : black ? ColorPalette::bgBlackKeyLane : ColorPalette::bgWhiteKeyLane);
            g.fillRect (juce::Rectangle<float> (left, (float) r * noteHeight, right - left, noteHeight));
        }
        g.setColour (ColorPalette::gridSubdivision);
        for (int r = firstRow; r <= lastRow + 1; ++r)
            g.drawLine (left, (float) r * noteHeight, right, (float) r * noteHeight, 1.0f);
    }
    else
    {
        g.setColour (ColorPalette::bgWhiteKeyLane);
        g.fillRect (area);
        const int hi = yToEdoStep (area.getY() + 1), lo = yToEdoStep (area.getBottom() - 1);
        auto isOctave = [steps] (int s) { return ((s % steps) + steps) % steps == 0; };
        g.setColour (ColorPalette::bgRootNoteLane);
        for (int s = lo; s <= hi; ++s)
            if (isOctave (s))
                g.fillRect (juce::Rectangle<float> (left, edoStepToYf (s), right - left, gridRowHeight()));
        const int lineTop = yToEdoStep (area.getY()) + 2;
        for (int s = lo; s <= lineTop; ++s)
        {
            const bool octave = isOctave (s);
            g.setColour (octave ? ColorPalette::gridBarLine : ColorPalette::gridBeatLine);
            g.drawLine (left, edoStepToYf (s), right, edoStepToYf (s), octave ? 1.6f : 1.0f);
        }
    }

    if (pixelsPerBeat <= 0.0f)
        return;
    auto markers = getEditProcessor()->getTransport().getTimeSignatureMap().getMarkers();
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
        const double first = juce::jmax (
            segStart, segStart + std::floor ((juce::jmax (segStart, startBeat) - segStart) / beatUnit) * beatUnit);

        const int div = getEffectiveSnapDivisionForDenominator (marker.denominator);
        if (div > 1)
        {
            const double subStep = beatUnit / div;
            const float swingStep = (float) beatUnit / swingDiv;
            g.setColour (ColorPalette::gridSubdivision);
            for (double b = first; b <= segEnd + 0.0001; b += beatUnit)
                for (int j = 1; j < div; ++j)
                {
                    double t = j * subStep + (b - segStart);
                    if (std::abs (swing) > 0.0001f)
                        t = SwingGrid::projectBeat ((float) t, swingStep, swing);
                    const auto x = (float) ((t + segStart) * pixelsPerBeat);
                    if (x >= left && x <= right)
                        g.drawLine (x, top, x, bottom, 1.0f);
                }
        }
        for (double b = first; b <= segEnd + 0.0001; b += beatUnit)
        {
            const auto x = (float) (b * pixelsPerBeat);
            if (x < left || x > right)
                continue;
            const double q = (b - segStart) / barLength;
            const bool bar = std::abs (q - std::round (q)) < 0.001;
            g.setColour (bar ? ColorPalette::gridBarLine : ColorPalette::gridBeatLine);
            g.drawLine (x, top, x, bottom, bar ? 2.0f : 1.0f);
        }
    }
}
