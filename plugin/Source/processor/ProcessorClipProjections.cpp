// Diverging one loop pass of a MIDI clip, and the scratch notes through which
// the piano roll edits clip notes like stored notes. Message thread; notes,
// clips and links change under noteLock, the undo snapshot comes before it.

#include "processor/ClipEditing.h"
#include "processor/ClipEditingHooks.h"
#include "processor/NotesAndLinks.h"
#include "editing/ProjectNotes.h"

#include "editing/ClipDivergence.h"
#include "editing/ClipIds.h"
#include "editing/ClipWrap.h"
#include "editing/ScopedNoteLock.h"
#include "model/ClipConversions.h"
#include "model/ClipLoopPasses.h"
#include "model/LoopPassDivergence.h"
#include "model/TimelineProjection.h"
#include "model/ToleranceSort.h"
#include "model/Clip.h"
#include "model/ClipNote.h"
#include "model/Note.h"
#include "model/Track.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

using Sonvale::editing::DivergedClipNoteIdRemap;
using Sonvale::editing::ScopedNoteLock;

using Sonvale::editing::clipWithId;
using Sonvale::editing::trackWithId;

namespace
{
// Null stands for an unknown track, a clip id the track lacks, a clip that isn't MIDI, or a length
// that isn't above 0, so callers need one test. The pointer leads into the model itself: adding or
// removing clips on that track leaves it dangling.
Sonvale::Clip* midiClip (std::vector<Sonvale::Track>& tracks, int trackId, int clipId) noexcept
{
    auto* track = trackWithId (tracks, trackId);
    auto* clip = track != nullptr ? clipWithId (*track, clipId) : nullptr;
    return clip != nullptr && clip->kind == Sonvale::Clip::kindMidi && clip->lengthBeats > 0.0f ? clip : nullptr;
}

void removeClip (Sonvale::Track& track, int clipId)
{
    // Callers take the new clip's id from the split before this runs. The erase shifts the clips
    // behind it, so pointers into the track's clip list must not be used afterwards.
    track.clips.erase (std::remove_if (track.clips.begin(), track.clips.end(), [clipId] (const Sonvale::Clip& c) { return c.id == clipId; }),
                       track.clips.end());
}

// The remap of a pass whose notes leave the clips: each old clip note, and its
// copy in the diverged source pass, stands for the note that replaces it.
DivergedClipNoteIdRemap remapToReplacements (int clipId, int sourceClipId, int sourcePass,
                                             const std::vector<std::pair<int, int>>& oldToNew)
{
    // With the pair (5, 40), both clip note 5 and the timeline id of note 5 in sourcePass lead to
    // 40. When an old id occurs in several pairs, the last one wins.
    DivergedClipNoteIdRemap remap;
    remap.clipId = clipId;
    for (const auto& [oldId, newId] : oldToNew)
    {
        remap.clipNoteIdMap[oldId] = newId;
        remap.timelineIdMap[Sonvale::projectedClipNoteId (sourceClipId, oldId, sourcePass)] = newId;
    }
    return remap;
}

} // namespace

ClipEditing::DivergedClips ClipEditing::splitClipAtPass (const Sonvale::Clip& source, int index,
                                                                    std::vector<Sonvale::ClipNote> notes)
{
    DivergedClips out;
    // The ids are worked out from the tracks as they stand, so callers split while the source clip
    // is still in its track and remove it later. The result belongs to the caller: nothing is
    // added to a track here, and the remaps stay empty until reassignRemainderClips fills them.
    int nextClipId = Sonvale::editing::nextFreeClipId (model.tracks);
    auto split = Sonvale::divergeLoopRepeat (source, index, std::move (notes), nextClipId);
    out.diverged = std::move (split.divergedClip);
    out.remainder = std::move (split.remainderClips);
    return out;
}

void ClipEditing::reassignRemainderClips (DivergedClips& split, const Sonvale::Clip& source, int index,
                                               int& nextNoteId)
{
    // The clip of earlier passes comes first when there is one, then the later one.
    const int passCount = (int) Sonvale::getClipLoopPasses (source).size();
    // For a source of 4 passes split at index 2, remainder[0] covers passes 0 and 1 (first 0,
    // count 2) and remainder[1] covers pass 3 (first 3, count 4 - 2 - 1 = 1). At index 0 there is
    // no earlier clip, so next is still 0 and the later clip is found at remainder[0].
    std::size_t next = 0;
    if (index >= 1 && next < split.remainder.size())
        split.remaps.push_back (
            Sonvale::editing::reassignDivergedClipNoteIds (split.remainder[next++], source, 0, index, nextNoteId));
    // At the last index no pass follows, so this is skipped. nextNoteId runs on from the earlier
    // clip's notes, which keeps the two id ranges apart; the caller has to store the final value.
    if (index + 1 < passCount && next < split.remainder.size())
        split.remaps.push_back (Sonvale::editing::reassignDivergedClipNoteIds (split.remainder[next++], source, index + 1,
                                                                               passCount - index - 1, nextNoteId));
}

void ClipEditing::clipNotesChanged (bool preloadSamples)
{
    // Callers reach this after their locked block has closed. They pass true when the notes may
    // name samples that still need loading, and false when those were loaded already.
    if (preloadSamples)
        notesAndLinks.loadTimelineSamples();
    notesAndLinks.markNoteLinkDataChanged (true);
}

bool ClipEditing::divergeMidiClipLoopInstance (int trackId, int clipId, int repeatIndex,
                                                    const std::vector<Sonvale::ClipNote>& notes, int* outClipId)
{
    // Set before the first check, so that a refused call leaves -1 and not a value from an earlier
    // call.
    if (outClipId != nullptr)
        *outClipId = -1;
    auto* clip = midiClip (model.tracks, trackId, clipId);
    if (clip == nullptr || clip->loopCount <= 0)
        return false;
    // Asked now because the clip is removed from its track before the answer is used at the end.
    const bool samples = Sonvale::editing::referencesSamples (*clip);
    const int passCount = (int) Sonvale::getClipLoopPasses (*clip).size();
    if (passCount == 0)
        return false;
    // An index out of range picks the nearest pass: with 3 passes, 7 becomes 2 and -1 becomes 0.
    const int index = std::clamp (repeatIndex, 0, passCount - 1);
    // Placed after the last refusal, so a call that returns false leaves no undo step behind.
    hooks.saveUndoState ("Diverge Loop Pass");

    int divergedId = -1;
    {
        ScopedNoteLock held (model.noteStore.lock());
        // Track and clip are looked up afresh under the lock without null tests. That relies on
        // midiClip having found them above and on the undo snapshot leaving them in place.
        auto* track = trackWithId (model.tracks, trackId);
        const auto source = *clipWithId (*track, clipId);
        int nextNoteId = model.noteStore.peekNextNoteId();
        int nextLinkId = model.linkStore.nextLinkId();
        // An empty list means "keep the clip's own notes". A caller therefore can't use it to ask
        // for a pass without notes.
        auto split = splitClipAtPass (source, index, notes.empty() ? source.notes.toVector() : notes);
        std::vector<DivergedClipNoteIdRemap> remaps;
        // The diverged clip stands for one pass, hence first pass index and count 1. One
        // nextNoteId runs through this clip and then the remainder clips, so no two of them draw
        // the same new id.
        remaps.push_back (Sonvale::editing::reassignDivergedClipNoteIds (split.diverged, source, index, 1, nextNoteId));
        reassignRemainderClips (split, source, index, nextNoteId);
        remaps.insert (remaps.end(), split.remaps.begin(), split.remaps.end());
        // All remaps go in together, since a link of the source may have to follow its notes into
        // the diverged clip, the earlier one or the later one. The counters are stored only
        // afterwards, when the calls that draw on them are done.
        Sonvale::editing::remapLinksForDivergedClipNotes (source, remaps, model.linkStore.mutableLinks(), nextLinkId);
        model.noteStore.setNextNoteId (nextNoteId);
        model.linkStore.setNextLinkId (nextLinkId);

        removeClip (*track, clipId);
        // Read before the move on the next line, as is the rule for every clip id handed out here.
        divergedId = split.diverged.id;
        track->clips.push_back (std::move (split.diverged));
        for (auto& c : split.remainder)
            track->clips.push_back (std::move (c));
        // The order matters from here on: the boundary links are regenerated by track and clip id,
        // so the new clips must already be in the track, and the link index is rebuilt last
        // because regenerating can change the links it covers.
        model.noteStore.rebuildNoteIdIndex();
        for (const auto& remap : remaps)
            notesAndLinks.regenerateClipLoopBoundaryLinks (trackId, remap.clipId);
        model.linkStore.rebuildLinkIdIndex (model.noteLinkGeneration);
    }
    if (outClipId != nullptr)
        *outClipId = divergedId;
    clipNotesChanged (samples);
    return true;
}

bool ClipEditing::divergeMidiClipLoopInstanceToEditableProjection (int trackId, int clipId, int repeatIndex,
                                                                        std::vector<int>* outScratchIds, int* outClipId,
                                                                        std::map<int, int>* outIdMap,
                                                                        bool discardExisting)
{
    // Takes the notes of one pass out of its clip and puts them into the note store as scratch
    // notes, leaving the clip empty for the time being. commitEditableProjectionToMidiClip or a
    // discard moves them back. The three outputs are reset first, so a refusal leaves them empty
    // or -1.
    if (outScratchIds != nullptr)
        outScratchIds->clear();
    if (outClipId != nullptr)
        *outClipId = -1;
    if (outIdMap != nullptr)
        outIdMap->clear();
    auto* clip = midiClip (model.tracks, trackId, clipId);
    if (clip == nullptr)
        return false;
    const bool samples = Sonvale::editing::referencesSamples (*clip);
    const int passCount = (int) Sonvale::getClipLoopPasses (*clip).size();
    // A clip with a single pass refuses repeatIndex 1 instead of falling back to pass 0. With 4
    // passes, though, index 9 is accepted and becomes 3 below, and a negative index is handled
    // like pass 0.
    if (passCount == 0 || (repeatIndex > 0 && passCount < 2))
        return false;

    // Runs before the undo snapshot, so the snapshot holds earlier pending notes back in their
    // clip and not as scratch notes. It may also rewrite clips, which is why the clip is looked up
    // again under the lock.
    if (discardExisting)
        discardEditableClipProjectionScratchNotes();
    hooks.saveUndoState ("Edit Loop Pass");
    const int index = std::min (repeatIndex, passCount - 1);

    std::vector<Sonvale::Note> scratch;
    std::map<int, int> idMap;
    int resultClipId = -1;
    {
        ScopedNoteLock held (model.noteStore.lock());
        auto* track = trackWithId (model.tracks, trackId);
        auto* live = clipWithId (*track, clipId);
        int nextNoteId = model.noteStore.peekNextNoteId();
        // The flag is what a discard searches for. Clearing the two source fields leaves the note
        // standing for itself, without pointing back at a clip or at another note.
        const auto scratchOf = [] (Sonvale::Note n, int id) {
            n.id = id;
            n.clipProjectionScratch = true;
            n.fromClipId = -1;
            n.sourceNoteId = -1;
            return n;
        };

        // Pass 0 needs no split: the clip keeps its id and its place in the track, and idMap maps
        // each note id to itself.
        if (index <= 0)
        {
            // The clip itself: its notes become scratch notes with their own ids,
            // so links to them stay attached.
            for (const auto& cn : live->notes)
            {
                scratch.push_back (scratchOf (Sonvale::makeTimelineNoteFromClipNote (*live, cn, 0), cn.id));
                // The clip's ids now enter the note store, so the counter must lie beyond them. If
                // it stands at 12 and a clip note has id 20, it moves to 21; otherwise the next
                // new note could take an id in use.
                nextNoteId = std::max (nextNoteId, cn.id + 1);
                idMap[cn.id] = cn.id;
            }
            // Cleared only after the loop, which still reads the notes. Until the write-back, the
            // scratch notes are the sole holders of this content in the clip's track.
            live->notes.edit().clear();
            resultClipId = live->id;
        }
        else
        {
            const auto source = *live;
            int nextLinkId = model.linkStore.nextLinkId();
            auto split = splitClipAtPass (source, index, source.notes.toVector());
            std::vector<std::pair<int, int>> oldToScratch;
            for (const auto& cn : split.diverged.notes)
            {
                // A pass that is split off gets new ids, unlike pass 0. The pair of old and new id
                // is kept twice: in oldToScratch for moving the links, and in idMap for the
                // caller.
                const int id = nextNoteId++;
                scratch.push_back (scratchOf (Sonvale::makeTimelineNoteFromClipNote (split.diverged, cn, 0), id));
                oldToScratch.emplace_back (cn.id, id);
                idMap[cn.id] = id;
            }
            reassignRemainderClips (split, source, index, nextNoteId);
            std::vector<DivergedClipNoteIdRemap> remaps;
            // Stands in for reassignDivergedClipNoteIds, because the diverged clip's notes go to
            // the store under ids already chosen above. The remainder clips keep their notes and
            // bring their own remaps.
            remaps.push_back (remapToReplacements (split.diverged.id, source.id, index, oldToScratch));
            remaps.insert (remaps.end(), split.remaps.begin(), split.remaps.end());
            Sonvale::editing::remapLinksForDivergedClipNotes (source, remaps, model.linkStore.mutableLinks(), nextLinkId);
            model.linkStore.setNextLinkId (nextLinkId);

            // The notes now live in the store, so the emptied clip must keep neither them nor
            // links between them. This has to follow the loop above, which builds the scratch
            // notes from this list.
            split.diverged.notes.edit().clear();
            split.diverged.crossLinks.clear();
            removeClip (*track, clipId);
            resultClipId = split.diverged.id;
            track->clips.push_back (std::move (split.diverged));
            for (auto& c : split.remainder)
                track->clips.push_back (std::move (c));
            for (const auto& remap : remaps)
                notesAndLinks.regenerateClipLoopBoundaryLinks (trackId, remap.clipId);
            model.linkStore.rebuildLinkIdIndex (model.noteLinkGeneration);
        }

        std::vector<int> scratchIds;
        for (auto& n : scratch)
        {
            // The id is read before the note is moved into the store.
            scratchIds.push_back (n.id);
            model.noteStore.notesForEdit().push_back (std::move (n));
        }
        model.noteStore.setNextNoteId (nextNoteId);
        model.noteStore.rebuildNoteIdIndex();
        // Kept so that a discard puts these notes back instead of losing the clip's content.
        pendingClipContentEdits.push_back ({ trackId, resultClipId, scratchIds });
        // The pending record holds its own copy of the ids, so the vector can be moved out to the
        // caller here.
        if (outScratchIds != nullptr)
            *outScratchIds = std::move (scratchIds);
    }
    if (outClipId != nullptr)
        *outClipId = resultClipId;
    if (outIdMap != nullptr)
        *outIdMap = std::move (idMap);
    clipNotesChanged (samples);
    return true;
}

bool ClipEditing::divergeAndDissolveClipRepeat (int trackId, int clipId, int repeatIndex, std::vector<int>* outNoteIds)
{
    if (outNoteIds != nullptr)
        outNoteIds->clear();
    auto* clip = midiClip (model.tracks, trackId, clipId);
    // At least two loops are required, while divergeMidiClipLoopInstance is content with one.
    if (clip == nullptr || clip->loopCount < 2)
        return false;
    const bool samples = Sonvale::editing::referencesSamples (*clip);
    const int passCount = (int) Sonvale::getClipLoopPasses (*clip).size();
    if (passCount == 0)
        return false;
    const int index = std::clamp (repeatIndex, 0, passCount - 1);
    hooks.saveUndoState ("Dissolve Loop Pass");

    std::vector<Sonvale::ClipCCAutomationEvent> events;
    std::vector<int> newIds;
    {
        ScopedNoteLock held (model.noteStore.lock());
        auto* track = trackWithId (model.tracks, trackId);
        const auto source = *clipWithId (*track, clipId);
        int nextNoteId = model.noteStore.peekNextNoteId();
        int nextLinkId = model.linkStore.nextLinkId();
        auto split = splitClipAtPass (source, index, source.notes.toVector());

        // The pass's notes become stored notes, as the timeline plays them.
        std::vector<Sonvale::Note> freed;
        std::vector<std::pair<int, int>> oldToFree;
        const auto passes = Sonvale::getClipLoopPasses (split.diverged);
        // The passes are those of the diverged clip and no longer of the source, so times come
        // from the clip as it was split off.
        for (const auto& pass : passes)
            for (const auto& cn : split.diverged.notes)
            {
                // A note with no part inside the pass is skipped: it becomes no stored note and
                // gets no entry in oldToFree. Otherwise range holds the part that sounds, and the
                // new note is built from that.
                Sonvale::ClipLoopPassNoteRange range;
                if (! Sonvale::clipNoteRangeInPass (split.diverged, pass, cn.startBeat, cn.lengthBeats, range))
                    continue;
                auto n = Sonvale::makeTimelineNoteFromClipLoopPassRange (split.diverged, cn, pass, range);
                // From here the note is an ordinary stored note. Its loop and clip fields are
                // reset so that it no longer counts as a repeat or as a projection, and a later
                // discard leaves it alone.
                n.id = nextNoteId++;
                n.loopId = -1;
                n.loopIteration = 0;
                n.loopVerticalOctave = 0;
                n.sourceNoteId = -1;
                n.fromClipId = -1;
                n.fromClipRepeatIndex = 0;
                n.clipProjectionScratch = false;
                oldToFree.emplace_back (cn.id, n.id);
                freed.push_back (std::move (n));
            }

        // The earlier and later clips get fresh note ids (they would otherwise
        // share the source's), and the links follow every note to its new id.
        reassignRemainderClips (split, source, index, nextNoteId);
        std::vector<DivergedClipNoteIdRemap> remaps;
        remaps.push_back (remapToReplacements (split.diverged.id, source.id, index, oldToFree));
        remaps.insert (remaps.end(), split.remaps.begin(), split.remaps.end());
        Sonvale::editing::remapLinksForDivergedClipNotes (source, remaps, model.linkStore.mutableLinks(), nextLinkId);
        model.linkStore.setNextLinkId (nextLinkId);

        // The diverged clip is not put into the track, so its controller automation would vanish
        // with it. It is turned into events here and written to the track's lanes once the note
        // lock is released.
        events = Sonvale::dissolveClipCCAutomation ({ split.diverged });
        removeClip (*track, clipId);
        for (auto& c : split.remainder)
            track->clips.push_back (std::move (c));
        for (auto& n : freed)
        {
            newIds.push_back (n.id);
            model.noteStore.notesForEdit().push_back (std::move (n));
        }
        model.noteStore.setNextNoteId (nextNoteId);
        model.noteStore.rebuildNoteIdIndex();
        // Starts at 1 because remaps[0] belongs to the diverged clip, which is not in the track.
        // The rest are the earlier and later clips.
        for (std::size_t i = 1; i < remaps.size(); ++i)
            notesAndLinks.regenerateClipLoopBoundaryLinks (trackId, remaps[i].clipId);
        model.linkStore.rebuildLinkIdIndex (model.noteLinkGeneration);
    }

    if (! events.empty())
    {
        auto& automation = hooks.trackCCAutomation (trackId);
        // The automation has its own lock, taken after the note lock is released, so the two are
        // not held together here.
        const juce::SpinLock::ScopedLockType held (automation.lock);
        // Events outside controllers 0 to 127 are dropped, while values are clamped and scaled to
        // 0..1: 64 gives about 0.504 and 200 gives 1.0.
        for (const auto& e : events)
            if (e.cc >= 0 && e.cc <= 127)
                automation.getOrCreateLane (e.cc).setPoint (e.beat, (float) std::clamp (e.value, 0, 127) / 127.0f);
    }
    if (outNoteIds != nullptr)
        *outNoteIds = std::move (newIds);
    clipNotesChanged (samples);
    return true;
}

bool ClipEditing::createLinkedMidiClipNoteEditableProjection (int trackId, int clipId, int clipNoteId, int repeatIndex,
                                                                   int* outScratchId, bool discardExisting, bool takeUndo)
{
    // Makes a scratch copy of a single clip note while the clip keeps the original. The edit is
    // written back by syncLinkedMidiClipNoteEditableProjections during editing and finished by the
    // commit.
    if (outScratchId != nullptr)
        *outScratchId = -1;
    if (clipId < 0 || clipNoteId < 0)
        return false;
    auto* clip = midiClip (model.tracks, trackId, clipId);
    if (clip == nullptr)
        return false;
    // Kept per revision of the clip's notes, under the note lock: one note
    // dragged again and again reads none of them.
    bool samples = false;
    {
        ScopedNoteLock held (model.noteStore.lock());
        samples = model.clipSampleNames.names (clip->notes);
    }
    // The locator's tables are kept under the note lock.
    const auto locate = [this] (const Sonvale::Clip& c, int id, std::size_t& position) {
        // This takes the note lock itself, so it is called only where the method doesn't hold the
        // lock already.
        ScopedNoteLock held (model.noteStore.lock());
        return model.clipNoteLocator.findIn (c.notes, id, position);
    };
    std::size_t at = 0;
    if (! locate (*clip, clipNoteId, at))
        return false;
    const auto* note = &clip->notes[at];
    const auto passes = Sonvale::getClipLoopPasses (*clip);
    // The pass must match exactly; nothing is clamped here. A note with no part in that pass is
    // refused too.
    const auto pass = std::find_if (passes.begin(), passes.end(), [repeatIndex] (const auto& p) { return p.repeatIndex == repeatIndex; });
    Sonvale::ClipLoopPassNoteRange range;
    if (pass == passes.end() || ! Sonvale::clipNoteRangeInPass (*clip, *pass, note->startBeat, note->lengthBeats, range))
        return false;

    if (discardExisting)
        discardEditableClipProjectionScratchNotes();
    clip = midiClip (model.tracks, trackId, clipId); // a discard may write clip notes back
    if (clip == nullptr)
        return false;
    // The position found earlier may be out of date, since a write-back replaces the clip's whole
    // note list in sorted order. The id is what stays valid.
    if (! locate (*clip, clipNoteId, at))
        return false;
    auto scratch = Sonvale::makeTimelineNoteFromClipLoopPassRange (*clip, clip->notes[at], *pass, range);
    scratch.id = model.noteStore.allocateNoteId();
    scratch.clipProjectionScratch = true;
    // Taken before the scratch note is appended, so that undoing doesn't bring the scratch note
    // back.
    if (takeUndo)
        hooks.saveUndoState ("Edit Clip Note");
    const int id = scratch.id;
    {
        ScopedNoteLock held (model.noteStore.lock());
        model.noteStore.appendIndexed (std::move (scratch));
    }
    if (outScratchId != nullptr)
        *outScratchId = id;
    clipNotesChanged (samples);
    return true;
}

bool ClipEditing::syncLinkedMidiClipNoteEditableProjections (const std::vector<LinkedClipProjectionEdit>& edits)
{
    // No edits counts as success, whereas a list in which no edit could be applied returns false.
    if (edits.empty())
        return true;
    std::unordered_map<int, Sonvale::Note> scratch;
    bool changed = false;
    {
        ScopedNoteLock held (model.noteStore.lock());
        // The notes are copied up front, and a scratch note that no longer exists simply has no
        // entry, which skips its edits below.
        for (const auto& e : edits)
            if (const auto* n = model.noteStore.findNoteById (e.scratchNoteId))
                scratch.insert_or_assign (e.scratchNoteId, *n);
        for (const auto& e : edits)
        {
            const auto found = scratch.find (e.scratchNoteId);
            auto* clip = midiClip (model.tracks, e.trackId, e.clipId);
            if (found == scratch.end() || clip == nullptr)
                continue;
            const auto passes = Sonvale::getClipLoopPasses (*clip);
            const auto pass = std::find_if (passes.begin(), passes.end(), [&e] (const auto& p) { return p.repeatIndex == e.repeatIndex; });
            std::size_t at = 0;
            if (pass == passes.end() || ! model.clipNoteLocator.findIn (clip->notes, e.clipNoteId, at))
                continue;
            const auto& s = found->second;
            const float clipLength = clip->lengthBeats;
            // Turns timeline time into clip time. For a pass at beat 8 with source start 0, a
            // scratch note at 9.5 has offset 1.5; with length 1 in a 4-beat clip it becomes 1.5 to
            // 2.5. At offset 3.5 the same note is cut to 3.5 to 4.
            const float offset = s.startBeat - pass->timelineStartBeat + pass->sourceStartBeat;
            float from = 0.0f, to = 0.0f;
            // A note dragged to before the pass is set to the clip's start with its full length:
            // offset -0.5 and length 1 give 0 to 1, not 0 to 0.5.
            if (offset < 0.0f)
            {
                if (! (s.lengthBeats > 0.0f))
                    continue;
                to = std::min (s.lengthBeats, clipLength);
            }
            else
            {
                from = std::min (offset, clipLength);
                to = std::min (from + std::max (s.lengthBeats, 0.0f), clipLength);
            }
            // When nothing is left inside the clip, for instance at an offset past its end, the
            // clip note keeps its last written state.
            if (! (to > from))
                continue;
            auto replaced = Sonvale::makeClipNoteFromTimelineNote (s, from, to, 0.0f, e.clipNoteId);
            Sonvale::editing::clearLoopTags (replaced);
            // Written in place under the same id: the ids, the lookup table
            // and the sample count move to the new revision.
            const auto before = clip->notes.revision();
            // The old revision and the old sample name must be read before the next write replaces
            // them. The lookup tables need both to step from the old revision to the new one.
            const std::size_t namedBefore = clip->notes[at].details().samplePath.isNotEmpty() ? 1 : 0;
            const std::size_t namedAfter = replaced.details().samplePath.isNotEmpty() ? 1 : 0;
            clip->notes.edit()[at] = std::move (replaced);
            model.clipNoteIdIndex.rewrote (before, clip->notes, at, namedBefore, namedAfter);
            model.clipNoteLocator.rewrote (before, clip->notes);
            model.clipSampleNames.changed (before, clip->notes, namedBefore, namedAfter);
            changed = true;
        }
    }
    if (changed)
        clipNotesChanged (std::any_of (scratch.begin(), scratch.end(),
                                       [] (const auto& entry) { return entry.second.details().samplePath.isNotEmpty(); }));
    return changed;
}

bool ClipEditing::commitLinkedMidiClipNoteEditableProjections (const std::vector<LinkedClipProjectionEdit>& edits)
{
    return commitLinkedMidiClipNoteEditableProjections (edits, {});
}

bool ClipEditing::commitLinkedMidiClipNoteEditableProjections (const std::vector<LinkedClipProjectionEdit>& edits,
                                                               const std::vector<LinkedClipProjectionAddition>& additions)
{
    // Without edits the call ends here, before the additions are looked at.
    if (edits.empty())
        return true;
    bool changed = syncLinkedMidiClipNoteEditableProjections (edits);
    std::unordered_map<int, int> stableIds;
    // Maps each scratch id to the id its links should carry from now on: the clip note's own id in
    // pass 0, and the projected timeline id in a later pass.
    for (const auto& e : edits)
        stableIds.insert_or_assign (e.scratchNoteId, e.repeatIndex <= 0 ? e.clipNoteId
                                                                         : Sonvale::projectedClipNoteId (e.clipId, e.clipNoteId, e.repeatIndex));
    bool linkChanged = false;
    {
        ScopedNoteLock held (model.noteStore.lock());
        // Added notes become clip notes under their own ids, placed from the
        // pass their start lies in; the free note goes below with the scratch notes.
        for (const auto& a : additions)
        {
            // Only a stored note that isn't scratch and has a length above 0 can be added to a
            // clip.
            const auto* n = model.noteStore.findNoteById (a.noteId);
            auto* clip = midiClip (model.tracks, a.trackId, a.clipId);
            if (n == nullptr || clip == nullptr || n->clipProjectionScratch || ! (n->lengthBeats > 0.0f))
                continue;
            const auto passes = Sonvale::getClipLoopPasses (*clip);
            const auto pass = std::find_if (passes.begin(), passes.end(), [n] (const auto& p) {
                return p.timelineStartBeat - 0.0005f <= n->startBeat && n->startBeat < p.timelineEndBeat;
            });
            // The first pass that holds the start wins, with its end excluded. The 0.0005 beat of
            // slack lets a start rounded to just under a pass still count as inside it: with a
            // pass at 4 and none before it, 3.9996 is accepted, and with source start 0 the clamp
            // below turns its offset into 0.
            if (pass == passes.end())
                continue;
            const float from = std::clamp (n->startBeat - pass->timelineStartBeat + pass->sourceStartBeat, 0.0f, clip->lengthBeats);
            const float to = std::min (from + n->lengthBeats, clip->lengthBeats);
            if (! (to > from))
                continue;
            auto added = Sonvale::makeClipNoteFromTimelineNote (*n, from, to, 0.0f, n->id);
            Sonvale::editing::clearLoopTags (added);
            const std::size_t named = added.details().samplePath.isNotEmpty() ? 1 : 0;
            const auto before = clip->notes.revision();
            clip->notes.edit().push_back (std::move (added));
            model.clipNoteLocator.appended (before, clip->notes);
            model.clipSampleNames.changed (before, clip->notes, 0, named);
            // This entry does two jobs: links at the added note follow it into its pass, and the
            // erase loop below removes the free note. In pass 0 the id maps to itself, so its
            // links keep their ends.
            stableIds.insert_or_assign (n->id, pass->repeatIndex <= 0 ? n->id
                                                                      : Sonvale::projectedClipNoteId (a.clipId, n->id, pass->repeatIndex));
            changed = true;
        }
        // The links at a scratch note, found by the link indexes, follow it
        // to the clip note it stood for.
        std::vector<std::size_t> atScratch;
        // Positions are collected before any link changes, since setting ends can alter the
        // indexes read here. A link with both ends in the map is found twice, hence the sort and
        // unique.
        for (const auto& [scratchId, stableId] : stableIds)
            for (const auto& positions : { model.linkStore.linksWithSlave (scratchId), model.linkStore.linksWithMaster (scratchId) })
                for (const auto p : positions)
                    atScratch.push_back (p);
        std::sort (atScratch.begin(), atScratch.end());
        atScratch.erase (std::unique (atScratch.begin(), atScratch.end()), atScratch.end());
        const auto stableOf = [&stableIds] (int id) {
            const auto it = stableIds.find (id);
            return it != stableIds.end() ? it->second : id;
        };
        for (const auto p : atScratch)
        {
            const auto& l = model.linkStore.links()[p];
            // Both ends are translated in one call; an end that isn't in the map keeps its id.
            model.linkStore.setLinkEnds (p, stableOf (l.slaveNoteId), stableOf (l.masterNoteId), model.noteLinkGeneration);
            linkChanged = true;
        }
        if (linkChanged && ! model.linkStore.linkIdsUnique())
            model.linkStore.rebuildLinkIdIndex (model.noteLinkGeneration); // which of a shared id wins, as before
        // Comes after the links have moved, because from here on the scratch ids no longer exist
        // in the store.
        for (const auto& [scratchId, stableId] : stableIds)
            model.noteStore.eraseNotesWithId (scratchId);
        if (! model.noteStore.indexInStep())
            model.noteStore.rebuildNoteIdIndex();
    }
    // Called outside the block above because it takes the note lock itself. It removes scratch
    // notes that weren't among the edits and returns pending clip content.
    discardEditableClipProjectionScratchNotes();
    changed = changed || linkChanged;
    if (changed)
        clipNotesChanged (false); // the clip notes took the scratch notes' samples, loaded already
    return changed;
}

bool ClipEditing::writeNotesBackIntoClip (int trackId, int clipId, const std::vector<int>& noteIds)
{
    // Lock held by the caller.
    auto* clip = midiClip (model.tracks, trackId, clipId);
    // Each false return comes before the first change, so the clip and the store are then as they
    // were.
    if (clip == nullptr || noteIds.empty())
        return false;
    const std::unordered_set<int> wanted (noteIds.begin(), noteIds.end());
    std::vector<Sonvale::Note> copies;
    for (const auto& n : model.noteStore.notes())
        if (wanted.count (n.id) != 0)
            copies.push_back (n);
    // None of the notes is left (an undo, a delete): the clip keeps what it has.
    if (copies.empty())
        return false;
    // By start (starts within 0.0001 beat count as one), then pitch, then id.
    Sonvale::sortByStartWithinTolerance (
        copies, [] (const Sonvale::Note& n) { return n.startBeat; },
        [] (const Sonvale::Note& n) { return ((int64_t) n.midiNote << 32) + (int64_t) (uint32_t) n.id; }, 0.0001f);

    std::vector<Sonvale::ClipNote> written;
    // Starts at the clip's present length, so a write-back can lengthen the clip but not shorten
    // it. In a 4-beat clip at beat 8, a note at 11.5 with length 1 runs from 3.5 to 4.5, and the
    // clip becomes 4.5 beats long.
    float furthest = clip->lengthBeats;
    for (const auto& n : copies)
    {
        if (! (n.lengthBeats > 0.0f))
            continue;
        // A note that starts before the clip is moved to its start and keeps its length: with the
        // clip at beat 8, a start of 7.5 becomes 0.
        const float start = std::max (n.startBeat - clip->startBeat, 0.0f);
        written.push_back (Sonvale::makeClipNoteFromTimelineNote (n, start, start + n.lengthBeats, 0.0f, n.id));
        furthest = std::max (furthest, start + n.lengthBeats);
    }
    model.noteStore.eraseNotesWhere ([&wanted] (const Sonvale::Note& n) { return wanted.count (n.id) != 0; });
    // Replaces the clip's notes instead of adding to them, so noteIds must name everything the
    // clip is to hold afterwards.
    clip->notes = std::move (written);
    clip->lengthBeats = furthest;
    model.noteStore.rebuildNoteIdIndex();
    return true;
}

bool ClipEditing::commitEditableProjectionToMidiClip (int trackId, int clipId, const std::vector<int>& noteIds,
                                                      bool discardOthers)
{
    bool wrote = false;
    {
        ScopedNoteLock held (model.noteStore.lock());
        wrote = writeNotesBackIntoClip (trackId, clipId, noteIds);
    }
    if (! wrote)
        return false;
    // Must precede the discard. If only 30 and 31 of the pending notes 30, 31 and 32 are
    // committed, an entry still present would let the discard find 32 and overwrite the clip with
    // that one note.
    pendingClipContentEdits.erase (std::remove_if (pendingClipContentEdits.begin(), pendingClipContentEdits.end(),
                                                   [&] (const PendingClipContentEdit& e) { return e.trackId == trackId && e.clipId == clipId; }),
                                   pendingClipContentEdits.end());
    if (discardOthers)
        discardEditableClipProjectionScratchNotes();
    clipNotesChanged (false);
    return true;
}

void ClipEditing::discardEditableClipProjectionScratchNotes()
{
    // Counts restored clips and erased notes together; only whether it is above 0 matters, for the
    // index rebuild and the change notice.
    std::size_t removed = 0;
    {
        ScopedNoteLock held (model.noteStore.lock());
        // A clip whose notes stand as scratch notes gets them back first: a
        // discard must not leave it empty.
        for (const auto& pending : pendingClipContentEdits)
            if (writeNotesBackIntoClip (pending.trackId, pending.clipId, pending.scratchNoteIds))
                ++removed;
        // Entries go even when their notes were no longer found, so a later discard doesn't try
        // them again. The sweep for flagged notes has to come after the write-back, or it would
        // delete the notes the clips are waiting for.
        pendingClipContentEdits.clear();
        const auto isScratch = [] (const Sonvale::Note& n) { return n.clipProjectionScratch; };
        // Erasing advances the generation even when nothing goes.
        if (model.noteStore.anyScratchNote())
            removed += model.noteStore.eraseNotesWhere (isScratch);
        if (removed > 0)
            model.noteStore.rebuildNoteIdIndex();
    }
    // Sent after the lock is released, and not at all when nothing changed.
    if (removed > 0)
        clipNotesChanged (false);
}
