// The duplicate drag: an armed press that moves more than 5 px copies the
// selection in place, with the links among it (and, when asked, to the
// sources or the outside masters), selects the copies and hands them to the
// move drag. Copying and moving are one undo step; a cancel removes both.

#include "pianoroll/NoteMoveModifier.h"
#include "processor/NoteEdit.h"
#include "pianoroll/PianoRollUndo.h"
#include "pianoroll/PianoRollVoiceCalls.h"

#include "harmony/LinkStore.h"
#include "model/TimelineProjection.h"
#include "model/Track.h"
#include "processor/ClipEditing.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollSamples.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "sampler/samples/SampleOverlayEngine.h"

#include <algorithm>
#include <map>


void PianoRollComponent::handleDuplicateDrag (const juce::MouseEvent& e)
{
    const auto pos = e.getEventRelativeTo (this).getPosition();
    const int dx = pos.x - duplicateDragStart.x, dy = pos.y - duplicateDragStart.y;
    // Compares squared distances: a move of 3 by 4 pixels gives 25 and stays armed, while 4 by 4
    // gives 32 and starts the copy.
    if (dx * dx + dy * dy <= 25)
        return;

    auto& p = *getEditProcessor();
    auto& notes = p.getNotesAndLinks();
    // Disarmed before any copying, so later mouse moves do not start a second duplicate.
    duplicateDragPending = false;
    // Pressing an unselected note duplicates that note alone, so the old selection is dropped
    // first.
    if (! duplicateDragNoteWasSelected)
    {
        selectedNoteIds.clear();
        selectedTimelineAddresses.clear();
        selectOnlyTimelineNote (duplicateDragNoteId);
    }
    // A standing projection is written back first: forgotten, its scratch note would stay beside the copies.
    commitEditableClipProjectionIfNeeded();
    // Begun once the projection is back in its clip and before any copy: a cancel returns here.
    saveGestureUndoState();

    // The selection is passed as a separate set, because selectedNoteIds is cleared and refilled
    // with the copies below.
    const auto made = p.getClipEditing().duplicateInPlace (*gestureEdit, std::set<int> (selectedNoteIds),
                                                           linkDuplicatesToSources, duplicateDragCopiesIncomingLinks);
    const auto& copies = made.copies;
    const auto& copyOf = made.copyOf;
    const auto& endpointOf = made.endpointOf;
    std::vector<Sonvale::TimelineNoteAddress> clipAddresses;
    // Copies that stand for notes inside clips also need a timeline address, built from the clip
    // note and its repeat, so that they can be selected by address as well as by scratch note id.
    for (const auto& edit : made.projections)
    {
        linkedProjectionEdits.push_back (edit);
        Sonvale::TimelineNoteAddress a;
        a.kind = Sonvale::TimelineNoteAddress::kindClipNote;
        a.noteId = edit.scratchNoteId;
        a.trackId = edit.trackId;
        a.clipId = edit.clipId;
        a.clipNoteId = edit.clipNoteId;
        a.repeatIndex = edit.repeatIndex;
        clipAddresses.push_back (a);
    }
    if (! linkedProjectionEdits.empty())
    {
        editableProjectionNoteIds = copies;
        // Loops over a copy of the list, so the iteration stays valid even if registering a group
        // alters the member list.
        for (const auto& edit : std::vector<ClipEditing::LinkedClipProjectionEdit> (linkedProjectionEdits))
            addEditableClipProjectionGroup (edit.trackId, edit.clipId, { edit.scratchNoteId });
    }

    selectedNoteIds.clear();
    selectedTimelineAddresses.clear();
    selectedNoteIds.insert (copies.begin(), copies.end());
    for (const auto& a : clipAddresses)
        selectedTimelineAddresses.insert_or_assign (keyOf (a), a);

    const auto pressedCopy = copyOf.find (duplicateDragNoteId);
    // The drag is anchored on the copy of the pressed note. If that note was not copied, the first
    // copy stands in, and with no copies at all the original note is used.
    const int anchor = pressedCopy != copyOf.end() ? pressedCopy->second
                       : ! copies.empty()          ? copies.front()
                                                   : duplicateDragNoteId;
    // The move starts from the harmonic of the first link in which the anchor is the slave, or
    // from 1 when it has none.
    int anchorHarmonic = 1;
    for (const auto& link : notes.getLinks())
        if (link.slaveNoteId == anchor)
        {
            anchorHarmonic = link.masterHarmonic;
            break;
        }

    for (const auto& [id, endpoint] : endpointOf)
    {
        juce::ignoreUnused (endpoint);
        const auto copy = copyOf.find (id);
        if (copy == copyOf.end())
            continue;
        // Maps copy to source, the reverse of copyOf, so that a copy's original can be found from
        // the copy's id.
        duplicateSourceIds[copy->second] = id;
        logLine ("[CLONE] Duplicated note " + juce::String (id) + " -> " + juce::String (copy->second));
    }

    std::optional<Sonvale::Note> anchorNote;
    anchorNote = notes.copyStoredNote (anchor);
    if (anchorNote)
    {
        const auto settings = RollTracks (p);
        const int index = settings.trackIndexForId (anchorNote->trackId);
        const auto type = index >= 0 ? settings.getTracks()[(size_t) index].synthType : Sonvale::SynthType {};
        // The index is tested again because type is just a default value when the track is not
        // found.
        if (index >= 0 && (type == Sonvale::SynthType::DiffSinger || type == Sonvale::SynthType::Utau))
        {
            const auto source = duplicateSourceIds.find (anchor);
            // The preview is given the source note's id where one is known, with the pitch and
            // start beat of the anchor.
            RollVocal (p).triggerVocalSnippetPreview (anchorNote->startBeat,
                                                           source != duplicateSourceIds.end() ? source->second : anchor,
                                                           anchorNote->midiNote);
        }
    }
    PianoRollSamples (p).ensureSamplesLoaded (notes.getNotes());

    auto move = std::make_unique<NoteMoveModifier> (*this, anchor, duplicateDragStart, true, std::set<int> {},
                                                    anchorHarmonic);
    // Suppression is turned on before installing, so that installDragModifier can see it and keep
    // it on if it replaces another gesture.
    move->suppressVocalRenderWhileDragging();
    installDragModifier (std::move (move));
    // Feeds the current event in at once, so the copies move to the pointer now instead of waiting
    // for the next mouse move. The modifier measures from duplicateDragStart, so the pixels
    // already travelled count.
    activeDragModifier->update (e);
    updateDragAutoPanFromEvent (e);

    // The press options are cleared after their last use above, so they do not carry over to a
    // later drag.
    duplicateDragCopiesIncomingLinks = false;
    duplicateDragNoteId = -1;
    invalidateRelationshipCache();
}
