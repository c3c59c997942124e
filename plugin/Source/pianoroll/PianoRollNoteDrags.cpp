/*
 * Turns mouse positions into edits of note start, pitch and length while a drag runs, then commits
 * or rolls back the result. The begin functions install a modifier whose constructor records the
 * press values and captures the undo state; each step then builds a full request from those values
 * and hands it to the note store through moveNotes or resizeNotes. Approving settles overlaps
 * inside the same edit before committing it, while cancelling restores the snapshot and re-syncs
 * any linked clip projections. The owner's drag flags are set in the constructors and cleared on
 * either ending.
 */
#include "pianoroll/NoteMoveModifier.h"
#include "pianoroll/NoteResizeModifier.h"
#include "pianoroll/PianoRollVoiceCalls.h"

#include "editing/NoteStore.h"
#include "harmony/LinkRatios.h"
#include "harmony/LinkStore.h"
#include "harmony/ResolvedNoteGeometry.h"
#include "model/IntervalSets.h"
#include "model/Track.h"
#include "processor/ClipEditing.h"
#include "processor/FileExchange.h"
#include "processor/NotePreviews.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"

#include <algorithm>
#include <cmath>

// The note move and resize drags. Both edit the processor of their press in
// place, under its note lock, and let go of it around processor calls (which
// lock themselves). Every step starts again from the values of the press.

namespace
{
bool isVocalSynth (Sonvale::SynthType type)
{
    return type == Sonvale::SynthType::DiffSinger || type == Sonvale::SynthType::Utau;
}

// An id that matches no track falls back to the first track, so the answer then follows that
// track's synth type. With no tracks at all the answer is false, which also keeps the index 0
// fallback in range.
bool onVocalTrack (ProcessorFacets& p, int trackId)
{
    const auto settings = RollTracks (p);
    const auto& tracks = settings.getTracks();
    if (tracks.empty())
        return false;
    const int index = settings.trackIndexForId (trackId);
    return isVocalSynth (tracks[(size_t) (index >= 0 ? index : 0)].synthType);
}

} // namespace

// --- the move ---

void PianoRollComponent::beginNoteMoveDrag (int noteId, juce::Point<int> pressPoint, int masterHarmonic)
{
    auto move = std::make_unique<NoteMoveModifier> (*this, noteId, pressPoint, false, std::set<int> {}, masterHarmonic);
    // Has to come before the install, because std::move leaves the local pointer empty.
    move->suppressVocalRenderWhileDragging();
    installDragModifier (std::move (move));
}

PianoRollComponent::NoteMoveModifier::NoteMoveModifier (PianoRollComponent& roll, int id,
                                                        const juce::Point<int>& press, bool copy,
                                                        const std::set<int>& selection, int masterHarmonic)
    : DragModifier (roll), noteId (id), pressPoint (press), copyMode (copy), selectionAtStart (selection)
{
    auto& notes = target.getNotesAndLinks();
    // Only notes selected at the press get an entry. Later code reads a missing entry as "not at
    // its press position", "not moved" or, when a copy drag is cancelled, "a copy to remove".
    positionsAtPress = notes.noteMovePress (owner.selectedNoteIds);
    if (const auto grabbed = notes.copyStoredNote (noteId))
    {
        startAtPress = grabbed->startBeat;
        pitchAtPress = grabbed->midiNote;
    }
    // The first step compares against the press pitch, so a purely horizontal drag starts with no
    // pitch change to sound.
    soundingPitch = pitchAtPress;
    owner.noteMoveActive = true;
    owner.noteMoveAnchorNoteId = noteId;
    owner.dragAnchorOriginalStart = startAtPress;
    owner.linkRatioDragStartMasterHarmonic = masterHarmonic;
    captureUndoState();
}

void PianoRollComponent::NoteMoveModifier::update (const juce::MouseEvent& event)
{
    stepTo (event.getEventRelativeTo (&owner).getPosition());
}

// Compares exactly, with no tolerance. A note that had no press entry, or that is no longer
// stored, counts as not having stayed.
bool PianoRollComponent::NoteMoveModifier::noteStayedAtPress (int id) const
{
    const auto at = positionsAtPress.find (id);
    if (at == positionsAtPress.end())
        return false;
    const auto n = target.getNotesAndLinks().copyStoredNote (id);
    return n && n->startBeat == at->second.startBeat && n->midiNote == at->second.midiNote;
}

// Does nothing if no drag is active or the active one is of another kind, since the cast then
// gives null.
void PianoRollComponent::handleNoteMoveDragAt (juce::Point<int> p)
{
    if (auto* move = dynamic_cast<NoteMoveModifier*> (activeDragModifier.get()))
        move->stepTo (p);
}

void PianoRollComponent::NoteMoveModifier::stepTo (juce::Point<int> p)
{
    auto& notes = target.getNotesAndLinks();
    const float noteHeight = owner.noteHeight;
    const int dy = p.y - pressPoint.y;
    const int rowPx = (int) noteHeight;
    // The start the grabbed note would have without snapping. Pressed at beat 1.0 and dragged 60
    // pixels right at 40 pixels per beat, it is 1.0 + 1.5 = 2.5. A zero zoom leaves it at the
    // press value instead of dividing by zero.
    const float raw = startAtPress
                      + (owner.pixelsPerBeat > 0.0f ? (float) (p.x - pressPoint.x) / owner.pixelsPerBeat : 0.0f);
    const int edo = notes.getEdoStepsPerOctave();
    // Height of one tuning step, given that an octave spans twelve note heights. With a note
    // height of 16 and 24 steps per octave this is 8 pixels; with 12 steps it equals the note
    // height.
    const float stepHeight = noteHeight * 12.0f / (float) edo;

    move.noteIds = owner.selectedNoteIds;
    move.grabbedNoteId = noteId;
    // Snapping is applied to the absolute position and the delta taken afterwards. If a note
    // pressed at 1.25 snaps to 2.5, the delta is 1.25, and that one value serves the whole
    // selection.
    move.timeDelta = owner.dualSnap (raw, startAtPress, -1) - startAtPress;
    move.latestStart = (float) owner.timelineBeats - 1.0f;
    // Screen y grows downwards, hence the minus sign. Integer division truncates towards zero, so
    // with 14 pixel rows a drag 30 pixels up gives 2 rows, and anything under 14 pixels either way
    // gives 0.
    move.rows = rowPx > 0 ? -(dy / rowPx) : 0;
    move.semitones = noteHeight > 0.0f ? -((float) dy / noteHeight) : 0.0f;
    // Tells a real offset of zero semitones apart from one that could not be worked out because
    // the rows have no height.
    move.semitonesKnown = noteHeight > 0.0f;
    // Unlike the row count this rounds to the nearest step: with 8 pixel steps, 13 pixels up is
    // 1.625 and becomes 2.
    move.edoSteps = stepHeight > 0.0f ? std::lround ((float) (pressPoint.y - p.y) / stepHeight) : 0;
    // Read from the live keyboard state because only a point reaches this function. A copy drag
    // ignores Shift here.
    move.free = juce::ModifierKeys::currentModifiers.isShiftDown() && ! copyMode;
    // True while the pointer is still close to its press height. A note height of 20 gives a limit
    // of 3, so up to 2 pixels count; the lower bound of 2 keeps at least 1 pixel of play on very
    // thin rows.
    move.inLockZone = std::abs (dy) < std::max (2, (int) std::round (noteHeight * 0.15f));
    move.soundingPitch = soundingPitch;
    move.retuned = [this] (int id) { target.getNotePreviews().updatePreviewPitch (id); };
    move.placed = [this] (const Sonvale::editing::NoteMoveStep& step) { sound (step); };
    // A master standing only as a projected instance of a clip pass.
    std::optional<std::vector<Sonvale::Note>> projectedTimeline;
    // The request is a member that outlives the step, so the lookup is cleared first and set only
    // when linked projections are being edited.
    move.findProjectedMaster = nullptr;
    if (! owner.linkedProjectionEdits.empty())
        move.findProjectedMaster = [this, &notes, &projectedTimeline] (int masterId, const Sonvale::Note& moved)
            -> std::optional<Sonvale::Note> {
            // Built on the first lookup and then shared by the rest of this step, so a step that
            // asks for no projected master never pays for the timeline.
            if (! projectedTimeline)
            {
                projectedTimeline = notes.getTimelineNotes();
                owner.removeLinkedProjectionSourceNotes (*projectedTimeline);
            }
            // Prefer the master instance in the same track, clip and repeat as the moved note,
            // since a looped clip can hold several instances of one source note.
            if (moved.fromClipId >= 0)
                for (const auto& n : *projectedTimeline)
                    if (n.sourceNoteId == masterId && n.trackId == moved.trackId && n.fromClipId == moved.fromClipId
                        && n.fromClipRepeatIndex == moved.fromClipRepeatIndex)
                        return n;
            // Otherwise the first instance of that source anywhere on the timeline will do.
            for (const auto& n : *projectedTimeline)
                if (n.sourceNoteId == masterId)
                    return n;
            return std::nullopt;
        };

    notes.moveNotes (*edit, move);
    move.findProjectedMaster = nullptr; // it named this step's locals
    if (! owner.linkedProjectionEdits.empty())
        target.getClipEditing().syncLinkedMidiClipNoteEditableProjections (owner.linkedProjectionEdits);
    edit->step();
    owner.invalidateRelationshipCache();
    owner.repaint();
}

void PianoRollComponent::NoteMoveModifier::sound (const Sonvale::editing::NoteMoveStep& step)
{
    auto& notes = target.getNotesAndLinks();
    const auto grabbedNote = notes.copyStoredNote (noteId);
    // True only if the grabbed note was found, which is what allows the later lines to dereference
    // it after testing this flag alone.
    const bool vocal = grabbedNote && onVocalTrack (target, grabbedNote->trackId);
    if (step.pitchChanged)
    {
        if (vocal)
        {
            // A duplicate previews the snippet of the note it was copied from, but at its own
            // start and pitch.
            const auto copy = owner.duplicateSourceIds.find (grabbedNote->id);
            RollVocal (target).triggerVocalSnippetPreview ((double) grabbedNote->startBeat,
                                                           copy != owner.duplicateSourceIds.end() ? copy->second
                                                                                                  : grabbedNote->id,
                                                           grabbedNote->midiNote);
        }
        else
        {
            std::vector<int> listed;
            {
                const auto reads = notes.read();
                // Merging into a set keeps a note that is in both the current and the initial
                // selection from sounding twice.
                std::set<int> ids = owner.selectedNoteIds;
                ids.insert (selectionAtStart.begin(), selectionAtStart.end());
                for (const int id : ids)
                    if (reads.find (id) != nullptr)
                        listed.push_back (id);
                const auto& links = reads.links();
                // Loops over a copy because the body appends to the list, which could invalidate
                // the iterators. It also means that only direct masters are added, not the masters
                // of those masters.
                for (const int id : std::vector<int> (listed))
                    for (const auto position : links.linksWithSlave (id))
                    {
                        const int master = links.links()[position].masterNoteId;
                        if (notes.findNoteById (master) != nullptr
                            && std::find (listed.begin(), listed.end(), master) == listed.end())
                            listed.push_back (master);
                    }
            }
            // Lowers each preview as more sound together, so the sum does not grow with the count:
            // four notes play at 0.5 each, a single one at full level.
            const float level = listed.size() > 1 ? 1.0f / std::sqrt ((float) listed.size()) : 1.0f;
            for (const int id : listed)
                target.getNotePreviews().triggerNotePreview (id, -1, level);
        }
        soundingPitch = step.grabbedPitch;
    }
    // Runs on steps without a pitch change too, so horizontal movement also updates the interim
    // position. Bounced notes are left out.
    if (vocal && ! grabbedNote->bounced)
        owner.updateVocalInterimPosition (grabbedNote->trackId);
}

// Collects everything under one read of the notes and acts only after that scope has closed,
// because bouncing, notifying and resynthesis are processor calls. The sets reduce the work to one
// pass per track and per sample path, however many selected notes share them.
void PianoRollComponent::handleNoteMoveComplete (ProcessorFacets& target, const Sonvale::editing::NoteMovePress& press)
{
    if (selectedNoteIds.empty())
        return;
    auto& notes = target.getNotesAndLinks();
    std::vector<juce::String> lines;
    std::vector<int> bounce;
    std::set<int> vocalTracks;
    std::set<juce::String> resynth;
    {
        const auto reads = notes.read();
        for (const int id : selectedNoteIds)
        {
            const auto* u = reads.find (id);
            if (u == nullptr)
                continue;
            const auto entry = press.find (id);
            // A note without a press entry is treated as unmoved: it is neither logged nor queued
            // for resynthesis, though its vocal track is still notified below.
            const bool moved = entry != press.end()
                               && (u->midiNote != entry->second.midiNote || u->startBeat != entry->second.startBeat);
            if (moved)
            {
                auto line = "[MOVE NOTE] id=" + juce::String (id) + " midi: " + juce::String (entry->second.midiNote)
                            + " -> " + juce::String (u->midiNote) + " beat: " + juce::String (entry->second.startBeat)
                            + " -> " + juce::String (u->startBeat);
                if (u->details().samplePath.isNotEmpty())
                    line << " sampleRate=" << juce::String (u->details().samplePlaybackRate, 4)
                         << " refPitch=" << juce::String ((int) u->details().sampleReferencePitch)
                         << " offset=" << juce::String (u->details().sampleOffsetSec, 4)
                         << " len=" << juce::String (u->lengthBeats, 4) << " bounced=" << (u->bounced ? "Y" : "N");
                lines.push_back (line);
                if (u->details().sampleMode == 2)
                    resynth.insert (u->details().samplePath);
            }
            if (! u->bounced && onVocalTrack (target, u->trackId))
                vocalTracks.insert (u->trackId);
            // An original is bounced when its copy lands on it in the same vocal track. Both
            // comparisons are strict, so touching is not overlapping: for an original spanning
            // beats 0 to 2, a copy at 1.5 triggers the bounce and one at 2 does not.
            if (const auto source = duplicateSourceIds.find (id); source != duplicateSourceIds.end())
                if (const auto* o = notes.findNoteById (source->second))
                    if (o->trackId == u->trackId && ! o->bounced && onVocalTrack (target, o->trackId)
                        && o->startBeat + o->lengthBeats > u->startBeat && u->startBeat + u->lengthBeats > o->startBeat)
                        bounce.push_back (o->id);
        }
    }
    for (const auto& line : lines)
        logLine (line);
    for (const int original : bounce)
        if (target.getFileExchange().bounceNoteToSample (original).isNotEmpty())
        {
            // Looked up for the log line only.
            int clone = -1;
            for (const auto& [copy, source] : duplicateSourceIds)
                if (source == original && selectedNoteIds.count (copy) != 0)
                    clone = copy;
            logLine ("[AUTO-BOUNCE] Bounced original note " + juce::String (original) + " (overlaps clone "
                     + juce::String (clone) + ")");
        }
    for (const int track : vocalTracks)
    {
        createVocalNoteOverrides (track);
        RollVocal (target).notifyVocalTrackChanged (track);
    }
    for (const auto& path : resynth)
        RollVocal (target).resynthAllVocalForSample (path);
}

// The completion work runs first and so sees the notes exactly as dropped, before overlap
// resolution can alter them.
void PianoRollComponent::NoteMoveModifier::approve()
{
    // The modifier has left activeDragModifier by now: its own processor, named.
    owner.handleNoteMoveComplete (target, positionsAtPress);
    // Takes the open edit, so it must precede the commit for its changes to belong to the same
    // drag.
    target.getNotesAndLinks().resolveEditedOverlaps (*edit, owner.selectedNoteIds);
    owner.refreshSwingMorphAnchorsForCurrentNotes (&owner.selectedNoteIds.ids());
    commitEdit();
    resetOwnerState();
}

void PianoRollComponent::NoteMoveModifier::cancel()
{
    // The snapshot of the press holds notes, links and loops: everything the steps touched.
    restorePressState();
    if (! owner.linkedProjectionEdits.empty())
        target.getClipEditing().syncLinkedMidiClipNoteEditableProjections (owner.linkedProjectionEdits);
    if (copyMode)
    {
        // Gathered into a separate list first, because the removal loop erases from the selection.
        std::vector<int> copies;
        for (const int id : owner.selectedNoteIds)
            if (positionsAtPress.count (id) == 0 || owner.duplicateSourceIds.count (id) != 0)
                copies.push_back (id);
        for (const int id : copies)
        {
            const bool handled = owner.deleteTimelineAddressForNoteIfAvailable (id);
            bool scratch = false;
            // Looked up again after the timeline deletion: a note still stored as projection
            // scratch has to be deleted directly even though that call reported success.
            if (const auto n = target.getNotesAndLinks().copyStoredNote (id))
                scratch = n->clipProjectionScratch;
            if (! handled || scratch)
                target.getNotesAndLinks().deleteNoteById (id);
            owner.selectedNoteIds.erase (id);
        }
    }
    target.getNotesAndLinks().markNoteLinkDataChanged (true);
    resetOwnerState();
    owner.invalidateRelationshipCache();
}

void PianoRollComponent::NoteMoveModifier::resetOwnerState()
{
    owner.noteMoveActive = false;
    owner.noteMoveAnchorNoteId = -1;
}

// --- the resize ---

void PianoRollComponent::beginNoteResizeDrag (int noteId, bool fromStart)
{
    installDragModifier (std::make_unique<NoteResizeModifier> (*this, noteId, fromStart));
}

// Records the press values that each step resizes from. The read scope closes before the undo
// state is captured.
PianoRollComponent::NoteResizeModifier::NoteResizeModifier (PianoRollComponent& roll, int id, bool start)
    : DragModifier (roll), noteId (id), fromStart (start)
{
    resize.grabbedNoteId = noteId;
    resize.fromStart = fromStart;
    {
        const auto reads = target.getNotesAndLinks().read();
        if (const auto* n = reads.find (noteId))
        {
            resize.startAtPress = n->startBeat;
            resize.lengthAtPress = n->lengthBeats;
            resize.rateAtPress = n->details().samplePlaybackRate;
        }
        // Lengths and rates are kept for the selection only, keyed by id; selected ids that are
        // not stored are skipped.
        for (const int selected : owner.selectedNoteIds)
            if (const auto* n = reads.find (selected))
            {
                resize.lengthsAtPress.emplace (selected, n->lengthBeats);
                resize.ratesAtPress.emplace (selected, n->details().samplePlaybackRate);
            }
        // Starts are kept for every stored note, so the request also carries press positions for
        // notes outside the selection.
        for (const auto& n : reads.store().notes())
            resize.startsAtPress.emplace (n.id, n.startBeat);
    }
    owner.resizingFromStart = fromStart;
    owner.resizingFromEnd = ! fromStart;
    owner.resizeNoteId = noteId;
    owner.dragAnchorOriginalStart = resize.startAtPress;
    captureUndoState();
}

void PianoRollComponent::NoteResizeModifier::update (const juce::MouseEvent& event)
{
    stepTo (event);
}

// Ignored unless a resize of the same edge is active, so an event for the other edge cannot drive
// this one.
void PianoRollComponent::handleNoteResizeDrag (const juce::MouseEvent& event, bool fromStart)
{
    if (auto* resize = dynamic_cast<NoteResizeModifier*> (activeDragModifier.get()); resize != nullptr && resize->fromStart == fromStart)
        resize->stepTo (event);
}

// Translates the pointer and modifier keys into one resize request. If the grabbed note is no
// longer stored, the step is dropped without touching anything.
void PianoRollComponent::NoteResizeModifier::stepTo (const juce::MouseEvent& event)
{
    auto& notes = target.getNotesAndLinks();
    const auto grabbed = notes.copyStoredNote (noteId);
    if (! grabbed)
        return;
    const bool shift = event.mods.isShiftDown();
    const bool stretch = owner.resizeStretchesSample;
    const int x = event.getEventRelativeTo (&owner).getPosition().x;
    const float beat = owner.pixelsPerBeat > 0.0f ? (float) x / owner.pixelsPerBeat : 0.0f;
    const float grid = owner.getSnapGridSizeAtBeat (resize.startAtPress);
    const bool group = owner.selectedNoteIds.count (noteId) != 0 && owner.selectedNoteIds.size() > 1;

    resize.noteIds = owner.selectedNoteIds;
    // Stretching a sample follows the pointer freely; only a plain start resize snaps.
    resize.start = fromStart && ! stretch ? owner.dualSnap (beat, resize.startAtPress, -1) : beat;
    resize.end = owner.pixelsPerBeat > 0.0f ? beat : 0.0f;
    // For an end resize without stretching, exactly one of the next two values is worked out.
    // Shift on a group snaps the shared end position, otherwise the length is snapped. On a grid
    // that rounds to half beats, a note at 1.25 with the pointer at 3.6 gets an end of 3.5 in the
    // first case, but a length of 2.5 and so an end of 3.75 in the second.
    resize.snappedEnd = ! fromStart && shift && group && ! stretch ? owner.snapBeatToGrid (beat) : 0.0f;
    resize.snappedLength = ! fromStart && ! (shift && group) && ! stretch
                               ? owner.snapBeatToGrid (beat - grabbed->startBeat)
                               : 0.0f;
    // The local grid size is the shortest length asked for, unless the grid is finer than the
    // fixed minimum.
    resize.minLength = grid > MIN_NOTE_LENGTH ? grid : MIN_NOTE_LENGTH;
    resize.commonEnd = shift;
    resize.push = event.mods.isCtrlDown() || event.mods.isCommandDown();
    resize.stretchSample = stretch;

    const auto step = notes.resizeNotes (*edit, resize);
    if (! fromStart)
        owner.resizeCommonEndBeat = step.commonEndBeat;
    if (! owner.linkedProjectionEdits.empty())
        target.getClipEditing().syncLinkedMidiClipNoteEditableProjections (owner.linkedProjectionEdits);
    edit->step();
    owner.repaint();
}

void PianoRollComponent::NoteResizeModifier::approve()
{
    auto& notes = target.getNotesAndLinks();
    const auto grabbed = notes.copyStoredNote (noteId);
    // Uses the copy taken before overlaps are resolved, so the remembered length is the one the
    // user dragged to.
    if (grabbed)
        notes.setLastNoteLength (grabbed->lengthBeats);
    notes.resolveEditedOverlaps (*edit, owner.selectedNoteIds);
    owner.refreshSwingMorphAnchorsForCurrentNotes (&owner.selectedNoteIds.ids());
    if (grabbed && grabbed->details().sampleMode == 2)
        RollVocal (target).resynthAllVocalForSample (grabbed->details().samplePath);
    commitEdit();
    resetOwnerState();
}

void PianoRollComponent::NoteResizeModifier::cancel()
{
    // The press's snapshot holds every start, length and rate, repetitions included.
    restorePressState();
    if (! owner.linkedProjectionEdits.empty())
        target.getClipEditing().syncLinkedMidiClipNoteEditableProjections (owner.linkedProjectionEdits);
    target.getNotesAndLinks().markNoteLinkDataChanged (true);
    resetOwnerState();
}

// The stretch choice is read afresh on each step, so it is cleared only here, at the end of the
// drag, and does not carry over to the next resize.
void PianoRollComponent::NoteResizeModifier::resetOwnerState()
{
    owner.resizingFromStart = owner.resizingFromEnd = false;
    owner.resizeNoteId = -1;
    owner.resizeCommonEndBeat = -1.0f;
    owner.resizeStretchesSample = false;
}
