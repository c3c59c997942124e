// Clip placement, copies and loop settings: the small clip edits of the
// arranger, the clip lane and the clip menus. Message thread; the clip lists
// change under noteLock, the undo snapshot is taken before it.

#include "processor/ClipEditing.h"
#include "processor/ClipEditingHooks.h"
#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "editing/ProjectNotes.h"
#include "model/Track.h"

#include "editing/ClipIds.h"
#include "editing/ScopedNoteLock.h"
#include "log/DebugLog.h"
#include "model/ClipLoopPasses.h"
#include "model/TimelineProjection.h"
#include "model/Clip.h"
#include "model/HarmonicLink.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

using Sonvale::editing::ScopedNoteLock;

using Sonvale::editing::clipWithId;
using Sonvale::editing::trackWithId;

namespace
{
// In beats: the shortest loop region an edit may leave, and below it the distance under which two
// positions count as the same.
constexpr float minimumRegion = 0.001f;
constexpr float sameBeat = 0.0001f;

// A loop region in beats counted from the start of the clip, not of the timeline.
struct Region
{
    float start = 0.0f, length = 0.0f;
};

// A requested loop region clamped into a clip of length `clipLength`.
Region clampRegion (float clipLength, float requestedStart, float requestedLength) noexcept
{
    // In a clip of 4 beats the start may reach 3.999. A request for start 1 and length 10 gives
    // start 1 and length 3; start 5 is pulled back to 3.999 with about 0.001 left.
    const float maxStart = std::max (clipLength - minimumRegion, 0.0f);
    Region r;
    float room = 0.0f;
    if (requestedStart < 0.0f)
        r.start = 0.0f, room = clipLength;
    else if (requestedStart > maxStart)
        r.start = maxStart, room = clipLength - maxStart;
    else
        r.start = requestedStart, room = clipLength - requestedStart;
    // Negated so that a NaN also falls back to the minimum. In a clip shorter than the minimum,
    // the region keeps the minimum length and may reach past the clip's end.
    if (! (room > minimumRegion))
        room = minimumRegion;
    // A NaN length fails the first test and then takes all the room, since std::min keeps its
    // first argument when the comparison is false.
    r.length = requestedLength < minimumRegion ? minimumRegion : std::min (room, requestedLength);
    return r;
}

bool sameRegion (const Sonvale::Clip& clip, Region r) noexcept
{
    // A NaN on either side makes this false, so such a region counts as changed.
    return std::abs (clip.loopStartBeat - r.start) < sameBeat && std::abs (clip.loopLengthBeats - r.length) < sameBeat;
}

// The fields of a clip that decide its passes and which notes sound in them.
struct LoopFields
{
    // Holding these apart from the clip lets an edit be worked out and compared before the clip is
    // touched.
    float lengthBeats = 0.0f, loopStartBeat = 0.0f, loopLengthBeats = 0.0f;
    int32_t loopCount = 1;
    Sonvale::Clip::LoopEventMode eventMode = Sonvale::Clip::LoopEventMode::StartsOnly;

    static LoopFields of (const Sonvale::Clip& clip) noexcept
    {
        // Filled by position, so the order must follow the members above. The first three are all
        // floats, and swapping two of them would still compile.
        return { clip.lengthBeats, clip.loopStartBeat, clip.loopLengthBeats, clip.loopCount, clip.loopEventMode };
    }
    void applyTo (Sonvale::Clip& clip) const noexcept
    {
        clip.lengthBeats = lengthBeats;
        clip.loopStartBeat = loopStartBeat;
        clip.loopLengthBeats = loopLengthBeats;
        clip.loopCount = loopCount;
        clip.loopEventMode = eventMode;
    }
};

// Ids of a MIDI clip's copies in its passes after the first, ascending, were
// its loop fields `fields`: the ids a loop edit can take off the timeline
// (first-pass ids are those of stored clip notes, which stay).
std::vector<int32_t> laterPassCopyIds (const Sonvale::Clip& clip, const LoopFields& fields)
{
    std::vector<int32_t> ids;
    if (clip.kind != Sonvale::Clip::kindMidi)
        return ids;
    // A clip without notes that carries only the start and the fields to try. Passes come from
    // this shape, notes and ids from the real clip, so the real clip is not altered.
    Sonvale::Clip shape;
    shape.startBeat = clip.startBeat;
    fields.applyTo (shape);
    for (const auto& pass : Sonvale::getClipLoopPasses (shape))
        if (pass.repeatIndex > 0)
            for (const auto& note : clip.notes)
            {
                Sonvale::ClipLoopPassNoteRange range;
                if (Sonvale::clipNoteRangeInPass (shape, pass, note.startBeat, note.lengthBeats, range))
                    ids.push_back (Sonvale::projectedClipNoteId (clip.id, note.id, pass.repeatIndex));
            }
    // std::set_difference in copiesDroppedBy needs sorted input, and it counts repeats, so each id
    // may appear only once.
    std::sort (ids.begin(), ids.end());
    ids.erase (std::unique (ids.begin(), ids.end()), ids.end());
    return ids;
}

// The copies the clip plays now and would no longer play with `after`.
std::vector<int32_t> copiesDroppedBy (const Sonvale::Clip& clip, const LoopFields& after)
{
    // When passes 0 to 3 shrink to passes 0 and 1, `before` holds the copies in 1 to 3, `kept`
    // those in 1, and the result is those in 2 and 3. A changed event mode can also drop single
    // copies from a pass that stays.
    const auto before = laterPassCopyIds (clip, LoopFields::of (clip));
    const auto kept = laterPassCopyIds (clip, after);
    std::vector<int32_t> gone;
    std::set_difference (before.begin(), before.end(), kept.begin(), kept.end(), std::back_inserter (gone));
    return gone;
}

// The loop fields a loop region request leaves the clip with (a length of 0
// or less clears the region); nullopt when it would change nothing.
std::optional<LoopFields> loopRegionFields (const Sonvale::Clip& clip, float regionStart, float regionLength)
{
    auto fields = LoopFields::of (clip);
    // Negated so that a NaN length clears the region too.
    if (! (regionLength > 0.0f))
    {
        if (std::abs (clip.loopStartBeat) < sameBeat && std::abs (clip.loopLengthBeats) < sameBeat)
            return std::nullopt;
        // Clearing resets the region only; the loop count and the event mode stay.
        fields.loopStartBeat = 0.0f;
        fields.loopLengthBeats = 0.0f;
        return fields;
    }
    const auto region = clampRegion (clip.lengthBeats, regionStart, regionLength);
    // The same region on a clip that plays once is still a change, because the request also turns
    // looping on.
    if (sameRegion (clip, region) && clip.loopCount > 1)
        return std::nullopt;
    fields.loopStartBeat = region.start;
    fields.loopLengthBeats = region.length;
    // A region request means looping: a count of 1 becomes 2, while 5 stays 5.
    fields.loopCount = std::max (clip.loopCount, 2);
    return fields;
}

// A loop edit, noteLock held: links to the copies the clip no longer plays go
// with them (the undo snapshot taken before the edit brings them back), and
// its boundary links follow the passes it has now.
void applyLoopEdit (Sonvale::editing::ProjectNotes& model, NotesAndLinks& notesAndLinks, int trackId,
                    Sonvale::Clip& clip, const LoopFields& after)
{
    // Must run before applyTo: it reads the clip's present fields as the old state. Afterwards
    // both sides would be equal and no link would be found to remove.
    const auto gone = copiesDroppedBy (clip, after);
    after.applyTo (clip);
    const auto removed = gone.empty() ? 0 : model.linkStore.eraseLinksOfNotes (gone, model.noteLinkGeneration);
    if (removed > 0)
        appendDebugLog ("[Tracks] Clip " + juce::String (clip.id) + " loop edit removed " + juce::String ((int) removed)
                        + " link(s) to its dropped passes");
    notesAndLinks.regenerateClipLoopBoundaryLinks (trackId, clip.id);
}
} // namespace

// The closing step for edits that may bring samples into play. Callers run it after releasing the
// note lock, so sample loading does not happen inside the hold.
void ClipEditing::clipPlacementChanged (bool preloadSamples)
{
    notesAndLinks.markNoteLinkDataChanged (true);
    if (preloadSamples)
        notesAndLinks.loadTimelineSamples();
}

// With `saveUndo` false no snapshot is taken, and a caller that wants the move to be undoable has
// to take one first.
bool ClipEditing::moveClip (int trackId, int clipId, float newStart, bool saveUndo)
{
    auto* track = trackWithId (model.tracks, trackId);
    if (track == nullptr || clipWithId (*track, clipId) == nullptr)
        return false;
    if (saveUndo)
        hooks.saveUndoState ("Move Clip");
    {
        ScopedNoteLock held (model.noteStore.lock());
        // The comparison sends NaN as well as negative starts to 0. The clip is looked up again
        // here, so no pointer is held across the undo hook.
        clipWithId (*track, clipId)->startBeat = newStart > 0.0f ? newStart : 0.0f;
    }
    notesAndLinks.markNoteLinkDataChanged (true);
    return true;
}

// Takes no undo snapshot on either path; that is left to the caller. The clip keeps its id and
// goes to the end of the target track's list.
bool ClipEditing::moveClipToTrack (int fromTrackId, int clipId, int toTrackId, float newStart)
{
    auto* from = trackWithId (model.tracks, fromTrackId);
    auto* to = trackWithId (model.tracks, toTrackId);
    if (from == nullptr || to == nullptr || clipWithId (*from, clipId) == nullptr)
        return false;
    // The transfer below is for two different tracks; within one track only the start changes.
    if (fromTrackId == toTrackId)
        return moveClip (fromTrackId, clipId, newStart, false);
    {
        ScopedNoteLock held (model.noteStore.lock());
        // A full copy, taken before the erase destroys the original. Erase and insert share one
        // hold, so a reader under the lock finds the clip on exactly one of the tracks.
        auto moved = *clipWithId (*from, clipId);
        moved.trackId = toTrackId;
        moved.startBeat = newStart > 0.0f ? newStart : 0.0f;
        from->clips.erase (std::find_if (from->clips.begin(), from->clips.end(),
                                         [clipId] (const Sonvale::Clip& c) { return c.id == clipId; }));
        to->clips.push_back (std::move (moved));
    }
    notesAndLinks.markNoteLinkDataChanged (true);
    return true;
}

bool ClipEditing::renameClip (int trackId, int clipId, const juce::String& name)
{
    auto* track = trackWithId (model.tracks, trackId);
    if (track == nullptr || clipWithId (*track, clipId) == nullptr)
        return false;
    // Taken even when the new name equals the old one, so each accepted call adds an undo step.
    hooks.saveUndoState ("Rename Clip");
    {
        ScopedNoteLock held (model.noteStore.lock());
        clipWithId (*track, clipId)->name = name;
    }
    notesAndLinks.markNoteLinkDataChanged (true);
    return true;
}

// Collects the ids the clip's notes go by, erases the clip, then erases the links that name one of
// those ids at either end.
bool ClipEditing::deleteClip (int trackId, int clipId)
{
    auto* track = trackWithId (model.tracks, trackId);
    if (track == nullptr || clipWithId (*track, clipId) == nullptr)
        return false;
    hooks.saveUndoState ("Delete Clip");
    int removedLinks = 0;
    {
        ScopedNoteLock held (model.noteStore.lock());
        const auto it = std::find_if (track->clips.begin(), track->clips.end(),
                                      [clipId] (const Sonvale::Clip& c) { return c.id == clipId; });
        // The clip's notes in every loop pass go with it; a link naming one of
        // them would leave its other note tied to nothing, so it goes too.
        std::unordered_set<int> goneIds;
        // Has to come before the erase, which invalidates `it`. A note with three passes adds its
        // stored id and one projected id per pass; the set absorbs repeats. Passes in which the
        // note is silent are included too, which costs nothing, as an id that no link names
        // removes nothing.
        if (it->kind == Sonvale::Clip::kindMidi)
        {
            const auto passes = Sonvale::getClipLoopPasses (*it);
            for (const auto& clipNote : it->notes)
            {
                goneIds.insert (clipNote.id);
                for (const auto& pass : passes)
                    goneIds.insert (Sonvale::projectedClipNoteId (it->id, clipNote.id, pass.repeatIndex));
            }
        }
        track->clips.erase (it);
        if (! goneIds.empty())
        {
            // The list is edited directly here, so the link index has to be rebuilt below before
            // the lock is released.
            auto& links = model.linkStore.mutableLinks();
            const auto before = links.size();
            links.erase (std::remove_if (links.begin(), links.end(),
                                         [&goneIds] (const Sonvale::HarmonicLink& l)
                                         { return goneIds.count (l.slaveNoteId) != 0 || goneIds.count (l.masterNoteId) != 0; }),
                         links.end());
            removedLinks = (int) (before - links.size());
        }
        model.noteStore.rebuildNoteIdIndex();
        model.linkStore.rebuildLinkIdIndex (model.noteLinkGeneration);
    }
    if (removedLinks > 0)
        appendDebugLog ("[Tracks] Deleted clip " + juce::String (clipId) + " with " + juce::String (removedLinks)
                        + " link(s) to its notes");
    clipPlacementChanged (false); // the samples it used stay loaded
    return true;
}

// Puts a copy straight after the original: start 4 and length 8 place it at 12. The loop count is
// not multiplied in, and a negative length shifts by 0.
bool ClipEditing::duplicateClip (int trackId, int clipId, int* outClipId)
{
    if (outClipId != nullptr)
        *outClipId = -1;
    auto* track = trackWithId (model.tracks, trackId);
    if (track == nullptr || clipWithId (*track, clipId) == nullptr)
        return false;
    // Found before the lock and the snapshot; the same id is then given to the copy, to the link
    // regeneration and to the caller.
    const int newClipId = Sonvale::editing::nextFreeClipId (model.tracks);
    hooks.saveUndoState ("Duplicate Clip");
    {
        ScopedNoteLock held (model.noteStore.lock());
        auto copy = *clipWithId (*track, clipId);
        copy.id = newClipId;
        copy.startBeat = copy.startBeat + std::max (copy.lengthBeats, 0.0f);
        // Fresh consecutive note ids; the loop patterns follow their notes to
        // the copy, so the copy's passes link like the original's.
        int counter = model.noteStore.peekNextNoteId();
        // Old note id to new note id, needed because the patterns name their notes by id.
        std::unordered_map<int, int> newIds;
        for (auto& clipNote : copy.notes.edit())
        {
            newIds.emplace (clipNote.id, counter);
            clipNote.id = counter++;
        }
        for (auto& pattern : copy.crossLinks)
        {
            // An id that belongs to none of the copied notes has no entry and is left as it is.
            if (const auto p = newIds.find (pattern.prevNoteId); p != newIds.end())
                pattern.prevNoteId = p->second;
            if (const auto n = newIds.find (pattern.nextNoteId); n != newIds.end())
                pattern.nextNoteId = n->second;
        }
        track->clips.push_back (std::move (copy));
        // Tells the store which ids were used; without it the next new note would be given an id
        // the copy already holds.
        model.noteStore.setNextNoteId (counter);
        model.noteStore.rebuildNoteIdIndex();
        // Comes after the push_back because the call names the clip by track and id, so the clip
        // must already be in the track. A clip without patterns skips it.
        if (! track->clips.back().crossLinks.empty())
            notesAndLinks.regenerateClipLoopBoundaryLinks (trackId, newClipId);
    }
    if (outClipId != nullptr)
        *outClipId = newClipId;
    // The copy was appended last, so back() is the new clip.
    clipPlacementChanged (Sonvale::editing::referencesSamples (track->clips.back()));
    return true;
}

// Counts below 1 become 1 and there is no upper limit. Lowering the count drops later passes, so
// the change goes through applyLoopEdit, which removes their links.
bool ClipEditing::setClipLoopCount (int trackId, int clipId, int count)
{
    auto* track = trackWithId (model.tracks, trackId);
    if (track == nullptr || clipWithId (*track, clipId) == nullptr)
        return false;
    hooks.saveUndoState ("Clip Loop Count");
    {
        ScopedNoteLock held (model.noteStore.lock());
        auto& clip = *clipWithId (*track, clipId);
        auto after = LoopFields::of (clip);
        after.loopCount = std::max (count, 1);
        applyLoopEdit (model, notesAndLinks, trackId, clip, after);
    }
    notesAndLinks.markNoteLinkDataChanged (true);
    return true;
}

// Zero, negative and NaN lengths are refused before the snapshot. A shorter clip can lose passes,
// so this goes through applyLoopEdit as well.
bool ClipEditing::setClipLengthForTest (int trackId, int clipId, float length)
{
    auto* track = trackWithId (model.tracks, trackId);
    if (track == nullptr || clipWithId (*track, clipId) == nullptr || ! (length > 0.0f))
        return false;
    hooks.saveUndoState ("Clip Length");
    {
        ScopedNoteLock held (model.noteStore.lock());
        auto& clip = *clipWithId (*track, clipId);
        auto after = LoopFields::of (clip);
        after.lengthBeats = length;
        applyLoopEdit (model, notesAndLinks, trackId, clip, after);
    }
    notesAndLinks.markNoteLinkDataChanged (true);
    return true;
}

// Uses the given region when the start is at least 0 and the length is above 0; any other pair
// asks for a region found from the notes. Returns false when the clip already loops over that
// region.
bool ClipEditing::activateClipLoopAtCurrentLength (int trackId, int clipId, float regionStart, float regionLength)
{
    auto* track = trackWithId (model.tracks, trackId);
    const auto* clip = track != nullptr ? clipWithId (*track, clipId) : nullptr;
    if (clip == nullptr)
        return false;
    const float length = clip->lengthBeats;
    if (! (length > 0.0f))
        return false;

    Region region;
    if (regionStart >= 0.0f && regionLength > 0.0f)
        region = clampRegion (length, regionStart, regionLength);
    else
    {
        // The span the clip's notes sound in, else the whole clip.
        float least = std::numeric_limits<float>::max(), greatest = std::numeric_limits<float>::lowest();
        // In a clip of 8 beats, notes at 1 to 2 and 5 to 9 give a region from 1 to 8, as the
        // second note is cut at the clip's end.
        for (const auto& n : clip->notes)
        {
            const float v = std::clamp (n.startBeat, 0.0f, length);
            const float c = std::clamp (n.startBeat + std::max (n.lengthBeats, 0.0f), 0.0f, length);
            // Notes that are shorter than the minimum after clamping are passed over. One that
            // starts beyond the clip has both ends at the clip's length and drops out here.
            if (v + minimumRegion < c)
                least = std::min (least, v), greatest = std::max (greatest, c);
        }
        // If no note counted, `greatest` is still the lowest float and `least` the highest, the
        // test fails, and the whole clip becomes the region.
        region = greatest > least + minimumRegion ? clampRegion (length, least, greatest - least)
                                                  : Region { 0.0f, std::max (length, minimumRegion) };
    }
    // Checked before the snapshot so that a repeated request adds no undo step.
    if (clip->loopCount >= 2 && sameRegion (*clip, region))
        return false;

    hooks.saveUndoState ("Loop Clip");
    {
        ScopedNoteLock held (model.noteStore.lock());
        auto* target = clipWithId (*track, clipId);
        auto after = LoopFields::of (*target);
        after.loopStartBeat = region.start;
        after.loopLengthBeats = region.length;
        after.loopCount = std::max (target->loopCount, 2);
        applyLoopEdit (model, notesAndLinks, trackId, *target, after);
    }
    clipPlacementChanged (Sonvale::editing::referencesSamples (*clipWithId (*track, clipId)));
    return true;
}

// Takes no undo snapshot itself, so the caller needs one from before the edit to bring dropped
// links back. A length of 0 or less clears the region.
bool ClipEditing::setClipLoopRegion (int trackId, int clipId, float regionStart, float regionLength)
{
    auto* track = trackWithId (model.tracks, trackId);
    auto* clip = track != nullptr ? clipWithId (*track, clipId) : nullptr;
    if (clip == nullptr || ! (clip->lengthBeats > 0.0f))
        return false;
    // nullopt means the request changes nothing, and the call then ends without taking the lock or
    // marking the data as changed.
    const auto after = loopRegionFields (*clip, regionStart, regionLength);
    if (! after)
        return false;
    {
        ScopedNoteLock held (model.noteStore.lock());
        applyLoopEdit (model, notesAndLinks, trackId, *clip, *after);
    }
    clipPlacementChanged (Sonvale::editing::referencesSamples (*clip));
    return true;
}

// A dry run of setClipLoopRegion with the same checks and the same field calculation, so it can be
// asked before the edit. It is false for a missing clip and for a request that changes nothing.
bool ClipEditing::loopRegionDropsLinks (int trackId, int clipId, float regionStart, float regionLength) const
{
    auto* track = trackWithId (model.tracks, trackId);
    const auto* clip = track != nullptr ? clipWithId (*track, clipId) : nullptr;
    if (clip == nullptr || ! (clip->lengthBeats > 0.0f))
        return false;
    const auto after = loopRegionFields (*clip, regionStart, regionLength);
    if (! after)
        return false;
    const auto gone = copiesDroppedBy (*clip, *after);
    // One link at either end of one dropped copy is enough for a yes.
    return std::any_of (gone.begin(), gone.end(), [this] (int32_t id) {
        return ! model.linkStore.linksWithSlave (id).empty() || ! model.linkStore.linksWithMaster (id).empty();
    });
}

bool ClipEditing::setClipLoopEventMode (int trackId, int clipId, Sonvale::Clip::LoopEventMode mode)
{
    auto* track = trackWithId (model.tracks, trackId);
    const auto* clip = track != nullptr ? clipWithId (*track, clipId) : nullptr;
    // Limited to MIDI clips, the one kind for which laterPassCopyIds finds copies. Choosing the
    // current mode again is refused before the snapshot.
    if (clip == nullptr || clip->kind != Sonvale::Clip::kindMidi || clip->loopEventMode == mode)
        return false;
    hooks.saveUndoState ("Clip Loop Events");
    {
        ScopedNoteLock held (model.noteStore.lock());
        auto& target = *clipWithId (*track, clipId);
        auto after = LoopFields::of (target);
        after.eventMode = mode;
        applyLoopEdit (model, notesAndLinks, trackId, target, after); // starts only drops the overlapping copies
    }
    clipPlacementChanged (Sonvale::editing::referencesSamples (*clipWithId (*track, clipId)));
    return true;
}

ClipEditing::ClipEditing (Sonvale::editing::ProjectNotes& notes, NotesAndLinks& notesArea, ClipEditingHooks& program) noexcept
    : model (notes), notesAndLinks (notesArea), hooks (program)
{
}

AreaPtr<ClipEditing> ProcessorFacets::makeClipEditing (Sonvale::editing::ProjectNotes& notes, NotesAndLinks& notesAndLinks, ClipEditingHooks& hooks)
{
    // The new object is owned by the returned pointer from here on.
    return AreaPtr<ClipEditing> (new ClipEditing (notes, notesAndLinks, hooks));
}

// The counterpart of the new in makeClipEditing, kept where ClipEditing is a complete type, which
// delete needs to run its destructor. A null pointer is accepted and does nothing.
void dropArea (ClipEditing* area) noexcept { delete area; }
