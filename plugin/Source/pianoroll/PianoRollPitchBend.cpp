// The pitch-bend tools: the pitch-bend tool's press and point drag, the
// draw-bend stroke and its fit onto one or several notes, and the snapping of
// bend heights to just intervals or harmonics of a reference note.
//
// Bend point lists are copied by the audio thread's snapshot: every change
// is made under the note lock, and the heights that need the processor
// (frequencies, snapping) are worked out before the lock is taken.

#include "harmony/LinkRatios.h"
#include "harmony/ResolvedNoteGeometry.h"
#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/PianoRollUndo.h"
#include "pianoroll/PianoRollVoiceCalls.h"

#include "model/IntervalSets.h"
#include "model/PitchBend.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <span>

namespace
{
// Reads the bend curve at t, a fraction of the note's length like a point's pos. Points must keep
// its elements contiguous, because the span is built from data() and size(). The shape handle's
// hit test uses this, so the handle follows the bent curve and not the straight line between two
// points.
template <typename Points>
float curveAt (const Points& points, float t)
{
    return Sonvale::interpolatePitchBend (std::span<const Sonvale::PitchBendPoint> (points.data(), points.size()), t,
                                          0.0f);
}

// One stroke position relative to a note: t is the fraction of the note's length, s the semitones
// above the note's centre line, negative below it.
struct Sample
{
    float t = 0.0f, s = 0.0f;
};

// Result of fitting one stretch of samples. worst indexes the whole sample list, not the interior
// subset, so the caller can split there directly; it stays -1 when anyInterior is false, and must
// not be used as an index then.
struct SegmentFit
{
    float tension = 0.0f, sCurve = 0.0f;
    float maxError = 0.0f;
    int worst = -1;
    bool anyInterior = false;
};

// The tension and S-curve of the grid that best carry the samples strictly
// between u and v (smallest squared error, the first on ties in tension-major
// order). The S-curve is worked out once per sample and S-curve value, the
// cheap tension polynomial once per combination.
SegmentFit fitSegment (const std::vector<Sample>& samples, size_t u, size_t v)
{
    const float t0 = samples[u].t, t1 = samples[v].t, span = t1 - t0;
    const float s0 = samples[u].s, s1 = samples[v].s;
    std::vector<size_t> interior;
    // Samples within 0.0001 of either end are left out. An interior sample therefore implies a
    // span above zero, which the division by span below relies on.
    for (size_t j = u + 1; j < v; ++j)
        if (samples[j].t > t0 + 0.0001f && samples[j].t < t1 - 0.0001f)
            interior.push_back (j);

    float tensions[9];
    float g = -0.8f;
    // The steps are summed in floats, so the middle value of -0.8 to 0.8 can miss zero by a
    // rounding error. The 0.001 threshold below treats it as no tension.
    for (int gi = 0; gi < 9; ++gi, g += 0.2f)
        tensions[gi] = g;
    float sums[9][5] = {}, maxima[9][5] = {};
    int worst[9][5];
    std::fill (&worst[0][0], &worst[0][0] + 45, -1);
    std::vector<float> shapedS (interior.size());
    for (int ci = 0; ci < 5; ++ci)
    {
        const float c = 0.25f * (float) ci;
        // Tension 0 makes the shared function return its S-curve stage alone. The tension stage
        // follows in the inner loop and has to stay the same formula, in the same order, as in
        // shapedBendFraction, or fitted values would describe another curve.
        for (size_t k = 0; k < interior.size(); ++k)
            shapedS[k] = PianoRollComponent::shapedBendFraction ((samples[interior[k]].t - t0) / span, 0.0f, c);
        for (int gi = 0; gi < 9; ++gi)
        {
            const float tg = tensions[gi];
            float sum = 0.0f, maxE = 0.0f;
            int at = -1;
            for (size_t k = 0; k < interior.size(); ++k)
            {
                float f = shapedS[k];
                if (std::abs (tg) > 0.001f)
                {
                    const float r = 1.0f - f;
                    // With f = 0.5, tension 0.4 gives 0.6 * 0.5 + 0.4 * 0.125 = 0.35, so the curve
                    // lags; tension -0.4 gives 0.3 + 0.35 = 0.65, so it leads.
                    f = tg > 0.0f ? (1.0f - tg) * f + tg * f * f * f : f * (1.0f + tg) - (1.0f - r * r * r) * tg;
                }
                const float e = s0 + (s1 - s0) * f - samples[interior[k]].s;
                sum += e * e;
                // The test on at records the first interior sample even when its error is zero, so
                // a segment with interior samples has a valid worst index.
                if (std::abs (e) > maxE || at < 0)
                {
                    maxE = std::abs (e);
                    at = (int) interior[k];
                }
            }
            sums[gi][ci] = sum;
            maxima[gi][ci] = maxE;
            worst[gi][ci] = at;
        }
    }
    SegmentFit best;
    best.anyInterior = ! interior.empty();
    float bestSum = std::numeric_limits<float>::max();
    for (int gi = 0; gi < 9; ++gi)
        for (int ci = 0; ci < 5; ++ci)
            if (sums[gi][ci] < bestSum)
            {
                bestSum = sums[gi][ci];
                best.tension = tensions[gi];
                best.sCurve = 0.25f * (float) ci;
                best.maxError = maxima[gi][ci];
                best.worst = worst[gi][ci];
            }
    return best;
}
} // namespace

// Turns the fraction f of the way between two points into the fraction of the height change
// reached there, first through the S-curve c, then through the tension g. Both stages keep 0 at 0
// and 1 at 1, so the curve still meets its points. f must lie in 0..1: beyond that, pow could get
// a negative base with a fractional exponent, which yields NaN.
float PianoRollComponent::shapedBendFraction (float f, float g, float c) noexcept
{
    if (c > 0.001f)
    {
        // The exponent grows from 1, a straight line, at c = 0. With c = 0.5 it is 4, so f = 0.25
        // becomes 0.5 * 0.5^4 = 0.03125 and f = 0.75 becomes 0.96875; the midpoint stays at 0.5.
        const float k = 6.0f * c + 1.0f;
        f = f <= 0.5f ? 0.5f * std::pow (2.0f * f, k) : 1.0f - 0.5f * std::pow (2.0f * (1.0f - f), k);
    }
    if (std::abs (g) > 0.001f)
        f = g > 0.0f ? (1.0f - g) * f + g * f * f * f : f * (1.0f + g) - (1.0f - std::pow (1.0f - f, 3.0f)) * g;
    return f;
}

// --- the pitch-bend tool ---

void PianoRollComponent::handlePitchBendMouseDown (const juce::MouseEvent& e, juce::Point<int> pos)
{
    // A press is tried in a fixed order: an existing point, then a shape handle between two
    // points, then a new point at the mouse. The first match sets the drag state that
    // handleBendPointDrag reads.
    auto& p = *getEditProcessor();
    RollNotes notes (p);
    // The id returned here, which need not be the one hit, is the one used for all reads and
    // writes below.
    const int id = prepareEditableClipProjectionForHit (findNoteAtPosition (pos.x, pos.y, false, true), pos);
    if (id == -1)
    {
        bendDragNoteId = bendDragPointIndex = selectedBendPointIndex = -1;
        return;
    }
    // A copy of the note, so its points can be read here without the lock. Writes look the note up
    // again and recheck the index, since the stored list may differ from the copy by then.
    const auto n = RollNotes (p).copyStoredNote (id);
    if (! n)
        return;
    bendDragNoteId = id;
    const bool removes = e.mods.isRightButtonDown() || e.getNumberOfClicks() > 1;
    const auto& points = n->pitchBendPoints;
    // Left edge and width are cut to whole pixels exactly as in handleBendPointDrag, so that a
    // press and the following drag turn the same pixel into the same position.
    const float left = (float) (int) (n->startBeat * pixelsPerBeat);
    const float width = (float) (int) (n->lengthBeats * pixelsPerBeat);
    // The note's centre line is bend 0, and one semitone is one note height, upwards positive.
    // With a height of 20, a point at 1.5 lies 30 pixels above the line.
    const float y0 = getVisualNoteY (id, n->midiNote) + 0.5f * noteHeight;
    const float x = (float) pos.x, y = (float) pos.y;

    for (size_t i = 0; i < points.size(); ++i)
    {
        const float dx = x - (left + points[i].pos * width), dy = y - (y0 - points[i].semi * noteHeight);
        // The grab radius is 8 pixels, compared as squares. The first point in list order within
        // it wins, not the nearest.
        if (dx * dx + dy * dy > 64.0f)
            continue;
        if (removes)
        {
            // A removal is complete with the press, so it has an edit of its own and starts no
            // drag. The inner block ends the write before the change is announced.
            auto edit = PianoRollUndo (p).beginEdit ({});
            {
                auto writes = edit.write();
                if (auto* s = writes.note (id); s != nullptr && i < s->pitchBendPoints.size())
                    s->pitchBendPoints.erase (s->pitchBendPoints.begin() + (std::ptrdiff_t) i);
            }
            bendDragPointIndex = selectedBendPointIndex = -1;
            notes.markNoteLinkDataChanged (true);
            commitEditableClipProjectionIfNeeded();
            repaint();
            return;
        }
        selectedBendPointIndex = bendDragPointIndex = (int) i;
        isDraggingBendPoint = true;
        bendDragShapeMode = false;
        // Shift is tested before Alt, so with both held the S-curve is dragged. The value and
        // mouse height at the press are kept because the drag computes from them and not from its
        // previous step.
        if (e.mods.isShiftDown())
        {
            bendDragSCurveOnly = true;
            bendDragStartY = pos.y;
            bendDragStartSCurve = points[i].sCurve;
        }
        else if (e.mods.isAltDown())
        {
            bendDragTensionOnly = true;
            bendDragStartY = pos.y;
            bendDragStartTension = points[i].tension;
        }
        else
        {
            bendDragTensionOnly = bendDragSCurveOnly = false;
            bendDragStartSemitones = points[i].semi;
        }
        // Opens the edit that the drag's writes go into through gestureEditNow().
        saveGestureUndoState (NoteEdit::Cancelling::fromUndoEntry);
        repaint();
        return;
    }

    if (points.size() >= 2)
    {
        const float fullWidth = n->lengthBeats * pixelsPerBeat;
        for (size_t j = 1; j < points.size(); ++j)
        {
            // A pair of points closer than 1% of the note's length has no handle to grab.
            if (points[j].pos - points[j - 1].pos < 0.01f)
                continue;
            const float mid = 0.5f * (points[j - 1].pos + points[j].pos);
            // The handle's track is inset by 2 pixels at both ends of the note: at width 200, a
            // midpoint of 0.25 lies 2 + 0.25 * 196 = 51 pixels from the left edge. The grab radius
            // is 7 pixels, one less than a point's.
            const float hx = left + 2.0f + mid * (fullWidth - 4.0f);
            const float hy = y0 - curveAt (points, mid) * noteHeight;
            if ((x - hx) * (x - hx) + (y - hy) * (y - hy) > 49.0f)
                continue;
            if (removes)
                break; // a point is added on the handle
            // The index is that of the segment's right-hand point, because a point's tension and
            // S-curve shape the stretch leading into it from its predecessor. No point counts as
            // selected while a handle is held.
            bendDragPointIndex = (int) j;
            selectedBendPointIndex = -1;
            bendDragStartTension = points[j].tension;
            bendDragStartSCurve = points[j].sCurve;
            isDraggingBendPoint = bendDragShapeMode = true;
            bendDragTensionOnly = bendDragSCurveOnly = false;
            bendDragStartY = pos.y;
            bendDragStartX = pos.x;
            saveGestureUndoState (NoteEdit::Cancelling::fromUndoEntry);
            repaint();
            return;
        }
    }

    // Reached when no point was hit and no handle was taken. The save has to come first: the next
    // line dereferences gestureEdit.
    saveGestureUndoState (NoteEdit::Cancelling::fromUndoEntry);
    auto& edit = *gestureEdit;
    const float f = width != 0.0f ? (x - left) / width : 0.0f;
    float beat = snapBeatToGrid (n->startBeat + n->lengthBeats * std::clamp (f, 0.0f, 1.0f));
    // Snapping can land on or past the note's ends, so the beat is brought back 0.001 inside. The
    // inner max keeps the upper bound from falling below the lower one on notes shorter than 0.002
    // beats, which std::clamp does not allow.
    beat = std::clamp (beat, n->startBeat + 0.001f, std::max (n->startBeat + 0.001f, n->startBeat + n->lengthBeats - 0.001f));
    Sonvale::PitchBendPoint point;
    // A beat of 9 in a note that starts at 8 and lasts 4 gives a pos of 0.25.
    point.pos = (beat - n->startBeat) / n->lengthBeats;
    point.semi = (y0 - y) / noteHeight;
    if (! e.mods.isCtrlDown())
        point.semi = snapBendToIntervals (&*n, point.semi);
    point.semi = std::clamp (point.semi, -96.0f, 96.0f);
    int index = -1;
    {
        auto writes = edit.write();
        if (auto* s = writes.note (id))
        {
            auto& list = s->pitchBendPoints;
            // Inserts before the first point that is not to the left of the new one, which keeps
            // the list sorted; the drag takes j - 1 and j + 1 as neighbours. A new 0.6 among 0.2
            // and 0.6 gets index 1, ahead of the old 0.6.
            const auto at = std::find_if (list.begin(), list.end(),
                                          [&] (const Sonvale::PitchBendPoint& q) { return ! (q.pos < point.pos); });
            index = (int) (list.insert (at, point) - list.begin());
        }
    }
    // The note was gone when the write looked it up: return before any drag is marked as running.
    if (index < 0)
        return;
    notes.markNoteLinkDataChanged (false);
    bendDragPointIndex = selectedBendPointIndex = index;
    isDraggingBendPoint = true;
    bendDragTensionOnly = bendDragSCurveOnly = bendDragShapeMode = false;
    bendDragStartSemitones = point.semi;
    repaint();
}

// Applies one mouse step to the point or handle taken at the press. The point is copied, changed
// in one of four ways (handle shape, S-curve, tension, position and height) and written back whole
// into the gesture's edit.
void PianoRollComponent::handleBendPointDrag (const juce::MouseEvent& e)
{
    auto& p = *getEditProcessor();
    RollNotes notes (p);
    const auto n = RollNotes (p).copyStoredNote (bendDragNoteId);
    // The note and its point list are read afresh at each step, so the index from the press has to
    // be checked against the current list.
    if (! n || bendDragPointIndex < 0 || (size_t) bendDragPointIndex >= n->pitchBendPoints.size())
        return;
    const auto j = (size_t) bendDragPointIndex;
    const auto& points = n->pitchBendPoints;
    const float x = (float) e.x, y = (float) e.y;
    auto point = points[j];

    if (bendDragShapeMode)
    {
        // The sign makes the curve follow the mouse. On a rising or level segment, 50 pixels up
        // from tension 0 gives -0.5, which lifts the middle from 0.5 to 0.6875 of the rise; on a
        // falling segment the same move gives +0.5, which holds the curve near its higher start.
        const float sign = j > 0 && point.semi < points[j - 1].semi ? 1.0f : -1.0f;
        point.tension = std::clamp (sign * ((float) bendDragStartY - y) / 100.0f + bendDragStartTension, -1.0f, 1.0f);
        // Sideways movement sets the S-curve, 80 pixels per unit, so one handle drag changes both
        // shape values at once.
        point.sCurve = std::clamp (bendDragStartSCurve + (x - (float) bendDragStartX) / 80.0f, 0.0f, 2.0f);
    }
    else if (bendDragSCurveOnly)
        point.sCurve = std::clamp (bendDragStartSCurve + ((float) bendDragStartY - y) / 80.0f, 0.0f, 2.0f);
    else if (bendDragTensionOnly)
        point.tension = std::clamp (((float) bendDragStartY - y) / 100.0f + bendDragStartTension, -1.0f, 1.0f);
    else
    {
        const float left = (float) (int) (n->startBeat * pixelsPerBeat);
        const float width = (float) (int) (n->lengthBeats * pixelsPerBeat);
        const float y0 = getVisualNoteY (n->id, n->midiNote) + 0.5f * noteHeight;
        const float f = std::clamp (width != 0.0f ? (x - left) / width : 0.0f, 0.0f, 1.0f);
        float beat = snapBeatToGrid (n->startBeat + n->lengthBeats * f);
        beat = std::clamp (beat, n->startBeat + 0.001f,
                           std::max (n->startBeat + 0.001f, n->startBeat + n->lengthBeats - 0.001f));
        const float pos = (beat - n->startBeat) / n->lengthBeats;
        // A gap of 0.005 to each neighbour stops the point from passing it, so the list stays in
        // order and the index held by the drag stays valid. The first and last points may reach 0
        // and 1.
        const float lower = j > 0 ? points[j - 1].pos + 0.005f : 0.0f;
        const float upper = j + 1 < points.size() ? points[j + 1].pos - 0.005f : 1.0f;
        // Plain comparisons, because the two bounds cross when the neighbours are less than 0.01
        // apart, and std::clamp is undefined for crossed bounds.
        point.pos = pos < lower ? lower : pos > upper ? upper : pos;
        float semi = (y0 - y) / noteHeight;
        if (! e.mods.isCtrlDown())
            semi = snapBendToIntervals (&*n, semi);
        point.semi = std::clamp (semi, -96.0f, 96.0f);
    }
    {
        auto writes = gestureEditNow().write();
        if (auto* s = writes.note (n->id); s != nullptr && j < s->pitchBendPoints.size())
            s->pitchBendPoints[j] = point;
    }
    notes.markNoteLinkDataChanged (false);
    repaint();
}

// --- interval snapping ---

float PianoRollComponent::snapBendToIntervals (const Sonvale::Note* note, float semitones) const
{
    if (note == nullptr)
        return semitones;
    // The height is turned into a frequency, compared with candidates built on a reference note,
    // and the nearest candidate is turned back into semitones above this note's own pitch. The
    // reference is the master of the first link that has this note as its slave, or the note
    // itself if there is none.
    RollNotes notes (*getEditProcessor());
    const double own = notes.getActualNoteFrequency (note->id, 0);
    const double target = own * std::pow (2.0, (double) semitones / 12.0);
    double reference = own;
    for (const auto& link : notes.getLinks())
        if (link.slaveNoteId == note->id)
        {
            reference = notes.getActualNoteFrequency (link.masterNoteId, 0);
            break;
        }
    // Without a usable frequency there is nothing to snap to: keep the height.
    if (! (own > 0.0) || ! std::isfinite (own) || ! (reference > 0.0) || ! std::isfinite (reference)
        || ! std::isfinite (target))
        return semitones;

    double winner = 0.0, bestDistance = std::numeric_limits<double>::max();
    // Moves a base frequency by whole octaves towards the target and keeps the closest result so
    // far.
    const auto consider = [&] (double base, bool inCents) {
        // The octave nearest by logarithm need not be nearest in hertz, so its neighbours are
        // tried too. For base 200 and target 290, log2(1.45) = 0.54 rounds to 1, giving 400 at 110
        // Hz away, while octave 0 gives 200 at only 90 Hz away.
        const int k = (int) std::lround (std::log2 (target / base));
        for (int e = k - 1; e <= k + 1; ++e)
        {
            if (e < -6 || e > 6)
                continue;
            const double candidate = base * std::pow (2.0, (double) e);
            const double d = inCents ? std::abs (1200.0 * std::log2 (candidate / target)) : std::abs (candidate - target);
            if (d < bestDistance)
            {
                bestDistance = d;
                winner = candidate;
            }
        }
    };
    const auto settings = notes.getRatioSearchSettings();
    if (settings.useIntervalSnapping)
    {
        // Below the reference the ratios can be turned over, so 3/2 means a fifth down: from 440
        // it gives 293.3. Unturned, octave shifting would bring 660 to 330, a fourth down.
        const bool below = settings.useAutoSubIntervals && target < reference;
        for (const auto& r : Sonvale::getDefaultJIIntervals())
            consider (below ? reference * r.den / r.num : reference * r.num / r.den, false);
    }
    else
        for (int j = 1; j <= 128; ++j)
            consider ((double) j * reference, true);

    // No candidate within the octave window (a bend dragged far from its
    // reference): the height stays where the mouse put it.
    if (winner <= 0.0)
        return semitones;
    // The result is relative to the note itself even when the reference is another note: own 440,
    // reference 330 and winner 495 give 12 * log2(1.125) = 2.04 semitones.
    return std::clamp ((float) (12.0 * std::log2 (winner / own)), -96.0f, 96.0f);
}

// --- the draw-bend stroke ---

void PianoRollComponent::handleDrawBendStrokeDrag (const juce::MouseEvent& e)
{
    const float beat = pixelsPerBeat > 0.0f ? std::max (0.0f, (float) e.x / pixelsPerBeat) : 0.0f;
    // Points at or to the right of the new beat are dropped, so the stroke stays strictly
    // increasing in time and moving back erases it. With points at 1.0, 1.5 and 2.0, a move to 1.4
    // leaves 1.0 and 1.4.
    while (! bendStrokePoints.empty() && bendStrokePoints.back().x >= beat - 0.00001f)
        bendStrokePoints.pop_back();
    bendStrokePoints.push_back ({ beat, (float) e.y });
    if (bendStrokeCreatedNoteId != -1)
    {
        RollNotes notes (*getEditProcessor());
        if (const auto n = RollNotes (*getEditProcessor()).copyStoredNote (bendStrokeCreatedNoteId))
        {
            // A note created by this stroke ends where the mouse is, but keeps at least one grid
            // step and the minimum length, also when the stroke is pulled back before its start.
            const float length = std::max ({ beat - n->startBeat, getSnapGridSizeAtBeat (n->startBeat), MIN_NOTE_LENGTH });
            {
                auto writes = gestureEditNow().write();
                if (auto* s = writes.note (n->id))
                    s->lengthBeats = length;
            }
            notes.markNoteLinkDataChanged (false);
        }
    }
    repaint();
    updateDragAutoPanFromEvent (e);
}

// Replaces the part of a note's bend covered by the stroke with a few points whose tension and
// S-curve imitate it. The stroke must run left to right. Returns false and changes nothing if the
// note is missing or has no length, or if fewer than two distinct samples remain.
bool PianoRollComponent::applyDrawBendToNote (int noteId, const std::vector<juce::Point<float>>& stroke, bool noSnap,
                                              bool toNoteEnd)
{
    auto& p = *getEditProcessor();
    RollNotes notes (p);
    const auto n = RollNotes (p).copyStoredNote (noteId);
    if (! n || n->lengthBeats <= 0.0f || stroke.empty())
        return false;
    const float y0 = getVisualNoteY (noteId, n->midiNote) + 0.5f * noteHeight;

    std::vector<Sample> samples;
    samples.reserve (stroke.size());
    for (const auto& q : stroke)
    {
        // Stroke points outside the note pile up at 0.001 or 0.999. The merge below reduces such a
        // pile to one sample with the latest height, and keeps samples more than 0.0001 apart.
        const float t = std::clamp ((q.x - n->startBeat) / n->lengthBeats, 0.001f, 0.999f);
        const float s = std::clamp ((y0 - std::trunc (q.y)) / noteHeight, -96.0f, 96.0f);
        if (! samples.empty() && t <= samples.back().t + 0.0001f)
            samples.back().s = s;
        else
            samples.push_back ({ t, s });
    }
    if (samples.size() < 2)
        return false;

    std::vector<size_t> kept { 0, samples.size() - 1 };
    // A stack of stretches still to be checked, in place of recursion. Both ends of the stroke are
    // kept from the start; each split adds one sample and puts two shorter stretches on the stack.
    std::vector<std::pair<size_t, size_t>> stack { { 0, samples.size() - 1 } };
    while (! stack.empty())
    {
        const auto [u, v] = stack.back();
        stack.pop_back();
        const float span = samples[v].t - samples[u].t;
        // Stretches under 8% of the note's length are accepted as they are, which limits how
        // densely points can be placed.
        if (v <= u + 1 || span < 0.08f || span < 0.0001f)
            continue;
        const auto fit = fitSegment (samples, u, v);
        // One curve is good enough when it misses no interior sample by more than 0.2 semitones,
        // that is 20 cents.
        if (! fit.anyInterior || fit.maxError <= 0.2f)
            continue;
        auto split = (size_t) fit.worst;
        // A worst sample within 4% of either end would leave a sliver, so the sample nearest the
        // middle is taken instead. Either choice lies strictly between u and v, so both parts hold
        // fewer samples and the loop ends.
        if (samples[split].t - samples[u].t < 0.04f || samples[v].t - samples[split].t < 0.04f)
        {
            const float middle = 0.5f * (samples[u].t + samples[v].t);
            float nearest = std::numeric_limits<float>::max();
            for (size_t j = u + 1; j < v; ++j)
                if (std::abs (samples[j].t - middle) < nearest)
                {
                    nearest = std::abs (samples[j].t - middle);
                    split = j;
                }
        }
        kept.push_back (split);
        stack.push_back ({ u, split });
        stack.push_back ({ split, v });
    }
    // The stack yields splits out of order. Samples run in time order, so sorting their indices
    // sorts the points by time.
    std::sort (kept.begin(), kept.end());
    kept.erase (std::unique (kept.begin(), kept.end()), kept.end());
    if (kept.size() < 2)
        return false;

    std::vector<Sonvale::PitchBendPoint> made;
    for (const auto k : kept)
    {
        Sonvale::PitchBendPoint q;
        q.pos = samples[k].t;
        q.semi = samples[k].s;
        made.push_back (q);
    }
    // A stroke that stops in the last tenth of the note is carried to its end, and one that begins
    // in the first tenth to its start: 0.06 to 0.93 becomes 0.001 to 0.999. toNoteEnd moves the
    // last point wherever it stopped. The heights are kept.
    if (toNoteEnd || made.back().pos > 0.9f)
        made.back().pos = 0.999f;
    if (made.front().pos < 0.1f)
        made.front().pos = 0.001f;
    // Just the outer two points are snapped; the inner ones keep the drawn heights.
    if (! noSnap)
    {
        made.front().semi = snapBendToIntervals (&*n, made.front().semi);
        made.back().semi = snapBendToIntervals (&*n, made.back().semi);
    }
    for (size_t k = 1; k < kept.size(); ++k)
    {
        if (samples[kept[k]].t - samples[kept[k - 1]].t < 0.0001f)
            continue;
        // Fitted against the samples' own times and heights, not the moved or snapped ends.
        // Tension and S-curve describe fractions of a segment, so they carry over. The result goes
        // to the right-hand point, and the first point has no segment leading into it.
        const auto fit = fitSegment (samples, kept[k - 1], kept[k]);
        made[k].tension = fit.tension;
        made[k].sCurve = fit.sCurve;
    }

    // The margin of 0.002 also clears old points right beside the new ends: an end at 0.999
    // reaches 1.001 and so takes in a point at 1.0. Old points outside the range stay.
    const float from = made.front().pos - 0.002f, to = made.back().pos + 0.002f;
    std::optional<Sonvale::Note> resynth;
    {
        auto writes = gestureEditNow().write();
        auto* s = writes.note (noteId);
        if (s == nullptr)
            return false;
        auto& list = s->pitchBendPoints;
        list.erase (std::remove_if (list.begin(), list.end(),
                                    [&] (const Sonvale::PitchBendPoint& q) { return q.pos >= from && q.pos <= to; }),
                    list.end());
        list.insert (list.end(), made.begin(), made.end());
        std::stable_sort (list.begin(), list.end(),
                          [] (const Sonvale::PitchBendPoint& a, const Sonvale::PitchBendPoint& b) { return a.pos < b.pos; });
        // The note is copied inside the write, with its new bend in place, so that the resynthesis
        // can be triggered after the write has ended.
        if (s->details().sampleMode == 2)
            resynth = *s;
    }
    if (resynth)
        RollVocal (p).triggerVocalResynth (*resynth);
    return true;
}

// Shares one stroke out among the notes it passes and applies each note's part separately. Returns
// true if at least one note was changed; a note that received a single stroke point is left as it
// was.
bool PianoRollComponent::applyDrawBendAcrossNotes (int pressedNoteId, const std::vector<juce::Point<float>>& stroke,
                                                   bool noSnap)
{
    if (stroke.empty())
        return false;
    RollNotes notes (*getEditProcessor());
    const auto all = notes.getNotes();
    const auto geometry = notes.getResolvedNoteGeometrySnapshot();
    const Sonvale::Note* pressed = nullptr;
    for (const auto& n : all)
        if (n.id == pressedNoteId)
            pressed = &n;
    const int single = getEffectiveSelectedTrackId();
    const auto selected = getEffectiveSelectedTrackIds();
    // A note must be on a visible track. Outside multi-track mode it must also belong to the
    // selected tracks, or to the single selected track when that set is empty.
    const auto editable = [&] (const Sonvale::Note& n) {
        if (! isNoteVisibleInFilter (n.trackId))
            return false;
        return multiTrackMode || (! selected.empty() ? selected.count (n.trackId) != 0 : n.trackId == single);
    };

    std::map<int, std::vector<juce::Point<float>>> parts;
    for (const auto& q : stroke)
    {
        // The end is exclusive, so where two notes adjoin, a point on the border belongs to the
        // later one.
        const auto within = [&] (const Sonvale::Note& n) { return n.startBeat <= q.x && q.x < n.startBeat + n.lengthBeats; };
        // Over its own time span the pressed note takes the point whatever its height, so a wide
        // bend is not handed to another note it passes.
        if (pressed != nullptr && within (*pressed))
        {
            parts[pressed->id].push_back (q);
            continue;
        }
        int best = -1;
        // Elsewhere the note nearest in height takes the point, up to 36 semitones away. On equal
        // distance the first note found stays. A point with no note in reach is dropped.
        float bestDistance = 36.0f;
        for (const auto& n : all)
        {
            if (! within (n) || ! editable (n))
                continue;
            // The row's top edge, shifted by the resolved tuning: note 60 at height 20 lies at 67
            // * 20 = 1340, and an offset of 50 cents raises it to 1330.
            float top = std::trunc ((127.0f - (float) n.midiNote) * noteHeight);
            if (geometry != nullptr)
                if (const auto entry = geometry->find (n.id))
                    top -= entry->visualCentsOffset / 100.0f * noteHeight;
            const float d = std::abs ((top + 0.5f * noteHeight - std::trunc (q.y)) / noteHeight);
            if (d <= bestDistance && (best == -1 || d < bestDistance))
            {
                best = n.id;
                bestDistance = d;
            }
        }
        if (best != -1)
            parts[best].push_back (q);
    }
    bool changed = false;
    // The call stands left of the ||, so the remaining notes are still processed after one has
    // reported a change.
    for (const auto& [id, part] : parts)
        changed = applyDrawBendToNote (id, part, noSnap, false) || changed;
    return changed;
}
