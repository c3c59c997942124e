// Pointer editing of the lane panel: the press routing by lane and area,
// the drag steps and the release of each gesture (time selection, controller
// strokes, sweeps and point drags, automation point drags, clip drawing, the
// velocity drag), hover cursors and hints, and the header menus. Clip presses
// and clip drags are in AutomationClipDrag.cpp.
//
// Every gesture that changed the project marks it at its release, so the
// edit is autosaved and reaches the host's saved state; undo snapshots are
// taken where the gesture starts an edit, never by a stroke or a sweep.

#include "lanes/MidiCCLanePanel.h"
#include "lanes/LaneEditSteps.h"

#include "editing/NoteStore.h"
#include "model/MidiCCAutomation.h"
#include "processor/NoteValueEdits.h"
#include "lanes/LaneNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "lanes/LaneTracksAndTimeline.h"
#include "processor/VocalTracks.h"
#include "ui/ToolCursors.h"
#include "theme/ColorPalette.h"
#include "vocal/VocalCurveStores.h"

#include <algorithm>
#include <cmath>

namespace
{
// The result points into the automation's own lane list, so callers hold its lock both for the
// search and for as long as they use the pointer. Null means that this controller has no lane yet.
MidiCC::Lane* findLane (MidiCC::TrackCCAutomation& automation, int cc)
{
    for (auto& lane : automation.lanes)
        if (lane.cc == cc)
            return &lane;
    return nullptr;
}

// The point nearest `beat` closer than `within` (of equal distances the first); -1 for none.
template <typename Points>
int nearestPoint (const Points& points, float beat, float within)
{
    // Starting the best distance at the limit lets one comparison do both jobs. For points at 2.0
    // and 2.1, a beat of 2.04 and a limit of 0.09, the first gives 0.04 and wins, and the second
    // at 0.06 no longer beats it.
    int best = -1;
    float bestDistance = within;
    for (int i = 0; i < (int) points.size(); ++i)
    {
        const float d = std::abs (points[(std::size_t) i].beat - beat);
        if (d < bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Moves the point at index i to its place by beat; the others keep their order.
template <typename Points>
void resortOne (Points& points, std::size_t i)
{
    // The rest of the list must already be in order, so at most one of the two loops moves the
    // point. With beats 1, 5, 3, 4 and i = 1 this loop stops at once and the next one carries 5 to
    // the end: 1, 3, 4, 5. Points with equal beats are not swapped.
    while (i > 0 && points[i].beat < points[i - 1].beat)
    {
        std::swap (points[i], points[i - 1]);
        --i;
    }
    while (i + 1 < points.size() && points[i + 1].beat < points[i].beat)
    {
        std::swap (points[i], points[i + 1]);
        ++i;
    }
}

// Horizontal extent of the close box inside a lane header, both ends included.
constexpr int closeBoxLeft = 46, closeBoxRight = 56;
} // namespace

// --- cursors and hints ---

void MidiCCLanePanel::createCustomCursors()
{
    ui::makeToolCursors (penCursor, eraserCursor, knifeCursor);
}

juce::MouseCursor MidiCCLanePanel::getCursorForTool (int tool) const
{
    switch (tool)
    {
        case TimeSelect: return juce::MouseCursor::IBeamCursor;
        case Pen: return penCursor;
        case Eraser: return eraserCursor;
        case Knife: return knifeCursor;
        default: return juce::MouseCursor::NormalCursor;
    }
}

juce::String MidiCCLanePanel::getHintForTool (int tool)
{
    switch (tool)
    {
        case TimeSelect: return "Drag automation lanes to make a time selection";
        case Pen: return "Draw automation, or drag empty lane space to create an automation clip";
        case Eraser: return "Click automation points or clips to delete them";
        case Knife: return "Click automation clips to split them";
        default: return {};
    }
}

void MidiCCLanePanel::mouseMove (const juce::MouseEvent& e)
{
    handleHover (e.getPosition());
}

void MidiCCLanePanel::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
    if (onHoverHint)
        onHoverHint ({});
}

// Picks the cursor and hint from what lies under the pointer. Headers and the space outside the
// lanes clear the hint, and the velocity lane skips the clip test and shows the current tool.
void MidiCCLanePanel::handleHover (juce::Point<int> position)
{
    const auto show = [this] (const juce::MouseCursor& cursor, const juce::String& hint) {
        setMouseCursor (cursor);
        if (onHoverHint)
            onHoverHint (hint);
    };
    const auto lane = findLaneAtY (position.y);
    if (lane.code == noLane || position.x < headerWidth)
        return show (juce::MouseCursor::NormalCursor, {});
    if (lane.code == velocityLane)
        return show (getCursorForTool (currentTool), getHintForTool (currentTool));
    // Automation lanes look up their clips by lane id, controller lanes by controller number,
    // hence the two overloads.
    const auto hit = lane.isAutomationLane
                         ? hitTestAutomationClip (position, lane.laneId, lane.laneTop, lane.laneHeight)
                         : hitTestAutomationClip (position, lane.code, lane.laneTop, lane.laneHeight);
    // A miss is turned into 0, so it takes the default branch whatever part value came with it.
    switch (hit.hit ? hit.part : 0)
    {
        case 1:
            return show (juce::MouseCursor::DraggingHandCursor,
                         "Drag automation clip body to move it; right-click for clip options");
        case 4:
            return show (juce::MouseCursor::LeftRightResizeCursor, "Drag dashed automation boundary to set loop length");
        case 2:
        case 3:
            return show (juce::MouseCursor::LeftRightResizeCursor,
                         "Drag automation clip edge to resize; Ctrl+right edge enables looping");
        default: return show (getCursorForTool (currentTool), getHintForTool (currentTool));
    }
}

// --- press routing ---

void MidiCCLanePanel::mouseDown (const juce::MouseEvent& e)
{
    handlePress (e.getPosition(), e.mods);
}

void MidiCCLanePanel::mouseDrag (const juce::MouseEvent& e)
{
    handleDrag (e.getPosition(), e.mods);
}

void MidiCCLanePanel::mouseUp (const juce::MouseEvent& e)
{
    handleRelease (e.getPosition(), e.mods);
}

// Closes a finished edit of an automation lane. A lane of type 3 drives the tempo map, so it is
// synced with true here, while the steps of a running drag pass false; other types just mark the
// project.
void MidiCCLanePanel::finishAutomationLaneEdit (const Automation::LaneId& id)
{
    if (id.type == 3)
        LaneTimeline (processor).syncAutomationTempoToTempoMap (true);
    else
        LaneEditSteps (processor).markStateDirty();
}

void MidiCCLanePanel::handlePress (juce::Point<int> position, juce::ModifierKeys mods)
{
    const int x = position.x, y = position.y;
    // The quick-add area begins below the last expanded lane, so it is ruled out before any lane
    // is looked up.
    if (y >= getExpandedLanesHeight())
        return handleQuickAddClick (position);
    const auto lane = findLaneAtY (y);
    if (lane.code == noLane)
        return;
    const bool right = mods.isRightButtonDown();
    const bool header = x < headerWidth;
    // For a lane whose top is at 100 this covers x 46 to 56 and y 103 to 113. The result is used
    // in the header branches of automation and controller lanes.
    const bool closeBox = x >= closeBoxLeft && x <= closeBoxRight && y >= lane.laneTop + 3 && y < lane.laneTop + 14;
    // The state is persisted before the callback runs, so a listener that lays the panel out again
    // finds the new expansion already stored.
    const auto layoutChanged = [this] {
        persistUIStateChange();
        if (onLayoutChanged)
            onLayoutChanged();
        repaint();
    };

    if (lane.code == velocityLane)
    {
        if (header)
        {
            if (right)
                return showVelocityModeMenu();
            velocityExpanded = ! velocityExpanded;
            return layoutChanged();
        }
        // A collapsed velocity lane reacts to its header alone; a press on its body must not start
        // a drag.
        if (! velocityExpanded)
            return;
        if (right)
            return showVelocityContextMenu();
        return pressVelocityLane (position, mods, lane);
    }

    if (lane.isAutomationLane)
    {
        // Lane codes of automation lanes are offset by a base so they can share one field with
        // controller numbers; taking it off gives the index into vst3Lanes.
        const int index = lane.code - automationLaneBase;
        if (header)
        {
            if (right)
                return showAutomationLaneMenu (index);
            if (closeBox)
                return closeOrCollapseVST3Lane (index);
            // The expansion flag is kept under a key made from the lane's id, not under its index,
            // so it stays with the lane when positions in the list shift.
            vst3LaneExpanded[getVST3LaneExpansionKey (lane.laneId)] = ! isVST3LaneExpanded (index);
            return layoutChanged();
        }
        return pressAutomationLaneBody (position, mods, lane, index);
    }

    const int cc = lane.code;
    if (header)
    {
        if (right)
            return showLaneContextMenu (cc);
        if (closeBox)
            return closeOrCollapseLane (cc);
        const auto it = ccLaneExpanded.find (cc);
        // A controller without an entry counts as expanded, so its first header click stores false
        // and later clicks flip the stored flag.
        ccLaneExpanded[cc] = it == ccLaneExpanded.end() ? false : ! it->second;
        return layoutChanged();
    }
    pressCCLaneBody (position, mods, lane);
}

// Begins an empty range at the pressed beat and tells the listener that there is no selection,
// which drops an earlier one. Alt keeps the raw beat instead of the grid beat.
void MidiCCLanePanel::startTimeSelection (juce::Point<int> position, juce::ModifierKeys mods)
{
    const float raw = juce::jmax (0.0f, beatAtX (position.x));
    const float beat = mods.isAltDown() ? raw : snapBeat (raw);
    // The anchor stays fixed for the whole gesture. Each drag step orders the range around it, so
    // dragging to the left works as well as to the right.
    timeSelectionAnchorBeat = beat;
    hasTimeSelection = false;
    timeSelectionStart = timeSelectionEnd = beat;
    selectingTime = true;
    lastMousePosition = position;
    if (onTimeSelectionChanged)
        onTimeSelectionChanged (false, -1.0f, -1.0f);
    repaint();
}

// Records the press without touching the project or taking an undo step. Whether it becomes a clip
// or a single point is decided in handleRelease, from how far the pointer went.
void MidiCCLanePanel::startClipDrawing (juce::Point<int> position, juce::ModifierKeys mods, const LaneHit& lane)
{
    clipDrawActive = true;
    clipDrawOnAutomationLane = lane.isAutomationLane;
    clipDrawCCLane = lane.isAutomationLane ? -1 : lane.code;
    if (lane.isAutomationLane)
        clipDrawLaneId = lane.laneId;
    clipDrawLaneTop = lane.laneTop;
    clipDrawLaneHeight = lane.laneHeight;
    clipDrawPressX = position.x;
    const float raw = juce::jmax (0.0f, beatAtX (position.x));
    clipDrawStartBeat = clipDrawEndBeat = mods.isAltDown() ? raw : snapBeat (raw);
    clipDrawStartValue = valueAtY (position.y, lane.laneTop, lane.laneHeight);
    // The preview on the controller lane.
    drawingAutomationClip = ! lane.isAutomationLane;
    // On an automation lane this is -1, in step with the preview flag, which is set for controller
    // lanes only.
    drawingAutomationClipCC = clipDrawCCLane;
    drawingAutomationClipStartBeat = drawingAutomationClipCurrentBeat = clipDrawStartBeat;
    lastMousePosition = position;
    repaint();
}

// Selects the note and opens the edit, but changes no value: a plain click leaves the velocity as
// it was, and the first dragVelocity step writes.
void MidiCCLanePanel::pressVelocityLane (juce::Point<int> position, juce::ModifierKeys mods, const LaneHit& lane)
{
    const int noteId = findNoteAtVelocityPos (position.x, position.y, lane.laneTop, lane.laneHeight);
    if (noteId < 0)
        return;
    if (selectedNotesSource != nullptr)
    {
        // The click rules work on a copy, which goes to the listener when it differs from the
        // current set. Pressing a note in a way that leaves the selection as it is therefore
        // causes no callback.
        const auto copy = Sonvale::editing::NoteSelection::afterClick (*selectedNotesSource, noteId, mods.isCtrlDown(),
                                                                       mods.isShiftDown());
        if (copy != *selectedNotesSource && onNoteSelectionChanged)
            onNoteSelectionChanged (copy);
    }
    // The undo step is taken at the press, while the notes still hold their old values.
    auto edit = LaneEditSteps (processor).beginEdit ("Velocity Drag");
    velocityDragNoteId = noteId;
    velocityDragging = true;
}

// Routes a press in order of priority: the right button opens a clip's menu or erases, then come
// time selection, a clip under the pointer, a point within reach, and last clip drawing or a
// freehand stroke.
void MidiCCLanePanel::pressCCLaneBody (juce::Point<int> position, juce::ModifierKeys mods, const LaneHit& lane)
{
    const int cc = lane.code;
    // Set before anything else because handleErase and handleDraw return at once while it is
    // negative.
    activeCCLane = cc;
    const auto clipHit = hitTestAutomationClip (position, cc, lane.laneTop, lane.laneHeight);
    if (mods.isRightButtonDown())
    {
        if (clipHit.hit)
        {
            setSingleAutomationClipSelection (clipHit.clipId, cc);
            selectionChanged();
            showAutomationClipContextMenu (clipHit.clipId, cc);
            activeCCLane = -1; // the menu may take the release: no gesture is left running
            return;
        }
        ccErasing = true;
        eraseChangedLane = false;
        // The sweep step must run before lastMousePosition is set. Its negative x from the last
        // release is what tells handleErase that this is the first step.
        handleErase (position);
        lastMousePosition = position;
        return;
    }
    if (currentTool == TimeSelect)
        return startTimeSelection (position, mods);
    if (clipHit.hit)
        return pressAutomationClip (clipHit, cc, nullptr, position, mods);

    // A point is grabbed within 5 pixels in both directions, turned into lane units. At 54 pixels
    // per beat and a lane 80 pixels high that is about 0.093 beats and 0.0625 of the value range.
    // The first match in beat order is taken.
    const float b = beatAtX (position.x), v = valueAtY (position.y, lane.laneTop, lane.laneHeight);
    bool grabbed = false;
    {
        auto& automation = ccAutomation();
        const juce::SpinLock::ScopedLockType lock (automation.lock);
        if (const auto* stored = findLane (automation, cc))
            for (const auto& p : stored->points)
                if (std::abs (p.beat - b) < 5.0f / pixelsPerBeat
                    && std::abs (p.value - v) < 5.0f / (float) juce::jmax (1, lane.laneHeight))
                {
                    grabbed = true;
                    // The drag remembers the point by its beat, since dragCCPoint may move, erase
                    // or insert points and an index would not survive that.
                    ccDragPointBeat = p.beat;
                    break;
                }
    }
    if (grabbed)
    {
        auto edit = LaneEditSteps (processor).beginEdit ("Move Controller Point");
        ccPointDragging = true;
        // The lane's place at the press is kept for the whole drag, so the value scale holds when
        // the pointer leaves the lane.
        ccDragLaneTop = lane.laneTop;
        ccDragLaneHeight = lane.laneHeight;
        lastMousePosition = position;
        return;
    }
    if (currentTool == Pen)
        return startClipDrawing (position, mods, lane);
    ccDrawing = true;
    gestureEdited = true;
    // As with the eraser, the stroke's first step has to run before lastMousePosition is set;
    // otherwise it would draw a line from the press to itself instead of setting one point.
    handleDraw (position, lane.laneTop, lane.laneHeight);
    lastMousePosition = position;
}

// Places the value text to the right of and above the pointer and raises it without taking the
// keyboard focus.
void MidiCCLanePanel::showPointTooltip (int laneType, float value, juce::Point<int> position)
{
    pointTooltip.setText (lanes::formatPointValue (laneType, value));
    pointTooltip.setTopLeftPosition (position.x + 16, position.y - 28);
    pointTooltip.setVisible (true);
    pointTooltip.toFront (false);
}

void MidiCCLanePanel::pressAutomationLaneBody (juce::Point<int> position, juce::ModifierKeys mods,
                                               const LaneHit& lane, int index)
{
    activeAutomationLane = index;
    // The id is stored next to the index because later drag steps look the index up again by id.
    activeAutomationLaneId = lane.laneId;
    // Keeps handleDrag from taking the gesture for a controller stroke.
    activeCCLane = -1;
    const bool right = mods.isRightButtonDown();
    if (! right && currentTool == TimeSelect)
        return startTimeSelection (position, mods);

    const auto id = lane.laneId;
    auto& store = processor.getRecording().getAutomationStore();
    const float b = beatAtX (position.x), v = valueAtY (position.y, lane.laneTop, lane.laneHeight);
    int point = -1;
    float pointValue = 0.0f;
    {
        const auto& stored = store.getLane (id);
        // The point is chosen by distance in beats alone and then has to pass the height test,
        // again 5 pixels each way. Its beat is kept to find it again during the drag.
        const int nearest = nearestPoint (stored.points, b, 5.0f / pixelsPerBeat);
        if (nearest >= 0
            && std::abs (stored.points[(std::size_t) nearest].value - v) < 5.0f / (float) juce::jmax (1, lane.laneHeight))
        {
            point = nearest;
            pointValue = stored.points[(std::size_t) point].value;
            pointDragBeat = stored.points[(std::size_t) point].beat;
        }
    }
    const auto clipHit = hitTestAutomationClip (position, id, lane.laneTop, lane.laneHeight);

    if (right)
    {
        if (clipHit.hit)
        {
            setSingleAutomationClipSelection (clipHit.clipId, id);
            selectionChanged();
            showAutomationClipContextMenu (clipHit.clipId, id);
        }
        else if (point >= 0)
        {
            auto edit = LaneEditSteps (processor).beginEdit ("Delete Automation Point");
            auto& points = store.getLane (id).points;
            points.erase (points.begin() + point);
            finishAutomationLaneEdit (id);
        }
        // The menu or the deletion is complete in itself, so no lane stays active for a drag to
        // pick up.
        activeAutomationLane = -1; // nothing is dragged after a right press
        repaint();
        return;
    }
    // A clip takes the press ahead of a point that lies under it.
    if (clipHit.hit)
        return pressAutomationClip (clipHit, -1, &id, position, mods);

    // Shared by grabbing a point and adding one. The start value is kept as the reference for the
    // fine drag with Ctrl.
    const auto startPointDrag = [&] (float value) {
        automationPointDragging = true;
        pointDragLaneTop = lane.laneTop;
        pointDragLaneHeight = lane.laneHeight;
        pointDragStartValue = value;
        lastMousePosition = position;
        showPointTooltip (id.type, value, position);
    };
    if (point >= 0)
    {
        auto edit = LaneEditSteps (processor).beginEdit ("Move Automation Point");
        gestureEdited = false;
        startPointDrag (pointValue);
        return;
    }
    if (currentTool == Pen)
        return startClipDrawing (position, mods, lane);
    // The new point is dragged on within the same gesture, and dragAutomationPoint begins no edit
    // of its own, so adding and moving share this one undo step.
    auto edit = LaneEditSteps (processor).beginEdit ("Add Automation Point");
    pointDragBeat = juce::jmax (b, 0.0f);
    store.getLane (id).addPoint ({ pointDragBeat, v, 0.0f, 0.0f });
    finishAutomationLaneEdit (id);
    startPointDrag (v);
    repaint();
}

// --- drag steps ---

void MidiCCLanePanel::handleDrag (juce::Point<int> position, juce::ModifierKeys mods)
{
    // The beat is clamped to 0 before snapping, so a pointer left of the lane start gives the grid
    // position of beat 0.
    const auto snapped = [&] (int x) {
        const float raw = juce::jmax (0.0f, beatAtX (x));
        return mods.isAltDown() ? raw : snapBeat (raw);
    };
    if (selectingTime)
    {
        const float beat = snapped (position.x);
        timeSelectionStart = std::min (beat, timeSelectionAnchorBeat);
        timeSelectionEnd = std::max (beat, timeSelectionAnchorBeat);
        // Strictly less: dragging back onto the anchor leaves no selection, and the listener is
        // told so with -1 for both ends.
        hasTimeSelection = timeSelectionStart < timeSelectionEnd;
        if (onTimeSelectionChanged)
        {
            if (hasTimeSelection)
                onTimeSelectionChanged (true, timeSelectionStart, timeSelectionEnd);
            else
                onTimeSelectionChanged (false, -1.0f, -1.0f);
        }
        repaint();
        return;
    }
    if (clipDragMode != 0 && clipDragClipId >= 0)
        return dragAutomationClip (position, mods);
    if (clipDrawActive)
    {
        // The preview's end and the end used at the release are set together, so the clip made is
        // the one shown.
        clipDrawEndBeat = drawingAutomationClipCurrentBeat = snapped (position.x);
        repaint();
        return;
    }
    if (velocityDragNoteId >= 0)
        return dragVelocity (position);
    if (automationPointDragging)
        return dragAutomationPoint (position, mods);
    if (ccPointDragging && activeCCLane >= 0)
        return dragCCPoint (position);
    if (activeCCLane >= 0)
    {
        // When the pointer has left the lane being edited, the lane is found again by its
        // controller and the stroke goes on with its own top and height. If it can't be found, the
        // step is dropped.
        auto lane = findLaneAtY (position.y);
        if (lane.code != activeCCLane)
            lane = findLaneForCC (activeCCLane);
        if (lane.code != activeCCLane)
            return;
        if (ccDrawing)
            handleDraw (position, lane.laneTop, lane.laneHeight);
        else if (ccErasing)
            handleErase (position);
        // Moved on after the step, since the step draws or erases from the previous position to
        // this one.
        lastMousePosition = position;
    }
}

void MidiCCLanePanel::dragVelocity (juce::Point<int> position)
{
    const auto lane = findLaneForCC (velocityLane);
    if (lane.code != velocityLane || lane.laneHeight <= 0 || ! (pixelsPerBeat > 0.0f))
        return repaint();
    // Velocity stops at 1 because a MIDI note-on with velocity 0 means note off. Pan and
    // expression may reach 0.
    const int lowest = velocityLaneMode == 0 ? 1 : 0;
    // With the lane top at 100 and a height of 80, y = 120 gives 0.75 x 127 = 95.25, so 95.
    // Positions above or below the lane are held at the limits.
    const int value = juce::jlimit (
        lowest, 127,
        (int) std::lround ((1.0f - (float) (position.y - lane.laneTop) / (float) lane.laneHeight) * 127.0f));
    // Very short notes are treated as 4 pixels long so the pointer can still meet them; at 54
    // pixels per beat that is about 0.074 beats.
    const float beat = beatAtX (position.x), minLength = 4.0f / pixelsPerBeat;
    velocityDragIds.clear();
    {
        // The ids are gathered first and the read access ends with this block, before the edit
        // below changes the same notes.
        const auto reads = LaneNotes (processor).read();
        for (const auto& n : reads.store().notes())
        {
            // Only the pressed note and the selected ones can change, and each just while the
            // pointer is over its span. Sweeping across a selection thus shapes it note by note.
            const bool candidate = n.id == velocityDragNoteId
                                   || (selectedNotesSource != nullptr && selectedNotesSource->count (n.id) > 0);
            if (candidate && n.startBeat <= beat && beat <= n.startBeat + juce::jmax (minLength, n.lengthBeats))
                velocityDragIds.insert (n.id);
        }
    }
    if (! velocityDragIds.empty())
    {
        const auto field = static_cast<zibro::noteedits::NoteValueField> (juce::jlimit (0, 2, velocityLaneMode));
        zibro::noteedits::editStoredNoteValues (processor, velocityDragIds, field, [value] (int) { return value; });
        gestureEdited = true;
    }
    repaint();
}

void MidiCCLanePanel::dragCCPoint (juce::Point<int> position)
{
    const float newBeat = juce::jmax (0.0f, beatAtX (position.x));
    const float v = valueAtY (position.y, ccDragLaneTop, ccDragLaneHeight);
    auto& automation = ccAutomation();
    {
        const juce::SpinLock::ScopedLockType lock (automation.lock);
        const auto* lane = findLane (automation, activeCCLane);
        if (lane == nullptr)
            return;
        strokeCopy = lane->points;
    }
    // The grabbed point moves past its neighbours and leaves them where they
    // are. The anchor at beat 0 stays: grabbed, it leaves a new point; reached,
    // it takes the dragged point's value.
    const int i = nearestPoint (strokeCopy, ccDragPointBeat, 0.5f);
    // Finding no point within half a beat is handled like grabbing the anchor: nothing is moved,
    // and a point is set or updated at the new beat.
    const bool grabbedAnchor = i < 0 || strokeCopy[(std::size_t) i].beat < 0.001f;
    if (! grabbedAnchor && newBeat >= 0.001f)
    {
        strokeCopy[(std::size_t) i] = { newBeat, v };
        resortOne (strokeCopy, (std::size_t) i);
        ccDragPointBeat = newBeat;
    }
    else
    {
        // Dragging a point from beat 1 to 0 erases it and gives the anchor its value. If the
        // pointer then goes on to 0.8, the anchor is the grabbed point, so it stays and a new
        // point appears at 0.8, which the following steps move.
        if (! grabbedAnchor)
            strokeCopy.erase (strokeCopy.begin() + i);
        ccDragPointBeat = newBeat;
        bool merged = false;
        for (auto& p : strokeCopy)
            if (std::abs (p.beat - newBeat) <= 0.001f)
            {
                p.value = v;
                // Takes the stored beat rather than the pointer's, so the next step's search
                // starts exactly on this point.
                ccDragPointBeat = p.beat;
                merged = true;
                break;
            }
        if (! merged)
        {
            // Inserting at the upper bound keeps the list in beat order, which the curve drawing
            // and resortOne rely on.
            const auto at = std::upper_bound (strokeCopy.begin(), strokeCopy.end(), newBeat,
                                              [] (float beat, const auto& p) { return beat < p.beat; });
            strokeCopy.insert (at, { newBeat, v });
        }
    }
    {
        // A swap keeps the time under the lock short: the old list ends up in strokeCopy and isn't
        // freed here.
        const juce::SpinLock::ScopedLockType lock (automation.lock);
        if (auto* lane = findLane (automation, activeCCLane))
            lane->points.swap (strokeCopy);
    }
    gestureEdited = true;
    lastMousePosition = position;
    repaint();
}

void MidiCCLanePanel::dragAutomationPoint (juce::Point<int> position, juce::ModifierKeys mods)
{
    // The index is looked up anew at each step, because the lane may have moved in the list or
    // gone since the press. A missing lane ends the step before anything is written.
    const int index = findVST3Lane (activeAutomationLaneId);
    activeAutomationLane = index;
    if (index < 0)
        return;
    gestureEdited = true;
    const float newBeat = juce::jmax (0.0f, beatAtX (position.x));
    float v = valueAtY (position.y, pointDragLaneTop, pointDragLaneHeight);
    // Ctrl reduces the movement to a tenth, measured from the value at the press: from 0.5 with
    // the pointer at 0.8 the point goes to 0.53.
    if (mods.isCtrlDown())
        v = (v - pointDragStartValue) * 0.1f + pointDragStartValue;
    v = juce::jlimit (0.0f, 1.0f, v);
    auto& points = processor.getRecording().getAutomationStore().getLane (activeAutomationLaneId).points;
    // The point is found by the beat it was last given. That beat is updated in the same block, so
    // the next step finds it again after it has passed its neighbours.
    if (const int i = nearestPoint (points, pointDragBeat, 0.5f); i >= 0)
    {
        points[(std::size_t) i].beat = newBeat;
        points[(std::size_t) i].value = v;
        resortOne (points, (std::size_t) i);
        pointDragBeat = newBeat;
    }
    if (activeAutomationLaneId.type == 3)
        LaneTimeline (processor).syncAutomationTempoToTempoMap (false);
    showPointTooltip (activeAutomationLaneId.type, v, position);
    lastMousePosition = position;
    repaint();
}

// --- release ---

void MidiCCLanePanel::handleRelease (juce::Point<int> position, juce::ModifierKeys)
{
    // A time selection changes no project data, so this branch returns without a dirty mark. It
    // clears the active lanes itself, as the press may have set one before the selection began.
    if (selectingTime)
    {
        selectingTime = false;
        if (! hasTimeSelection || std::abs (timeSelectionEnd - timeSelectionStart) < 0.0001f)
        {
            hasTimeSelection = false;
            timeSelectionStart = timeSelectionEnd = -1.0f;
            if (onTimeSelectionChanged)
                onTimeSelectionChanged (false, -1.0f, -1.0f);
        }
        activeCCLane = -1;
        activeAutomationLane = -1;
        lastMousePosition = { -1, -1 };
        repaint();
        return;
    }

    if (clipDrawActive)
    {
        // The end value is measured against the lane where the press began, even when the button
        // is released over another one.
        const float r = valueAtY (position.y, clipDrawLaneTop, clipDrawLaneHeight);
        const int dx = position.x - clipDrawPressX;
        drawingAutomationClip = false;
        drawingAutomationClipCC = -1;
        // Both tests are needed. A drag of 10 pixels can snap to the same grid beat at both ends,
        // which would make a clip of no length, so it is handled as a click and sets a point.
        if (std::abs (dx) > 3 && std::abs (clipDrawEndBeat - clipDrawStartBeat) >= 0.0001f)
        {
            if (clipDrawOnAutomationLane)
                makeAutomationClipFromDrag (clipDrawLaneId, clipDrawStartBeat, clipDrawEndBeat, clipDrawStartValue, r);
            else
                makeAutomationClipFromDrag (clipDrawCCLane, clipDrawStartBeat, clipDrawEndBeat, clipDrawStartValue, r);
        }
        else if (! clipDrawOnAutomationLane)
        {
            auto edit = LaneEditSteps (processor).beginEdit ("Set Controller Point");
            // handleDraw sets a single point when a lane is active and the last x is negative, so
            // both are prepared here. The point takes its beat from the press and its value from
            // the release.
            activeCCLane = clipDrawCCLane;
            lastMousePosition = { -1, -1 };
            handleDraw ({ clipDrawPressX, position.y }, clipDrawLaneTop, clipDrawLaneHeight);
            LaneEditSteps (processor).markStateDirty();
        }
        else
        {
            auto edit = LaneEditSteps (processor).beginEdit ("Add Automation Point");
            processor.getRecording().getAutomationStore().getLane (clipDrawLaneId).addPoint (
                { juce::jmax (0.0f, beatAtX (clipDrawPressX)), r, 0.0f, 0.0f });
            finishAutomationLaneEdit (clipDrawLaneId);
        }
        clipDrawActive = false;
        clipDrawCCLane = -1;
        clipDrawOnAutomationLane = false;
        clipDrawPressX = -1;
        clipDrawLaneId = {};
        activeCCLane = -1;
        activeAutomationLane = -1;
        lastMousePosition = { -1, -1 };
        repaint();
        return;
    }

    if (velocityDragNoteId >= 0)
    {
        // The note edit marks the project as it writes.
        velocityDragNoteId = -1;
        velocityDragging = false;
        gestureEdited = false;
        lastMousePosition = { -1, -1 };
        repaint();
        return;
    }

    bool markDirty = false;
    if (ccDrawing && activeCCLane >= 0)
    {
        // finishStroke also resets activeCCLane, which is why the checks after it go by the
        // gesture flags instead.
        finishStroke(); // simplifies the whole lane
        markDirty = true;
    }
    // A sweep that removed nothing leaves the project unmarked.
    if (ccErasing && eraseChangedLane)
        markDirty = true;
    if (ccPointDragging && gestureEdited)
        markDirty = true;
    if (automationPointDragging)
    {
        pointTooltip.setVisible (false);
        // A tempo lane is synced with true now that the drag is over. Other lanes, and a lane that
        // disappeared during the drag, get the ordinary dirty mark.
        const int index = findVST3Lane (activeAutomationLaneId);
        if (index >= 0 && activeAutomationLaneId.type == 3)
            LaneTimeline (processor).syncAutomationTempoToTempoMap (true);
        else
            markDirty = true;
    }
    // A clip that was pressed but took no undo step counts as unchanged.
    if (clipDragMode != 0 && clipDragUndoTaken)
        markDirty = true;
    if (markDirty)
        LaneEditSteps (processor).markStateDirty();

    // Runs for any release that gets this far, so a press that started no gesture also leaves
    // clean state. The negative last position makes the next stroke or sweep begin with a first
    // step.
    ccPointDragging = ccDrawing = ccErasing = automationPointDragging = false;
    eraseChangedLane = gestureEdited = false;
    clipDragMode = 0;
    clipDragClipId = -1;
    clipDragLane = -1;
    clipDragSnapshots.clear();
    clipDragUndoTaken = false;
    activeCCLane = -1;
    activeAutomationLane = -1;
    activeAutomationLaneId = {};
    lastMousePosition = { -1, -1 };
    repaint();
}

// --- header menus ---

juce::PopupMenu MidiCCLanePanel::buildVelocityModeMenu() const
{
    // Item ids are the mode plus one, because JUCE reports 0 when a menu is dismissed.
    juce::PopupMenu menu;
    menu.addItem (1, "Velocity", true, velocityLaneMode == 0);
    menu.addItem (2, "Pan", true, velocityLaneMode == 1);
    menu.addItem (3, "Expression", true, velocityLaneMode == 2);
    return menu;
}

void MidiCCLanePanel::showVelocityModeMenu()
{
    // The menu runs asynchronously and may outlive the panel; the safe pointer turns null in that
    // case and the result is dropped.
    juce::Component::SafePointer<MidiCCLanePanel> self (this);
    buildVelocityModeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [self] (int result) {
        if (self != nullptr)
            self->handleVelocityModeMenuResult (result);
    });
}

void MidiCCLanePanel::handleVelocityModeMenuResult (int result)
{
    if (result >= 1 && result <= 3)
        velocityLaneMode = result - 1;
    persistUIStateChange();
    repaint();
}

juce::PopupMenu MidiCCLanePanel::buildAutomationLaneMenu (int index) const
{
    juce::PopupMenu menu;
    menu.addItem (1, "Remove Lane");
    menu.addItem (2, "Clear All Points");
    menu.addSeparator();
    // Greyed out unless a time selection longer than 0.001 beats exists.
    menu.addItem (4, "Make Automation Clip from Time Selection",
                  hasTimeSelection && std::abs (timeSelectionEnd - timeSelectionStart) > 0.001f);
    if (index >= 0 && index < (int) vst3Lanes.size())
    {
        // Lane types 4 and 5 get one item more, for the inferred curves kept in the vocal tracks.
        const int type = vst3Lanes[(std::size_t) index].type;
        if (type == 4 || type == 5)
            menu.addItem (3, "Clear Inferred Curves");
    }
    return menu;
}

void MidiCCLanePanel::showAutomationLaneMenu (int index)
{
    juce::Component::SafePointer<MidiCCLanePanel> self (this);
    buildAutomationLaneMenu (index).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                                   [self, index] (int result) {
                                                       if (self != nullptr)
                                                           self->handleAutomationLaneMenuResult (result, index);
                                                   });
}

void MidiCCLanePanel::handleAutomationLaneMenuResult (int result, int index)
{
    // Checked when the result arrives, since the lane list may have become shorter while the menu
    // was open.
    const bool valid = index >= 0 && index < (int) vst3Lanes.size();
    if (result == 1)
        closeOrCollapseVST3Lane (index);
    else if (result == 2 && valid)
    {
        // The id is copied, so the steps below don't depend on the list element staying in place.
        const auto id = vst3Lanes[(std::size_t) index];
        auto edit = LaneEditSteps (processor).beginEdit ("Clear Automation Points");
        processor.getRecording().getAutomationStore().getLane (id).points.clear();
        finishAutomationLaneEdit (id);
        repaint();
    }
    else if (result == 3)
    {
        processor.getVocalTracks().getExpressionCurveStore().setPhrases ({});
        LaneEditSteps (processor).markStateDirty();
        repaint();
    }
    else if (result == 4 && valid)
        makeAutomationClipFromTimeSelection (vst3Lanes[(std::size_t) index]);
}
