// The duplicate drag: an armed press that moves more than 5 px copies the
// selection in place, with the links among it (and, when asked, to the
// sources or the outside masters), selects the copies and hands them to the
// move drag. Copying and moving are one undo step; a cancel removes both.

#include "pianoroll/NoteMoveModifier.h"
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

namespace
{
// The id links to this instance are stored under.
int linkEndpointId (const Sonvale::Note& n)
{
    if (n.fromClipId >= 0 && n.sourceNoteId >= 0)
        return Sonvale::projectedClipNoteId (n.fromClipId, n.sourceNoteId, n.fromClipRepeatIndex);
    return n.id;
}

void appendOnce (std::vector<int>& list, int id)
{
    if (std::find (list.begin(), list.end(), id) == list.end())
        list.push_back (id);
}
} // namespace

void PianoRollComponent::handleDuplicateDrag (const juce::MouseEvent& e)
{
    const auto pos = e.getEventRelativeTo (this).getPosition();
    const int dx = pos.x - duplicateDragStart.x, dy = pos.y - duplicateDragStart.y;
    if (dx * dx + dy * dy <= 25)
        return;

    auto& p = *getEditProcessor();
    auto& notes = p.getNotesAndLinks();
    duplicateDragPending = false;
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

    std::vector<int> copies;
    std::vector<Sonvale::TimelineNoteAddress> clipAddresses;
    std::map<int, int> copyOf;     // source id or its link endpoint -> copy
    std::map<int, int> endpointOf; // selected id -> its link endpoint
    for (const int id : std::set<int> (selectedNoteIds))
    {
        const auto t = notes.findTimelineNoteById (id);
        if (! t)
            continue;
        const int endpoint = linkEndpointId (*t);
        endpointOf[id] = endpoint;
        auto copy = *t;
        copy.centsOffset = 0.0f;
        copy.sourceNoteId = -1;
        copy.clipProjectionScratch = false;
        copy.fromClipId = -1;
        copy.fromClipRepeatIndex = 0;
        const auto added = notes.addTimelineNoteTargetingClipByStart (copy, t->startBeat, t->trackId);
        int copyId = added.noteId;
        if (added.wroteToClip)
        {
            int scratch = -1;
            if (p.getClipEditing().createLinkedMidiClipNoteEditableProjection (added.trackId, added.clipId,
                                                                             added.noteId, added.repeatIndex,
                                                                             &scratch, false, false)
                && scratch >= 0)
            {
                linkedProjectionEdits.push_back ({ scratch, added.trackId, added.clipId, added.noteId,
                                                   added.repeatIndex });
                Sonvale::TimelineNoteAddress a;
                a.kind = Sonvale::TimelineNoteAddress::kindClipNote;
                a.noteId = scratch;
                a.trackId = added.trackId;
                a.clipId = added.clipId;
                a.clipNoteId = added.noteId;
                a.repeatIndex = added.repeatIndex;
                clipAddresses.push_back (a);
                copyId = scratch;
            }
        }
        if (copyId < 0)
            continue;
        copies.push_back (copyId);
        copyOf[id] = copyId;
        copyOf[endpoint] = copyId;
    }
    if (! linkedProjectionEdits.empty())
    {
        editableProjectionNoteIds = copies;
        for (const auto& edit : std::vector<ClipEditing::LinkedClipProjectionEdit> (linkedProjectionEdits))
            addEditableClipProjectionGroup (edit.trackId, edit.clipId, { edit.scratchNoteId });
    }

    std::vector<int> createdLinks;
    const auto links = notes.getLinks();
    for (const auto& link : links)
    {
        const auto slave = copyOf.find (link.slaveNoteId), master = copyOf.find (link.masterNoteId);
        if (slave == copyOf.end() || master == copyOf.end())
            continue;
        if (const int made = copyHarmonicLinkToNewPair (link, slave->second, master->second); made >= 0)
            appendOnce (createdLinks, made);
    }

    if (linkDuplicatesToSources)
        for (const auto& [id, endpoint] : endpointOf)
        {
            const auto copy = copyOf.find (id);
            if (copy == copyOf.end())
                continue;
            bool incoming = hasIncomingHarmonicLink (copy->second);
            if (duplicateDragCopiesIncomingLinks)
                for (const auto& link : links)
                {
                    if (link.slaveNoteId != id && link.slaveNoteId != endpoint)
                        continue;
                    if (copyOf.count (link.masterNoteId) != 0)
                        continue;
                    if (const int made = copyHarmonicLinkToNewPair (link, copy->second, link.masterNoteId); made >= 0)
                    {
                        appendOnce (createdLinks, made);
                        incoming = true;
                    }
                }
            if (! incoming)
                notes.createLink (copy->second, endpoint);
        }

    if (! createdLinks.empty())
    {
        const auto held = notes.lockNotes();
        for (const int linkId : createdLinks)
            notes.repositionSlaveForCascade (linkId);
    }

    selectedNoteIds.clear();
    selectedTimelineAddresses.clear();
    selectedNoteIds.insert (copies.begin(), copies.end());
    for (const auto& a : clipAddresses)
        selectedTimelineAddresses.insert_or_assign (keyOf (a), a);

    const auto pressedCopy = copyOf.find (duplicateDragNoteId);
    const int anchor = pressedCopy != copyOf.end() ? pressedCopy->second
                       : ! copies.empty()          ? copies.front()
                                                   : duplicateDragNoteId;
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
        duplicateSourceIds[copy->second] = id;
        logLine ("[CLONE] Duplicated note " + juce::String (id) + " -> " + juce::String (copy->second));
    }

    std::optional<Sonvale::Note> anchorNote;
    {
        const auto held = notes.lockNotes();
        if (const auto* n = notes.findNoteById (anchor))
            anchorNote = *n;
    }
    if (anchorNote)
    {
        const auto settings = RollTracks (p);
        const int index = settings.trackIndexForId (anchorNote->trackId);
        const auto type = index >= 0 ? settings.getTracks()[(size_t) index].synthType : Sonvale::SynthType {};
        if (index >= 0 && (type == Sonvale::SynthType::DiffSinger || type == Sonvale::SynthType::Utau))
        {
            const auto source = duplicateSourceIds.find (anchor);
            RollVocal (p).triggerVocalSnippetPreview (anchorNote->startBeat,
                                                           source != duplicateSourceIds.end() ? source->second : anchor,
                                                           anchorNote->midiNote);
        }
    }
    PianoRollSamples (p).ensureSamplesLoaded (notes.getNotes());

    auto move = std::make_unique<NoteMoveModifier> (*this, anchor, duplicateDragStart, true, std::set<int> {},
                                                    anchorHarmonic);
    move->suppressVocalRenderWhileDragging();
    installDragModifier (std::move (move));
    activeDragModifier->update (e);
    updateDragAutoPanFromEvent (e);

    duplicateDragCopiesIncomingLinks = false;
    duplicateDragNoteId = -1;
    invalidateRelationshipCache();
}
