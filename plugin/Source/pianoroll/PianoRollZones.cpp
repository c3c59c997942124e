/*
 * Stores the zones of a tuning preview with a lookup from note id to zone, and paints them across
 * the clip area. A second part lists the labelled rows of the pitch strip, on either the semitone
 * grid or an equal-division grid, and draws them over the left edge. The list and its lookup are
 * replaced or cleared together, as the lookup holds positions in the list. The painting methods
 * change neither.
 */
#include "pianoroll/PianoRollComponent.h"

#include "harmony/RootPathTuner.h"

#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

// The harmonic zones of a root-path tuning preview (columns, boundary lines
// as strong as the boundary, a band on the root row and a chip naming the
// root), and the pitch reference strip at the left edge of the visible area.
// The zone record names the root choice rootNoteId and a root that is not a
// note of the zone rootIsGenerated.

namespace
{
// Indexed by MIDI note modulo 12, so the order must start at C and the index must not be negative.
const char* const pitchClassNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
}

// The old lookup is cleared first, or ids from the previous preview would point into the new list.
// A note listed in two zones ends up with the later one.
void PianoRollComponent::setRootPathPreviewZones (const std::vector<RootPathPreviewZone>& zones)
{
    rootPathPreviewZones = zones;
    rootPathPreviewZoneByNoteId.clear();
    for (size_t i = 0; i < rootPathPreviewZones.size(); ++i)
        for (int id : rootPathPreviewZones[i].noteIds)
            rootPathPreviewZoneByNoteId[id] = i;
    repaint();
}

bool PianoRollComponent::hasRootPathPreviewZones() const
{
    return ! rootPathPreviewZones.empty();
}

// With no zones there is nothing to erase, so the repaint is skipped.
void PianoRollComponent::clearRootPathPreviewZones()
{
    if (rootPathPreviewZones.empty())
        return;
    rootPathPreviewZones.clear();
    rootPathPreviewZoneByNoteId.clear();
    repaint();
}

// Note 60 gives index 0 and octave 60 / 12 - 1 = 4, so "C4"; note 0 is "C-1". A negative note
// gives an empty name, which the zone label takes as having no root.
juce::String PianoRollComponent::getRootPathPreviewNoteName (int midiNote)
{
    if (midiNote < 0)
        return {};
    return juce::String (pitchClassNames[midiNote % 12]) + juce::String (midiNote / 12 - 1);
}

// A generated root at note 57 of kind 2, with no root note id, 5 notes and strength 0.5 reads "A3
// borrow 5n b0.50". The kind is shown for generated roots alone; a real one says "real" whatever
// its kind.
juce::String PianoRollComponent::getRootPathPreviewZoneLabel (const RootPathPreviewZone& zone)
{
    auto label = getRootPathPreviewNoteName (zone.rootMidiNote);
    if (label.isEmpty())
        return {};
    if (! zone.rootIsGenerated)
        label << " real";
    else
        label << (zone.rootKind == 1   ? " virt"
                  : zone.rootKind == 2 ? " borrow"
                  : zone.rootKind == 3 ? " repeat"
                  : zone.rootKind == 4 ? " local"
                                       : " anchor");
    // A negative id means there is no note to name, and the part is left out.
    if (zone.rootNoteId >= 0)
        label << " #" << zone.rootNoteId;
    label << " " << (int) zone.noteIds.size() << "n";
    if (zone.boundaryStrength > 0.0)
        label << " b" << juce::String (zone.boundaryStrength, 2);
    return label;
}

// Strength 0 gives 0.34 and strength 1 gives 0.70. The upper limit takes hold from about 1.22, so
// a very strong boundary stays translucent, and the lower one keeps a negative strength visible.
float PianoRollComponent::rootPathZoneBoundaryAlpha (double boundaryStrength)
{
    return (float) juce::jlimit (0.28, 0.78, 0.34 + 0.36 * boundaryStrength);
}

void PianoRollComponent::drawRootPathPreviewZones (juce::Graphics& g)
{
    if (rootPathPreviewZones.empty())
        return;
    const auto clip = g.getClipBounds().toFloat();
    const float cx = clip.getX(), cy = clip.getY(), cr = clip.getRight(), cb = clip.getBottom();
    for (size_t i = 0; i < rootPathPreviewZones.size(); ++i)
    {
        const auto& zone = rootPathPreviewZones[i];
        const float xs = (float) beatToX (zone.startBeat), xe = (float) beatToX (zone.endBeat);
        // Skips zones outside the clip and those with no width or reversed ends, so the visible
        // width below is not negative.
        if (cx > xe || xs > cr || xs >= xe)
            continue;
        const auto colour = getRootPathPreviewZoneColour (i);
        const float left = juce::jmax (cx, xs), right = juce::jmin (cr, xe), w = right - left;
        g.setColour (colour.withAlpha (0.055f));
        g.fillRect (left, cy, w, cb - cy);
        const float a = rootPathZoneBoundaryAlpha (zone.boundaryStrength);
        g.setColour (colour.withAlpha (a));
        g.drawLine (xs, cy, xs, cb, 1.5f);
        g.setColour (colour.withAlpha (0.62f * a));
        g.drawLine (xe, cy, xe, cb, 1.0f);

        // Notes outside the MIDI range have no row, so such a zone keeps its column and lines but
        // gets no band.
        if (zone.rootMidiNote >= 0 && zone.rootMidiNote <= 127)
        {
            const float y = (float) midiNoteToY (zone.rootMidiNote), h = noteHeight;
            if (y + h >= cy && y <= cb)
            {
                g.setColour (colour.withAlpha (zone.rootIsGenerated ? 0.32f : 0.22f));
                // In a row 20 px high the band starts 7 px down and is 4.4 px high. The minimums
                // keep it visible when rows are zoomed very thin.
                g.fillRect (left, y + juce::jmax (0.35f * h, 1.0f), w, juce::jmax (0.22f * h, 2.0f));
                g.setColour (colour.withAlpha (0.72f));
                g.drawLine (left, y + 0.5f * h, left + w, y + 0.5f * h, 1.0f);
            }
        }

        const auto label = getRootPathPreviewZoneLabel (zone);
        // The whole zone must be wider than 34 px, whatever part of it is in the clip; the visible
        // part is tested separately below.
        if (label.isNotEmpty() && xe - xs > 34.0f)
        {
            const auto font = ui::font (11.0f, true);
            g.setFont (font);
            if (w > 24.0f)
            {
                // The chip starts at the visible left edge, so a zone that begins outside the clip
                // still shows its name. It keeps 3 px free on both sides and shortens the label
                // with an ellipsis when that leaves too little room.
                const float chipW = juce::jmin (font.getStringWidthFloat (label) + 12.0f, w - 6.0f);
                const juce::Rectangle<float> chip (left + 3.0f, cy + 4.0f, chipW, 17.0f);
                g.setColour (ColorPalette::bgDeep.withAlpha (0.86f));
                g.fillRoundedRectangle (chip, 3.0f);
                g.setColour (colour.withAlpha (0.78f));
                // Inset by half a pixel so that the 1 px outline falls inside the filled chip.
                g.drawRoundedRectangle (left + 3.5f, cy + 4.5f, juce::jmax (chipW - 1.0f, 0.0f), 16.0f, 3.0f, 1.0f);
                g.setColour (ColorPalette::textNearWhite);
                g.drawText (label, chip.toNearestInt(), juce::Justification::centredLeft, true);
            }
        }
    }
    // The list is known to be non-empty here. This closing line marks the end of the last zone in
    // list order, even if that zone was skipped above.
    const float x = (float) beatToX (rootPathPreviewZones.back().endBeat);
    if (cx <= x && x <= cr)
    {
        g.setColour (ColorPalette::accentOrange.withAlpha (0.35f));
        g.drawLine (x, cy, x, cb, 1.0f);
    }
}

// The viewport's view area moves with scrolling, which keeps the strip at the visible left edge.
// The fallback counts only without a viewport. Intersecting with the local bounds can make the
// strip narrower than 60 px or empty.
juce::Rectangle<int> PianoRollComponent::getPitchReferenceOverlayBounds (juce::Rectangle<int> fallbackArea) const
{
    auto area = fallbackArea;
    if (auto* viewport = findEnclosingViewport())
        area = viewport->getViewArea();
    return juce::Rectangle<int> (area.getX(), area.getY(), 60, area.getHeight()).getIntersection (getLocalBounds());
}

bool PianoRollComponent::isInPitchReferenceOverlay (juce::Point<int> position) const
{
    return getPitchReferenceOverlayBounds (getLocalBounds()).contains (position);
}

// Returns the rows that touch the strip's height, in component coordinates, so the drawing code
// need not know which grid is active.
std::vector<PianoRollComponent::PitchReferenceRow> PianoRollComponent::pitchReferenceRows (juce::Rectangle<int> b) const
{
    std::vector<PitchReferenceRow> rows;
    if (! edoGridActive())
    {
        int first = 0, last = 127;
        // Row 0 is note 127 at the top. With 10 px rows, a strip from y 600 to 700 covers rows 60
        // to 70, which are notes 67 down to 57. A height of zero would divide by zero, so the full
        // range is kept instead.
        if (noteHeight > 0.0f)
        {
            first = juce::jlimit (0, 127, (int) ((float) b.getY() / noteHeight));
            last = juce::jlimit (0, 127, (int) ((float) (b.getY() + b.getHeight()) / noteHeight));
        }
        for (int r = first; r <= last; ++r)
        {
            const int n = 127 - r, pc = n % 12;
            const bool black = pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
            PitchReferenceRow row;
            row.label = getRootPathPreviewNoteName (n);
            row.y = (float) r * noteHeight;
            row.height = noteHeight;
            row.fontHeight = juce::jlimit (8.0f, 18.0f, (pc == 0 ? 0.64f : 0.58f) * noteHeight);
            row.colour = pc == 0 ? ColorPalette::pianoPreviewBlue : ColorPalette::textPrimary.withAlpha (black ? 0.72f : 0.64f);
            row.root = pc == 0;
            rows.push_back (row);
        }
        return rows;
    }
    const int N = gridStepsPerOctave();
    const float rowH = gridRowHeight();
    const bool showAll = rowH >= 11.0f;
    // Steps rise as y falls, so the loop starts from the bottom edge. The extra step at both ends
    // covers rows that are partly in view.
    for (int s = yToEdoStep (b.getY() + b.getHeight()) - 1; s <= yToEdoStep (b.getY()) + 1; ++s)
    {
        // The remainder of a negative step is negative in C++, so N is added: step -1 with N = 19
        // gives 18. Without this, steps below the reference would get negative labels.
        const int pc = ((s % N) + N) % N;
        // Rows under 11 px are too thin for a label on each step, so only the octave roots remain.
        if (pc != 0 && ! showAll)
            continue;
        PitchReferenceRow row;
        row.y = edoStepToYf (s);
        row.height = rowH;
        if (pc == 0)
        {
            // Step 0 is A4. The division is exact because s is a multiple of N here, so with N =
            // 19 step -19 gives A3.
            row.label = "A" + juce::String (s / N + 4);
            row.fontHeight = juce::jlimit (8.0f, 16.0f, 0.5f * noteHeight);
            row.colour = ColorPalette::pianoPreviewBlue;
            row.root = true;
        }
        else
        {
            row.label = juce::String (pc);
            row.fontHeight = juce::jlimit (8.0f, 16.0f, 0.8f * rowH);
            row.colour = ColorPalette::textPrimary.withAlpha (0.75f);
        }
        rows.push_back (row);
    }
    return rows;
}

void PianoRollComponent::drawPitchReferenceOverlay (juce::Graphics& g)
{
    const auto clip = g.getClipBounds();
    const auto b = getPitchReferenceOverlayBounds (clip);
    // Nothing to do when the repainted area misses the strip.
    if (b.isEmpty() || ! b.intersects (clip))
        return;
    // Restores the caller's clip region on return; without it the narrowing below would also cut
    // off what is painted afterwards.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (b);
    g.setColour (ColorPalette::bgBaseBottom.withAlpha (0.16f));
    g.fillRect (b);
    for (const auto& row : pitchReferenceRows (b))
    {
        const auto font = ui::font (row.fontHeight, true);
        g.setFont (font);
        const float tw = font.getStringWidthFloat (row.label);
        // At most 2 px less than the row height, so that neighbouring chips do not touch.
        const float chipH = juce::jmin (row.fontHeight + 4.0f, row.height - 2.0f);
        g.setColour (row.root ? ColorPalette::accentBlue.withAlpha (0.4f) : ColorPalette::bgBaseBottom.withAlpha (0.68f));
        g.fillRoundedRectangle ((float) b.getX() + 3.0f, row.y + 0.5f * (row.height - chipH), tw + 10.0f, chipH, 3.0f);
        g.setColour (row.colour);
        g.drawText (row.label, juce::Rectangle<int> ((int) ((float) b.getX() + 3.0f + 5.0f), (int) row.y, (int) tw + 2,
                                                     (int) row.height),
                    juce::Justification::centredLeft, false);
    }
    // A dark line on the strip's right edge with a faint light one just inside it sets the strip
    // off from the notes.
    const float x = (float) (b.getX() + b.getWidth());
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.drawLine (x - 0.5f, (float) b.getY(), x - 0.5f, (float) b.getBottom(), 1.5f);
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.drawLine (x - 2.0f, (float) b.getY(), x - 2.0f, (float) b.getBottom(), 1.0f);
}
