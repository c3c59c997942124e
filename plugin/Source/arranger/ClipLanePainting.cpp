// The clip lane's picture: background, grid, time selection, the free-note
// block, then each clip with its name, edge handles and loop repeats.

#include "arranger/ClipLaneComponent.h"

#include "model/Clip.h"
#include "model/SwingGrid.h"
#include "model/TimeSignatureMap.h"
#include "model/Track.h"
#include "arranger/ArrangerNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "arranger/ArrangerTracksAndTimeline.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"
#include "video/ClipMediaSources.h"

#include <algorithm>
#include <cmath>

namespace
{
// Length in beats of one denominator note, where a beat is a quarter note: 2 gives 2, 8 gives 0.5.
// Odd values round up to the next listed size, so 6 counts as 8, and anything below 2 is treated
// as a whole note.
float laneSignatureBeat (int denominator)
{
    if (denominator < 2) return 4.0f;
    if (denominator == 2) return 2.0f;
    if (denominator <= 4) return 1.0f;
    if (denominator <= 8) return 0.5f;
    if (denominator <= 16) return 0.25f;
    return 0.125f;
}
} // namespace

// Walks the time signature markers that touch the visible range and draws each stretch with its
// own beat size and bar length, thin subdivisions first so that beat and bar lines land on top.
void ClipLaneComponent::drawLaneGrid (juce::Graphics& g, float ppb, int scrollX)
{
    if (ppb <= 0.0f)
        return;
    const float width = (float) getWidth();
    const double visibleStart = std::max (0.0, (double) scrollX / ppb);
    const double visibleEnd = ((double) scrollX + width) / ppb;
    auto markers = ArrangerTimeline (processor).getTimeSignatureMap().getMarkers();
    // With no markers the loop below would draw nothing, so a 4/4 signature at beat 0 stands in.
    if (markers.empty())
        markers.push_back ({ 0.0, 4, 4 });
    auto transport = ArrangerTimeline (processor);
    const bool swing = transport.isGridSwingEnabled();
    const float amount = std::clamp (transport.getGridSwingAmount(), -1.0f, 1.0f);
    const int swingDivision = SwingGrid::sanitizeDivision (transport.getGridSwingDivision());
    const auto xOf = [&] (double beat) { return (float) (beat * ppb - scrollX); };

    for (size_t j = (size_t) TimeSignatureMap::getMarkerIndexAtBeat (markers, visibleStart); j < markers.size(); ++j)
    {
        const auto& m = markers[j];
        if (m.beat > visibleEnd + 1.0)
            break;
        // The last marker has no successor, so its stretch runs one beat past the right edge.
        const double segEnd = j + 1 < markers.size() ? markers[j + 1].beat : visibleEnd + 1.0;
        const double unit = laneSignatureBeat (m.denominator);
        const double bar = std::max (1, m.numerator) * unit;
        int parts = 0;
        // A snapDivision of 0 picks the finest split whose parts stay at least 16 pixels wide: at
        // 100 pixels per unit, 8 parts give 12.5 and fail, 4 give 25 and win. Any other value is
        // used as it is, except that those below 2 draw no subdivisions.
        if (snapDivision != 0)
            parts = snapDivision >= 2 ? snapDivision : 0;
        else
            for (int d : { 32, 16, 8, 4, 2 })
                if (unit * ppb / d >= 16.0)
                {
                    parts = d;
                    break;
                }
        // Steps back to the last unit line at or before the left edge, counted from the marker and
        // not from beat 0. With a marker at 3, a unit of 1 and the view starting at 7.5, this
        // gives 7.
        const double from = std::max (m.beat, m.beat + std::floor ((visibleStart - m.beat) / unit) * unit);
        const double to = std::min (segEnd, visibleEnd + 1.0);
        const float swingStep = (float) unit / (float) swingDivision;
        if (parts > 1)
        {
            g.setColour (ColorPalette::gridSubdivision.withAlpha (0.55f));
            for (double b = from; b < to; b += unit)
                for (int k = 1; k < parts; ++k)
                {
                    // k starts at 1 because the beat loop below draws the line at 0. Swing moves
                    // lines that round to an odd swing step: with unit 1, division 4 and amount
                    // 0.5, the line at 0.25 moves by 0.0625 to 0.3125, while 0.5 stays put.
                    float pos = (float) (k * unit / parts);
                    if (swing && std::abs (amount) > 0.0001f && (int) std::round (pos / swingStep) % 2 != 0)
                        pos += amount * swingStep / 2.0f;
                    const float x = xOf (b + pos);
                    if (x >= 0.0f && x <= width)
                        g.fillRect (x, 1.0f, 1.0f, 34.0f);
                }
        }
        // The small tolerance keeps the line on the closing boundary despite rounding in the
        // repeated additions.
        for (double b = from; b <= to + 0.0001; b += unit)
        {
            const float x = xOf (b);
            if (x < 0.0f || x > width)
                continue;
            // Bars are counted from the marker, so each signature change starts a new bar. In 7/8
            // the bar is 3.5 beats: 3.5 beats in gives exactly 1 and a bar line, 3.0 gives 0.857
            // and a beat line.
            const double rel = (b - m.beat) / bar;
            if (std::abs (rel - std::round (rel)) < 0.001)
            {
                g.setColour (ColorPalette::gridBarLine.withAlpha (0.8f));
                g.fillRect (x - 1.0f, 1.0f, 2.0f, 34.0f);
            }
            else
            {
                g.setColour (ColorPalette::gridBeatLine.withAlpha (0.7f));
                g.fillRect (x, 1.0f, 1.0f, 34.0f);
            }
        }
    }
}

void ClipLaneComponent::paint (juce::Graphics& g)
{
    const float width = (float) getWidth();
    g.setGradientFill (juce::ColourGradient (ColorPalette::bgBaseTop, 0.0f, 0.0f, ColorPalette::bgBaseBottom, 0.0f,
                                             (float) laneHeight, false));
    g.fillRect (getLocalBounds());
    const float ppb = timeline.pixelsPerBeat;
    const int scrollX = timeline.scrollX;
    // Drawn ahead of the track check, so a lane without a track still shows its grid.
    drawLaneGrid (g, ppb, scrollX);
    g.setColour (ColorPalette::separator);
    g.fillRect (0.0f, 0.0f, width, 1.0f);
    g.fillRect (0.0f, 35.0f, width, 1.0f);

    const auto* track = laneTrack();
    if (track == nullptr || ppb <= 0.0f)
        return;
    const auto xOf = [&] (float beat) { return beat * ppb - (float) scrollX; };

    if (timeSelectionActive && timeSelectionEnd > timeSelectionStart)
    {
        const float xs = xOf (timeSelectionStart), xe = xOf (timeSelectionEnd);
        const juce::Rectangle<float> r (std::min (xs, xe), 1.0f, std::abs (xe - xs), 34.0f);
        g.setColour (ColorPalette::selectionFill.withAlpha (0.16f));
        g.fillRect (r);
        g.setColour (ColorPalette::focusOutline.withAlpha (0.7f));
        g.drawRect (r, 1.0f);
    }

    const auto colour = juce::Colour ((juce::uint32) track->color.argb);
    const auto font = ui::font (10.0f);
    const float top = (float) blockTop, h = (float) blockHeight;

    float first = 0.0f, last = 0.0f;
    int count = 0;
    // The call fills first, last and count; the block spans those beats and is skipped when there
    // are no notes.
    if (ArrangerNotes (processor).getTrackFreeformMidiBounds (track->id, first, last, count) && count > 0)
    {
        const float x = xOf (first), w = (last - first) * ppb;
        if (x + w >= 0.0f && x <= width)
        {
            const bool selected = selectedClipId == freeNotesId;
            const juce::Rectangle<float> block (x, top, w, h);
            g.setColour (colour.withAlpha (selected ? 0.4f : 0.22f));
            g.fillRoundedRectangle (block, 3.0f);
            {
                // The clip region must end with this scope, or the outline and label below would
                // be cut to the block as well.
                juce::Graphics::ScopedSaveState clip (g);
                g.reduceClipRegion (block.getSmallestIntegerContainer());
                g.setColour (colour.withAlpha (selected ? 0.32f : 0.18f));
                // Each stroke leans 30 pixels to the right as it rises, so the hatch starts 30
                // pixels early to fill the lower left corner.
                for (float q = x - 30.0f; q < x + w; q += 7.0f)
                    g.drawLine (q, 33.0f, q + 30.0f, 3.0f, 1.0f);
            }
            if (selected)
                g.setColour (ColorPalette::focusOutline), g.drawRoundedRectangle (block, 3.0f, 1.5f);
            else
                g.setColour (colour.withAlpha (0.9f)), g.drawRoundedRectangle (block, 3.0f, 1.0f);
            if (w > 20.0f)
            {
                g.setColour (ColorPalette::textBrightest);
                labelLayouts.draw (g, font, "Freeform MIDI", { x + 4.0f, 4.0f, w - 8.0f, 28.0f },
                                   juce::Justification::centredLeft, true);
            }
        }
    }

    for (const auto& clip : track->clips)
    {
        // The floor keeps a clip of zero or negative length at a positive width.
        const float x = xOf (clip.startBeat), w = std::max (clip.lengthBeats, 0.001f) * ppb;
        if (x + w < 0.0f || x > width)
            continue;
        const bool selected = clip.id == selectedClipId;
        const juce::Rectangle<float> body (x, top, w, h);
        g.setColour (colour.withAlpha (selected ? 0.95f : 0.65f));
        g.fillRoundedRectangle (body, 3.0f);
        if (clip.kind == Sonvale::Clip::kindAudio && mediaSources != nullptr)
        {
            const double bpmValue = ArrangerTimeline (processor).getPreviewBpm();
            const double bpm = bpmValue > 0.0 ? bpmValue : 120.0;
            // The offset goes into beats so the clip length can be added, then both ends go back
            // to seconds. At 120 bpm, an offset of 1.5 s is 3 beats; a 4 beat clip then covers 1.5
            // s to 3.5 s.
            const double s = bpm * clip.audioOffsetSeconds / 60.0;
            juce::Graphics::ScopedSaveState clipped (g);
            g.reduceClipRegion (body.getSmallestIntegerContainer());
            g.setColour (juce::Colours::white.withAlpha (0.45f));
            mediaSources->drawClipAudio (g, clip, { x + 2.0f, 6.0f, std::max (w - 4.0f, 1.0f), 24.0f }, s * 60.0 / bpm,
                                         (s + clip.lengthBeats) * 60.0 / bpm);
        }
        if (selected)
            g.setColour (ColorPalette::focusOutline), g.drawRoundedRectangle (body, 3.0f, 1.5f);
        else
            g.setColour (juce::Colours::black.withAlpha (0.2f)), g.drawRoundedRectangle (body, 3.0f, 1.0f);
        // Both ids must match, so only the clip being renamed drops its painted label while the
        // editor is visible.
        const bool renaming = clipNameEditor.isVisible() && renameClipId == clip.id && renameTrackId == track->id;
        if (w > 20.0f && ! renaming)
        {
            juce::String label = clip.name.isEmpty() ? juce::String ("Clip") : clip.name;
            if (clip.loopCount > 1)
                label << " x" << clip.loopCount;
            g.setColour (ColorPalette::textBrightest);
            labelLayouts.draw (g, font, label, { x + 4.0f, 4.0f, w - 8.0f, 28.0f }, juce::Justification::centredLeft, true);
        }
        // Two handles of 4 pixels need more than 8 pixels to avoid overlapping.
        if (w > 8.0f)
        {
            g.setColour (juce::Colours::black.withAlpha (0.3f));
            g.fillRect (x, top, 4.0f, h);
            g.fillRect (x + w - 4.0f, top, 4.0f, h);
        }
        const auto window = loopWindowOf (clip);
        const float L = clip.lengthBeats, a = window.start, u = window.length;
        // The window length is a divisor and the loop step below, so it must be positive.
        if (clip.loopCount > 1 && w > 8.0f && u > 0.0f)
        {
            const auto orange = ColorPalette::loopOrange.darker (0.55f);
            int passes = 0;
            // Tints each pass in alternating strength and cuts the last one at the clip end. With
            // a = 0, u = 4 and L = 10, passes start at 0, 4 and 8, the last 2 beats long.
            // Positions are recomputed from the pass number so rounding does not build up, and the
            // cap bounds the work for tiny windows.
            for (float p = a; p < L - 0.0001f && passes < 4096; p = a + u * (float) ++passes)
            {
                const bool odd = (int) std::round ((p - a) / u) % 2 != 0;
                g.setColour (orange.withAlpha (odd ? 0.11f : 0.2f));
                g.fillRoundedRectangle (x + p * ppb, top, std::min (L - p, u) * ppb, h, 3.0f);
            }
            // Seven pixels expressed in beats; dividers this close to the clip end are left out,
            // clear of the right edge handle.
            const float e = 7.0f / ppb;
            const float dashes[] = { 4.0f, 3.0f };
            // Starts at 1 because only the seams between passes get a divider: at 4 and 8 in the
            // example above.
            for (int k = 1; k <= 4096; ++k)
            {
                const float b = a + (float) k * u;
                // Written as a negated comparison so that a NaN position also ends the loop.
                if (! (b < L - e))
                    break;
                const float bx = x + b * ppb;
                const juce::Line<float> line (bx, 6.0f, bx, 30.0f);
                // The wider dark line goes down first with the same dash pattern, leaving a dark
                // rim around the orange one.
                g.setColour (juce::Colours::black.withAlpha (0.5f));
                g.drawDashedLine (line, dashes, 2, 3.0f);
                g.setColour (orange.withAlpha (0.94f));
                g.drawDashedLine (line, dashes, 2, 1.6f);
                juce::Path marks;
                // The two triangles point inward from the top and bottom ends of the divider.
                marks.addTriangle (bx - 5.0f, 4.0f, bx + 5.0f, 4.0f, bx, 11.0f);
                marks.addTriangle (bx - 5.0f, 32.0f, bx + 5.0f, 32.0f, bx, 25.0f);
                g.fillPath (marks);
            }
        }
    }
}
