// The arranger's mouse gestures: the press picks an action from the tool,
// the button and modifiers and the clip zone under the pointer; each drag
// step applies it to the processor's clips at once (recomputed from what the
// press stored, so skipped steps do no harm); the release commits what a step
// cannot (a new track, the play position) and resets the gesture.
// One undo step per gesture, at its first editing step; a still press takes none.

#include "arranger/ArrangerViewComponent.h"
#include "arranger/ArrangerUndo.h"
#include "arranger/VideoBeatMarkers.h"

#include "model/Clip.h"
#include "model/ClipConversions.h"
#include "model/TimeSignatureMap.h"
#include "model/Track.h"
#include "playback/preview/PreviewServices.h"
#include "processor/ClipEditing.h"
#include "arranger/ArrangerNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "arranger/ArrangerTracksAndTimeline.h"
#include "processor/TunedOutput.h"

#include <algorithm>
#include <cmath>

namespace
{
// mouseDown turns a press into a dragMode plus the press values that mode needs, mouseDrag
// dispatches on that mode, and mouseUp reads the mode and its flags before clearing them. Lane
// dividers and middle-button panning are tested ahead of the tools, so they work with each tool.
// The selection list is shared by all three handlers, and dragReference names the pressed clip
// that the others follow. dragUndoTaken makes sure that a drag of many steps opens its undo step
// once. The eraser sets no drag mode and is recognised by the tool itself.
constexpr int rubberBandSlopPixels = 4;
// In beats; it keeps a resized or drawn clip from shrinking to nothing or turning inside out.
constexpr float minimumClipLength = 0.1f;
} // namespace

// Puts all three edges on the snapped press beat and leaves the range inactive, since it has no
// width yet. The anchor stays put while mouseDrag moves the other edge to either side of it.
void ArrangerViewComponent::startTimeSelection (float beat, bool keepSelection)
{
    if (! keepSelection)
        clearSelection();
    dragMode = DragMode::timeSelection;
    const float a = snapBeat (std::max (beat, 0.0f));
    timeSelectionActive = false;
    timeSelectionAnchor = timeSelectionStart = timeSelectionEnd = a;
    if (onTimeSelectionChanged)
        onTimeSelectionChanged (false, a, a);
}

// The press may still turn out to be a click, so its beat is kept in pendingPlayheadBeat. mouseUp
// uses it for the play position if the pointer never left the slop area.
void ArrangerViewComponent::startRubberBand (juce::Point<int> at, float beat, bool keepSelection)
{
    if (! keepSelection)
        clearSelection();
    dragMode = DragMode::rubberBand;
    rubberBandStart = rubberBandCurrent = at;
    rubberBandMoved = false;
    pendingPlayheadBeat = beat;
}

void ArrangerViewComponent::mouseDown (const juce::MouseEvent& e)
{
    if (isShowing())
        grabKeyboardFocus();
    const auto m = e.mods;
    const int x = e.x, y = e.y;

    if (m.isMiddleButtonDown())
    {
        // Screen coordinates are stored because panning moves this component under the pointer,
        // which would shift positions measured inside it.
        middlePanActive = true;
        middlePanStartScreen = e.getScreenPosition();
        middlePanStartScrollX = timeline.scrollX;
        middlePanStartViewY = enclosingViewport() != nullptr ? enclosingViewport()->getViewPositionY() : 0;
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        return;
    }
    if (x < 0)
        return;

    const auto& tracks = ArrangerTracks (processor).getTracks();
    if (m.isLeftButtonDown() && ! tracks.empty())
    {
        int boundary = 0;
        // Adds up lane heights to find each lane's bottom edge; the lane above the divider is the
        // one resized. With lanes of 60 and 80 pixels the edges lie at 60 and 140, so a press on
        // 140 resizes the second lane.
        for (size_t i = 0; i < tracks.size(); ++i)
        {
            const int h = laneHeightForIndex ((int) i);
            boundary += h;
            if (std::abs (y - boundary) <= dividerZonePixels)
            {
                dragMode = DragMode::laneHeight;
                laneResizeTrackId = tracks[i].id;
                laneResizeStartHeight = h;
                laneResizeStartY = y;
                setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
                return;
            }
        }
    }

    const float ppb = timeline.pixelsPerBeat;
    // A zoom of zero gives beat 0 here instead of a division by zero.
    const float beat = ppb > 0.0f ? (float) x / ppb : 0.0f;
    const bool right = m.isRightButtonDown();
    const bool shift = m.isShiftDown();
    const bool alt = m.isAltDown();
    // Stays -1 above the lanes or with no tracks, which keeps the track lookup below within
    // bounds.
    const int lane = y >= 0 && ! tracks.empty() ? laneIndexAtY (y) : -1;

    if (lane < 0)
    {
        // Outside the lanes a range or rubber band can still start; other left presses and right
        // presses just clear the selection unless Shift is held.
        if (tool == timeSelect && ! right)
            startTimeSelection (beat, shift);
        else if (tool == pointer && ! right)
            startRubberBand ({ x, y }, beat, shift);
        else if (! shift)
            clearSelection();
        repaint();
        return;
    }

    const int laneTrack = tracks[(size_t) lane].id;
    const auto hit = classifyHit (x, y);
    const bool onClip = hit.clipId >= 0;
    // Only a proposal made from the hit zone: it becomes dragMode in the plain pointer or pen
    // press on a clip, and the other branches ignore it.
    DragMode candidate = DragMode::move;
    if (hit.zone == HitZone::leftEdge)
        candidate = DragMode::resizeLeft;
    else if (hit.zone == HitZone::rightEdge)
        candidate = DragMode::resizeRight;
    else if (hit.zone == HitZone::loopBoundary)
        candidate = DragMode::loopBoundary;

    auto& clips = processor.getClipEditing();

    if (tool == timeSelect && ! right)
    {
        // This tool starts a range even when the press lands on a clip, so it is handled before
        // clip hits.
        startTimeSelection (beat, shift);
        repaint();
        return;
    }
    if (right)
    {
        repaint();
        if (! onClip)
            showEmptyAreaContextMenu (laneTrack, snapBeat (std::max (beat, 0.0f)));
        else
        {
            // A right press on a clip that is already selected keeps the whole selection; on
            // another clip it replaces the selection, or adds to it with Shift.
            if (! isSelected (hit.trackId, hit.clipId))
            {
                if (! shift)
                    clearSelection();
                addToSelection (hit.trackId, hit.clipId);
            }
            showClipContextMenu (hit.trackId, hit.clipId);
        }
        return;
    }

    if (tool == eraser)
    {
        // The selection drops the clip only after a successful delete, so it keeps no reference to
        // a deleted clip and loses none that is still there.
        if (onClip && clips.deleteClip (hit.trackId, hit.clipId))
            removeFromSelection (hit.trackId, hit.clipId);
    }
    else if (tool == knife)
    {
        // Alt cuts at the exact pointer beat instead of the grid.
        const float cut = alt ? beat : snapBeat (beat);
        int left = -1, rightId = -1;
        bool ok = false;
        // A hit outside a clip can still be cut if it is free MIDI; its own start and end are then
        // passed as the span to turn into clips.
        if (onClip)
            ok = clips.splitMidiClipAtBeat (hit.trackId, hit.clipId, cut, &left, &rightId);
        else if (hit.isFreeMidi)
            ok = clips.cutTrackMidiToClips (laneTrack, cut, hit.startBeat, hit.startBeat + hit.lengthBeats, &left, &rightId);
        if (ok)
        {
            clearSelection();
            // Both ids start at -1, so a side that was not reported is skipped and whatever halves
            // exist become the new selection.
            for (const int id : { left, rightId })
                if (id != -1)
                    addToSelection (onClip ? hit.trackId : laneTrack, id);
        }
    }
    else if (! onClip && tool == pen)
    {
        // Clamped before snapping, so a negative beat never reaches the grid. The resulting beat
        // is also the anchor that the drawing drag stretches from.
        float b = std::max (beat, 0.0f);
        if (! alt)
            b = snapBeat (b);
        const int id = createMidiClipAt (laneTrack, b);
        if (id != -1)
        {
            dragMode = DragMode::drawClip;
            newClipTrackId = laneTrack;
            newClipId = id;
            newClipStartBeat = b;
        }
    }
    else if (! onClip && tool == pointer)
        startRubberBand ({ x, y }, beat, shift);
    else if (onClip && (tool == pointer || tool == pen) && shift)
    {
        // Shift only toggles membership and sets no drag mode, so moving the mouse afterwards does
        // not move the clip.
        if (isSelected (hit.trackId, hit.clipId))
            removeFromSelection (hit.trackId, hit.clipId);
        else
            addToSelection (hit.trackId, hit.clipId);
    }
    else if (onClip && (tool == pointer || tool == pen))
    {
        // Pressing a clip that is already selected leaves the group intact, so the drag can carry
        // all of it.
        if (! isSelected (hit.trackId, hit.clipId))
        {
            clearSelection();
            addToSelection (hit.trackId, hit.clipId);
        }
        // The marker code gets first call on a press in the clip body; if it takes the press, none
        // of the move or trim setup below may run.
        if (hit.zone == HitZone::body && ! right && handleVideoMarkerMouseDown (e, hit))
            return;
        dragMode = candidate;
        dragStartLane = lane;
        dragPressBeat = beat;
        dragReference = { hit.trackId, hit.clipId };

        bool loopTurnedOn = false;
        if (candidate == DragMode::resizeRight && m.isCtrlDown() && ! shift && ! alt)
        {
            // Ctrl on the right edge turns the loop on, using the part of the time selection that
            // overlaps the clip. For a clip at 4 with length 8 and a selection from 6 to 10,
            // offset is 2 and length 4. With no overlap they stay at -1 and 0.
            float offset = -1.0f, length = 0.0f;
            if (timeSelectionActive)
            {
                const float lo = std::max (timeSelectionStart, hit.startBeat);
                const float hi = std::min (timeSelectionEnd, hit.startBeat + hit.lengthBeats);
                if (hi - lo > 0.001f)
                    offset = lo - hit.startBeat, length = hi - lo;
            }
            loopTurnedOn = clips.activateClipLoopAtCurrentLength (hit.trackId, hit.clipId, offset, length);
        }

        // Looked up after the loop call, so the values stored for the drag include what that call
        // changed.
        if (const auto* clip = findClip (hit.trackId, hit.clipId))
        {
            // The distance from clip start to pointer, so the clip does not jump to the mouse: a
            // press at 5.5 on a clip at 4 stores 1.5, and dragging to 9 asks for 7.5.
            if (candidate == DragMode::move)
                dragGrabOffset = beat - clip->startBeat;
            else if (candidate == DragMode::resizeLeft || candidate == DragMode::resizeRight)
            {
                // Each resize step trims from these copies and not from the last result, so
                // dragging inwards and back out does not build up losses.
                resizeOriginalStart = clip->startBeat;
                resizeOriginalLength = clip->lengthBeats;
                resizeOriginalNotes = clip->notes.toVector();
                resizeOriginalCC = clip->ccAutomation;
            }
            else if (candidate == DragMode::loopBoundary)
            {
                // The inner max keeps the upper limit from going below zero, as std::clamp needs
                // its limits in order. The start also stays at least 0.001 beats short of the end
                // of any clip longer than that.
                loopDragRegionStart = clip->lengthBeats > 0.0f
                                          ? std::clamp (clip->loopStartBeat, 0.0f, std::max (clip->lengthBeats - 0.001f, 0.0f))
                                          : 0.0f;
                // At least 1, because the drag divides by this index to get the length of one loop
                // pass.
                loopDragBoundaryIndex = std::max (1, hit.loopBoundaryIndex);
            }
        }
        // Cleared on each such press so that a trim from an earlier gesture cannot look active in
        // this one.
        resetTrimDrag();
        if (trimMode != normal && tool == pointer && ! loopTurnedOn)
        {
            const auto mode = (TrimMode) trimMode;
            const bool edge = hit.zone == HitZone::leftEdge || hit.zone == HitZone::rightEdge;
            // The result is not needed for ripple and roll: the drag checks trimDrag.active and
            // falls back to a plain resize. Slip and slide replace the move mode only if their
            // setup succeeds.
            if ((mode == ripple || mode == roll) && edge)
                beginTrimModeDrag (hit.trackId, hit.clipId, mode, hit.zone == HitZone::leftEdge);
            else if ((mode == slip || mode == slide) && hit.zone == HitZone::body
                     && beginTrimModeDrag (hit.trackId, hit.clipId, mode, false))
                dragMode = mode == slip ? DragMode::slip : DragMode::slide;
        }
        // A loop switched on by the press counts as this gesture's edit, so the resize that may
        // follow opens no undo step of its own.
        dragUndoTaken = loopTurnedOn;
    }
    repaint();
}

// Starts from an empty selection on each step, so clips that the band has left drop out again.
// Sorting the corners first lets the band be pulled in any direction.
void ArrangerViewComponent::rebuildRubberBandSelection()
{
    clearSelection();
    const float ppb = timeline.pixelsPerBeat;
    if (ppb <= 0.0f)
        return;
    const float minBeat = (float) std::min (rubberBandStart.x, rubberBandCurrent.x) / ppb;
    const float maxBeat = (float) std::max (rubberBandStart.x, rubberBandCurrent.x) / ppb;
    const int minY = std::min (rubberBandStart.y, rubberBandCurrent.y);
    const int maxY = std::max (rubberBandStart.y, rubberBandCurrent.y);
    const auto& tracks = ArrangerTracks (processor).getTracks();
    int top = 0;
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const int bottom = top + laneHeightForIndex ((int) i);
        // Lanes count when they merely touch the band, but clips must truly overlap it in time. At
        // 20 pixels per beat, a band from x 100 back to 40 covers beats 2 to 5; a clip starting at
        // 5 or ending at 2 is left out.
        if (bottom >= minY && maxY >= top)
            for (const auto& clip : tracks[i].clips)
                if (clip.startBeat < maxBeat && clip.startBeat + clip.lengthBeats > minBeat)
                    addToSelection (tracks[i].id, clip.id);
        top = bottom;
    }
}

// Works out a new start for the pressed clip and shifts the rest of the selection by the same
// amount. With the pressed clip at 4 and a target of 6, a second clip at 10 goes to 12.
void ArrangerViewComponent::dragMove (const juce::MouseEvent& e, float beat)
{
    const auto& tracks = ArrangerTracks (processor).getTracks();
    const int count = (int) tracks.size();
    if (count == 0)
        return;
    float f = std::max (beat - dragGrabOffset, 0.0f);
    if (! e.mods.isAltDown())
        f = snapBeat (f);
    int lane = laneIndexAtY (e.y);
    // No lane under the pointer means either above the lanes, taken as the first one, or below
    // them, taken as the index just past the last track.
    if (lane < 0)
        lane = e.y < totalLanesHeight() ? 0 : count;
    const bool single = selection.size() == 1;
    // The new-track lane is offered only for a single clip. The min switches it off once there are
    // more tracks than maxTracksWithDropLane: with 3 tracks, lane 3 qualifies only if that limit
    // is 3 or more.
    const bool overNew = single && std::min (lane, maxTracksWithDropLane) >= count;
    if (overNew != dragOverNewTrackLane)
    {
        dragOverNewTrackLane = overNew;
        updateContentSize();
    }
    if (! dragUndoTaken)
    {
        auto edit = ArrangerUndo (processor).beginEdit ("Move Clip");
        dragUndoTaken = true;
    }
    const auto* reference = findClip (dragReference.trackId, dragReference.clipId);
    // Copied as a number before the loop, because moving the pressed clip changes its start while
    // the other clips still need the old one.
    const float r = reference != nullptr ? reference->startBeat : 0.0f;
    const int targetTrack = tracks[(size_t) std::clamp (lane, 0, count - 1)].id;
    auto& clips = processor.getClipEditing();
    for (auto& ref : selection)
    {
        const auto* clip = findClip (ref.trackId, ref.clipId);
        if (clip == nullptr)
            continue;
        const float start = std::max (clip->startBeat - r + f, 0.0f);
        // Only a single clip changes track during the drag. Over the new-track lane it moves in
        // time alone and stays on its track until mouseUp.
        if (! overNew && single && targetTrack != ref.trackId)
        {
            if (clips.moveClipToTrack (ref.trackId, ref.clipId, targetTrack, start))
            {
                // Both references must follow the clip to its new track, or the next step's
                // findClip would search the old one.
                if (dragReference == ref)
                    dragReference.trackId = targetTrack;
                ref.trackId = targetTrack;
                primaryTrackId = targetTrack;
            }
        }
        else
            clips.moveClip (ref.trackId, ref.clipId, start, false);
    }
}

void ArrangerViewComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (middlePanActive)
    {
        const auto now = e.getScreenPosition();
        // The content follows the hand: with scroll 200 at the press and the pointer 50 pixels
        // further left, scroll becomes 250. It is worked out from the press, so rounding does not
        // add up.
        const int sx = std::max (0, middlePanStartScrollX + middlePanStartScreen.x - now.x);
        if (sx != timeline.scrollX && timeline.setScrollX (sx) && onViewChanged)
            onViewChanged();
        if (auto* vp = enclosingViewport())
        {
            const int vy = std::max (0, middlePanStartViewY + middlePanStartScreen.y - now.y);
            if (vy != vp->getViewPositionY())
            {
                vp->setViewPosition (vp->getViewPositionX(), vy);
                if (onVerticalScroll)
                    onVerticalScroll (vy);
            }
        }
        return;
    }

    if (dragMode == DragMode::laneHeight)
    {
        // Guards the division below, which turns pixels into a scale.
        if (baseLaneHeight < 1)
            return;
        const int h = std::max (10, e.y + laneResizeStartHeight - laneResizeStartY);
        auto& tracks = ArrangerTracks (processor).getTracksForEdit();
        const int index = ArrangerTracks (processor).trackIndexForId (laneResizeTrackId);
        if (index < 0)
            return;
        // The scale is held between 1 and 5 times the base height. From 60 pixels on a base of 60,
        // dragging 30 down gives 90 / 60 = 1.5.
        tracks[(size_t) index].laneHeightScale = std::clamp ((float) h / (float) baseLaneHeight, 1.0f, 5.0f);
        updateContentSize();
        repaint();
        if (onLaneHeightsChanged)
            onLaneHeightsChanged();
        return;
    }

    const float ppb = timeline.pixelsPerBeat;
    if (ppb <= 0.0f)
        return;
    const float b = (float) e.x / ppb;
    const bool alt = e.mods.isAltDown();
    auto& clips = processor.getClipEditing();

    if (dragMode == DragMode::timeSelection)
    {
        float p = std::max (b, 0.0f);
        if (! alt)
            p = snapBeat (p);
        // Sorting against the anchor lets the range grow to either side; returning to the anchor
        // makes it inactive again.
        timeSelectionStart = std::min (p, timeSelectionAnchor);
        timeSelectionEnd = std::max (p, timeSelectionAnchor);
        timeSelectionActive = timeSelectionEnd > timeSelectionStart;
        if (onTimeSelectionChanged)
            onTimeSelectionChanged (timeSelectionActive, timeSelectionStart, timeSelectionEnd);
        repaint();
        return;
    }

    if (dragMode == DragMode::drawClip)
    {
        float p = std::max (b, 0.0f);
        if (! alt)
            p = snapBeat (p);
        // The length of one denominator unit in quarter-note beats, such as 1 for x/4 and 0.5 for
        // x/8, taken at the clip's anchor.
        const int d = ArrangerTimeline (processor).getTimeSignatureMap().getSignatureAtBeat (newClipStartBeat).denominator;
        const float u = d <= 1 ? 4.0f : d == 2 ? 2.0f : d <= 4 ? 1.0f : d <= 8 ? 0.5f : d <= 16 ? 0.25f : 0.125f;
        int parts = 1;
        if (snapDivision == 0)
        {
            // With snapDivision 0 the finest split whose cells are at least 16 pixels wide wins.
            // In 4/4 at 80 pixels per beat, 8 parts give 10 pixels and 4 give 20, so parts is 4
            // and the step 0.25 beats. If none fits, parts stays 1.
            for (const int candidate : { 32, 16, 8, 4, 2, 1 })
                if (u * ppb / (float) candidate >= 16.0f)
                {
                    parts = candidate;
                    break;
                }
        }
        else
            parts = std::max (snapDivision, 1);
        const float step = std::max (4.0f / (float) std::max (d, 1) / (float) parts, minimumClipLength);
        // Dragging left of the anchor moves the start and keeps the far edge: anchor 8 and pointer
        // 6 give a clip at 6 with length 2.
        const float start = p >= newClipStartBeat ? newClipStartBeat : p;
        const float length = std::max (std::abs (p - newClipStartBeat), step);
        if (clips.setDrawnClipSpan (newClipTrackId, newClipId, start, length))
            updateContentSize();
        repaint();
        return;
    }

    if (tool == eraser && e.mods.isLeftButtonDown())
    {
        // Erasing goes on while the button is held, for whatever clip lies under the pointer at
        // each drag event.
        const auto hit = classifyHit (e.x, e.y);
        if (hit.clipId >= 0 && clips.deleteClip (hit.trackId, hit.clipId))
            removeFromSelection (hit.trackId, hit.clipId);
        repaint();
        return;
    }

    if (dragMode == DragMode::rubberBand)
    {
        rubberBandCurrent = { e.x, e.y };
        if (std::abs (e.x - rubberBandStart.x) <= rubberBandSlopPixels
            && std::abs (e.y - rubberBandStart.y) <= rubberBandSlopPixels)
        {
            rubberBandMoved = false;
            return;
        }
        // Leaving the slop area cancels the click for good: coming back clears rubberBandMoved,
        // but the beat stays at -1 and mouseUp will not move the play position.
        pendingPlayheadBeat = -1.0f;
        rubberBandMoved = true;
        rebuildRubberBandSelection();
        repaint();
        return;
    }

    if (dragMode == DragMode::videoMarker)
    {
        dragVideoMarker (e);
        return;
    }
    // The modes from here on act on selected clips, so an emptied selection ends the step before
    // any undo step is opened.
    if (selection.empty())
        return;
    if (dragMode == DragMode::move)
        dragMove (e, b);
    else if (dragMode == DragMode::slip || dragMode == DragMode::slide)
    {
        if (! trimDrag.active)
            return;
        if (! dragUndoTaken)
        {
            auto edit = ArrangerUndo (processor).beginEdit (dragMode == DragMode::slip ? "Slip Clip" : "Slide Clip");
            dragUndoTaken = true;
        }
        // The sign is reversed and beats become seconds: dragging 2 beats right at 0.5 seconds per
        // beat passes -1.0.
        if (dragMode == DragMode::slip)
            applySlipTick (-(double) (b - dragPressBeat) * trimSecondsPerBeat());
        else
        {
            // Slide uses the grab offset stored at the press, which is there because a body hit
            // was first set up as a move.
            float s = std::max (b - dragGrabOffset, 0.0f);
            if (! alt)
                s = snapBeat (s);
            applySlideTick (s);
        }
    }
    else if (dragMode == DragMode::resizeLeft || dragMode == DragMode::resizeRight)
    {
        if (! dragUndoTaken)
        {
            auto edit = ArrangerUndo (processor).beginEdit (trimDrag.active ? (trimDrag.mode == ripple ? "Ripple Trim" : "Roll Trim")
                                                                    : "Resize Clip");
            dragUndoTaken = true;
        }
        const float p = alt ? b : snapBeat (b);
        if (trimDrag.active && trimDrag.mode == ripple)
            applyRippleTick (p);
        else if (trimDrag.active && trimDrag.mode == roll)
            applyRollTick (p);
        else
        {
        // The right edge stays fixed for a left resize. For a clip at 4 with length 4, pointer 6
        // gives start 6 and length 2, while pointer 9 is held at 7.9 with length 0.1.
        const float end = resizeOriginalStart + resizeOriginalLength;
        if (dragMode == DragMode::resizeLeft)
        {
            const float newStart = std::min (end - minimumClipLength, p);
            clips.trimClipEdges (dragReference.trackId, dragReference.clipId, newStart, end - newStart,
                                 &resizeOriginalNotes, &resizeOriginalCC, true, resizeOriginalStart);
        }
        else
            clips.trimClipEdges (dragReference.trackId, dragReference.clipId, resizeOriginalStart,
                                 std::max (p - resizeOriginalStart, minimumClipLength), &resizeOriginalNotes,
                                 &resizeOriginalCC, true, resizeOriginalStart);
        }
    }
    else if (dragMode == DragMode::loopBoundary)
    {
        if (! dragUndoTaken)
        {
            auto edit = ArrangerUndo (processor).beginEdit ("Clip Loop Length");
            dragUndoTaken = true;
        }
        const auto* clip = findClip (dragReference.trackId, dragReference.clipId);
        if (clip == nullptr)
            return;
        const float p = alt ? b : snapBeat (b);
        const float o = loopDragRegionStart;
        const int n = loopDragBoundaryIndex;
        // Leaves at least 0.001 beats for each of the n passes, so the loop length cannot reach
        // zero or go negative.
        const float lo = o + 0.001f * (float) n;
        const float rel = std::max (lo, std::min (p - clip->startBeat, clip->lengthBeats));
        // Boundary n lies n loop lengths after the region start. With the clip at 4, region start
        // 0 and boundary 2, a pointer at 12 gives 8 beats over 2 passes, so a length of 4.
        clips.setClipLoopRegion (dragReference.trackId, dragReference.clipId, o, (rel - o) / (float) n);
    }
    else
        return;
    repaint();
}

void ArrangerViewComponent::mouseUp (const juce::MouseEvent&)
{
    // Returns early because a divider drag touches none of the clip, marker or undo state cleared
    // below.
    if (dragMode == DragMode::laneHeight)
    {
        dragMode = DragMode::none;
        laneResizeTrackId = -1;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        if (onLaneHeightsChanged)
            onLaneHeightsChanged();
        return;
    }
    if (middlePanActive)
    {
        middlePanActive = false;
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
    // Must be read before the reset further down, which clears both values it depends on.
    const bool setPlayhead = dragMode == DragMode::rubberBand && ! rubberBandMoved;

    // Rewarping is left to the release and skipped when the marker did not move. It needs the
    // marker ids before they are reset.
    if (dragMode == DragMode::videoMarker && markerDragMoved)
        rewarpVideoClipAsync (markerDragTrackId, markerDragClipId);

    finishTrimDrag();

    // A click without a drag leaves no range; -1 for both edges tells the listener there is none,
    // unlike the zero-width range reported at the press.
    if (dragMode == DragMode::timeSelection && std::abs (timeSelectionEnd - timeSelectionStart) < 1.0e-4f)
    {
        timeSelectionActive = false;
        timeSelectionStart = timeSelectionEnd = -1.0f;
        if (onTimeSelectionChanged)
            onTimeSelectionChanged (false, -1.0f, -1.0f);
    }

    if (dragMode == DragMode::move && dragOverNewTrackLane)
    {
        auto settings = ArrangerTracks (processor);
        if (selection.size() == 1 && settings.trackIndexForId (selection.front().trackId) >= 0)
        {
            auto& ref = selection.front();
            const int newTrack = settings.addTrack (false);
            // Looked up after addTrack, since adding to the track list may move its storage and
            // leave an earlier clip pointer dangling.
            const auto* clip = findClip (ref.trackId, ref.clipId);
            if (newTrack >= 0 && clip != nullptr
                && processor.getClipEditing().moveClipToTrack (ref.trackId, ref.clipId, newTrack, clip->startBeat))
            {
                ref.trackId = newTrack;
                primaryTrackId = newTrack;
                settings.setSelectedTrackId (newTrack);
                if (onTrackSelected)
                    onTrackSelected (newTrack);
                if (onViewChanged)
                    onViewChanged();
            }
        }
        // The drop lane goes away whether or not the clip could be moved, and the content size has
        // to shrink with it.
        dragOverNewTrackLane = false;
        updateContentSize();
    }
    else if (dragOverNewTrackLane)
    {
        dragOverNewTrackLane = false;
        updateContentSize();
    }

    // From here the gesture is over; code that needs the mode, the marker ids or the new-lane flag
    // has to run above this point.
    dragMode = DragMode::none;
    markerDragMoved = false;
    markerDragTrackId = markerDragClipId = -1;
    dragUndoTaken = false;
    dragReference = {};
    newClipTrackId = newClipId = -1;
    newClipStartBeat = -1.0f;
    rubberBandMoved = false;

    if (setPlayhead && pendingPlayheadBeat >= 0.0f)
    {
        auto& tuned = processor.getTunedOutput();
        // With the chord cursor enabled a click places that cursor and leaves the transport alone;
        // otherwise the preview start, the playhead and, if there is one, the transport bridge all
        // get the same beat.
        if (! tuned.isChordCursorEnabled())
        {
            auto transport = ArrangerTimeline (processor);
            transport.setPreviewStartBeat (pendingPlayheadBeat);
            transport.movePreviewPlayhead (pendingPlayheadBeat);
            if (auto* bridge = transport.getTransportBridge())
                bridge->sendTransportPosition (pendingPlayheadBeat);
        }
        else
            tuned.setChordCursorPosition (pendingPlayheadBeat);
    }
    pendingPlayheadBeat = -1.0f;
    repaint();
}

// Tries the targets in order: marker zone of a media clip, video clip, then free MIDI on the lane.
// Audio clips hit below the marker zone, and clips of other kinds, go on to the last test.
void ArrangerViewComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isMiddleButtonDown() || e.x < 0)
        return;
    const auto hit = classifyHit (e.x, e.y);
    if (hit.clipId >= 0)
    {
        const auto* clip = findClip (hit.trackId, hit.clipId);
        const bool media = clip != nullptr && (clip->kind == Sonvale::Clip::kindVideo || clip->kind == Sonvale::Clip::kindAudio);
        // The upper part of a media clip inserts a warp-neutral beat marker away from the existing ones.
        if (media && (float) e.y <= hit.y + VideoBeatMarkers::markerZoneFraction * hit.height)
        {
            const bool audio = clip->kind == Sonvale::Clip::kindAudio;
            const float ppb = timeline.pixelsPerBeat;
            // A marker already close to the pointer ends the double click here, so no second one
            // is stacked on it and no undo step is opened.
            if (ppb <= 0.0f
                || VideoBeatMarkers::markerIndexNearX (audio ? clip->audioMarkers : clip->videoMarkers, hit.x, ppb, (float) e.x) >= 0)
                return;
            auto edit = ArrangerUndo (processor).beginEdit ("Add Beat Marker");
            // Inside this if, edit is the clip and hides the undo step of the same name. The click
            // is passed in beats from the clip's left side: x 160 on a clip drawn at 100, at 40
            // pixels per beat, is 1.5.
            if (auto* edit = findClipRefAny (hit.trackId, hit.clipId))
                VideoBeatMarkers::insertWarpNeutralMarker (*edit, audio ? edit->audioMarkers : edit->videoMarkers, audio,
                                                           projectBpm(), ((double) e.x - hit.x) / ppb);
            rewarpVideoClipAsync (hit.trackId, hit.clipId);
            repaint();
            return;
        }
        if (clip != nullptr && clip->kind == Sonvale::Clip::kindVideo)
        {
            if (onOpenVideoClip)
                onOpenVideoClip (hit.clipId);
            // A double click on a video clip ends here even with no listener, so it never reaches
            // the MIDI wrapping below.
            return;
        }
    }
    if (e.y < 0)
        return;
    const int lane = laneIndexAtY (e.y);
    const auto& tracks = ArrangerTracks (processor).getTracks();
    if (lane < 0 || lane >= (int) tracks.size() || timeline.pixelsPerBeat <= 0.0f)
        return;
    const int trackId = tracks[(size_t) lane].id;
    const float beat = (float) e.x / timeline.pixelsPerBeat;
    // The pointer only has to fall within one matching item, ends included, but the wrap call gets
    // the whole track. It returns at once, so the track is wrapped once and the loop does not go
    // on over a changed track.
    for (const auto& item : ArrangerNotes (processor).getArrangerTimelineItems())
        if (item.kind == 0 && item.trackId == trackId && item.startBeat <= beat && beat <= item.startBeat + item.lengthBeats)
        {
            processor.getClipEditing().wrapTrackMidiInClip (trackId);
            clearSelection();
            repaint();
            return;
        }
}
