// The clip lane's input: what lies under the pointer, snapping on the
// processor's grid and swing, the press-drag-release gestures on the
// selected track's clips, its keys, its two menus and the inline rename.
// One undo step per gesture, at its first editing step; a still press takes none.

#include "arranger/ClipLaneComponent.h"
#include "arranger/ArrangerUndo.h"
#include "arranger/ClipRenameField.h"

#include "model/Clip.h"
#include "model/SwingGrid.h"
#include "model/TimeSignatureMap.h"
#include "model/Track.h"
#include "processor/ClipEditing.h"
#include "arranger/ArrangerNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "arranger/ArrangerTracksAndTimeline.h"
#include "theme/ColorPalette.h"
#include "ui/ToolCursors.h"
#include "video/MediaClipOperations.h"

#include <algorithm>
#include <cmath>

namespace
{
// Measured on screen; classifyHit divides it by the zoom, so an edge is equally easy to grab at
// any scale.
constexpr float edgePixels = 7.0f;
// In beats: the floor for both edge drags and for the grid step that sizes new clips.
constexpr float minimumClipLength = 0.1f;

// Length of one signature beat in quarter notes. Denominators between powers of two take the next
// higher one, so 6 gives 0.5 like 8, and everything above 16 gives 0.125.
float signatureBeatOf (int denominator)
{
    if (denominator < 2) return 4.0f;
    if (denominator == 2) return 2.0f;
    if (denominator <= 4) return 1.0f;
    if (denominator <= 8) return 0.5f;
    if (denominator <= 16) return 0.25f;
    return 0.125f;
}

// The marker that the grid is counted from and the length of its beats. The defaults, quarter
// notes from beat 0, serve a map without markers.
struct LaneGrid
{
    float markerBeat = 0.0f, signatureBeat = 1.0f;
};

LaneGrid gridAt (const TimeSignatureMap& map, float beat)
{
    // markers refers into what published holds, so published must stay in scope until the
    // signature has been looked up.
    const auto published = map.readPublished();
    const auto& markers = published.get();
    if (markers.empty())
        return {};
    const auto m = TimeSignatureMap::getSignatureAtBeat (markers, beat);
    return { (float) m.beat, signatureBeatOf (m.denominator) };
}

// Grid step in beats. A snapDivision of 0 picks the finest division that is at least 16 pixels
// wide: with beats of 1 at 100 pixels each, 8 gives 12.5 and 4 gives 25, so the step is 0.25.
// Zoomed out so far that even a whole beat is narrower than that, the step stays one beat.
float stepOf (const LaneGrid& grid, int snapDivision, float ppb)
{
    if (snapDivision != 0)
        return grid.signatureBeat / (float) snapDivision;
    for (int d : { 32, 16, 8, 4, 2, 1 })
        if (ppb * grid.signatureBeat / (float) d >= 16.0f)
            return grid.signatureBeat / (float) d;
    return grid.signatureBeat;
}

// Overlap of the time selection with a clip, when longer than 0.001 beat.
bool overlapOf (bool active, float selStart, float selEnd, const Sonvale::Clip& clip, float& offset, float& length)
{
    // Written as a negated comparison so that an empty, reversed or NaN selection is turned away.
    // On false the outputs keep the caller's values.
    if (! active || ! (selEnd > selStart))
        return false;
    // The offset is relative to the clip: a selection from 3 to 6 on a clip that starts at 2 and
    // is 8 long gives offset 1 and length 3.
    const float lo = std::max (selStart, clip.startBeat);
    const float hi = std::min (selEnd, clip.startBeat + clip.lengthBeats);
    if (! (hi - lo > 0.001f))
        return false;
    offset = lo - clip.startBeat;
    length = hi - lo;
    return true;
}
} // namespace

ClipLaneComponent::ClipLaneComponent (ProcessorFacets& p, SharedTimelineState& t) : processor (p), timeline (t)
{
    createCustomCursors();
    clipNameEditor.setSelectAllWhenFocused (true);
    clipNameEditor.setJustification (juce::Justification::centredLeft);
    clipNameEditor.setColour (juce::TextEditor::backgroundColourId, ColorPalette::surfaceInput);
    clipNameEditor.setColour (juce::TextEditor::textColourId, ColorPalette::textBrightest);
    clipNameEditor.setColour (juce::TextEditor::outlineColourId, ColorPalette::focusOutline);
    clipNameEditor.setColour (juce::TextEditor::focusedOutlineColourId, ColorPalette::focusOutline);
    // Return and a click elsewhere both commit the name; Escape alone drops it.
    clipNameEditor.onReturnKey = [this] { commitClipRename(); };
    clipNameEditor.onFocusLost = [this] { commitClipRename(); };
    clipNameEditor.onEscapeKey = [this] { cancelClipRename(); };
    // Added without being made visible, so the field stays hidden until beginClipRename shows it.
    addChildComponent (clipNameEditor);
    // An opaque component promises to fill its whole area in paint, because JUCE does not draw
    // what lies behind it.
    setOpaque (true);
    setWantsKeyboardFocus (true);
}

ClipLaneComponent::~ClipLaneComponent() = default;

void ClipLaneComponent::createCustomCursors()
{
    ui::makeToolCursors (pencilCursor, eraserCursor, knifeCursor);
}

// The pointer leads into the processor's track list, so fetch it again after an edit instead of
// keeping it; the gestures copy the track id for later use. Null when no track has the selected
// id.
const Sonvale::Track* ClipLaneComponent::laneTrack() const
{
    const int id = ArrangerTracks (processor).getSelectedTrackId();
    for (const auto& track : ArrangerTracks (processor).getTracks())
        if (track.id == id)
            return &track;
    return nullptr;
}

// Searches the selected track alone. The menu actions and the rename look a clip up by track id
// instead, because the selection can change while they are pending.
const Sonvale::Clip* ClipLaneComponent::findClip (int clipId) const
{
    if (const auto* track = laneTrack())
        for (const auto& clip : track->clips)
            if (clip.id == clipId)
                return &clip;
    return nullptr;
}

// For a clip of 8 beats with loop start 2 and loop length 2 the window is 2 to 4. With a loop
// length of 0 it is the rest of the clip, 6 beats from beat 2.
ClipLaneComponent::LoopWindow ClipLaneComponent::loopWindowOf (const Sonvale::Clip& clip)
{
    const float L = clip.lengthBeats;
    if (! (L > 0.0f))
        return {};
    LoopWindow w;
    // A negative loop start stands for the beginning of the clip. Capping the start 0.001 below
    // the end leaves the window some length even when the stored start lies past the clip.
    w.start = clip.loopStartBeat < 0.0f ? 0.0f : std::clamp (clip.loopStartBeat, 0.0f, std::max (L - 0.001f, 0.0f));
    w.length = std::max (L - w.start, 0.001f);
    if (clip.loopLengthBeats > 0.0f)
        w.length = std::min (w.length, std::max (clip.loopLengthBeats, 0.001f));
    return w;
}

// --- hit test and snapping ---

ClipLaneComponent::LaneHit ClipLaneComponent::classifyHit (float x, float y) const
{
    // A miss is the default hit, with clipId -1 and zone none. The first clip in the track's order
    // that contains the point wins, and the free notes are tried when no clip does.
    LaneHit hit;
    const float ppb = timeline.pixelsPerBeat;
    const auto* track = laneTrack();
    if (ppb <= 0.0f || track == nullptr)
        return hit;
    const float beat = (x + (float) timeline.scrollX) / ppb;
    const bool inBand = y >= (float) blockTop && y <= (float) (blockTop + blockHeight);
    for (const auto& clip : track->clips)
    {
        // A clip without length still gets a sliver of width, so the pointer can find it.
        const float w = std::max (clip.lengthBeats, 0.001f);
        // A clip with id -1 is skipped because that value means no hit to the callers.
        if (! inBand || beat < clip.startBeat || beat > clip.startBeat + w || clip.id == -1)
            continue;
        hit.clipId = clip.id;
        hit.startBeat = clip.startBeat;
        hit.lengthBeats = clip.lengthBeats;
        hit.x = clip.startBeat * ppb - (float) timeline.scrollX;
        hit.y = (float) blockTop;
        hit.width = w * ppb;
        hit.height = (float) blockHeight;
        // The edge width in beats: at 70 pixels per beat, 7 pixels are 0.1 beat. The left edge is
        // tested first and wins where both overlap, and a clip narrower than 14 pixels has no body
        // to grab.
        const float e = edgePixels / ppb;
        if (beat - clip.startBeat < e)
            hit.zone = HitZone::leftEdge;
        else if (clip.startBeat + w - beat < e)
            hit.zone = HitZone::rightEdge;
        else
        {
            hit.zone = HitZone::body;
            const auto window = loopWindowOf (clip);
            // Seams between repeats lie at the window start plus k window lengths. A window of 2
            // beats from 0 in a clip of 8 has them at 2, 4 and 6; the one at 8 falls in the right
            // edge zone and ends the search. The limit on k bounds the work when the window is
            // tiny and the clip long.
            if (clip.loopCount >= 2 && window.length > 0.0f)
                for (int k = 1; k <= 65536; ++k)
                {
                    const float b = window.start + (float) k * window.length;
                    if (! (b < clip.lengthBeats - e))
                        break;
                    if (std::abs (beat - (clip.startBeat + b)) < e)
                    {
                        hit.zone = HitZone::loopBoundary;
                        // Recovers k, the number of repeats between the window start and the
                        // grabbed seam. mouseDrag divides by it to get the new loop length.
                        hit.loopBoundaryIndex = std::max (1, (int) std::round ((b - window.start) / window.length));
                        break;
                    }
                }
        }
        return hit;
    }
    float first = 0.0f, last = 0.0f;
    int count = 0;
    if (inBand && ArrangerNotes (processor).getTrackFreeformMidiBounds (track->id, first, last, count) && count > 0
        && beat >= first && beat <= last)
    {
        hit.clipId = freeNotesId;
        hit.startBeat = first;
        hit.lengthBeats = last - first;
        hit.x = first * ppb - (float) timeline.scrollX;
        hit.y = (float) blockTop;
        hit.width = (last - first) * ppb;
        hit.height = (float) blockHeight;
        // The free notes are body throughout, so they have no edges to resize.
        hit.zone = HitZone::body;
    }
    return hit;
}

float ClipLaneComponent::gridStepAt (float beat) const
{
    // With a fixed division of 32 in 4/4 the step would be 0.03125 beat, and it is raised to 0.1
    // so that a new clip is never shorter than a resize allows.
    return std::max (stepOf (gridAt (ArrangerTimeline (processor).getTimeSignatureMap(), beat), snapDivision,
                             timeline.pixelsPerBeat),
                     minimumClipLength);
}

// Snaps with the lane's own division but the processor's swing. It takes the step straight from
// stepOf, without the 0.1 floor of gridStepAt, so a fine grid still snaps finely.
float ClipLaneComponent::snapBeat (float beat) const
{
    auto transport = ArrangerTimeline (processor);
    const auto grid = gridAt (transport.getTimeSignatureMap(), beat);
    const float step = stepOf (grid, snapDivision, timeline.pixelsPerBeat);
    const float amount = std::clamp (transport.getGridSwingAmount(), -1.0f, 1.0f);
    const float swingStep = grid.signatureBeat / (float) SwingGrid::sanitizeDivision (transport.getGridSwingDivision());
    // Positions are counted from the marker in force: for a marker at beat 3, beat 4.2 is looked
    // up as 1.2 and the 3 is added back. Swing that is switched off is passed as an amount of 0.
    return grid.markerBeat
           + SwingGrid::nearestProjectedGridBeat (beat - grid.markerBeat, step, swingStep,
                                                  transport.isGridSwingEnabled() ? amount : 0.0f);
}

// Adds a clip one grid step long, selects it and returns its id. An unknown track, a refused edit
// or an edit that reports no id gives -1 and leaves the selection alone.
int ClipLaneComponent::createMidiClipAt (int trackId, float beat)
{
    if (ArrangerTracks (processor).trackIndexForId (trackId) < 0)
        return -1;
    Sonvale::Clip clip;
    clip.trackId = trackId;
    clip.kind = Sonvale::Clip::kindMidi;
    clip.name = "Clip";
    // The start is clamped first, since the length on the next line is taken from the grid at that
    // start.
    clip.startBeat = std::max (beat, 0.0f);
    clip.lengthBeats = gridStepAt (clip.startBeat);
    clip.loopCount = 1;
    std::vector<int> ids;
    if (! processor.getClipEditing().addClips ({ clip }, "Create Clip", &ids) || ids.empty())
        return -1;
    selectedClipId = ids.front();
    return ids.front();
}

// --- hover ---

void ClipLaneComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto hit = classifyHit (e.position.x, e.position.y);
    juce::MouseCursor cursor = juce::MouseCursor::NormalCursor;
    juce::String hint;
    // The order of these tests decides: seams and edges come before the tool, and the tool before
    // the free notes and the clip body.
    if (hit.zone == HitZone::loopBoundary)
        cursor = juce::MouseCursor::LeftRightResizeCursor, hint = "Drag dashed boundary to set loop length";
    else if (hit.zone == HitZone::leftEdge || hit.zone == HitZone::rightEdge)
        cursor = juce::MouseCursor::LeftRightResizeCursor,
        hint = "Drag clip edge to resize source; Ctrl+right edge enables looping";
    else if (tool == ArrangerViewComponent::timeSelect)
        cursor = juce::MouseCursor::IBeamCursor, hint = "Drag to make a time selection for clip loop regions";
    else if (tool == ArrangerViewComponent::pen)
        cursor = pencilCursor, hint = "Click or drag empty lane space to create a clip";
    else if (tool == ArrangerViewComponent::eraser)
        cursor = eraserCursor, hint = "Click clips to delete them";
    else if (tool == ArrangerViewComponent::knife)
        cursor = knifeCursor, hint = "Click clips to split them at the cursor";
    else if (hit.clipId == freeNotesId)
        hint = "Double-click freeform MIDI to make a clip; right-click to make or delete it";
    else if (hit.clipId >= 0)
        cursor = juce::MouseCursor::DraggingHandCursor, hint = "Drag clip body to move it; right-click for clip loop options";
    setMouseCursor (cursor);
    // Sent on each move, also when empty, so an old hint goes away over plain lane space.
    if (onHoverHint)
        onHoverHint (hint);
}

void ClipLaneComponent::mouseExit (const juce::MouseEvent&)
{
    // While a drag is on, the cursor is kept when the pointer leaves the lane; mouseUp restores
    // it.
    if (dragMode == LaneDragMode::none)
        setMouseCursor (juce::MouseCursor::NormalCursor);
    if (onHoverHint)
        onHoverHint ({});
}

// --- gestures ---

void ClipLaneComponent::eraseAt (const LaneHit& hit, int trackId)
{
    // Called for the press and again for each drag event, so the eraser removes what it passes
    // over. Deleting a clip other than the selected one leaves the selection alone, as does a
    // delete that fails.
    auto& clips = processor.getClipEditing();
    if (hit.clipId == freeNotesId)
    {
        clips.deleteTrackFreeformMidi (trackId);
        selectedClipId = -1;
    }
    else if (hit.clipId >= 0 && clips.deleteClip (trackId, hit.clipId) && selectedClipId == hit.clipId)
        selectedClipId = -1;
}

void ClipLaneComponent::mouseDown (const juce::MouseEvent& e)
{
    // The lane needs focus for keyPressed to receive Delete and D, and JUCE expects a component to
    // be showing when it grabs focus.
    if (isShowing())
        grabKeyboardFocus();
    const auto* track = laneTrack();
    if (track == nullptr)
        return;
    const int trackId = track->id;
    const auto hit = classifyHit (e.position.x, e.position.y);
    // Any press moves the selection, with either button, and a press on empty space clears it.
    selectedClipId = hit.clipId;
    auto& clips = processor.getClipEditing();
    const auto m = e.mods;

    // Returns before the gestures are set up, so a right press starts no drag.
    if (m.isRightButtonDown())
    {
        repaint();
        if (hit.clipId == freeNotesId)
            showFreeNotesMenu (trackId);
        else if (hit.clipId >= 0)
            showClipContextMenu (trackId, hit.clipId);
        return;
    }
    const float ppb = timeline.pixelsPerBeat;
    if (! m.isLeftButtonDown() || ppb <= 0.0f)
        return;
    const float beat = ((float) timeline.scrollX + e.position.x) / ppb;
    const bool alt = m.isAltDown();

    if (tool == ArrangerViewComponent::eraser)
        eraseAt (hit, trackId);
    else if (tool == ArrangerViewComponent::knife)
    {
        // Free notes cannot be split. After a cut the right half becomes the selection, or the
        // left when no right id came back; Alt cuts at the exact pointer position instead of the
        // grid.
        int left = -1, right = -1;
        if (hit.clipId >= 0 && clips.splitMidiClipAtBeat (trackId, hit.clipId, alt ? beat : snapBeat (beat), &left, &right))
            selectedClipId = right != -1 ? right : left;
    }
    else if (hit.clipId == -1)
    {
        // With any tool but the pen, a press on empty lane space just clears the selection.
        if (tool == ArrangerViewComponent::pen)
        {
            float b = std::max (beat, 0.0f);
            if (! alt)
                b = snapBeat (b);
            const int id = createMidiClipAt (trackId, b);
            if (id != -1)
            {
                // The clip exists from the press on, one grid step long. Dragging then stretches
                // it from this anchor, and a plain click leaves it as it is.
                drawClipId = id;
                dragMode = LaneDragMode::drawClip;
                drawAnchorBeat = b;
            }
        }
    }
    else if (hit.clipId >= 0)
    {
        // Chosen from the zone alone; the eraser and the knife have been dealt with above, so the
        // other tools all move and resize clips.
        dragMode = hit.zone == HitZone::leftEdge      ? LaneDragMode::resizeLeft
                   : hit.zone == HitZone::rightEdge   ? LaneDragMode::resizeRight
                   : hit.zone == HitZone::loopBoundary ? LaneDragMode::loopBoundary
                                                       : LaneDragMode::moveClip;
        dragUndoTaken = false;
        // Ctrl on the right edge turns looping on at the press itself, before any movement. If
        // that succeeds the flag is set, and the drag that follows does not open an undo step of
        // its own.
        if (dragMode == LaneDragMode::resizeRight && m.isCtrlDown() && ! m.isShiftDown() && ! alt)
        {
            // An offset of -1 with length 0 is passed when no time selection overlaps the clip.
            float offset = -1.0f, length = 0.0f;
            if (const auto* clip = findClip (hit.clipId))
                if (! overlapOf (timeSelectionActive, timeSelectionStart, timeSelectionEnd, *clip, offset, length))
                    offset = -1.0f, length = 0.0f;
            dragUndoTaken = clips.activateClipLoopAtCurrentLength (trackId, hit.clipId, offset, length);
        }
        // Looked up again, because turning the loop on may have changed the clip since the hit
        // test.
        if (const auto* clip = findClip (hit.clipId))
        {
            // Keeps the grabbed point under the pointer: a clip at beat 4 grabbed at 5.5 has
            // offset 1.5, so with the pointer at 9 it starts at 7.5 before snapping.
            if (dragMode == LaneDragMode::moveClip)
                dragBeatOffset = beat - clip->startBeat;
            else if (dragMode == LaneDragMode::loopBoundary)
            {
                // The same start rule as loopWindowOf, so the drag measures from the point the
                // seams were found from.
                loopDragRegionStart = clip->lengthBeats > 0.0f && clip->loopStartBeat >= 0.0f
                                          ? std::clamp (clip->loopStartBeat, 0.0f, std::max (clip->lengthBeats - 0.001f, 0.0f))
                                          : 0.0f;
                loopDragBoundaryIndex = std::max (1, hit.loopBoundaryIndex);
            }
            else
            {
                // A copy of the clip as it was at the press. Each drag step hands these to
                // trimClipEdges instead of the content that earlier steps have already trimmed, so
                // notes cut off by dragging inwards are still there when the edge is dragged out
                // again.
                resizeOriginalStart = clip->startBeat;
                resizeOriginalLength = clip->lengthBeats;
                resizeOriginalNotes = clip->notes.toVector();
                resizeOriginalCC = clip->ccAutomation;
            }
        }
    }
    repaint();
}

void ClipLaneComponent::mouseDrag (const juce::MouseEvent& e)
{
    const auto* track = laneTrack();
    const float ppb = timeline.pixelsPerBeat;
    if (track == nullptr || ppb <= 0.0f)
        return;
    const int trackId = track->id;
    const float beat = ((float) timeline.scrollX + e.position.x) / ppb;
    const bool alt = e.mods.isAltDown();
    auto& clips = processor.getClipEditing();

    if (dragMode == LaneDragMode::drawClip)
    {
        if (drawClipId == -1)
            return;
        float p = std::max (beat, 0.0f);
        if (! alt)
            p = snapBeat (p);
        // The clip may grow to either side of the anchor: from 4 with the pointer at 2, it starts
        // at 2 and is 2 long. It never gets shorter than one grid step at the anchor.
        clips.setDrawnClipSpan (trackId, drawClipId, std::min (drawAnchorBeat, p),
                                std::max (std::abs (p - drawAnchorBeat), gridStepAt (drawAnchorBeat)));
    }
    else if (tool == ArrangerViewComponent::eraser && e.mods.isLeftButtonDown())
        eraseAt (classifyHit (e.position.x, e.position.y), trackId);
    else if (selectedClipId != -1 && dragMode != LaneDragMode::none)
    {
        // The clip can be gone by now, for example after an edit from elsewhere, and then the drag
        // does nothing.
        const auto* clip = findClip (selectedClipId);
        if (clip == nullptr)
            return;
        // Opened by the first drag event that edits, not by the press, so selecting a clip adds
        // nothing to the undo history. The flag stops later events from opening more steps until
        // mouseUp clears it.
        if (! dragUndoTaken)
        {
            auto edit = ArrangerUndo (processor).beginEdit ("Edit Clip");
            dragUndoTaken = true;
        }
        const float p = alt ? beat : snapBeat (beat);
        if (dragMode == LaneDragMode::resizeLeft)
        {
            // The right end stays fixed while the left edge moves: for a clip at 4 that is 4 long,
            // a pointer at 5 gives start 5 and length 3, and a pointer past the end stops at start
            // 7.9 with length 0.1.
            const float end = resizeOriginalStart + resizeOriginalLength;
            const float newStart = std::min (p, end - minimumClipLength);
            clips.trimClipEdges (trackId, selectedClipId, newStart, end - newStart, &resizeOriginalNotes,
                                 &resizeOriginalCC, true, resizeOriginalStart);
        }
        else if (dragMode == LaneDragMode::resizeRight)
            clips.trimClipEdges (trackId, selectedClipId, resizeOriginalStart,
                                 std::max (p - resizeOriginalStart, minimumClipLength), &resizeOriginalNotes,
                                 &resizeOriginalCC, true, resizeOriginalStart);
        else if (dragMode == LaneDragMode::loopBoundary)
        {
            const int index = loopDragBoundaryIndex;
            // Leaves every repeat at least 0.001 beat. The upper bound below is never less than
            // this value, since std::clamp needs its limits in order.
            const float lo = loopDragRegionStart + 0.001f * (float) index;
            const float b = std::clamp (p - clip->startBeat, lo, std::max (lo, clip->lengthBeats));
            // The grabbed seam closes that many repeats, so the distance is shared among them: the
            // third seam dragged to 6 beats from the region start gives a loop of 2.
            clips.setClipLoopRegion (trackId, selectedClipId, loopDragRegionStart,
                                     (b - loopDragRegionStart) / (float) index);
        }
        else if (dragMode == LaneDragMode::moveClip)
        {
            // The snapped value is the clip's start, not the pointer, so a clip grabbed in its
            // middle still lands on the grid.
            float start = std::max (0.0f, beat - dragBeatOffset);
            if (! alt)
                start = snapBeat (start);
            clips.moveClip (trackId, selectedClipId, start, false);
        }
    }
    repaint();
}

void ClipLaneComponent::mouseUp (const juce::MouseEvent&)
{
    // Ends any gesture, whether or not it edited something. The selection stays, so keys go on
    // acting on the same clip.
    dragUndoTaken = false;
    dragMode = LaneDragMode::none;
    drawClipId = -1;
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void ClipLaneComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Only the free notes respond to a double-click, which wraps them in a clip. The selection is
    // cleared afterwards because its free notes id would no longer match what lies there.
    if (e.mods.isRightButtonDown() || e.mods.isMiddleButtonDown())
        return;
    const auto* track = laneTrack();
    if (track == nullptr)
        return;
    if (classifyHit (e.position.x, e.position.y).clipId == freeNotesId)
    {
        processor.getClipEditing().wrapTrackMidiInClip (track->id);
        selectedClipId = -1;
        repaint();
    }
}

bool ClipLaneComponent::keyPressed (const juce::KeyPress& key)
{
    const auto* track = laneTrack();
    // Returning false lets JUCE offer the key to the parent components.
    if (selectedClipId == -1 || track == nullptr)
        return false;
    const int trackId = track->id;
    auto& clips = processor.getClipEditing();
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        if (selectedClipId == freeNotesId)
            clips.deleteTrackFreeformMidi (trackId);
        else
            clips.deleteClip (trackId, selectedClipId);
        selectedClipId = -1;
        repaint();
        return true;
    }
    // Comparing with empty modifiers accepts D alone, so Ctrl+D and Shift+D pass through. With the
    // free notes selected the key is used up but nothing is duplicated, and after duplicating a
    // clip the original stays selected.
    if ((code == 'd' || code == 'D') && key.getModifiers() == juce::ModifierKeys())
    {
        if (selectedClipId != freeNotesId)
            clips.duplicateClip (trackId, selectedClipId, nullptr);
        repaint();
        return true;
    }
    return false;
}

// --- menus ---

namespace
{
// The values matter: 0 is a dismissed menu, 1 to 5 are the loop counts, and performClipMenuAction
// tests 30 to 33 as a range of entries that need the clip. A new id has to respect these ranges.
enum MenuId
{
    duplicateId = 20,
    deleteId = 21,
    splitId = 22,
    renameId = 10,
    toMidiId = 11,
    dissolveId = 12,
    fromSelectionId = 30,
    resetRegionId = 31,
    startsOnlyId = 32,
    windowOverlapId = 33,
    makeClipId = 40,
    deleteFreeId = 41
};
// Indexed by item id minus 1, so entry 3 sets 4 repeats. Keep the order in step with countNames in
// showClipContextMenu.
constexpr int loopCounts[] = { 1, 2, 4, 8, 16 };
} // namespace

void ClipLaneComponent::showClipContextMenu (int trackId, int clipId)
{
    const auto* clip = findClip (clipId);
    float offset = 0.0f, length = 0.0f;
    // Decides just whether the entry is enabled. The action works the overlap out again, as the
    // time selection may change while the menu is open.
    const bool overlap = clip != nullptr
                         && overlapOf (timeSelectionActive, timeSelectionStart, timeSelectionEnd, *clip, offset, length);
    const bool audio = clip != nullptr && clip->kind == Sonvale::Clip::kindAudio;

    juce::PopupMenu menu, counts, region;
    menu.addSectionHeader ("Clip");
    menu.addItem (duplicateId, "Duplicate");
    menu.addItem (deleteId, "Delete");
    menu.addSeparator();
    menu.addItem (splitId, "Split at Playhead");
    menu.addSeparator();
    const char* countNames[] = { "1x (no loop)", "2x", "4x", "8x", "16x" };
    for (int i = 0; i < 5; ++i)
        counts.addItem (i + 1, countNames[i]);
    menu.addSubMenu ("Loop Count", counts);
    region.addItem (fromSelectionId, "Set from Time Selection", overlap);
    region.addItem (resetRegionId, "Reset to Whole Clip", clip != nullptr && clip->loopLengthBeats > 0.0f);
    if (clip != nullptr && ! audio)
    {
        region.addSeparator();
        region.addItem (startsOnlyId, "MIDI Events: Starts Only", true,
                        clip->loopEventMode == Sonvale::Clip::LoopEventMode::StartsOnly);
        region.addItem (windowOverlapId, "MIDI Events: Window Overlap", true,
                        clip->loopEventMode == Sonvale::Clip::LoopEventMode::WindowOverlap);
    }
    menu.addSubMenu ("Loop Region", region);
    // When the clip is not found, this entry is shown disabled and the dissolve entry appears as
    // well.
    if (audio || clip == nullptr)
        menu.addItem (toMidiId, "Convert Audio to MIDI", audio);
    if (! audio)
        menu.addItem (dissolveId, "Dissolve to Freeform MIDI");
    menu.addItem (renameId, "Rename...");

    // The menu returns at once and answers later. The safe pointer becomes null if the lane is
    // deleted meanwhile, and ids are captured instead of the clip pointer because the track's
    // clips may change before the answer.
    juce::Component::SafePointer<ClipLaneComponent> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options(), [safe, trackId, clipId] (int result) {
        if (safe != nullptr)
            safe->performClipMenuAction (trackId, clipId, result);
    });
}

void ClipLaneComponent::performClipMenuAction (int trackId, int clipId, int itemId)
{
    // Covers a dismissed menu and a track that was removed while it was open.
    if (itemId == 0 || ArrangerTracks (processor).trackIndexForId (trackId) < 0)
        return;
    auto& clips = processor.getClipEditing();
    const Sonvale::Clip* clip = nullptr;
    for (const auto& track : ArrangerTracks (processor).getTracks())
        if (track.id == trackId)
            for (const auto& c : track.clips)
                if (c.id == clipId)
                    clip = &c;
    // These actions stop when the clip has disappeared, and fromSelectionId below dereferences the
    // pointer on the strength of this test. The others pass the id on to the operations without
    // needing the clip here.
    const bool needsClip = (itemId >= 1 && itemId <= 5) || itemId == renameId || (itemId >= 30 && itemId <= 33);
    if (needsClip && clip == nullptr)
        return;
    float offset = 0.0f, length = 0.0f;
    switch (itemId)
    {
        case duplicateId: clips.duplicateClip (trackId, clipId, nullptr); break;
        case deleteId: clips.deleteClip (trackId, clipId); selectedClipId = -1; break;
        // Cuts at the shared playhead position as it is, without snapping.
        case splitId: clips.splitMidiClipAtBeat (trackId, clipId, (float) timeline.playheadBeat); selectedClipId = -1; break;
        case fromSelectionId:
            if (overlapOf (timeSelectionActive, timeSelectionStart, timeSelectionEnd, *clip, offset, length))
            {
                // Opened inside the test, so no undo step begins when the selection does not
                // overlap the clip. The edit object lives until the region has been set.
                auto edit = ArrangerUndo (processor).beginEdit ("Clip Loop Region");
                clips.setClipLoopRegion (trackId, clipId, offset, length);
            }
            break;
        case resetRegionId:
        {
            auto edit = ArrangerUndo (processor).beginEdit ("Clip Loop Region");
            // A length of 0 means no region of its own, which loopWindowOf reads as the whole
            // clip.
            clips.setClipLoopRegion (trackId, clipId, 0.0f, 0.0f);
            break;
        }
        case startsOnlyId: clips.setClipLoopEventMode (trackId, clipId, Sonvale::Clip::LoopEventMode::StartsOnly); break;
        case windowOverlapId: clips.setClipLoopEventMode (trackId, clipId, Sonvale::Clip::LoopEventMode::WindowOverlap); break;
        case toMidiId:
            if (mediaOperations != nullptr)
                mediaOperations->convertAudioClipToMidi (trackId, clipId);
            break;
        case dissolveId: clips.dissolveTrackMidiClips (trackId, { clipId }); selectedClipId = -1; break;
        case renameId: beginClipRename (trackId, clipId); break;
        default:
            // The loop counts have no named ids and are picked up here by range.
            if (itemId >= 1 && itemId <= 5)
                clips.setClipLoopCount (trackId, clipId, loopCounts[itemId - 1]);
            break;
    }
    repaint();
}

void ClipLaneComponent::showFreeNotesMenu (int trackId)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Freeform MIDI");
    menu.addItem (makeClipId, "Make Clip");
    menu.addSeparator();
    menu.addItem (deleteFreeId, "Delete Freeform MIDI");
    juce::Component::SafePointer<ClipLaneComponent> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options(), [safe, trackId] (int result) {
        if (safe != nullptr)
            safe->performFreeNotesMenuAction (trackId, result);
    });
}

void ClipLaneComponent::performFreeNotesMenuAction (int trackId, int itemId)
{
    if (itemId == 0 || ArrangerTracks (processor).trackIndexForId (trackId) < 0)
        return;
    // An id that is neither entry returns before the selection is cleared.
    if (itemId == makeClipId)
        processor.getClipEditing().wrapTrackMidiInClip (trackId);
    else if (itemId == deleteFreeId)
        processor.getClipEditing().deleteTrackFreeformMidi (trackId);
    else
        return;
    selectedClipId = -1;
    repaint();
}

// --- rename ---

void ClipLaneComponent::placeClipNameEditor()
{
    // Called on each resize too, so it has to return early while no rename is open.
    if (! clipNameEditor.isVisible())
        return;
    const Sonvale::Clip* clip = nullptr;
    for (const auto& track : ArrangerTracks (processor).getTracks())
        if (track.id == renameTrackId)
            for (const auto& c : track.clips)
                if (c.id == renameClipId)
                    clip = &c;
    if (clip == nullptr)
    {
        // If the clip has vanished, the field shrinks to nothing, but the rename itself is not
        // ended here.
        clipNameEditor.setBounds ({});
        return;
    }
    const float ppb = timeline.pixelsPerBeat;
    // Sits 4 pixels inside the clip, and is at least 48 wide so that a short clip can still be
    // typed in. At 40 pixels per beat and scrollX 20, a clip at beat 3 of 2 beats gives x = 104
    // and width 72.
    clipNameEditor.setBounds ((int) std::round (clip->startBeat * ppb - (float) timeline.scrollX) + 4, 4,
                              std::max (48, (int) std::round (clip->lengthBeats * ppb) - 8), 28);
}

void ClipLaneComponent::resized()
{
    placeClipNameEditor();
}

void ClipLaneComponent::beginClipRename (int trackId, int clipId)
{
    const Sonvale::Clip* clip = nullptr;
    for (const auto& track : ArrangerTracks (processor).getTracks())
        if (track.id == trackId)
            for (const auto& c : track.clips)
                if (c.id == clipId)
                    clip = &c;
    if (clip == nullptr)
        return;
    // Both ids must be set before the field is placed, since placeClipNameEditor finds the clip
    // through them.
    renameTrackId = trackId;
    renameClipId = clipId;
    clipNameEditor.setText (clip->name, juce::dontSendNotification);
    clipNameEditor.setVisible (true);
    // Must follow setVisible, because placing does nothing while the field is hidden.
    placeClipNameEditor();
    clipNameEditor.toFront (false);
    clipNameEditor.grabKeyboardFocus();
    clipNameEditor.selectAll();
}

void ClipLaneComponent::commitClipRename()
{
    // The ids and text come from the result, not from the members, which endClipRename is given
    // along with the guard. An empty result means there is no rename to commit, so a repeated call
    // does nothing.
    if (const auto ended = arranger::endClipRename (clipNameEditor, renameGuard, renameTrackId, renameClipId))
        if (processor.getClipEditing().renameClip (ended->trackId, ended->clipId, ended->text))
            repaint();
}

void ClipLaneComponent::cancelClipRename()
{
    // The same ending as a commit, with the typed text ignored.
    if (! arranger::endClipRename (clipNameEditor, renameGuard, renameTrackId, renameClipId))
        return;
    repaint();
    // Escape hands the keyboard back to the lane. The commit does not, as it also runs when focus
    // has just moved somewhere else.
    if (isShowing())
        grabKeyboardFocus();
}
