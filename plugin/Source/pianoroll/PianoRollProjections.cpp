/*
 * Clip notes that a gesture or command wants to change are swapped for free notes, and a later
 * commit puts them back into their clips. The two hit functions make one scratch note per linked
 * instance and record it both in linkedProjectionEdits and as a group, while the repeat
 * preparation splits whole passes off and records groups alone. The commit takes its linked branch
 * whenever linkedProjectionEdits holds anything, and the group branch otherwise. Note ids change
 * on the way in and on the way out, so each step rebuilds selectedNoteIds and
 * selectedTimelineAddresses to follow the same notes.
 */
#include "pianoroll/PianoRollComponent.h"

#include "model/TimelineProjection.h"
#include "model/Track.h"
#include "processor/ClipEditing.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"

#include <algorithm>
#include <cmath>

// Editable clip projections: a clip-note instance (linked: one scratch note
// per instance, written into the clip note, so every pass shows the edit) or
// a whole pass (divergent: split off into a clip of its own and emptied into
// scratch notes) stands as free notes while a gesture or command edits it,
// and the commit writes it back. The roll keeps only the bookkeeping; every
// operation goes to the edit processor, which owns the notes.

namespace
{
using Address = Sonvale::TimelineNoteAddress;

// noteId is the id the note bears in the timeline at that moment, clipNoteId the id inside the
// clip. For a linked scratch note the two differ; for a pass split off into its own clip the
// callers pass the same id for both, with repeatIndex 0.
Address clipAddress (int noteId, int trackId, int clipId, int clipNoteId, int repeatIndex)
{
    Address a;
    a.kind = Address::kindClipNote;
    a.noteId = noteId;
    a.trackId = trackId;
    a.clipId = clipId;
    a.clipNoteId = clipNoteId;
    a.repeatIndex = repeatIndex;
    return a;
}

bool holdsId (const std::vector<int>& ids, int id) { return std::find (ids.begin(), ids.end(), id) != ids.end(); }
} // namespace

// Either list alone is enough. The single track, clip and note-id fields count only when all three
// are set, so a half-filled set does not hold up a commit.
bool PianoRollComponent::editableClipProjectionStands() const
{
    return ! linkedProjectionEdits.empty() || ! editableProjectionGroups.empty()
        || (editableProjectionTrackId >= 0 && editableProjectionClipId >= 0 && ! editableProjectionNoteIds.empty());
}

// Both places are searched because the flat id list may mirror only the first group; notes of a
// second group are then found through the groups alone.
bool PianoRollComponent::isEditableClipProjectionNoteId (int noteId) const
{
    if (holdsId (editableProjectionNoteIds, noteId))
        return true;
    return std::any_of (editableProjectionGroups.begin(), editableProjectionGroups.end(),
                        [noteId] (const EditableClipProjectionGroup& g) { return holdsId (g.noteIds, noteId); });
}

// Drops the roll's bookkeeping without calling the edit processor, so notes that still stand there
// are neither written back nor removed. Whoever wants the edits kept has to commit first.
void PianoRollComponent::clearEditableClipProjection()
{
    editableProjectionTrackId = editableProjectionClipId = -1;
    editableProjectionNoteIds.clear();
    editableProjectionGroups.clear();
    linkedProjectionEdits.clear();
}

// The first group added also fills the single track, clip and id fields; later groups are only
// appended. After adding (3, 7, {40}) and (3, 8, {41}) the fields still say track 3, clip 7, notes
// {40}. A negative id or an empty list adds nothing.
void PianoRollComponent::addEditableClipProjectionGroup (int trackId, int clipId, const std::vector<int>& noteIds)
{
    if (trackId < 0 || clipId < 0 || noteIds.empty())
        return;
    editableProjectionGroups.push_back ({ trackId, clipId, noteIds });
    if (editableProjectionTrackId < 0 || editableProjectionClipId < 0)
    {
        editableProjectionTrackId = trackId;
        editableProjectionClipId = clipId;
        editableProjectionNoteIds = noteIds;
    }
}

// The new note joins the clip named by the single fields, not the clip under it. It goes into the
// flat list and the matching group alike, so that the commit, which reads the groups, sees it; an
// id already present is not added twice.
void PianoRollComponent::includeNoteInEditableClipProjection (int noteId)
{
    if (noteId < 0 || editableProjectionTrackId < 0 || editableProjectionClipId < 0)
        return;
    if (! holdsId (editableProjectionNoteIds, noteId))
        editableProjectionNoteIds.push_back (noteId);
    for (auto& group : editableProjectionGroups)
        if (group.trackId == editableProjectionTrackId && group.clipId == editableProjectionClipId)
        {
            if (! holdsId (group.noteIds, noteId))
                group.noteIds.push_back (noteId);
            return;
        }
    // No group matched, so one is built from the flat list, which already contains noteId at this
    // point.
    editableProjectionGroups.push_back (
        { editableProjectionTrackId, editableProjectionClipId, editableProjectionNoteIds });
}

// Returns the id the gesture must go on with: hitNoteId itself when the last hit was not on a clip
// note, the new scratch note's id when one was made, or -1 when the projection failed. The old id
// stops standing for the note once a scratch id is returned.
int PianoRollComponent::prepareEditableClipProjectionForHit (int hitNoteId, juce::Point<int>)
{
    if (lastHitClipId < 0 || lastHitRepeatIndex < 0)
        return hitNoteId;

    // A hit inside a selection of several clip notes projects all of them. Free notes do not
    // count: with two clip notes and one free note selected, clipAddresses is 2 and a hit on
    // either clip note takes this route, while one clip note and five free notes stay on the
    // single path below.
    if (lastHitTimelineAddress)
    {
        int clipAddresses = 0;
        bool hitSelected = false;
        for (const auto& [key, a] : selectedTimelineAddresses)
            if (a.kind == Address::kindClipNote)
            {
                ++clipAddresses;
                hitSelected = hitSelected || sameInstance (a, *lastHitTimelineAddress);
            }
        if (clipAddresses > 1 && hitSelected)
            return prepareEditableClipProjectionForSelectedHit();
    }

    const int track = lastHitClipTrackId, clip = lastHitClipId, repeat = lastHitRepeatIndex;
    // The clip note id is taken over only if the last hit address names the same track, clip and
    // pass as the lastHitClip fields; otherwise -1 goes to the processor.
    int clipNote = -1;
    if (lastHitTimelineAddress && lastHitTimelineAddress->kind == Address::kindClipNote
        && lastHitTimelineAddress->trackId == track && lastHitTimelineAddress->clipId == clip
        && lastHitTimelineAddress->repeatIndex == repeat)
        clipNote = lastHitTimelineAddress->clipNoteId;
    // The hit is used up here, after its values were copied to locals. A second call without a new
    // hit returns its argument unchanged.
    lastHitClipId = lastHitRepeatIndex = lastHitClipTrackId = -1;

    int scratchId = -1;
    const bool made = getEditProcessor()->getClipEditing().createLinkedMidiClipNoteEditableProjection (
        track, clip, clipNote, repeat, &scratchId, true, false);
    selectedTimelineAddresses.clear();
    if (! made || scratchId < 0)
    {
        clearEditableClipProjection();
        return -1;
    }
    duplicateDragPending = duplicateDragCopiesIncomingLinks = false;
    duplicateDragNoteId = -1;
    editableProjectionTrackId = track;
    editableProjectionClipId = clip;
    editableProjectionNoteIds = { scratchId };
    editableProjectionGroups.clear();
    addEditableClipProjectionGroup (track, clip, { scratchId });
    // This record sends the commit down its linked branch, and it is the only tie between the
    // scratch note and the clip note and pass it stands for.
    linkedProjectionEdits.push_back ({ scratchId, track, clip, clipNote, repeat });
    const auto address = clipAddress (scratchId, track, clip, clipNote, repeat);
    selectedNoteIds = { scratchId };
    selectedTimelineAddresses = { { keyOf (address), address } };
    lastHitTimelineAddress = address;
    repaint();
    return scratchId;
}

// Makes one scratch note for each selected clip note and leaves selected free notes as they are. A
// target that fails drops out of the new selection while the others go on. Returns the scratch id
// of the hit note, the first one made if the hit itself failed, or -1 if none was made.
int PianoRollComponent::prepareEditableClipProjectionForSelectedHit()
{
    struct ClipTarget
    {
        int trackId, clipId, clipNoteId, repeatIndex;
        bool isHit;
    };
    // The targets are copied out and the hit is marked before the loop below, because the loop
    // overwrites lastHitTimelineAddress with a scratch note's address.
    std::vector<ClipTarget> targets;
    std::set<int> ids;
    std::map<Sonvale::TimelineNoteAddressKey, Address> addresses;
    for (const auto& [key, a] : selectedTimelineAddresses)
    {
        if (a.kind == Address::kindClipNote)
            targets.push_back ({ a.trackId, a.clipId, a.clipNoteId, a.repeatIndex,
                                 lastHitTimelineAddress && sameInstance (a, *lastHitTimelineAddress) });
        else
        {
            ids.insert (a.noteId);
            addresses.emplace (key, a);
        }
    }
    lastHitClipId = lastHitRepeatIndex = lastHitClipTrackId = -1;
    duplicateDragPending = duplicateDragCopiesIncomingLinks = false;
    duplicateDragNoteId = -1;

    auto& clips = getEditProcessor()->getClipEditing();
    std::vector<int> made;
    int result = -1;
    for (size_t i = 0; i < targets.size(); ++i)
    {
        const auto& t = targets[i];
        int scratchId = -1;
        // Only the first discards: the scratch notes of earlier targets of this call stay.
        if (! clips.createLinkedMidiClipNoteEditableProjection (t.trackId, t.clipId, t.clipNoteId, t.repeatIndex,
                                                                &scratchId, i == 0, false)
            || scratchId < 0)
            continue;
        made.push_back (scratchId);
        linkedProjectionEdits.push_back ({ scratchId, t.trackId, t.clipId, t.clipNoteId, t.repeatIndex });
        const auto address = clipAddress (scratchId, t.trackId, t.clipId, t.clipNoteId, t.repeatIndex);
        addresses.insert_or_assign (keyOf (address), address);
        ids.insert (scratchId);
        if (t.isHit)
        {
            lastHitTimelineAddress = address;
            result = scratchId;
        }
    }
    // Nothing was projected, so selectedNoteIds and selectedTimelineAddresses keep their old
    // content; the new sets are only moved in further down.
    if (made.empty())
    {
        clearEditableClipProjection();
        return -1;
    }
    // Rebuilt with one group per scratch note, so two notes of the same clip give two groups with
    // equal track and clip.
    editableProjectionGroups.clear();
    for (const auto& e : linkedProjectionEdits)
        if (e.trackId >= 0 && e.clipId >= 0)
            addEditableClipProjectionGroup (e.trackId, e.clipId, { e.scratchNoteId });
    // The flat list takes all the scratch notes made in this call, even when they come from
    // different clips; the groups keep them apart by clip.
    editableProjectionNoteIds = made;
    selectedNoteIds = std::move (ids);
    selectedTimelineAddresses = std::move (addresses);
    repaint();
    return result >= 0 ? result : made.front();
}

// Splits off each pass that holds a selected clip note, so that the command that follows changes
// that pass and not its siblings. Returns true also when there is nothing to split. False means a
// pass could not be split and the failure has already been reported.
bool PianoRollComponent::prepareAddressSelectedClipRepeatsForSelectedNoteMutation (const juce::String& reason)
{
    ++clipRepeatPreparations;
    lastClipRepeatPreparation = reason;
    if (selectedTimelineAddresses.empty())
        return true;

    auto& P = *getEditProcessor();
    // Start and key are stored beside the address because the note id may not outlive the split of
    // another pass; they are what the note is found by afterwards.
    struct Target
    {
        Address address;
        float startBeat = 0.0f;
        int midiNote = 60;
    };
    std::vector<Target> targets;
    {
        // byKey holds pointers into this timeline snapshot, so both stay inside the block. The
        // targets copy the values they need and remain valid after it.
        const auto timeline = RollNotes (P).getTimelineNotesShared();
        std::map<Sonvale::TimelineNoteAddressKey, const Sonvale::Note*> byKey;
        for (const auto& n : *timeline)
            if (n.fromClipId >= 0)
                byKey.emplace (Sonvale::TimelineNoteAddressKey::fromNote (n), &n);
        for (const auto& [key, a] : selectedTimelineAddresses)
        {
            // Skipped are free notes, addresses whose note is not in selectedNoteIds, and notes
            // that already stand as a projection, which would otherwise be split a second time.
            if (a.kind != Address::kindClipNote || selectedNoteIds.count (a.noteId) == 0
                || isEditableClipProjectionNoteId (a.noteId))
                continue;
            const auto found = byKey.find (key);
            if (found != byKey.end())
                targets.push_back ({ a, found->second->startBeat, found->second->midiNote });
        }
    }
    if (targets.empty())
        return true;

    // Track and clip ascending, later passes first, so an earlier pass is split off after the later ones.
    struct GroupKey
    {
        int trackId, clipId, repeatIndex;
        // repeatIndex is swapped between the two sides, which turns its order round: for track 1
        // and clip 4, pass 2 compares 0 < 2 against pass 0 and so comes first.
        bool operator< (const GroupKey& o) const
        {
            return std::tie (trackId, clipId, o.repeatIndex) < std::tie (o.trackId, o.clipId, repeatIndex);
        }
    };
    std::map<GroupKey, std::vector<Target>> groups;
    for (const auto& t : targets)
        groups[{ t.address.trackId, t.address.clipId, t.address.repeatIndex }].push_back (t);

    // Starts as the whole selection; each split member's old id is exchanged below for its
    // projected one, so selected free notes keep their ids.
    std::set<int> ids = selectedNoteIds;
    std::map<Sonvale::TimelineNoteAddressKey, Address> addresses;
    for (auto& [key, members] : groups)
    {
        // The earliest member comes first, and it is the one that decides which clip and pass get
        // split.
        std::stable_sort (members.begin(), members.end(),
                          [] (const Target& a, const Target& b) { return a.startBeat < b.startBeat; });
        // The pass as it stands now. An earlier split of the same clip gave
        // the rest of its passes new clip and note ids, so an instance whose
        // id is gone is found again by track, start and key.
        int track = key.trackId, clip = key.clipId, repeat = key.repeatIndex;
        std::vector<int> currentClipNotes;
        {
            // Read again for each group, because the split in the previous turn changed the
            // timeline.
            const auto timeline = RollNotes (P).getTimelineNotesShared();
            // Looks by id first and by key second, both times on the same track and within 0.0005
            // beats of the stored start. For a start of 8.0 a note at 8.0003 matches and one at
            // 8.001 does not, which keeps the same note in another pass from being taken.
            const auto current = [&timeline] (const Target& t) -> const Sonvale::Note* {
                const auto near = [&t] (const Sonvale::Note& n) {
                    return n.trackId == t.address.trackId && n.fromClipId >= 0 && ! n.clipProjectionScratch
                        && std::abs (n.startBeat - t.startBeat) <= 0.0005f;
                };
                auto found = std::find_if (timeline->begin(), timeline->end(), [&] (const Sonvale::Note& n) {
                    return near (n) && n.id == t.address.noteId;
                });
                if (found == timeline->end())
                    found = std::find_if (timeline->begin(), timeline->end(), [&] (const Sonvale::Note& n) {
                        return near (n) && n.midiNote == t.midiNote;
                    });
                return found != timeline->end() ? &*found : nullptr;
            };
            // If the first member is not found, the track, clip and pass from the selection stay
            // in force. A negative repeat index is read as pass 0.
            if (const auto* first = current (members.front()))
            {
                track = first->trackId;
                clip = first->fromClipId;
                repeat = std::max (first->fromClipRepeatIndex, 0);
            }
            for (const auto& t : members)
            {
                // One entry per member in the same order, since the loop after the split pairs
                // them by index. The id wanted is the one inside the clip: sourceNoteId where set,
                // else the note's own id, and the selection's clipNoteId if the note is gone or
                // lies in another clip.
                const auto* n = current (t);
                currentClipNotes.push_back (n != nullptr && n->fromClipId == clip
                                                ? (n->sourceNoteId >= 0 ? n->sourceNoteId : n->id)
                                                : t.address.clipNoteId);
            }
        }
        std::vector<int> projected;
        int divergedClipId = -1;
        std::map<int, int> clipNoteToProjected;
        const bool ok = P.getClipEditing().divergeMidiClipLoopInstanceToEditableProjection (
            track, clip, repeat, &projected, &divergedClipId, &clipNoteToProjected, false);
        if (! ok || divergedClipId < 0 || projected.empty())
        {
            const auto message = "Could not prepare this repeated clip selection for " + reason + ".";
            logLine ("[CLIP REPEAT EDIT] " + message);
            // Passes already split in this call are committed before the failure is reported, so
            // they do not stay behind as free notes.
            commitEditableClipProjectionIfNeeded();
            if (onProjectionFailure)
                onProjectionFailure (message);
            else
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Clip repeat selection",
                                                        message);
            return false;
        }
        // The group names the clip that was split off, not the looped one, because that is where
        // the commit has to write the notes.
        if (track >= 0)
            addEditableClipProjectionGroup (track, divergedClipId, projected);
        for (size_t i = 0; i < members.size(); ++i)
        {
            const auto& t = members[i];
            ids.erase (t.address.noteId);
            // A member with no counterpart in the split pass just leaves the selection, as its old
            // id was erased above.
            const auto mapped = clipNoteToProjected.find (currentClipNotes[i]);
            if (mapped == clipNoteToProjected.end())
                continue;
            ids.insert (mapped->second);
            const auto a = clipAddress (mapped->second, track, divergedClipId, mapped->second, 0);
            addresses.insert_or_assign (keyOf (a), a);
        }
    }
    selectedNoteIds = std::move (ids);
    selectedTimelineAddresses = std::move (addresses);
    // The remembered hit may name an instance that has just been replaced.
    lastHitTimelineAddress.reset();
    rememberVelocityForNewNotesFromSelection();
    if (onSelectionChanged)
        onSelectionChanged();
    repaint();
    return true;
}

// Writes a standing projection back and turns the selection from free notes into the clip
// instances they became. With nothing standing only the counter moves, so it can be called before
// any step that needs the clips up to date.
void PianoRollComponent::commitEditableClipProjectionIfNeeded()
{
    ++projectionCommitChecks;
    if (! editableClipProjectionStands())
        return;
    auto& P = *getEditProcessor();
    auto& clips = P.getClipEditing();

    if (! linkedProjectionEdits.empty())
    {
        const auto edits = linkedProjectionEdits;
        // Notes a gesture added to the projection (the knife's right parts) go into the clip too.
        std::vector<ClipEditing::LinkedClipProjectionAddition> additions;
        // The starts are read before the commit, because afterwards the note exists as one
        // instance per pass and only its start tells which of them it was.
        std::vector<std::pair<int, float>> addedStarts; // the selected ones, with their starts
        {
            const auto isScratch = [&edits] (int id) {
                return std::any_of (edits.begin(), edits.end(), [id] (const auto& e) { return e.scratchNoteId == id; });
            };
            RollNotes notes (P);
            for (const auto& group : editableProjectionGroups)
                for (const int id : group.noteIds)
                    if (! isScratch (id))
                        if (const auto n = notes.copyStoredNote (id); n && ! n->clipProjectionScratch)
                        {
                            additions.push_back ({ id, group.trackId, group.clipId });
                            if (selectedNoteIds.count (id) != 0)
                                addedStarts.emplace_back (id, n->startBeat);
                        }
        }
        clips.commitLinkedMidiClipNoteEditableProjections (edits, additions);
        std::vector<int> scratchIds;
        for (const auto& e : edits)
            scratchIds.push_back (e.scratchNoteId);
        // Sorted so that the last hit does not depend on the order of the edits: with scratch
        // notes 51 and 48 both selected, noted.back() is the instance made from 51.
        std::sort (scratchIds.begin(), scratchIds.end());
        std::vector<Address> noted;
        for (const int scratch : scratchIds)
        {
            const auto edit = std::find_if (edits.begin(), edits.end(),
                                            [scratch] (const auto& e) { return e.scratchNoteId == scratch; });
            for (auto it = selectedTimelineAddresses.begin(); it != selectedTimelineAddresses.end();)
                if (it->second.noteId == scratch)
                {
                    // The scratch id ends with the commit, so the address is rebuilt with the id
                    // the timeline gives this clip note in this pass.
                    noted.push_back (clipAddress (Sonvale::projectedClipNoteId (edit->clipId, edit->clipNoteId,
                                                                                edit->repeatIndex),
                                                  edit->trackId, edit->clipId, edit->clipNoteId, edit->repeatIndex));
                    it = selectedTimelineAddresses.erase (it);
                }
                else
                    ++it;
        }
        if (! noted.empty())
            lastHitTimelineAddress = noted.back();
        selectedNoteIds.clear();
        for (const auto& e : edits)
            if (e.clipNoteId >= 0)
                selectedNoteIds.insert (Sonvale::projectedClipNoteId (e.clipId, e.clipNoteId, e.repeatIndex));
        selectedTimelineAddresses.clear();
        for (const auto& a : noted)
            selectedTimelineAddresses.insert_or_assign (keyOf (a), a);
        if (! addedStarts.empty())
        {
            // A selected added note stays selected as the instance it became.
            const auto timeline = RollNotes (P).getTimelineNotesShared();
            for (const auto& [id, start] : addedStarts)
            {
                for (const auto& n : *timeline)
                    if (n.fromClipId >= 0 && (n.sourceNoteId >= 0 ? n.sourceNoteId : n.id) == id
                        && std::abs (n.startBeat - start) <= 0.0005f)
                        if (const auto a = makeTimelineNoteAddress (n))
                        {
                            selectedNoteIds.insert (n.id);
                            selectedTimelineAddresses.insert_or_assign (keyOf (*a), *a);
                        }
            }
        }
        clearEditableClipProjection();
        if (onSelectionChanged)
            onSelectionChanged();
        // The linked edits have groups too, and going on would commit the same notes a second time
        // as whole passes.
        return;
    }

    // Works on a copy, which grows below. Without groups, one is made from the single track, clip
    // and id fields.
    auto groups = editableProjectionGroups;
    if (groups.empty() && editableProjectionTrackId >= 0 && editableProjectionClipId >= 0
        && ! editableProjectionNoteIds.empty())
        groups.push_back ({ editableProjectionTrackId, editableProjectionClipId, editableProjectionNoteIds });
    if (groups.empty())
        return;

    // Notes drawn or pasted into a projected clip's span while it stood join it.
    {
        const auto tracks = RollTracks (P);
        RollNotes notes (P);
        for (auto& group : groups)
        {
            if (group.trackId < 0)
                continue;
            const int index = tracks.trackIndexForId (group.trackId);
            if (index < 0)
                continue;
            const auto& trackClips = tracks.getTracks()[(size_t) index].clips;
            const auto clipIt = std::find_if (trackClips.begin(), trackClips.end(),
                                              [&group] (const Sonvale::Clip& c) { return c.id == group.clipId; });
            if (clipIt == trackClips.end())
                continue;
            const auto* clip = &*clipIt;
            const auto reads = notes.read();
            // Only selected notes on the clip's own track are considered, and they must overlap
            // its span by more than 0.0005 beats. For a clip from beat 4 with length 4, a note
            // from 7.5 to 9 joins, while one starting at 8 or ending at 4 stays free.
            for (const int id : selectedNoteIds)
            {
                if (holdsId (group.noteIds, id))
                    continue;
                const auto* n = reads.find (id);
                if (n != nullptr && n->trackId == group.trackId
                    && clip->startBeat + 0.0005f < n->startBeat + n->lengthBeats
                    && n->startBeat < clip->startBeat + std::max (0.0f, clip->lengthBeats) - 0.0005f)
                    group.noteIds.push_back (id);
            }
        }
    }

    std::vector<Address> noted;
    for (size_t g = 0; g < groups.size(); ++g)
    {
        const auto& group = groups[g];
        // Noted before the commit, because the ids of the group are taken out of the selection
        // after it.
        std::vector<int> selectedOfGroup;
        for (const int id : group.noteIds)
            if (selectedNoteIds.count (id) != 0 || selectedTimelineAddressesContainNoteId (id))
                selectedOfGroup.push_back (id);
        std::sort (selectedOfGroup.begin(), selectedOfGroup.end());
        // The groups not yet committed keep their scratch notes; the last one clears what is left.
        if (! clips.commitEditableProjectionToMidiClip (group.trackId, group.clipId, group.noteIds,
                                                        g + 1 == groups.size()))
            continue;
        for (const int id : group.noteIds)
        {
            selectedNoteIds.erase (id);
            for (auto it = selectedTimelineAddresses.begin(); it != selectedTimelineAddresses.end();)
                it = it->second.noteId == id ? selectedTimelineAddresses.erase (it) : std::next (it);
        }
        // The pass is a clip of its own by now, so the note's id serves as its clip note id too
        // and the repeat index is 0. The addresses are collected here and selected once all groups
        // are through.
        for (const int id : selectedOfGroup)
            noted.push_back (clipAddress (id, group.trackId, group.clipId, id, 0));
    }
    clearEditableClipProjection();
    for (const auto& a : noted)
        addTimelineSelectionAddress (a);
    if (! noted.empty())
        lastHitTimelineAddress = noted.back();
    if (onSelectionChanged)
        onSelectionChanged();
}
