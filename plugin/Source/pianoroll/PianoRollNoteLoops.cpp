// The note-loop gestures: the press that picks one (a crossfade at a seam with
// Ctrl+Alt, an edge, the repetition handle, the octave-repeat zones, the body,
// or a new loop box), its drag steps and the seam hover test. The release is
// handleLoopMouseUp's (PianoRollMouse.cpp). Every step goes through the edit
// processor's loop operations, except the move, which shifts the loop and its
// own notes in place under the note lock and then regenerates the repeats.

#include "pianoroll/LoopCrossfadeModifier.h"
#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/PianoRollUndo.h"

#include "pianoroll/PianoRollNoteEdits.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"

#include <algorithm>
#include <cmath>

namespace
{
// A loop in roll pixels: body columns [left, right], rows [top, bottom], the
// end of its last repetition.
struct LoopPixels
{
    int left = 0, right = 0, top = 0, bottom = 0, repeatsEnd = 0;
    // In beats, unlike the pixel fields above.
    float length = 0.0f;
};

// Pixel rows grow downward, so the bottom edge adds one row height to take in the whole lowest
// row. Fractional pitch bounds are widened to full rows. A loop over beats 4 to 8 with 2
// repetitions has its repeats end at beat 2 * 4 + 8 = 16; without repetitions that end is the
// right edge.
LoopPixels pixelsOf (const PianoRollComponent& roll, const Sonvale::NoteLoop& loop)
{
    LoopPixels px;
    px.length = loop.endBeat - loop.startBeat;
    px.left = roll.beatToX (loop.startBeat);
    px.right = roll.beatToX (loop.endBeat);
    px.top = roll.midiNoteToY ((int) std::ceil (loop.yTop));
    px.bottom = (int) roll.noteHeight + roll.midiNoteToY ((int) std::floor (loop.yBottom));
    px.repeatsEnd = loop.repetitions > 0 ? roll.beatToX ((float) loop.repetitions * px.length + loop.endBeat)
                                         : px.right;
    return px;
}

// The column where iteration j starts. For a loop over beats 4 to 8, j = 1 gives beat 8, which is
// also the end of the source region.
int iterationBoundaryX (const PianoRollComponent& roll, const Sonvale::NoteLoop& loop, int j)
{
    return roll.beatToX ((float) j * (loop.endBeat - loop.startBeat) + loop.startBeat);
}

// The first seam of a repeated loop whose rows (grown by `reach`) hold y and
// that lies within `reach` pixels of x.
const Sonvale::NoteLoop* findSeam (const PianoRollComponent& roll, const std::vector<Sonvale::NoteLoop>& loops,
                                   juce::Point<int> at, int reach, int* seamX)
{
    // The result points into `loops`, so it is valid only while the caller's vector lives. List
    // order decides between overlapping loops, not distance.
    for (const auto& loop : loops)
    {
        if (loop.repetitions <= 0)
            continue;
        const auto px = pixelsOf (roll, loop);
        if (at.y < px.top - reach || at.y > px.bottom + reach)
            continue;
        // Only joins between iterations count. Beats 4 to 8 with 2 repetitions have seams at 8 and
        // 12, but none at the loop's start or at the last end, 16.
        for (int j = 1; j <= loop.repetitions; ++j)
        {
            const int bx = iterationBoundaryX (roll, loop, j);
            if (std::abs (at.x - bx) <= reach)
            {
                if (seamX != nullptr)
                    *seamX = bx;
                return &loop;
            }
        }
    }
    return nullptr;
}
} // namespace

// Tests each loop fully before the next, so an earlier loop's body wins over a later loop's edge.
// A hit saves the undo state, sets one gesture flag and stores the loop's values at the press,
// from which handleLoopMouseDrag works out every later step.
void PianoRollComponent::handleLoopMouseDown (const juce::Point<int>& position, float beat)
{
    auto& p = *getEditProcessor();
    const RollNotes notes (p);
    const auto loops = notes.getNoteLoops();
    const int x = position.x, y = position.y;
    const auto mods = juce::ModifierKeys::currentModifiers;

    // With no seam in reach, the press goes on to the ordinary tests below.
    if (mods.isCtrlDown() && mods.isAltDown())
    {
        int seamX = 0;
        if (const auto* loop = findSeam (*this, loops, position, 8, &seamX))
        {
            saveGestureUndoState();
            installDragModifier (std::make_unique<LoopCrossfadeModifier> (*this, loop->id, seamX, loop->crossfadeBeats));
            repaint();
            return;
        }
    }

    for (const auto& loop : loops)
    {
        const auto px = pixelsOf (*this, loop);
        const bool inRows = y >= px.top - 8 && y <= px.bottom + 8;
        const bool withinX = x >= px.left && x <= px.right;
        const bool leftEdge = inRows && std::abs (x - px.left) <= 8;
        // On a loop so narrow that both edges are in reach, the left one wins.
        const bool rightEdge = inRows && ! leftEdge && std::abs (x - px.right) <= 8;
        if (leftEdge || rightEdge)
        {
            saveGestureUndoState (NoteEdit::Cancelling::fromUndoEntry);
            isResizingLoopHorizontally = true;
            loopDragLoopId = loop.id;
            loopResizeRightEdge = rightEdge;
            loopDragStartBeat = loop.startBeat;
            loopDragEndBeat = loop.endBeat;
            repaint();
            return;
        }
        // Tested after the side edges, so a press on a corner resizes in time, not in pitch.
        if (withinX && (std::abs (y - px.top) <= 8 || std::abs (y - px.bottom) <= 8))
        {
            saveGestureUndoState (NoteEdit::Cancelling::fromUndoEntry);
            isResizingLoopVertically = true;
            loopDragLoopId = loop.id;
            // On a loop low enough for both edges to be in reach, the top one wins.
            loopResizeTopEdge = std::abs (y - px.top) <= 8;
            loopDragTopPitch = loop.yTop;
            loopDragBottomPitch = loop.yBottom;
            repaint();
            return;
        }
        // The strip runs from 7 pixels before the end of the repeats to 23 after it. Without
        // repetitions it starts around the right edge, whose own 8-pixel zone was tested above and
        // wins within the rows.
        if (x >= px.repeatsEnd - 7 && x <= px.repeatsEnd + 23)
        {
            saveGestureUndoState (NoteEdit::Cancelling::fromUndoEntry);
            isDraggingLoopRepetitions = true;
            loopDragLoopId = loop.id;
            loopDragStartRepetitions = loop.repetitions;
            loopDragPressX = (float) x;
            repaint();
            return;
        }
        // The octave zones run to 23 pixels beyond the outermost layer. With yTop 71 and one layer
        // up, the upper limit is measured from row 83; with no layers it is measured from the
        // loop's own edge, which leaves room to drag out the first one.
        const int upperReach = midiNoteToY ((int) std::ceil (loop.yTop) + 12 * loop.verticalRepUp) - 23;
        const int lowerReach = (int) noteHeight + midiNoteToY ((int) std::floor (loop.yBottom) - 12 * loop.verticalRepDown)
                               + 23;
        // Reaches 7 pixels into the body, but the edge test above has already taken the 8 pixels
        // on either side of each edge. In effect the zones begin outside the box.
        const bool upward = withinX && y >= upperReach && y <= px.top + 7;
        const bool downward = ! upward && withinX && y >= px.bottom - 7 && y <= lowerReach;
        if (upward || downward)
        {
            saveGestureUndoState (NoteEdit::Cancelling::fromUndoEntry);
            isDraggingLoopVerticalRepetitions = true;
            loopVerticalRepsUpward = upward;
            loopDragLoopId = loop.id;
            loopDragStartVerticalRepUp = loop.verticalRepUp;
            loopDragStartVerticalRepDown = loop.verticalRepDown;
            loopDragPressY = (float) y;
            repaint();
            return;
        }
        if (withinX && y >= px.top && y <= px.bottom)
        {
            saveGestureUndoState (NoteEdit::Cancelling::fromUndoEntry);
            loopDragLoopId = selectedLoopId = loop.id;
            isMovingLoop = true;
            selectedNoteIds.clear();
            selectedTimelineAddresses.clear();
            selectedLinkId = -1;
            // Kept unsnapped; the drag snaps the distance moved instead.
            loopMovePressBeat = xToBeat (x);
            loopMovePressPitch = yToMidiNote (y);
            loopDragStartBeat = loop.startBeat;
            loopDragEndBeat = loop.endBeat;
            loopDragTopPitch = loop.yTop;
            loopDragBottomPitch = loop.yBottom;
            loopMoveNotes.clear();
            // Only source notes are recorded, with their places at the press. Repetitions are left
            // out because the move rebuilds them from these.
            for (const auto& n : notes.getNotes())
                if (n.loopId == loop.id && n.loopIteration == 0 && n.loopVerticalOctave == 0)
                    loopMoveNotes.push_back ({ n.id, n.startBeat, n.midiNote });
            repaint();
            return;
        }
    }

    saveGestureUndoState (NoteEdit::Cancelling::fromUndoEntry);
    isCreatingLoop = true;
    selectedLoopId = -1;
    // The box starts empty: both ends share the snapped beat, and both rows share the raw pixel y.
    loopCreateStart = loopCreateEnd = snapBeatToGrid (beat);
    loopCreateTopY = loopCreateBottomY = (float) y;
    repaint();
}

// Follows the flag set by the press. Each step is computed from the stored press values and not
// from the previous step, so rounding and clamping do not build up, and dragging back returns to
// the start.
void PianoRollComponent::handleLoopMouseDrag (const juce::Point<int>& position)
{
    auto& p = *getEditProcessor();
    const RollNotes notes (p);
    const int x = position.x, y = position.y;

    if (isCreatingLoop)
    {
        // May lie before loopCreateStart when dragging left; the two are not put in order here.
        // Nothing stored changes yet, so this branch returns before the relationship cache is
        // dropped.
        loopCreateEnd = std::max (0.0f, snapBeatToGrid (xToBeat (x)));
        loopCreateBottomY = (float) y;
        repaint();
        return;
    }

    if (isResizingLoopHorizontally)
    {
        const float b = std::max (0.0f, snapBeatToGrid (xToBeat (x)));
        // The dragged edge stops one grid cell short of the fixed one. With a start at 4 and a
        // cell of 0.25, a pointer at beat 3 gives an end of 4.25. The left edge is held off the
        // end in the same way.
        if (loopResizeRightEdge)
            pianoroll::resizeNoteLoop (p, loopDragLoopId, loopDragStartBeat,
                                       std::max (b, loopDragStartBeat + getSnapGridSizeAtBeat (loopDragStartBeat)));
        else
            pianoroll::resizeNoteLoop (p, loopDragLoopId,
                                       std::min (b, loopDragEndBeat - getSnapGridSizeAtBeat (loopDragEndBeat)),
                                       loopDragEndBeat);
    }
    else if (isResizingLoopVertically)
    {
        const float n = (float) yToMidiNote (y);
        // Keeps at least one semitone between the top and bottom bounds.
        if (loopResizeTopEdge)
            pianoroll::resizeNoteLoopVertical (p, loopDragLoopId, std::max (n, loopDragBottomPitch + 1.0f),
                                               loopDragBottomPitch);
        else
            pianoroll::resizeNoteLoopVertical (p, loopDragLoopId, loopDragTopPitch,
                                               std::min (n, loopDragTopPitch - 1.0f));
    }
    else if (isDraggingLoopRepetitions || isDraggingLoopVerticalRepetitions)
    {
        // Copied out so that the read scope is closed before the edit calls below.
        std::optional<Sonvale::NoteLoop> loop;
        {
            const auto reads = notes.read();
            if (const auto* stored = reads.loop (loopDragLoopId))
                loop = *stored;
        }
        if (isDraggingLoopRepetitions)
        {
            const float length = loop ? loop->endBeat - loop->startBeat : 0.0f;
            if (loop && length > 0.0f && pixelsPerBeat > 0.0f)
            {
                // Pixels become beats, then loop lengths. At 50 pixels per beat and a length of 4,
                // dragging 500 pixels right gives 2.5, floored to 2, so a loop that had 1
                // repetition gets 3. Floor also means that a slight drag left takes one away.
                const float iterations = ((float) x - loopDragPressX) / pixelsPerBeat / length;
                const int k = std::max (0, loopDragStartRepetitions + (int) std::floor (iterations));
                // Skips the edit while the pointer stays within the same count, since a drag sends
                // many positions for each change.
                if (k != loop->repetitions)
                    pianoroll::setLoopRepetitions (p, loopDragLoopId, k);
            }
        }
        else if (loop && loop->yTop > loop->yBottom && noteHeight > 0.0f)
        {
            const float dy = (float) y - loopDragPressY;
            const float octave = 12.0f * noteHeight;
            if (loopVerticalRepsUpward)
            {
                // One layer for each full octave of rows. At 10 pixels per row, 250 pixels up
                // gives 250 / 120, cut to 2 extra layers. Movement against the direction counts as
                // 0, so the count never falls below its value at the press.
                const int k = std::max (0, loopDragStartVerticalRepUp + (int) (std::max (0.0f, -dy) / octave));
                if (k != loop->verticalRepUp)
                    pianoroll::setLoopVerticalReps (p, loopDragLoopId, k, loop->verticalRepDown);
            }
            else
            {
                const int k = std::max (0, loopDragStartVerticalRepDown + (int) (std::max (0.0f, dy) / octave));
                if (k != loop->verticalRepDown)
                    pianoroll::setLoopVerticalReps (p, loopDragLoopId, loop->verticalRepUp, k);
            }
        }
    }
    else if (isMovingLoop)
    {
        const float b = snapBeatToGrid (xToBeat (x));
        // The distance is snapped again because the press beat was not on the grid; snapping b
        // alone would leave the press point's fraction in the shift.
        const float d = snapBeatToGrid (b - loopMovePressBeat);
        int a = yToMidiNote (y) - loopMovePressPitch;
        // The whole loop stops at the pitch limits as one, keeping its intervals. With a top of
        // 120, a move of 10 is cut to 7. Rounding toward the allowed side keeps the bound within 0
        // to 127.
        if (loopDragTopPitch + (float) a > 127.0f)
            a = (int) std::floor (127.0f - loopDragTopPitch);
        if (loopDragBottomPitch + (float) a < 0.0f)
            a = (int) std::ceil (-loopDragBottomPitch);
        const float newStart = std::max (0.0f, loopDragStartBeat + d);
        // The distance really moved once the start is held at 0. A loop over beats 2 to 6 dragged
        // by -3 starts at 0 and shifts by -2, ending at 4; the notes use the same shift and so
        // keep their places inside it.
        const float shift = newStart - loopDragStartBeat;
        {
            auto writes = gestureEditNow().write();
            if (auto* loop = writes.loop (loopDragLoopId))
            {
                loop->startBeat = newStart;
                loop->endBeat = loopDragEndBeat + shift;
                loop->yTop = loopDragTopPitch + (float) a;
                loop->yBottom = loopDragBottomPitch + (float) a;
            }
            // Notes recorded at the press that no longer exist are passed over.
            for (const auto& moved : loopMoveNotes)
                if (auto* n = writes.note (moved.noteId))
                {
                    n->startBeat = moved.startBeat + shift;
                    n->midiNote = moved.midiNote + a;
                }
        }
        notes.markNoteLinkDataChanged (false);
        pianoroll::regenerateLoopRepetitions (p, loopDragLoopId);
    }
    invalidateRelationshipCache();
    repaint();
}

bool PianoRollComponent::isNearLoopIterationBoundary (const juce::Point<int>& position) const
{
    // Hovering reaches 12 pixels, wider than the 8 the press accepts. The pointer is only compared
    // with null, as the temporary list of loops ends with this statement.
    return findSeam (*this, RollNotes (*getEditProcessor()).getNoteLoops(), position, 12, nullptr) != nullptr;
}
