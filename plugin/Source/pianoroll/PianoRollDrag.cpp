// Drag routing: every drag event advances the first running gesture in a
// fixed order; the small gestures (link line, phoneme boundary, vocal pitch,
// stretch, time selection, eraser sweep, link ratio, view pan and zoom, box
// selection) are carried out here, the others only dispatched.

#include "arranger/BeatRulerComponent.h"
#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/PianoRollUndo.h"

#include "harmony/LinkStore.h"
#include "processor/NotePreviews.h"
#include "pianoroll/PianoRollNoteEdits.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "processor/VocalTracks.h"
#include "vocal/VocalSegments.h"
#include "vocal/VocalCurveStores.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Each event reaches at most one handler, so the order of the tests is the priority between
// gestures whose flags are set together. A branch that also tests an id lets the event fall
// through to later branches when its flag is set but the id is not valid.
void PianoRollComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (consumeMouseEventForContextMenu (e, false))
        return;
    const auto pos = e.getPosition();
    // An active modifier takes the whole event, auto-pan included, so none of the flags below is
    // looked at while it is running.
    if (activeDragModifier != nullptr)
    {
        activeDragModifier->update (e);
        updateDragAutoPanFromEvent (e);
        return;
    }
    if (isDrawingBendStroke)
        handleDrawBendStrokeDrag (e);
    else if (isDraggingPhonemeBoundary && phonemeDragNoteId >= 0)
        handlePhonemeBoundaryDrag (pos);
    else if (isDraggingVibratoHandle && vibratoHandleNoteId >= 0)
        handleVibratoHandleDrag (e);
    else if (isVocalToolDragging)
        handleVpeToolMouseDrag (e, pos);
    else if (isShiftingVocalPitch)
        handleVocalPitchShiftDrag (pos);
    else if (isDrawingVocalPitch)
        handleVocalPitchDrawDrag (pos);
    else if (isDraggingBendPoint && bendDragNoteId != -1 && bendDragPointIndex >= 0)
        handleBendPointDrag (e);
    else if (duplicateDragPending)
        handleDuplicateDrag (e);
    else if (isDraggingLinkLine && linkLineSourceNoteId != -1)
    {
        linkLineEnd = pos.toFloat();
        repaint();
    }
    else if (isStretchingSelection)
        handleSelectionStretchDrag (pos);
    else if (isCreatingLoop || isResizingLoopHorizontally || isResizingLoopVertically || isDraggingLoopRepetitions
             || isDraggingLoopVerticalRepetitions || isMovingLoop)
        handleLoopMouseDrag (pos);
    else if (isTimeSelecting)
        handleTimeSelectionDrag (pos);
    else if (currentTool == Eraser && e.mods.isLeftButtonDown())
        handleEraserDrag (pos);
    else if (isDraggingLinkRatio && linkRatioDragLinkId != -1)
        handleLinkRatioDrag (pos);
    else if (isViewDragging)
        handleViewDrag (e);
    else if (isBoxSelecting)
        handleBoxSelectionDrag (pos);
}

// Moves the border between two neighbouring phonemes. Positions are fractions of the note's width
// from 0 to 1, and boundary b lies between segments b - 1 and b, so just those two trade length
// before the final normalising.
void PianoRollComponent::handlePhonemeBoundaryDrag (juce::Point<int> pos)
{
    auto& p = *getEditProcessor();
    const RollNotes notes (p);
    {
        auto writes = gestureEditNow().write();
        auto* n = writes.note (phonemeDragNoteId);
        if (n == nullptr)
            return;
        // The note's own language comes first; if it is empty, the language of its track is used.
        // If the track is not found either, the segments are computed with an empty language.
        juce::String language = n->details().language;
        if (language.isEmpty())
        {
            const auto settings = RollTracks (p);
            if (const int index = settings.trackIndexForId (n->trackId); index >= 0)
                language = settings.getTracks()[(size_t) index].dsLanguage;
        }
        const auto segments = PhonemeBoundary::computeSegments (*n, language);
        const int b = phonemeDragBoundaryIndex;
        const int count = (int) segments.size();
        // The 4 px are an inset of 2 px on either side, which is why 2 px are taken off again
        // where the pointer is converted below.
        const float spanPx = n->lengthBeats * pixelsPerBeat - 4.0f;
        // The outer edges of the note are not boundaries: with three segments, only 1 and 2 can be
        // dragged.
        if (b >= 1 && b <= count - 1)
        {
            // The boundary stays at least 0.02 away from its neighbours, or from the note's ends,
            // so neither segment can be dragged shut.
            const float lower = b == 1 ? 0.02f : segments[(size_t) b - 1].start + 0.02f;
            const float upper = b < count - 1 ? segments[(size_t) b + 1].start - 0.02f : 0.98f;
            // A note squeezed to 4 px or less has no width to place a boundary in.
            if (lower <= upper && spanPx > 0.0f)
            {
                // With 100 px per beat, a note of one beat starting at beat 2 begins at 200 px and
                // has a span of 96 px. A pointer at 250 px then gives (250 - 200 - 2) / 96 = 0.5.
                float at = ((float) pos.x - std::trunc (n->startBeat * pixelsPerBeat) - 2.0f) / spanPx;
                at = at < lower ? lower : std::min (at, upper);
                auto& durations = n->editDetails().phonemeDurations;
                // A note without durations, or with a count that does not fit the segments, first
                // gets them from the computed segments. The two writes below need an entry on both
                // sides of the boundary.
                if (durations.empty() || (int) durations.size() != count)
                {
                    durations.resize ((size_t) count);
                    for (int i = 0; i < count; ++i)
                        durations[(size_t) i] = segments[(size_t) i].end - segments[(size_t) i].start;
                }
                // What one side gains the other loses, so the sum is unchanged. Durations 0.3, 0.3
                // and 0.4 with boundary 1 dragged from 0.3 to 0.4 become 0.4, 0.2 and 0.4.
                const float d = at - segments[(size_t) b].start;
                durations[(size_t) b - 1] += d;
                durations[(size_t) b] -= d;
                float sum = 0.0f;
                for (auto& v : durations)
                {
                    // Raising a short duration to the floor can push the sum above 1, so all of
                    // them are divided by the sum afterwards. A value lifted to 0.02 may therefore
                    // end slightly below it.
                    v = std::max (v, 0.02f);
                    sum += v;
                }
                if (sum > 0.0f)
                    for (auto& v : durations)
                        v /= sum;
            }
        }
    }
    notes.markNoteLinkDataChanged (false);
    repaint();
}

// Shifts a whole range of the pitch curve, or sets the pitch at the pointer when no range is
// active. Both measure the vertical distance from an anchor, but only the range mode moves that
// anchor along.
void PianoRollComponent::handleVocalPitchShiftDrag (juce::Point<int> pos)
{
    auto& p = *getEditProcessor();
    const float bpm = RollTimeline (p).getPreviewBpm();
    if (bpm <= 0.0f || noteHeight <= 0.0f)
        return;
    // Seconds per beat, since the curve store is addressed in seconds: 120 bpm gives 0.5.
    const double s = 60.0 / (double) bpm;
    auto& store = p.getVocalTracks().getPitchCurveStore();
    // Screen y grows downwards, so dragging up is positive: from 200 to 180 with rows 20 px high
    // is one semitone up.
    const double semitones = (double) (vocalPitchShiftAnchorY - (float) pos.y) / (double) noteHeight;
    if (vocalPitchShiftRange)
    {
        store.shiftPitchRange (vocalPitchShiftRangeStart * s, vocalPitchShiftRangeEnd * s, semitones, true, true);
        // The shift was applied to the stored curve, so the next event may add only the distance
        // moved since this one. With a fixed anchor the earlier distance would be added again each
        // time.
        vocalPitchShiftAnchorY = (float) pos.y;
    }
    else
    {
        const double beat = (double) xToBeat (pos.x);
        // Here the pitch is worked out afresh from the starting note plus the full distance, so
        // the anchor stays put. Semitones and start adding up to 69 give 440 Hz, and 81 gives 880
        // Hz.
        store.setUserF0AtTime (beat * s, 440.0 * std::pow (2.0, (semitones + vocalPitchShiftStartMidi - 69.0) / 12.0),
                               s / 16.0);
    }
    repaint();
}

void PianoRollComponent::handleVocalPitchDrawDrag (juce::Point<int> pos)
{
    auto& p = *getEditProcessor();
    const float bpm = p.getRawParameterValue ("previewBpm", 0.0f);
    if (bpm <= 0.0f)
        return;
    const double s = 60.0 / (double) bpm;
    const float beat = xToBeat (pos.x);
    // The span runs from the previous pointer position to the current one, so a fast sweep leaves
    // no holes, and it is widened by a sixteenth of a beat at both ends. At 120 bpm, moving from
    // beat 2 to 2.5 covers 0.96875 to 1.28125 seconds. Taking the smaller and larger beat makes
    // leftward strokes work too.
    const double from = (double) std::min (beat, vocalPitchLastBeat) * s - s / 16.0;
    const double to = (double) std::max (beat, vocalPitchLastBeat) * s + s / 16.0;
    auto& store = p.getVocalTracks().getPitchCurveStore();
    // Erasing is tested first, so it wins over the draw mode, and it writes a frequency of 0 over
    // the span.
    if (vocalPitchErasing || currentTool == ErasePitch)
        store.drawUserPitch (from, to, 0.0);
    else if (currentTool == DrawPitch && noteHeight > 0.0f)
    {
        // The pitch is not rounded to a row, so the curve can lie between semitones. With rows 10
        // px high, y = 580 gives 127 - 58 = 69, which is 440 Hz.
        const double pitch = 127.0 - (double) pos.y / (double) noteHeight;
        if (vocalPitchDrawMode == 0)
            store.drawUserPitch (from, to, 440.0 * std::pow (2.0, (pitch - 69.0) / 12.0));
        else if (vocalPitchDrawMode == 3)
            store.smoothPitch (from, to);
    }
    // Updated even when nothing was drawn, so the next span begins where the pointer is now.
    vocalPitchLastBeat = beat;
    repaint();
}

void PianoRollComponent::handleSelectionStretchDrag (juce::Point<int> pos)
{
    // The dragged edge is kept at or after beat 0 and then held 0.01 beat away from the anchor, so
    // the selection cannot turn inside out when the pointer crosses it.
    float target = std::max (0.0f, snapBeatToGrid (xToBeat (pos.x)));
    if (stretchFromRightEdge && target <= stretchAnchorBeat)
        target = stretchAnchorBeat + 0.01f;
    else if (! stretchFromRightEdge && target >= stretchAnchorBeat)
        target = stretchAnchorBeat - 0.01f;
    // A selection this short is left alone, since dividing by its span would give a huge or
    // undefined scale.
    const float span = stretchOriginalEnd - stretchOriginalStart;
    if (span < 0.001f)
        return;
    const float scale = std::abs (target - stretchAnchorBeat) / span;
    const RollNotes notes (*getEditProcessor());
    {
        auto writes = gestureEditNow().write();
        // Each event scales the notes as they were when the stretch began, not as the last event
        // left them, so rounding does not build up. For originals over beats 4 to 8 anchored at 4,
        // a target of 6 gives scale 0.5, and a note at 6 of length 1 becomes one at 5 of length
        // 0.5.
        for (const auto& original : stretchOriginals)
            if (auto* n = writes.note (original.id))
            {
                n->startBeat = (original.startBeat - stretchAnchorBeat) * scale + stretchAnchorBeat;
                const float length = original.lengthBeats * scale;
                n->lengthBeats = length > 0.01f ? length : 0.01f;
            }
    }
    notes.markNoteLinkDataChanged (false);
    if (beatRuler != nullptr)
    {
        // The ruler takes the earlier beat as its start, so the anchor and the target swap places
        // depending on which edge is dragged.
        beatRuler->timeSelectionStart = stretchFromRightEdge ? stretchAnchorBeat : target;
        beatRuler->timeSelectionEnd = stretchFromRightEdge ? target : stretchAnchorBeat;
        beatRuler->repaint();
    }
    notes.markNoteLinkDataChanged (false);
    invalidateRelationshipCache();
    repaint();
}

// The anchor stays where the selection began and may end up as either edge, so the ruler gets the
// smaller beat as start and the larger as end.
void PianoRollComponent::handleTimeSelectionDrag (juce::Point<int> pos)
{
    const float target = std::max (0.0f, snapBeatToGrid (xToBeat (pos.x)));
    timeSelectionCurrentBeat = target;
    if (beatRuler != nullptr)
    {
        beatRuler->timeSelectionStart = std::min (timeSelectionAnchorBeat, target);
        beatRuler->timeSelectionEnd = std::max (timeSelectionAnchorBeat, target);
        beatRuler->repaint();
    }
    repaint();
}

// Tries the clip note under the pointer by its timeline address first. If there is none, or that
// deletion fails, the hit is prepared as an editable note and deleted by id.
void PianoRollComponent::handleEraserDrag (juce::Point<int> pos)
{
    auto& p = *getEditProcessor();
    int id = findNoteAtPosition (pos.x, pos.y, false, true);
    bool removed = false;
    // A sweep that began on empty space took no step at its press: its first deletion begins the one edit.
    const auto snapshotOnce = [&]
    {
        // The result tells whether this very call took the snapshot, which the failure path below
        // needs to know. Later deletions of the same sweep get false and join the step already
        // taken.
        if (eraserSweepSnapshotTaken)
            return false;
        eraserSweepSnapshotTaken = true;
        saveGestureUndoState (NoteEdit::Cancelling::fromUndoEntry);
        return true;
    };
    if (id != -1 && lastHitTimelineAddress && lastHitTimelineAddress->kind == Sonvale::TimelineNoteAddress::kindClipNote)
    {
        // The snapshot has to precede the deletion in order to hold the state before it.
        const bool began = snapshotOnce();
        removed = deleteTimelineAddressForNoteIfAvailable (id);
        // Only a snapshot begun for this failed attempt is cancelled; one taken for an earlier
        // deletion of the sweep must stay. Resetting the flag lets the fallback below take a new
        // snapshot.
        if (! removed && began)
        {
            gestureEdit->cancel();
            gestureEdit.reset();
            eraserSweepSnapshotTaken = false;
        }
    }
    if (! removed)
    {
        // The preparation may return a different id, which is the one deleted and removed from the
        // selection below. With -1 there is nothing to erase, and no new undo step is begun for
        // it.
        id = prepareEditableClipProjectionForHit (id, pos);
        if (id == -1)
            return;
        snapshotOnce();
        pianoroll::deleteNoteById (p, id);
    }
    selectedNoteIds.erase (id);
    commitEditableClipProjectionIfNeeded();
    invalidateRelationshipCache();
    repaint();
}

// Changes one side of a link's ratio by vertical distance and retunes the slave to match the
// master. The harmonics are worked out from their values at the start of the drag, so dragging
// back restores them.
void PianoRollComponent::handleLinkRatioDrag (juce::Point<int> pos)
{
    auto& p = *getEditProcessor();
    const RollNotes notes (p);
    // Integer division gives one step for each full 20 px and truncates towards zero: 45 px up is
    // 2 steps, and 19 px either way is none.
    const int steps = (linkRatioDragStartY - pos.y) / 20;
    int slaveHarmonic = linkRatioDragStartSlaveHarmonic, masterHarmonic = linkRatioDragStartMasterHarmonic;
    // The half of the link that was grabbed decides which harmonic moves. The lower limit of 1
    // also keeps the division and the logarithm below defined.
    if (linkHitOnRightHalf)
        masterHarmonic = std::clamp (masterHarmonic + steps, 1, 32767);
    else
        slaveHarmonic = std::clamp (slaveHarmonic + steps, 1, 32767);

    // A copy is kept rather than a pointer into the list, and if the link or either of its notes
    // is gone, nothing is written.
    std::optional<Sonvale::HarmonicLink> link;
    for (const auto& l : notes.getLinks())
        if (l.id == linkRatioDragLinkId)
            link = l;
    const auto slave = link ? findTimelineNoteCopyById (link->slaveNoteId) : std::nullopt;
    const auto master = link ? findTimelineNoteCopyById (link->masterNoteId) : std::nullopt;
    if (link && slave && master)
    {
        const bool changed = slaveHarmonic != link->slaveHarmonic || masterHarmonic != link->masterHarmonic;
        const double masterHz = 440.0 * std::pow (2.0, (master->midiNote - 69) / 12.0);
        // Nearest semitone to the exact ratio: a master at 69 with slave 3 and master 2 gives 660
        // Hz, about 76.02, so 76. The octave is chosen separately below.
        const int target = (int) std::round (
            69.0 + 12.0 * std::log2 (masterHz * slaveHarmonic / masterHarmonic / 440.0));
        int octave = 0;
        const int start = linkRatioDragSlaveStartMidi;
        if (linkHitOnRightHalf)
        {
            // Changing the master's harmonic keeps the slave within the C-to-B octave it started
            // in. With a start of 60 the range is 60 to 71, so a target of 76 takes octave -1 and
            // lands on 64.
            const int low = 12 * (int) std::floor ((double) start / 12.0);
            for (int o = -6; o <= 6; ++o)
                if (target + 12 * o >= low && target + 12 * o <= low + 11)
                {
                    octave = o;
                    break;
                }
        }
        else
        {
            int best = std::numeric_limits<int>::max();
            // Changing the slave's harmonic picks the octave nearest to its starting pitch. The
            // strict comparison keeps the lower octave on a tie: start 70 and target 76 offer 64
            // and 76 at equal distance, and 64 is taken.
            for (int o = -3; o <= 3; ++o)
                if (const int d = std::abs (target + 12 * o - start); d < best)
                {
                    best = d;
                    octave = o;
                }
        }
        const int pitch = std::clamp (target + 12 * octave, 0, 127);
        {
            // The harmonics and the slave's pitch change as one write of the link.
            auto writes = gestureEditNow().write();
            if (auto* stored = writes.links().findLinkById (link->id))
            {
                stored->slaveHarmonic = slaveHarmonic;
                stored->masterHarmonic = masterHarmonic;
                stored->octaveTranspose = octave;
            }
            // This must run before the pitch is set below, because the shift is measured from the
            // pitch that the note still has.
            if (auto* n = writes.note (slave->id))
                n->adjustSampleRateForPitchShift (pitch - n->midiNote);
            pianoroll::setTimelineNotePitchForLinkMutation (p, slave->id, pitch);
        }
        notes.markNoteLinkDataChanged (false);
        // Compared with the link as it was stored before this event, so the two notes sound when a
        // step is reached and not on every small movement of the mouse.
        if (changed)
        {
            p.getNotePreviews().triggerNotePreview (slave->id, -1, 1.0f);
            p.getNotePreviews().triggerNotePreview (master->id, -1, 1.0f);
        }
    }
    invalidateRelationshipCache();
    repaint();
}

void PianoRollComponent::handleViewDrag (const juce::MouseEvent& e)
{
    auto* viewport = findEnclosingViewport();
    if (viewport == nullptr)
        return;
    // Screen coordinates are used because scrolling moves this component under the pointer, which
    // would shift positions measured within it.
    const auto screen = e.getScreenPosition();
    const auto d = viewDragLastScreenPos - screen;
    if (viewDragZooms)
    {
        // While zooming, only the y of the last position is advanced, so d.x stays the full
        // horizontal distance since the drag began. From a height of 20, 50 px to the right gives
        // d.x = -50 and 20 * 1.5 = 30.
        const float height = std::clamp (viewDragStartNoteHeight * (1.0f - 0.01f * (float) d.x), 8.0f, 80.0f);
        applyAnchoredVerticalZoom (height, viewDragZoomAnchorY, d.y);
        viewDragLastScreenPos.y = screen.y;
        return;
    }
    // The difference is last minus current, so dragging right moves the view left and the content
    // follows the pointer.
    viewport->setViewPosition (viewport->getViewPosition() + d);
    viewDragLastScreenPos = screen;
}

void PianoRollComponent::handleBoxSelectionDrag (juce::Point<int> pos)
{
    const int dx = pos.x - boxSelectStart.x, dy = pos.y - boxSelectStart.y;
    // The box is built from the smaller corner and absolute sizes, so it is valid whichever way
    // the pointer was dragged.
    selectionBox = { std::min (pos.x, boxSelectStart.x), std::min (pos.y, boxSelectStart.y), std::abs (dx),
                     std::abs (dy) };
    // The old selection survives until the pointer has moved more than 4 px on either axis, so a
    // slight tremble during a click does not lose it: 4 px keeps it, 5 px clears it. The flag is
    // lowered so that this happens once per drag.
    if (boxSelectPendingClear && (std::abs (dx) > 4 || std::abs (dy) > 4))
    {
        boxSelectPendingClear = false;
        selectedNoteIds.clear();
        selectedTimelineAddresses.clear();
        boxBaseSelectedNoteIds.clear();
        boxBaseTimelineAddresses.clear();
    }
    // Has to follow both the new box and the clearing, since it works out the selection from them.
    updateSelectionFromBox();
    repaint();
}
