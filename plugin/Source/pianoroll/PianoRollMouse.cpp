// Mouse press and release: which gesture a press starts (middle and right
// buttons and every tool but the pointer, whose press is
// PianoRollPointerPress.cpp), the one-shot edits of the eraser and the
// draw-bend press, and the release that ends the first running gesture.

#include "arranger/BeatRulerComponent.h"
#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/PianoRollUndo.h"

#include "editing/NoteStore.h"
#include "playback/preview/PreviewServices.h"
#include "processor/NotePreviews.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "processor/TunedOutput.h"
#include "processor/VocalTracks.h"
#include "vocal/VocalCurveStores.h"

#include <algorithm>
#include <cmath>

namespace
{
bool isVocalSynth (Sonvale::SynthType type)
{
    return type == Sonvale::SynthType::DiffSinger || type == Sonvale::SynthType::Utau;
}

// The track is looked up by the note's track id. A negative index means that no track has the id,
// and it has to be ruled out before the subscript; such a note counts as not vocal.
bool onVocalTrack (ProcessorFacets& p, const Sonvale::Note& note)
{
    const auto settings = RollTracks (p);
    const int index = settings.trackIndexForId (note.trackId);
    return index >= 0 && isVocalSynth (settings.getTracks()[(size_t) index].synthType);
}

} // namespace

// --- context popups ---

bool PianoRollComponent::consumeMouseEventForContextMenu (const juce::MouseEvent& e, bool closeIfOutside)
{
    // The chord menu's popups: while one is open, or within the quiet period
    // that pointer activity on them extends, the roll sees no event; a press
    // outside them closes the menu at once.
    const double now = clock->highResolutionMs();
    // Every event caught here also cancels the gesture in progress, so a drag can't carry on
    // underneath an open dropdown.
    if (hasOpenContextDropdowns() || now < contextMenuQuietUntilMs)
    {
        cancelPianoRollGestureForContextMenu();
        // mouseUp passes false for closeIfOutside, so letting go of the button that opened a
        // dropdown doesn't close it again.
        if (hasOpenContextDropdowns() && closeIfOutside
            && ! isScreenPointInsideOpenContextDropdown (e.getScreenPosition()))
            closeContextDropdownsNow();
        // Counted from this event, so a stream of events keeps the roll blocked even after the
        // dropdowns are gone: one at 1000 ms blocks until 1120, and another at 1100 moves that to
        // 1220.
        contextMenuQuietUntilMs = now + 120.0;
        return true;
    }
    // Zero stands for no close on record, so the age is worked out only after a real one. Without
    // the 120 ms tail, an event that arrives just after the menu closed would act on the roll.
    const bool justClosed = contextMenuClosedMs != 0 && clock->millisecondCounter() - contextMenuClosedMs < 120;
    if (! contextMenuOpen && ! justClosed)
        return false;
    endAllMouseGestures();
    return true;
}

// Drops whatever gesture is running without its finishing work: no link is made, no resynthesis is
// triggered and no pitch shape is drawn, as mouseUp's branches would do. The edit opened by the
// press isn't closed here; when the call comes from mouseUp, EndOfGesture sees to that.
void PianoRollComponent::endAllMouseGestures()
{
    cancelActiveDragModifier();
    stopDragAutoPan();
    isViewDragging = viewDragZooms = false;
    isTimeSelecting = isStretchingSelection = false;
    stretchOriginals.clear();
    // The flag is tested before it is cleared below. The draw-bend press calls
    // prepareEditableClipProjectionForHit, and this is the matching commit for a stroke that never
    // reaches finishDrawBendStroke.
    if (isDrawingBendStroke)
        commitEditableClipProjectionIfNeeded();
    isDrawingBendStroke = false;
    bendStrokePoints.clear();
    bendStrokePressedNoteId = bendStrokeCreatedNoteId = -1;
    isCreatingLoop = isResizingLoopHorizontally = isResizingLoopVertically = false;
    isDraggingLoopRepetitions = isDraggingLoopVerticalRepetitions = isMovingLoop = false;
    loopMoveNotes.clear();
    loopDragLoopId = -1;
    isDraggingBendPoint = bendDragTensionOnly = bendDragSCurveOnly = bendDragShapeMode = false;
    bendDragPointIndex = -1;
    isDraggingPhonemeBoundary = false;
    phonemeDragNoteId = phonemeDragBoundaryIndex = -1;
    isDraggingVibratoHandle = false;
    vibratoHandleKind = 0;
    vibratoHandleNoteId = -1;
    isShiftingVocalPitch = vocalPitchShiftRange = isDrawingVocalPitch = vocalPitchErasing = false;
    vocalPitchDrawMode = 0;
    isVocalToolDragging = false;
    vocalToolNoteId = vocalToolSegmentIndex = vocalToolPointIndex = vocalToolFrameIndex = -1;
    duplicateDragPending = false;
    duplicateDragNoteId = -1;
    isDraggingLinkLine = false;
    linkLineSourceNoteId = -1;
    isDraggingLinkRatio = false;
    linkRatioDragLinkId = -1;
    isBoxSelecting = boxSelectAdditive = boxSelectPendingClear = false;
    // Beat 0 is a valid click position, so a negative value marks the absence of a click; mouseUp
    // tests for at least 0.
    emptyClickBeat = -1.0f;
    clickSelectNoteId = -1;
    repaint();
}

// --- press ---

void PianoRollComponent::mouseDown (const juce::MouseEvent& e)
{
    // The hook runs before the menu check, so it also hears presses that the roll then ignores.
    if (onMouseDown)
        onMouseDown (e);
    const auto pos = e.getPosition();
    if (consumeMouseEventForContextMenu (e, true))
        return;
    // Each press starts a new sweep. The eraser press sets the flag again once it has deleted
    // something.
    eraserSweepSnapshotTaken = false;

    // A view drag that is still flagged when a press comes without the middle button ends here, so
    // it can't run alongside the gesture this press starts.
    if (isViewDragging && ! e.mods.isMiddleButtonDown())
    {
        isViewDragging = viewDragZooms = false;
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }

    if (e.mods.isMiddleButtonDown())
    {
        const auto* viewport = findEnclosingViewport();
        // Without an enclosing viewport the whole component counts as the visible area, and the
        // zoom anchor below is then the plain local y.
        const auto viewArea = viewport != nullptr ? viewport->getViewArea() : getLocalBounds();
        isViewDragging = true;
        // The place of the press decides what the drag does: on the pitch reference overlay it
        // zooms, anywhere else it pans.
        viewDragZooms = getPitchReferenceOverlayBounds (viewArea).contains (pos);
        // Kept in screen coordinates because panning moves the roll under the pointer, which would
        // shift a position measured relative to the roll.
        viewDragLastScreenPos = e.getScreenPosition();
        viewDragStartNoteHeight = noteHeight;
        // Distance from the top of the visible area, not of the whole roll: a press at y 900 with
        // the view scrolled to 700 is stored as 200.
        viewDragZoomAnchorY = pos.y - (viewport != nullptr ? viewArea.getY() : 0);
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        return;
    }

    // Handled ahead of the tool switch, so the right button opens menus whichever tool is active.
    if (e.mods.isRightButtonDown())
    {
        handleRightMouseDown (e, pos);
        return;
    }

    // The row and the snapped beat are worked out once for the tools that take them. A tool that
    // needs the unsnapped beat converts pos.x itself, as the draw-bend press does.
    const int midi = yToMidiNote (pos.y);
    const float beat = snapBeatToGrid (xToBeat (pos.x));
    switch (currentTool)
    {
        case TimeSelect: handleTimeSelectionMouseDown (pos, beat); break;
        case Pen: handlePenMouseDown (e, pos, midi, beat); break;
        case Eraser: handleEraserMouseDown (pos); break;
        case Knife: handleKnifeMouseDown (pos, beat); break;
        case PitchBend: handlePitchBendMouseDown (e, pos); break;
        case DrawPitch:
        case ErasePitch:
        case FreezePitch: handlePitchCurveMouseDown (e, pos); break;
        case Vibrato: handleVibratoMouseDown (e, pos); break;
        case VpeFormant:
        case VpeAmplitude:
        case VpeTime:
        case VpeSplit:
        case VpeHeal:
        case VpeTransition: handleVpeToolMouseDown (e, pos, midi, beat); break;
        case DrawBend: handleDrawBendMouseDown (e, pos); break;
        case Pointer:
        default: handlePointerMouseDown (e, pos, midi, beat); break;
    }
}

// Picks one of three menus: the virtual root's if the pointer is in one of its hit areas, the
// bounce menu for a vocal note without a sample, and otherwise the chord menu, which also serves
// empty space.
void PianoRollComponent::handleRightMouseDown (const juce::MouseEvent& e, juce::Point<int> pos)
{
    const auto screen = e.getScreenPosition();
    // Tested before any note, so a virtual root wins over a note that lies under it and the
    // selection stays as it was.
    for (const auto& [linkId, area] : virtualRootHitAreas)
        if (area.contains (pos.toFloat()))
        {
            showVirtualRootContextMenu (linkId, screen.x, screen.y);
            return;
        }

    auto& p = *getEditProcessor();
    int midi = yToMidiNote (pos.y);
    float beat = snapBeatToGrid (xToBeat (pos.x));
    // Preparing the projection can hand back another id than the one that was hit, so only the
    // returned id is used from here on. A miss goes through as -1.
    const int hit = prepareEditableClipProjectionForHit (findNoteAtPosition (pos.x, pos.y, false, true), pos);
    if (hit != -1)
    {
        const auto note = p.getNotesAndLinks().copyStoredNote (hit);
        if (note)
        {
            // The menu is tied to the note rather than to the pointer: a click at beat 5.5 on a
            // note that starts at 4 opens it for beat 4.
            midi = note->midiNote;
            beat = note->startBeat;
        }
        // A right click on a note that is already selected keeps the whole selection, so the menu
        // opens with several notes still selected. Shift and Ctrl keep it as well.
        if (selectedNoteIds.count (hit) == 0 && ! e.mods.isShiftDown() && ! e.mods.isCtrlDown())
        {
            selectOnlyTimelineNote (hit);
            if (onSelectionChanged)
                onSelectionChanged();
        }
        const double actual = p.getNotesAndLinks().getActualNoteFrequency (hit, 0);
        const double nominal = 440.0 * std::pow (2.0, (midi - 69) / 12.0);
        // The offset of the sounding pitch from equal temperament, for the log. With midi 76 the
        // nominal pitch is about 659.26 Hz, so a note sounding at 660 Hz is about 1.96 cents
        // sharp. A frequency that isn't positive gives 0 instead of an invalid logarithm.
        const double cents = actual > 0.0 ? 1200.0 * std::log2 (actual / nominal) : 0.0;
        logLine ("[RIGHT CLICK] noteId=" + juce::String (hit) + " midiNote=" + juce::String (midi)
                 + " actualFreq=" + juce::String (actual, 4) + " nominalFreq=" + juce::String (nominal, 4)
                 + " detune_cents=" + juce::String (cents, 2));
        // A vocal note that already has a sample path falls through to the chord menu, as does a
        // note whose stored copy wasn't found.
        if (note && onVocalTrack (p, *note) && note->details().samplePath.isEmpty())
        {
            showBounceContextMenu (screen.x, screen.y, hit);
            return;
        }
    }
    showChordContextMenu (screen.x, screen.y, midi, beat, hit, {}, {}, false);
}

// Starts one of two gestures: a press close to an edge of the existing time selection stretches it
// with its notes, any other press starts a new selection. The note and link selection is dropped
// in both cases.
void PianoRollComponent::handleTimeSelectionMouseDown (const juce::Point<int>& pos, float beat)
{
    selectedNoteIds.clear();
    selectedTimelineAddresses.clear();
    selectedLinkId = -1;
    if (beatRuler != nullptr && beatRuler->hasTimeSelection())
    {
        const float start = beatRuler->getTimeSelectionStart();
        const float end = beatRuler->getTimeSelectionEnd();
        // Each edge can be caught within 6 pixels on either side. If both are in reach the end
        // wins: in a selection 8 pixels wide, a press in the middle is 4 pixels from each edge,
        // and the right one is dragged with the start as anchor.
        const bool nearEnd = std::abs (pos.x - beatToX (end)) <= 6;
        const bool nearStart = std::abs (pos.x - beatToX (start)) <= 6;
        if (nearEnd || nearStart)
        {
            auto& p = *getEditProcessor();
            // The undo step is opened at the press, before a drag can change any note; the release
            // only marks the data as changed.
            saveGestureUndoState (NoteEdit::Cancelling::fromUndoEntry);
            isStretchingSelection = true;
            stretchFromRightEdge = nearEnd;
            stretchAnchorBeat = nearEnd ? start : end;
            stretchOriginalStart = start;
            stretchOriginalEnd = end;
            stretchOriginals.clear();
            for (const auto& n : p.getNotesAndLinks().getNotes())
                if (n.startBeat < end && n.startBeat + n.lengthBeats > start)
                    stretchOriginals.push_back ({ n.id, n.startBeat, n.lengthBeats });
            return;
        }
    }
    isTimeSelecting = true;
    // Anchor and current beat start out equal. If the drag never parts them, mouseUp treats the
    // press as a click and clears the ruler's selection.
    timeSelectionAnchorBeat = timeSelectionCurrentBeat = beat;
    if (beatRuler != nullptr)
        beatRuler->timeSelectionStart = beatRuler->timeSelectionEnd = beat;
    repaint();
}

// Tries two routes in turn: deletion through the timeline address if the hit is a clip note, then
// deletion of the stored note. A press on empty space changes nothing and opens no undo step.
void PianoRollComponent::handleEraserMouseDown (const juce::Point<int>& pos)
{
    int id = findNoteAtPosition (pos.x, pos.y, false, true);
    const bool clipAddress = lastHitTimelineAddress.has_value() && lastHitTimelineAddress->kind == 1;
    bool removed = false;
    if (id != -1 && clipAddress)
    {
        // A clip-note instance is deleted from its clip; that too is the gesture's one undo step.
        saveGestureUndoState (NoteEdit::Cancelling::fromUndoEntry);
        removed = deleteTimelineAddressForNoteIfAvailable (id);
        if (! removed)
        {
            // The step opened for the failed clip deletion is cancelled and then released, so that
            // the second route can open its own and the gesture still ends up with one.
            gestureEdit->cancel();
            gestureEdit.reset();
        }
    }
    // A miss comes through here too. The -1 survives the preparation and leads to the return
    // before any state is saved.
    if (! removed)
    {
        id = prepareEditableClipProjectionForHit (id, pos);
        if (id == -1)
            return;
        saveGestureUndoState (NoteEdit::Cancelling::fromUndoEntry);
        getEditProcessor()->getNotesAndLinks().deleteNoteById (id);
    }
    // Reached only after a deletion has been carried out with an undo step open, so the flag stays
    // false after a press that missed.
    eraserSweepSnapshotTaken = true;
    selectedNoteIds.erase (id);
    commitEditableClipProjectionIfNeeded();
    invalidateRelationshipCache();
    repaint();
}

// Begins a freehand bend. A press on a note only records its id and leaves the bending to
// finishDrawBendStroke, while a press on empty space adds a note at once for the stroke to shape.
void PianoRollComponent::handleDrawBendMouseDown (const juce::MouseEvent& e, juce::Point<int> pos)
{
    if (e.mods.isRightButtonDown())
        return;
    auto& p = *getEditProcessor();
    const int id = prepareEditableClipProjectionForHit (findNoteAtPosition (pos.x, pos.y, false, true), pos);
    // Saved before a note can be added, so undoing the stroke also removes the note it created.
    saveGestureUndoState (NoteEdit::Cancelling::fromUndoEntry);
    bendStrokePoints.clear();
    isDrawingBendStroke = true;
    bendStrokePressedNoteId = id;
    bendStrokeCreatedNoteId = -1;
    if (id == -1)
    {
        // Clamped before and after snapping, so neither the pointer left of beat 0 nor the snap
        // can give a negative start.
        const float b = std::max (0.0f, snapBeatToGrid (std::max (0.0f, xToBeat (pos.x))));
        // The new note is one grid step long but at least a sixteenth of a beat: a grid of 0.25
        // gives 0.25, and a grid of 0.03 gives 0.0625.
        const float length = std::max (1.0f / 16.0f, getSnapGridSizeAtBeat (b));
        const int created = p.getNotesAndLinks().addNoteWithParams (yToMidiNote (pos.y), b, length, 100,
                                                                    getEffectiveSelectedTrackId());
        bendStrokeCreatedNoteId = created;
        selectOnlyTimelineNote (created);
    }
    // The stroke keeps the unsnapped beat and the y in pixels, so the curve follows the hand even
    // though a note created here starts on the grid.
    bendStrokePoints.push_back ({ std::max (0.0f, xToBeat (pos.x)), (float) pos.y });
    repaint();
}

// --- release ---

void PianoRollComponent::mouseUp (const juce::MouseEvent& e)
{
    // Whatever the release ends, the press's edit goes with it.
    struct EndOfGesture
    {
        PianoRollComponent& roll;
        // As a destructor this runs on the early returns too, including the one for an open menu,
        // and only after the chosen branch has made its last writes.
        ~EndOfGesture() { roll.finishGestureEdit(); }
    } const endOfGesture { *this };
    const auto pos = e.getPosition();
    if (consumeMouseEventForContextMenu (e, false))
        return;
    stopDragAutoPan();
    auto& p = *getEditProcessor();
    auto& notes = p.getNotesAndLinks();
    eraserSweepSnapshotTaken = false;

    if (isDrawingBendStroke)
    {
        finishDrawBendStroke (e);
        return;
    }
    if (isCreatingLoop || isResizingLoopHorizontally || isResizingLoopVertically || isDraggingLoopRepetitions
        || isDraggingLoopVerticalRepetitions || isMovingLoop)
    {
        handleLoopMouseUp (pos);
    }
    else if (isDraggingPhonemeBoundary)
    {
        // The stored copy may be gone by now. Then no track is notified, but the data is still
        // marked as changed and the drag state still reset.
        if (const auto n = p.getNotesAndLinks().copyStoredNote (phonemeDragNoteId))
            p.getVocalTracks().notifyVocalTrackChanged (n->trackId);
        notes.markNoteLinkDataChanged (true);
        isDraggingPhonemeBoundary = false;
        phonemeDragNoteId = phonemeDragBoundaryIndex = -1;
    }
    else if (isVocalToolDragging)
    {
        handleVpeToolMouseUp (e);
    }
    else if (isDraggingVibratoHandle)
    {
        if (const auto n = p.getNotesAndLinks().copyStoredNote (vibratoHandleNoteId))
            p.getVocalTracks().notifyVocalTrackChanged (n->trackId);
        notes.markNoteLinkDataChanged (true);
        isDraggingVibratoHandle = false;
        vibratoHandleKind = 0;
        vibratoHandleNoteId = -1;
    }
    else if (isShiftingVocalPitch)
    {
        if (vocalPitchShiftNoteId >= 0)
            if (const auto n = p.getNotesAndLinks().copyStoredNote (vocalPitchShiftNoteId); n && n->details().sampleMode == 2)
                p.getVocalTracks().triggerVocalResynth (*n);
        vocalPitchShiftNoteId = -1;
        isShiftingVocalPitch = vocalPitchShiftRange = false;
        commitEditableClipProjectionIfNeeded();
    }
    else if (isDrawingVocalPitch)
    {
        auto& store = p.getVocalTracks().getPitchCurveStore();
        const float bpm = RollTimeline (p).getPreviewBpm();
        // Modes 1 and 2 write their shape here, at the release. Any other mode skips this block
        // and only ends the gesture. The tempo and the row height are divisors below, so both must
        // be positive.
        if ((vocalPitchDrawMode == 1 || vocalPitchDrawMode == 2) && bpm > 0.0f && noteHeight > 0.0f)
        {
            const double spb = 60.0 / (double) bpm;
            // The store is addressed in seconds: at 120 bpm a beat lasts 0.5 s, so beat 4 becomes
            // 2 s.
            double t0 = (double) vocalPitchShapeStartBeat * spb;
            double t1 = (double) xToBeat ((int) e.position.x) * spb;
            if (t0 > t1)
                std::swap (t0, t1);
            // A fractional pitch, so a release between two rows counts as such. With rows 20
            // pixels high, y 1160 gives 127 - 58 = 69, which is 440 Hz, and y 1170 gives 68.5.
            const double m = 127.0 - (double) e.position.y / (double) noteHeight;
            const double hz = 440.0 * std::pow (2.0, (m - 69.0) / 12.0);
            if (vocalPitchDrawMode == 1)
                store.drawLinearPitch (t0, t1, vocalPitchShapeStartHz, hz);
            else
            {
                // The wave swings between the press pitch and the release pitch around their mean:
                // from 200 to 240 Hz it is centred on 220 with a depth of 20.
                double depth = std::abs (hz - (double) vocalPitchShapeStartHz) * 0.5;
                // A nearly level drag would give a wave too flat to notice, so a depth below 1 Hz
                // is replaced by 10 Hz.
                if (depth < 1.0)
                    depth = 10.0;
                store.drawSinePitch (t0, t1, ((double) vocalPitchShapeStartHz + hz) * 0.5, depth,
                                     std::max ((t1 - t0) * 0.25, 0.05));
            }
        }
        isDrawingVocalPitch = false;
        vocalPitchDrawMode = 0;
        vocalPitchErasing = false;
        // Sent once the shape is in the store, and for every draw mode, including those that wrote
        // nothing in this branch.
        store.notifyEditComplete (0);
    }
    else if (isDraggingBendPoint)
    {
        if (bendDragNoteId >= 0)
            if (const auto n = p.getNotesAndLinks().copyStoredNote (bendDragNoteId); n && n->details().sampleMode == 2)
                p.getVocalTracks().triggerVocalResynth (*n);
        notes.markNoteLinkDataChanged (true);
        isDraggingBendPoint = bendDragTensionOnly = bendDragSCurveOnly = bendDragShapeMode = false;
        bendDragPointIndex = -1;
        commitEditableClipProjectionIfNeeded();
        return;
    }
    else if (duplicateDragPending)
    {
        // The flag is still pending, so the release counts as a click: a note that was selected
        // before the press is now deselected, unless the gesture was meant to copy incoming links.
        duplicateDragPending = false;
        if (! duplicateDragCopiesIncomingLinks && duplicateDragNoteWasSelected)
        {
            // The last hit may belong to another note by now, so its address is erased only if the
            // ids agree.
            if (lastHitTimelineAddress && lastHitTimelineAddress->noteId == duplicateDragNoteId)
                eraseTimelineSelectionAddress (*lastHitTimelineAddress);
            selectedNoteIds.erase (duplicateDragNoteId);
        }
        duplicateDragNoteId = -1;
        duplicateDragCopiesIncomingLinks = false;
    }
    else if (activeDragModifier != nullptr)
    {
        // Lifted before the approval, so the final notes aren't written while vocal rendering is
        // still held back.
        activeDragModifier->target.getNotesAndLinks().setSuppressVocalRender (false);
        if (clickSelectNoteId != -1)
            if (activeDragModifier->noteStayedAtPress (clickSelectNoteId))
                selectOnlyTimelineNote (clickSelectNoteId);
        clickSelectNoteId = -1;
        // Read before the approval, so the test reflects what the drag did and not what the
        // approval leaves behind.
        const bool noLinkedEdits = linkedProjectionEdits.empty();
        approveActiveDragModifier();
        if (noLinkedEdits)
        {
            // Loops over a copy, so a change to the selection during the call can't upset the
            // iteration.
            for (const int id : std::set<int> (selectedNoteIds))
                tryAddNoteToLoop (id);
            propagateLoopChangesForSelectedNotes();
        }
        invalidateRelationshipCache();
    }
    else if (isDraggingLinkLine && linkLineSourceNoteId != -1)
    {
        finishLinkLine (e, pos);
    }
    else if (isStretchingSelection)
    {
        isStretchingSelection = false;
        stretchOriginals.clear();
        RollTimeline (p).countTimeSelectionStretch();
        notes.markNoteLinkDataChanged (true);
        invalidateRelationshipCache();
    }
    else if (isTimeSelecting)
    {
        isTimeSelecting = false;
        // A drag to the left leaves the anchor on the right; the swap puts the earlier beat first.
        if (timeSelectionAnchorBeat > timeSelectionCurrentBeat)
            std::swap (timeSelectionAnchorBeat, timeSelectionCurrentBeat);
        if (timeSelectionAnchorBeat == timeSelectionCurrentBeat && beatRuler != nullptr)
        {
            beatRuler->clearTimeSelection();
            beatRuler->notifySelectionChanged();
        }
    }
    else
    {
        if (isBoxSelecting)
        {
            // One side above 4 pixels is enough for a real box: 2 by 30 selects, while a 3 by 3
            // jitter of the hand counts as a click.
            if (selectionBox.getWidth() > 4 || selectionBox.getHeight() > 4)
            {
                emptyClickBeat = -1.0f;
                boxSelectPendingClear = false;
            }
            else
            {
                if (! boxSelectPendingClear)
                {
                    selectedNoteIds.clear();
                    selectedTimelineAddresses.clear();
                }
                // A click on empty space moves the chord cursor if that is enabled, and otherwise
                // the start position of the preview.
                if (emptyClickBeat >= 0.0f)
                {
                    if (p.getTunedOutput().isChordCursorEnabled())
                        p.getTunedOutput().setChordCursorPosition (emptyClickBeat);
                    else
                    {
                        auto transport = RollTimeline (p);
                        transport.setPreviewStartBeat (emptyClickBeat);
                        if (auto* bridge = transport.getTransportBridge())
                            bridge->sendTransportPosition (transport.getPreviewStartBeat());
                    }
                }
                emptyClickBeat = -1.0f;
                boxSelectPendingClear = false;
            }
        }
        if (isViewDragging)
        {
            isViewDragging = viewDragZooms = false;
            setMouseCursor (juce::MouseCursor::NormalCursor);
        }
        if (isDraggingLinkRatio)
        {
            p.getNotePreviews().stopAllPreviews();
            isDraggingLinkRatio = false;
            linkRatioDragLinkId = -1;
        }
        isBoxSelecting = false;
        boxSelectAdditive = false;
        boxBaseTimelineAddresses.clear();
        invalidateRelationshipCache();
    }
    repaint();
}

// Ends a link drag from the source, as master, to the note under the pointer, as slave. If the
// opposite link exists it is deleted, if the same link exists nothing changes, and otherwise a new
// one is made. A release on empty space or on the source only resets the state.
void PianoRollComponent::finishLinkLine (const juce::MouseEvent& e, juce::Point<int> pos)
{
    auto& p = *getEditProcessor();
    auto& notes = p.getNotesAndLinks();
    const int source = linkLineSourceNoteId;
    const int target = findNoteAtPosition (pos.x, pos.y, true, false);
    if (target != -1 && target != source)
    {
        // A copy, so the deletions below don't disturb the loop that runs over it.
        const auto links = notes.getLinks();
        int master = source, slave = target;
        // The call may rewrite both ids, which is why the comparisons below use master and slave
        // and no longer source and target.
        const bool canon = canonicalizeSameClipRepeatLinkEndpoints (master, slave);
        int reverseId = -1;
        bool same = false;
        for (const auto& link : links)
        {
            // Dragging back along a link removes it: with note 7 as slave of note 3, a drag from 7
            // to 3 makes 7 the master and 3 the slave, which matches here.
            if (link.slaveNoteId == master && link.masterNoteId == slave)
            {
                reverseId = link.id;
                break;
            }
            if (link.masterNoteId == master && link.slaveNoteId == slave)
            {
                same = true;
                break;
            }
        }
        // Lives until the end of this block, so the removal of old links and the creation of the
        // new one belong to the same edit.
        auto edit = PianoRollUndo (p).beginEdit ({});
        if (reverseId != -1)
            notes.deleteLinkById (reverseId);
        else if (! same)
        {
            // Holding Alt skips the clean-up, so the slave can have several masters.
            if (! e.mods.isAltDown())
            {
                std::set<int> endpoints { slave };
                if (canon)
                {
                    // For a repeat link the slave can also be known under alias ids, so the
                    // aliases of both the hit note and the rewritten slave are searched for old
                    // links.
                    endpoints = harmonicEndpointAliasesForNoteId (target);
                    const auto more = harmonicEndpointAliasesForNoteId (slave);
                    endpoints.insert (more.begin(), more.end());
                }
                // The slave keeps one master.
                for (const auto& link : links)
                    if (endpoints.count (link.slaveNoteId) != 0)
                        notes.deleteLinkById (link.id);
            }
            // The slave comes first here, the reverse of the order used by the helper above.
            notes.createLink (slave, master);
        }
    }
    isDraggingLinkLine = false;
    linkLineSourceNoteId = -1;
    selectedNoteIds.clear();
    selectedTimelineAddresses.clear();
    lastHitClipId = lastHitRepeatIndex = lastHitClipTrackId = -1;
    lastHitTimelineAddress.reset();
    invalidateRelationshipCache();
}

// Turns the collected stroke into a bend, either on the note the press created or across existing
// notes from the pressed one on. The stroke's members are moved into locals and reset first, so
// nothing called from here sees a stroke still running.
void PianoRollComponent::finishDrawBendStroke (const juce::MouseEvent& e)
{
    auto points = std::move (bendStrokePoints);
    // A vector that has been moved from is valid but its content is unspecified, so it is emptied
    // explicitly.
    bendStrokePoints.clear();
    const int created = std::exchange (bendStrokeCreatedNoteId, -1);
    const int pressed = std::exchange (bendStrokePressedNoteId, -1);
    isDrawingBendStroke = false;
    const bool ctrl = e.mods.isCtrlDown();
    auto& p = *getEditProcessor();
    auto& notes = p.getNotesAndLinks();
    if (created != -1)
    {
        if (const auto n = p.getNotesAndLinks().copyStoredNote (created))
        {
            const float g = getSnapGridSizeAtBeat (n->startBeat);
            float length = n->lengthBeats;
            if (g > 0.0f)
                length = std::max (g, std::ceil ((length - 0.001f) / g) * g);
            {
                // The inner block ends this write before the bend is applied and overlaps are
                // resolved with the new length.
                auto writes = gestureEditNow().write();
                if (auto* stored = writes.note (created))
                    stored->lengthBeats = length;
                writes.store().lastNoteLength = length;
            }
            applyDrawBendToNote (created, points, ctrl, true);
            notes.resolveNoteOverlaps (created, {});
            notes.markNoteLinkDataChanged (true);
        }
    }
    else if (points.size() >= 2 && applyDrawBendAcrossNotes (pressed, points, ctrl))
    {
        notes.markNoteLinkDataChanged (true);
    }
    commitEditableClipProjectionIfNeeded();
    repaint();
}

// The release position is ignored: a new loop is built from the bounds in the loopCreate members,
// and the other loop gestures only need to be closed.
void PianoRollComponent::handleLoopMouseUp (const juce::Point<int>&)
{
    if (isCreatingLoop)
    {
        isCreatingLoop = false;
        const float b0 = std::min (loopCreateStart, loopCreateEnd);
        const float b1 = std::max (loopCreateStart, loopCreateEnd);
        // A drag narrower than one grid step at its left edge makes no loop: with a grid of 0.25,
        // dragging from 4.0 to 4.1 only clears the flag.
        if (b1 - b0 >= getSnapGridSizeAtBeat (b0))
        {
            // With no usable row height, both edges fall back to 127 instead of being converted.
            const int a = noteHeight <= 0.0f ? 127 : yToMidiNote ((int) loopCreateTopY);
            const int b = noteHeight <= 0.0f ? 127 : yToMidiNote ((int) loopCreateBottomY);
            auto& p = *getEditProcessor();
            // The higher pitch is passed first. Taking the larger and the smaller of the two rows
            // makes the vertical direction of the drag irrelevant.
            selectedLoopId = p.getNotesAndLinks().createNoteLoop (b0, b1, (float) std::max (a, b),
                                                                  (float) std::min (a, b),
                                                                  getEffectiveSelectedTrackId());
            invalidateRelationshipCache();
        }
        repaint();
        return;
    }
    if (isResizingLoopHorizontally)
        isResizingLoopHorizontally = false;
    else if (isResizingLoopVertically)
        isResizingLoopVertically = false;
    else if (isDraggingLoopRepetitions)
        isDraggingLoopRepetitions = false;
    else if (isDraggingLoopVerticalRepetitions)
        isDraggingLoopVerticalRepetitions = false;
    else if (isMovingLoop)
    {
        // The move wrote its notes in place; the other gestures went through loop operations.
        isMovingLoop = false;
        loopMoveNotes.clear();
        getEditProcessor()->getNotesAndLinks().markNoteLinkDataChanged (true);
    }
    loopDragLoopId = -1;
    invalidateRelationshipCache();
    repaint();
}

// Asks for resynthesis only after the formant, amplitude and transition tools; the other tools
// that share this path just reset their drag. The reset runs even if the note no longer exists.
void PianoRollComponent::handleVpeToolMouseUp (const juce::MouseEvent&)
{
    auto& p = *getEditProcessor();
    if (vocalToolNoteId >= 0 && (currentTool == VpeFormant || currentTool == VpeAmplitude || currentTool == VpeTransition))
        if (const auto n = p.getNotesAndLinks().copyStoredNote (vocalToolNoteId); n && n->details().sampleMode == 2)
            p.getVocalTracks().triggerVocalResynth (*n);
    isVocalToolDragging = false;
    vocalToolNoteId = vocalToolSegmentIndex = vocalToolPointIndex = vocalToolFrameIndex = -1;
    commitEditableClipProjectionIfNeeded();
}
