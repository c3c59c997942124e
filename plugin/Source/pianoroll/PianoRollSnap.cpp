/*
 * Gesture beats are moved here to a grid line or a note edge, whichever rule of the calling method
 * wins. gridAt works out the grid in force at a beat from the time-signature segment, the snap
 * setting and the zoom; the snapping methods then measure from that segment's start and weigh the
 * result against snapToNoteEdge. The setters change the settings behind all this, and those for
 * snap and swing also retire the cached grid image. refreshSwingMorphAnchorsForCurrentNotes goes
 * the other way and writes to the notes, storing the unswung start of each.
 */
#include "pianoroll/PianoRollComponent.h"

#include "model/SwingGrid.h"
#include "model/TimeSignatureMap.h"
#include "editing/NoteStore.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"

#include <cmath>

// Snapping of gesture beats to the per-segment, adaptive and swung grid, and
// to the edges of nearby notes. Stateless apart from the settings: every call
// reads the time-signature map, the zoom and the notes afresh.

namespace
{
// The grid at one beat. Lines are counted from origin, the start of the segment, and not from beat
// 0.
struct SnapGrid
{
    double origin = 0.0;
    float step = 1.0f;      // grid step in beats
    float swingStep = 1.0f; // swing step in beats
};

int adaptiveDivision (float unitWidthPx)
{
    // The finest division comes first, and the first whose cells are at least 16 pixels wide wins.
    // A unit 100 pixels wide gives 4, as 100 / 8 is 12.5 and 100 / 4 is 25; a unit under 32 pixels
    // isn't divided.
    for (int n : { 32, 16, 8, 4, 2 })
        if (unitWidthPx / (float) n >= 16.0f)
            return n;
    return 1;
}

// The toolbar metre's unit when the map has no markers.
bool segmentAt (const TimeSignatureMap::Markers& markers, float beat, TimeSignatureMarker& out)
{
    // The marker lookup needs a non-empty list. On false, out is left as it was.
    if (markers.empty())
        return false;
    out = markers[(size_t) TimeSignatureMap::getMarkerIndexAtBeat (markers, (double) beat)];
    return true;
}
} // namespace

int PianoRollComponent::getEffectiveSnapDivisionForDenominator (int denominator) const
{
    // A division of 0 stands for the adaptive grid, which follows the zoom; other values are used
    // as they are.
    if (snapDivision != 0)
        return snapDivision;
    // A beat is a quarter note, so the unit spans 4 / denominator beats. At 100 pixels per beat
    // and denominator 8 it is 50 pixels wide, which gives division 2.
    return adaptiveDivision (4.0f * pixelsPerBeat / (float) TimeSignatureMap::sanitizeDenominator (denominator));
}

int PianoRollComponent::getEffectiveSnapDivision() const
{
    return getEffectiveSnapDivisionForDenominator (beatDenominator);
}

float PianoRollComponent::getActiveGridSwingAmount() const noexcept
{
    return swingEnabled ? swingAmount : 0.0f;
}

namespace
{
SnapGrid gridAt (const PianoRollComponent& roll, const TimeSignatureMap::Markers& markers, float beat)
{
    SnapGrid grid;
    TimeSignatureMarker segment;
    float unit = 1.0f, width = roll.pixelsPerBeat;
    if (segmentAt (markers, beat, segment))
    {
        grid.origin = segment.beat;
        // The unit in beats: denominator 8 gives 0.5, and a snap division of 4 then makes a step
        // of 0.125. The lower bound of 1 keeps a zero denominator from dividing.
        unit = 4.0f / (float) juce::jmax (1, segment.denominator);
        width = 4.0f * roll.pixelsPerBeat / (float) TimeSignatureMap::sanitizeDenominator (segment.denominator);
    }
    grid.step = roll.snapDivision != 0 ? unit / (float) roll.snapDivision : unit / (float) adaptiveDivision (width);
    grid.swingStep = unit / (float) SwingGrid::sanitizeDivision (roll.swingDivision);
    return grid;
}
} // namespace

float PianoRollComponent::getSnapGridSizeAtBeat (float beat) const
{
    return gridAt (*this, RollTimeline (*getEditProcessor()).getTimeSignatureMap().getMarkers(), beat).step;
}

float PianoRollComponent::snapBeatToGridOnly (float beat) const
{
    const auto grid = gridAt (*this, RollTimeline (*getEditProcessor()).getTimeSignatureMap().getMarkers(), beat);
    // A step that isn't positive can't be snapped to, so the beat comes back unchanged.
    if (grid.step <= 0.0f)
        return beat;
    // Swing alternates between lines, so they must be counted from the segment's start: with
    // origin 3, beat 4.1 goes in as 1.1 and 3 is added back.
    const auto o = (float) grid.origin;
    return o + SwingGrid::nearestProjectedGridBeat (beat - o, grid.step, grid.swingStep, getActiveGridSwingAmount());
}

bool PianoRollComponent::snapToNoteEdge (float beat, int excludedNoteId, float& edge, float& distance) const
{
    // The reach is 8 pixels on screen, or 0.08 beats at 100 pixels per beat. It shrinks to the
    // distance of each edge found, so a later note wins only by being closer.
    float radius = pixelsPerBeat > 0.0f ? 8.0f / pixelsPerBeat : 0.1f;
    bool found = false;
    // A project has few tracks: remember each track's answer for the scan.
    std::vector<std::pair<int, bool>> trackPasses;
    auto passes = [&] (int trackId) {
        for (const auto& [id, ok] : trackPasses)
            if (id == trackId)
                return ok;
        const bool ok = isNoteVisibleInFilter (trackId) && (multiTrackMode || isTrackSelectedForSingleMode (trackId));
        trackPasses.emplace_back (trackId, ok);
        return ok;
    };
    for (const auto& note : RollNotes (*getEditProcessor()).storedNotes().notes())
    {
        // Selected notes are passed over, or notes being dragged would snap to their own edges.
        if (note.id == -1 || note.id == excludedNoteId || selectedNoteIds.count (note.id) != 0
            || ! passes (note.trackId))
            continue;
        const float s = note.startBeat, e = note.startBeat + note.lengthBeats;
        const float ds = std::abs (s - beat), de = std::abs (e - beat);
        // The end is taken only when strictly nearer than the start; at equal distances the start
        // wins.
        if (de < radius && de < ds)
        {
            edge = e;
            radius = de;
            found = true;
        }
        else if (ds < radius)
        {
            edge = s;
            radius = ds;
            found = true;
        }
    }
    // When nothing was found this is the starting reach and edge is untouched, so the returned
    // flag must be tested first.
    distance = radius;
    return found;
}

float PianoRollComponent::snapBeatToGrid (float beat) const
{
    const float grid = snapBeatToGridOnly (beat);
    float edge = 0.0f, distance = 0.0f;
    // A note edge has to be strictly nearer than the grid. For beat 1.04, an edge at 1.06 beats a
    // line at 1.0, being 0.02 away against 0.04.
    if (snapToNoteEdge (beat, -1, edge, distance) && distance < std::abs (grid - beat))
        return edge;
    return grid;
}

float PianoRollComponent::dualSnap (float beat, float anchorBeat, int excludedNoteId) const
{
    const auto grid = gridAt (*this, RollTimeline (*getEditProcessor()).getTimeSignatureMap().getMarkers(), beat);
    if (grid.step <= 0.0f)
        return beat;
    const float swing = getActiveGridSwingAmount();
    const auto o = (float) grid.origin;
    // Two candidates: a lies on the segment's grid, r lies whole grid steps from the anchor and so
    // keeps its offset. With step 1, no swing, anchor 0.3 and beat 2.2, a is 2.0 and r is 2.3, and
    // r wins as the nearer. On a tie a wins.
    const float a = o + SwingGrid::nearestProjectedGridBeat (beat - o, grid.step, grid.swingStep, swing);
    const float r = anchorBeat
                  + SwingGrid::nearestProjectedGridBeat (beat - anchorBeat, grid.step, grid.swingStep, swing);
    const float da = std::abs (a - beat), dr = std::abs (r - beat);
    const float gridResult = dr >= da ? a : r;
    float edge = 0.0f, distance = 999.0f;
    if (! snapToNoteEdge (beat, excludedNoteId, edge, distance))
        distance = 999.0f;
    return distance < da && distance < dr ? edge : gridResult;
}

void PianoRollComponent::setSnapDivision (int division)
{
    if (division == snapDivision)
        return;
    snapDivision = division;
    // The cached grid shows the old division. It is handed to the spare image and gridImage is
    // left empty.
    gridSpareImage = std::move (gridImage);
    gridImage = juce::Image();
    repaint();
}

void PianoRollComponent::setGridSwingSettings (bool enabled, float amount, int division)
{
    // Both values are brought into range before the comparison, so asking for 1.5 when 1.0 is
    // already set causes no redraw.
    amount = juce::jlimit (-1.0f, 1.0f, amount);
    division = SwingGrid::sanitizeDivision (division);
    if (enabled != swingEnabled)
        swingEnabled = enabled;
    else if (std::abs (swingAmount - amount) < 0.0001f && division == swingDivision)
    {
        // A change too small to see is still stored, but the cached grid is kept.
        swingAmount = amount;
        return;
    }
    swingDivision = division;
    swingAmount = amount;
    gridSpareImage = std::move (gridImage);
    gridImage = juce::Image();
    repaint();
}

void PianoRollComponent::setBeatsPerBar (int beats)
{
    beatsPerBar = beats;
    repaint();
}

void PianoRollComponent::setBeatDenominator (int denominator)
{
    beatDenominator = denominator;
    repaint();
}

float PianoRollComponent::getGlobalSwingGridSize() const
{
    return (4.0f / (float) juce::jmax (1, beatDenominator)) / (float) SwingGrid::sanitizeDivision (swingDivision);
}

void PianoRollComponent::refreshSwingMorphAnchorsForCurrentNotes (const std::set<int>* noteIds)
{
    const int division = SwingGrid::sanitizeDivision (swingDivision);
    // Without audible swing or with a division of 1 the stored bases are left alone.
    if (! swingEnabled || std::abs (swingAmount) <= 0.0001f || division == 1)
        return;
    const float e = (4.0f / (float) juce::jmax (1, beatDenominator)) / (float) division;
    if (e <= 0.0f)
        return;
    const float a = juce::jlimit (-1.0f, 1.0f, swingAmount);
    auto swung = [&] (long long k) { return (float) k * e + ((k % 2) != 0 ? 0.5f * a * e : 0.0f); };

    auto* p = getEditProcessor();
    bool changed = false;
    {
        // One hold of the note lock for the whole pass, in the step the caller
        // took (or none, a settings change); the notice goes out after it.
        auto edit = RollNotes (*p).continueLastStep();
        auto writes = edit.write();
        const auto view = writes.store().notes();
        for (std::size_t i = 0; i < view.size(); ++i)
        {
            const auto& note = view[i];
            // A null set means that all notes are refreshed.
            if (noteIds != nullptr && noteIds->count (note.id) == 0)
                continue;
            const float h = note.startBeat;
            const long long l = (long long) std::round (h / e);
            long long best = l;
            float bestDistance = std::abs (swung (l) - h);
            // Rounding on the straight grid can pick a neighbour of the nearest swung line, so the
            // lines around it are tried too. A tie keeps the rounded one.
            for (long long d : { -3, -2, -1, 1, 2, 3 })
            {
                const float distance = std::abs (swung (l + d) - h);
                if (distance < bestDistance)
                {
                    bestDistance = distance;
                    best = l + d;
                }
            }
            const float straight = juce::jmax (0.0f, h - swung (best) + (float) best * e);
            // Notes whose base already agrees aren't opened for writing, and a pass that alters
            // none sends no notice.
            if (! note.hasSwingBase || std::abs (note.swingBaseStartBeat - straight) > 0.0001f)
            {
                auto& edited = writes.noteAt (i);
                edited.hasSwingBase = true;
                edited.swingBaseStartBeat = straight;
                changed = true;
            }
        }
    }
    if (changed)
        RollNotes (*p).markNoteLinkDataChanged (true);
}
