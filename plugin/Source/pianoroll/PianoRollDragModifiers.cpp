/*
 * Turns mouse drags in the piano roll into edits of velocity, fades, sample offset, loop length
 * and crossfades. The roll holds at most one active gesture: installing it makes it current, mouse
 * moves go to its update, and approving or cancelling takes it out of the roll before ending it.
 * Most gestures open their edit in the constructor and write through it on each move, working from
 * values kept at the press rather than from the last move. The velocity line differs, drawing
 * while it is dragged and writing notes only at approval. Gesture and roll share the pending edit,
 * the drag flags and the vocal render suppression, so both endings must clear them.
 */
#include "pianoroll/LoopCrossfadeModifier.h"
#include "pianoroll/LoopEndModifier.h"
#include "pianoroll/NoteFadeModifier.h"
#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/PianoRollUndo.h"
#include "pianoroll/PropertyLineModifier.h"
#include "pianoroll/SampleLoopCrossfadeModifier.h"
#include "pianoroll/SampleSlideModifier.h"
#include "pianoroll/VelocityModifier.h"

#include "processor/NotePreviews.h"
#include "processor/NotesAndLinks.h"
#include "processor/TransformStateSnapshot.h"
#include "pianoroll/PianoRollNoteEdits.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollSamples.h"
#include "sampler/samples/SampleOverlayEngine.h"

#include <algorithm>
#include <cmath>

// The drag-modifier framework and the small property gestures. A modifier
// edits the processor that was the edit processor at its press, in place
// under that processor's note lock; the change notice comes at approval.
// Cancel restores the press's transform snapshot and discards the gesture's
// own undo step by its serial, so an edit made between press and cancel
// keeps its step.

namespace
{
// The event may come from another component, so its position is converted to roll coordinates
// before it is compared with a press position or divided by pixelsPerBeat.
juce::Point<float> positionIn (PianoRollComponent& roll, const juce::MouseEvent& event)
{
    return event.getEventRelativeTo (&roll).position;
}

// Keeps velocity within 1 to 127: 130 gives 127, while 0 and -5 both give 1, so a drag downwards
// cannot leave a note at velocity 0.
int clampVelocity (int v) { return v > 127 ? 127 : (v <= 0 ? 1 : v); }

void markChanged (ProcessorFacets& p) { RollNotes (p).markNoteLinkDataChanged (true); }

// One in-place write of a stored note in the gesture's edit; false when the note is gone.
template <typename Write>
bool editStoredNote (NoteEdit& edit, int noteId, Write&& write)
{
    // The write access stays open until the function returns, so the note pointer is used only
    // while it is held. The callback runs inside it and should stay short.
    auto writes = edit.write();
    auto* note = writes.note (noteId);
    if (note == nullptr)
        return false;
    write (*note);
    return true;
}


void loadSamplesOfStoredNotes (ProcessorFacets& p)
{
    PianoRollSamples (p).ensureSamplesLoaded (RollNotes (p).getNotes());
}
} // namespace

// --- the framework ---

PianoRollComponent::DragModifier::DragModifier (PianoRollComponent& ownerRoll)
    : owner (ownerRoll), target (*ownerRoll.getEditProcessor())
{
}

PianoRollComponent::DragModifier::~DragModifier() = default;

// Takes over the edit that saveGestureUndoState may have left on the roll, so work done before the
// modifier existed shares its undo step. The move leaves the roll's pointer null, and a new edit
// is begun only if there was none to take.
void PianoRollComponent::DragModifier::captureUndoState()
{
    edit = std::move (owner.gestureEdit);
    if (edit == nullptr)
        edit = std::make_unique<NoteEdit> (target.getNotesAndLinks().beginEdit ({}, NoteEdit::Cancelling::always));
    undoSerial = edit->undoSerial();
}

// Covers a gesture that never captured its state: the first call continues the last undo step and
// keeps that edit for later calls. Once captureUndoState has run, this returns the captured edit.
NoteEdit& PianoRollComponent::DragModifier::currentEdit()
{
    if (edit == nullptr)
        edit = std::make_unique<NoteEdit> (target.getNotesAndLinks().continueLastStep());
    return *edit;
}

void PianoRollComponent::DragModifier::suppressVocalRenderWhileDragging()
{
    RollNotes (target).setSuppressVocalRender (true);
    // Remembers that this gesture turned suppression on, so that the release below switches it off
    // only for a gesture that did.
    vocalRenderSuppressed = true;
}

void PianoRollComponent::DragModifier::releaseVocalRenderSuppression()
{
    // Reads and clears the flag in one step, which makes a second call harmless. Without the
    // check, a gesture that never suppressed rendering would still switch the processor's setting
    // off.
    if (! std::exchange (vocalRenderSuppressed, false))
        return;
    RollNotes (target).setSuppressVocalRender (false);
}

// Does nothing to the notes if no edit was captured. The serial is zeroed either way, so the
// modifier no longer refers to the step it cancelled.
void PianoRollComponent::DragModifier::restorePressState()
{
    if (edit != nullptr)
        edit->cancel();
    undoSerial = 0;
}

// Both branches close the edit and differ in whether it is marked as a change first. With no edit
// held, the call does nothing.
void PianoRollComponent::DragModifier::commitEdit (bool markChanged)
{
    if (edit == nullptr)
        return;
    if (markChanged)
    {
        edit->markChanged();
        edit->commit();
    }
    else
        edit->commitUnmarked();
}

// Opens the edit before any modifier exists and parks it on the roll, replacing an edit already
// parked there. The next captureUndoState call picks it up; the returned serial identifies its
// undo step.
std::uint64_t PianoRollComponent::saveGestureUndoState (NoteEdit::Cancelling cancelling)
{
    gestureEdit = std::make_unique<NoteEdit> (getEditProcessor()->getNotesAndLinks().beginEdit ({}, cancelling));
    return gestureEdit->undoSerial();
}

// Picks the edit for work done in the middle of a gesture: the active modifier's own if it has
// one, then the parked one, and otherwise a continuation of the last step, which is parked for
// later calls.
NoteEdit& PianoRollComponent::gestureEditNow()
{
    if (activeDragModifier != nullptr && activeDragModifier->edit != nullptr)
        return *activeDragModifier->edit;
    if (gestureEdit == nullptr)
        gestureEdit = std::make_unique<NoteEdit> (getEditProcessor()->getNotesAndLinks().continueLastStep());
    return *gestureEdit;
}

// Closes a parked edit that no modifier took over. It is moved out first, so gestureEdit is
// already null while the commit runs, and calling this with nothing parked has no effect.
void PianoRollComponent::finishGestureEdit()
{
    if (auto edit = std::move (gestureEdit))
        edit->commitUnmarked();
}

// Replaces the current gesture without approving or cancelling it; the old modifier is destroyed
// before the new one is stored. Passing null just removes the current one.
void PianoRollComponent::installDragModifier (std::unique_ptr<DragModifier> modifier)
{
    if (auto old = std::move (activeDragModifier))
    {
        // Its suppression goes with it, unless the new gesture holds its own on the same processor.
        old->releaseVocalRenderSuppression();
        // The new modifier may have turned suppression on before it was installed, and the old
        // one's release has just switched it off. Setting it again keeps the new gesture covered
        // when both share a processor.
        if (modifier != nullptr && modifier->suppressesVocalRender())
            RollNotes (modifier->target).setSuppressVocalRender (true);
    }
    activeDragModifier = std::move (modifier);
}

void PianoRollComponent::approveActiveDragModifier()
{
    if (activeDragModifier == nullptr)
        return;
    // The modifier is moved out first, so anything called from its approve sees no active gesture
    // and cannot end it twice.
    auto modifier = std::move (activeDragModifier);
    if (modifier->stopsPreviewsOnRelease())
        modifier->target.getNotePreviews().stopAllPreviews();
    modifier->approve();
    modifier->releaseVocalRenderSuppression();
    // The modifier and the edit it holds are destroyed before the projection is written back, so
    // that write does not run while the gesture's edit is still open.
    modifier.reset();
    commitEditableClipProjectionIfNeeded();
}

// Returns false when there was no gesture to cancel, so a caller can tell whether the call did
// anything. Unlike approval, it stops previews without asking the modifier.
bool PianoRollComponent::cancelActiveDragModifier()
{
    if (activeDragModifier == nullptr)
        return false;
    auto modifier = std::move (activeDragModifier);
    modifier->target.getNotePreviews().stopAllPreviews();
    stopDragAutoPan();
    modifier->cancel();
    modifier->releaseVocalRenderSuppression();
    modifier.reset();
    // A standing projection would leave its scratch notes in and the instances it stands for hidden.
    commitEditableClipProjectionIfNeeded();
    invalidateRelationshipCache();
    repaint();
    return true;
}

// --- velocity drag ---

PianoRollComponent::VelocityModifier::VelocityModifier (PianoRollComponent& roll, int id, int y, int velocity)
    : DragModifier (roll), noteId (id), startY (y), startVelocity (velocity)
{
    {
        // Records velocities of selected notes that still exist. The read access is scoped so that
        // it has ended before captureUndoState begins the edit.
        const auto reads = RollNotes (target).read();
        for (const int selected : owner.selectedNoteIds)
            if (const auto* note = reads.find (selected))
                velocitiesAtPress.emplace (selected, note->velocity);
    }
    // The drag state is mirrored on the roll, and update works from that mirror, while approve and
    // cancel use the modifier's own copies. resetOwnerState can therefore clear the mirror without
    // losing what cancel needs.
    owner.velocityDragActive = true;
    owner.velocityDragNoteId = noteId;
    owner.velocityDragStartY = startY;
    owner.velocityDragStartVelocity = startVelocity;
    owner.velocityDragOriginals = velocitiesAtPress;
    // Zero means no preview has sounded yet, so the first velocity change is heard at once instead
    // of waiting for the interval.
    owner.velocityPreviewLastMs = 0;
    owner.velocityPreviewLastValue = -1;
    captureUndoState();
}

void PianoRollComponent::VelocityModifier::update (const juce::MouseEvent& event)
{
    const int pressed = owner.velocityDragNoteId;
    const int y = (int) positionIn (owner, event).y;
    // Screen y grows downwards, so moving up raises velocity by one per pixel. A press at y 200
    // with velocity 100, dragged to y 180, gives a delta of 20 and a wanted velocity of 120.
    const int delta = owner.velocityDragStartY - y;
    const int wanted = clampVelocity (owner.velocityDragStartVelocity + delta);
    std::optional<int> reached;
    {
        auto writes = edit->write();
        auto* note = writes.note (pressed);
        if (note == nullptr)
            return;
        // A move that leaves the pressed note at its current velocity writes nothing and sounds no
        // preview, since reached then stays empty.
        if (note->velocity != wanted)
        {
            for (const int id : owner.selectedNoteIds)
                if (auto* n = writes.note (id))
                {
                    const auto original = owner.velocityDragOriginals.find (id);
                    // Adds the delta to the press velocity, not the current one, so moves do not
                    // accumulate. With a delta of 20, a selected note that began at 115 stops at
                    // 127, and it returns to 115 when the pointer goes back.
                    const int base = original != owner.velocityDragOriginals.end() ? original->second : n->velocity;
                    n->velocity = clampVelocity (base + delta);
                }
            note = writes.note (pressed);
            // The loop above covers selected notes only, so a pressed note outside the selection
            // is written here.
            if (note != nullptr && owner.selectedNoteIds.count (pressed) == 0)
                note->velocity = wanted;
            if (note != nullptr)
                reached = note->velocity;
        }
    }
    // Runs after the write scope has closed, so the preview is not triggered while this code still
    // holds write access to the notes.
    if (reached)
    {
        owner.rememberVelocityForNewNotes (*reached, pressed);
        const auto now = owner.clock->millisecondCounter();
        // Limits previews to one per 100 ms or so. The unsigned subtraction stays right when the
        // millisecond counter wraps: from 0xFFFFFFF0 to 100 it gives 116, which is enough for
        // another preview.
        if (owner.velocityPreviewLastMs == 0 || (juce::uint32) (now - owner.velocityPreviewLastMs) > 99u)
        {
            target.getNotePreviews().triggerNotePreview (pressed, -1, 1.0f);
            owner.velocityPreviewLastMs = now;
            owner.velocityPreviewLastValue = wanted;
        }
    }
    owner.repaint();
    if (owner.onVelocityChanged)
        owner.onVelocityChanged();
}

// Compares the notes with their press values, so a drag that ends where it began sends no change
// notice. The pressed note is checked separately because it may not be in the selection.
void PianoRollComponent::VelocityModifier::approve()
{
    bool changed = false;
    {
        const auto reads = RollNotes (target).read();
        for (const auto& [id, velocity] : velocitiesAtPress)
            if (const auto* n = reads.find (id); n != nullptr && n->velocity != velocity)
                changed = true;
        if (const auto* n = reads.find (noteId); n != nullptr && n->velocity != startVelocity)
            changed = true;
    }
    if (changed)
        markChanged (target);
    resetOwnerState();
}

void PianoRollComponent::VelocityModifier::cancel()
{
    {
        // Press values are written back through the gesture's edit while it is still open;
        // restorePressState then cancels that edit, so this order must stay.
        auto writes = edit->write();
        for (const auto& [id, velocity] : velocitiesAtPress)
            if (auto* n = writes.note (id))
                n->velocity = velocity;
        if (auto* n = writes.note (noteId))
            n->velocity = startVelocity;
    }
    restorePressState();
    resetOwnerState();
}

void PianoRollComponent::VelocityModifier::resetOwnerState()
{
    owner.velocityDragActive = false;
    owner.velocityDragNoteId = -1;
    owner.velocityDragOriginals.clear();
    owner.velocityPreviewLastMs = 0;
    owner.velocityPreviewLastValue = -1;
}

// --- note fades ---

PianoRollComponent::NoteFadeModifier::NoteFadeModifier (PianoRollComponent& roll, int id, bool fadeIn, int x,
                                                        float fade)
    : DragModifier (roll), noteId (id), isFadeIn (fadeIn), pressX (x), fadeAtPress (fade)
{
    captureUndoState();
}

void PianoRollComponent::NoteFadeModifier::update (const juce::MouseEvent& event)
{
    if (owner.pixelsPerBeat <= 0.0f)
        return;
    // Works in beats from the press point. At 40 pixels per beat, 20 pixels to the right is 0.5
    // beat: a fade-in of 0.25 becomes 0.75, while a fade-out of 0.25 would become -0.25 and is
    // held at 0. The upper limit is the note's length.
    const float deltaBeats = (positionIn (owner, event).x - (float) pressX) / owner.pixelsPerBeat;
    const float value = isFadeIn ? fadeAtPress + deltaBeats : fadeAtPress - deltaBeats;
    editStoredNote (*edit, noteId, [&] (Sonvale::Note& n) {
        const float clamped = value < 0.0f ? 0.0f : std::min (value, n.lengthBeats);
        (isFadeIn ? n.fadeInBeats : n.fadeOutBeats) = clamped;
    });
    owner.repaint();
}

void PianoRollComponent::NoteFadeModifier::approve() { markChanged (target); }

void PianoRollComponent::NoteFadeModifier::cancel()
{
    editStoredNote (*edit, noteId,
                    [&] (Sonvale::Note& n) { (isFadeIn ? n.fadeInBeats : n.fadeOutBeats) = fadeAtPress; });
    restorePressState();
}

// --- sample slide ---

PianoRollComponent::SampleSlideModifier::SampleSlideModifier (PianoRollComponent& roll, int id, int x, double offset)
    : DragModifier (roll), noteId (id), pressX (x), offsetAtPress (offset)
{
    captureUndoState();
}

void PianoRollComponent::SampleSlideModifier::update (const juce::MouseEvent& event)
{
    // Works on a copy so that the sample can be looked up without holding the note. A deleted
    // note, a note with no sample path or a zero zoom leaves everything unchanged.
    const auto note = RollNotes (target).copyStoredNote (noteId);
    if (! note || note->details().samplePath.isEmpty() || owner.pixelsPerBeat <= 0.0f)
        return;
    const int pixels = (int) (positionIn (owner, event).x - (float) pressX);
    const float bpm = target.getRawParameterValue ("previewBpm", 0.0f);
    // Without a positive tempo, half a second per beat is used, which equals 120 bpm and avoids
    // dividing by zero.
    const double secondsPerBeat = bpm > 0.0f ? 60.0 / (double) bpm : 0.5;
    // Dragging right lowers the offset. At 120 bpm and 50 pixels per beat a pixel is 0.01 s, so 30
    // pixels right takes an offset of 1.0 s to 0.7 s, and it never goes below 0.
    double offset = std::max (0.0, offsetAtPress - secondsPerBeat / (double) owner.pixelsPerBeat * (double) pixels);
    // Decoded outside the note lock: a first acquire may read the whole file.
    if (const auto sample = PianoRollSamples (target).acquire (note->details().samplePath))
        offset = std::min (offset, std::max (0.0, sample->duration - 0.01));
    editStoredNote (*edit, noteId, [offset] (Sonvale::Note& n) { n.editDetails().sampleOffsetSec = offset; });
    owner.repaint();
}

void PianoRollComponent::SampleSlideModifier::approve()
{
    owner.sampleSlideActive = false;
    owner.sampleSlideNoteId = -1;
    loadSamplesOfStoredNotes (target);
    markChanged (target);
}

void PianoRollComponent::SampleSlideModifier::cancel()
{
    editStoredNote (*edit, noteId, [this] (Sonvale::Note& n) { n.editDetails().sampleOffsetSec = offsetAtPress; });
    restorePressState();
    owner.sampleSlideActive = false;
    owner.sampleSlideNoteId = -1;
}

// --- sample loop end ---

PianoRollComponent::LoopEndModifier::LoopEndModifier (PianoRollComponent& roll, int id, float loopLength, float rate,
                                                      bool stretchRate)
    : DragModifier (roll), noteId (id), loopLengthAtPress (loopLength), playbackRateAtPress (rate),
      stretch (stretchRate)
{
    captureUndoState();
}

void PianoRollComponent::LoopEndModifier::update (const juce::MouseEvent& event)
{
    const auto note = RollNotes (target).copyStoredNote (noteId);
    if (! note)
        return;
    const int x = (int) positionIn (owner, event).x;
    // The loop end follows the pointer's absolute position instead of its distance from the press,
    // so length is measured from the note's start beat.
    const float beat = owner.pixelsPerBeat > 0.0f ? (float) x / owner.pixelsPerBeat : 0.0f;
    float length = beat - note->startBeat;
    // Stretching follows the pointer freely; plain resizing snaps the length, not the end
    // position, to the grid.
    if (! stretch)
        length = owner.snapBeatToGrid (length);
    // The negated test also catches a length that is not a number. The minimum of 0.25 beat keeps
    // the division below away from zero.
    if (! (length > 0.25f))
        length = 0.25f;
    editStoredNote (*edit, noteId, [&] (Sonvale::Note& n) {
        if (stretch)
        {
            // Rate changes inversely with length, always from the press values: a loop of 4 beats
            // at rate 1.0 dragged to 2 beats plays at 2.0, and dragged to 8 beats at 0.5.
            n.editDetails().samplePlaybackRate = loopLengthAtPress / length * playbackRateAtPress;
            n.editDetails().sampleSyncBeats = 0.0f;
        }
        n.editDetails().sampleLoopLengthBeats = length;
    });
    owner.repaint();
}

void PianoRollComponent::LoopEndModifier::approve()
{
    loadSamplesOfStoredNotes (target);
    markChanged (target);
}

void PianoRollComponent::LoopEndModifier::cancel()
{
    editStoredNote (*edit, noteId, [this] (Sonvale::Note& n) {
        n.editDetails().sampleLoopLengthBeats = loopLengthAtPress;
        n.editDetails().samplePlaybackRate = playbackRateAtPress;
    });
    restorePressState();
}

// --- sample loop crossfade ---

PianoRollComponent::SampleLoopCrossfadeModifier::SampleLoopCrossfadeModifier (PianoRollComponent& roll, int id, int x,
                                                                              float crossfade)
    : DragModifier (roll), noteId (id), boundaryX (x), crossfadeAtPress (crossfade)
{
    captureUndoState();
}

void PianoRollComponent::SampleLoopCrossfadeModifier::update (const juce::MouseEvent& event)
{
    if (owner.pixelsPerBeat <= 0.0f)
        return;
    // Measured from the loop boundary, not from the press, so the pointer's distance to the right
    // of it is the crossfade in beats. Positions left of it give 0, and the loop length is the
    // upper limit.
    const float crossfade = (positionIn (owner, event).x - (float) boundaryX) / owner.pixelsPerBeat;
    editStoredNote (*edit, noteId, [crossfade] (Sonvale::Note& n) {
        n.editDetails().sampleLoopCrossfadeBeats = crossfade < 0.0f ? 0.0f : std::min (crossfade, n.details().sampleLoopLengthBeats);
    });
    owner.repaint();
}

void PianoRollComponent::SampleLoopCrossfadeModifier::approve() { markChanged (target); }

void PianoRollComponent::SampleLoopCrossfadeModifier::cancel()
{
    editStoredNote (*edit, noteId, [this] (Sonvale::Note& n) { n.editDetails().sampleLoopCrossfadeBeats = crossfadeAtPress; });
    restorePressState();
}

// --- note-loop crossfade ---

PianoRollComponent::LoopCrossfadeModifier::LoopCrossfadeModifier (PianoRollComponent& roll, int id, int x,
                                                                  float crossfade)
    : DragModifier (roll), loopId (id), boundaryX (x), crossfadeAtPress (crossfade)
{
    captureUndoState();
}

void PianoRollComponent::LoopCrossfadeModifier::update (const juce::MouseEvent& event)
{
    if (owner.pixelsPerBeat <= 0.0f)
        return;
    // The loop is looked up again on each move, so its current span limits the crossfade and a
    // loop that has been removed is simply ignored.
    const auto loops = RollNotes (target).getNoteLoops(); // copied under the note lock
    const auto loop = std::find_if (loops.begin(), loops.end(),
                                    [this] (const Sonvale::NoteLoop& l) { return l.id == loopId; });
    if (loop == loops.end())
        return;
    const float span = loop->endBeat - loop->startBeat;
    const float fromBoundary = (positionIn (owner, event).x - (float) boundaryX) / owner.pixelsPerBeat;
    // The span is applied last: for a loop from beat 4 to beat 8, a pointer 6 beats past the
    // boundary gives 4, and one left of it gives 0.
    const float crossfade = std::min (span, std::max (0.0f, fromBoundary));
    pianoroll::setLoopCrossfade (target, loopId, crossfade);
    owner.repaint();
}

void PianoRollComponent::LoopCrossfadeModifier::approve() {}

void PianoRollComponent::LoopCrossfadeModifier::cancel()
{
    pianoroll::setLoopCrossfade (target, loopId, crossfadeAtPress);
    restorePressState();
}

// --- velocity line ---

PianoRollComponent::PropertyLineModifier::PropertyLineModifier (PianoRollComponent& roll, juce::Point<float> at)
    : DragModifier (roll), start (at)
{
    // No undo state is captured here, since dragging changes just the line on screen. That is why
    // cancel only has to hide it.
    owner.propertyLineActive = true;
    owner.propertyLineStart = owner.propertyLineEnd = start;
}

void PianoRollComponent::PropertyLineModifier::update (const juce::MouseEvent& event)
{
    owner.propertyLineEnd = positionIn (owner, event).toInt().toFloat();
    owner.repaint();
}

void PianoRollComponent::PropertyLineModifier::approve()
{
    const float x0 = owner.propertyLineStart.x, x1 = owner.propertyLineEnd.x;
    const float lo = std::min (x0, x1), hi = std::max (x0, x1);
    // A line under 5 pixels wide changes nothing and opens no undo step. The width check also
    // keeps x1 - x0 from being zero in the interpolation below.
    if (hi - lo >= 5.0f)
    {
        auto lineEdit = PianoRollUndo (target).beginEdit ({});
        const int h = owner.getHeight();
        const int startVel = velocityForLineY (owner.propertyLineStart.y, h);
        const int endVel = velocityForLineY (owner.propertyLineEnd.y, h);
        const int d = endVel - startVel;
        // Which notes and what velocity, decided on a copy; then written in one batch.
        std::vector<std::pair<int, int>> velocities;
        for (const auto& n : RollNotes (target).getNotes())
        {
            // Skips notes hidden by the filter and, outside multi-track mode, notes on tracks that
            // are not selected.
            if (! owner.isNoteVisibleInFilter (n.trackId)
                || (! owner.multiTrackMode && ! owner.isTrackSelectedForSingleMode (n.trackId)))
                continue;
            const float x = (float) (int) (n.startBeat * owner.pixelsPerBeat);
            if (x < lo || x > hi)
                continue;
            // Interpolates from the line's start, not its left end, so lines drawn leftwards work
            // too. From x 100 at velocity 40 to x 50 at velocity 100, a note at x 75 is halfway
            // and gets 70.
            const int velocity = clampVelocity ((int) std::round ((x - x0) / (x1 - x0) * (float) d + (float) startVel));
            if (velocity != n.velocity)
                velocities.emplace_back (n.id, velocity);
        }
        // With no velocity to change, neither the remembered velocity nor the change notice is
        // touched.
        if (! velocities.empty())
        {
            {
                auto writes = lineEdit.write();
                for (const auto& [id, velocity] : velocities)
                    if (auto* n = writes.note (id))
                        n->velocity = velocity;
            }
            // The last changed note in stored order supplies the velocity remembered for new
            // notes.
            owner.rememberVelocityForNewNotes (velocities.back().second, velocities.back().first);
            markChanged (target);
        }
    }
    owner.propertyLineActive = false;
}

void PianoRollComponent::PropertyLineModifier::cancel()
{
    owner.propertyLineActive = false;
    owner.repaint();
}
