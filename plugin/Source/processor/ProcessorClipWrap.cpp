// Turning a track's stored notes into MIDI clips: wrapping them all into one
// clip, deleting them, and cutting them into two clips at a beat (with the
// track's controller points moving into the clips). Message thread.
//
// Lock order: the note lock and a track's controller-lane lock are never held
// together, and neither is held while the undo snapshot is taken (it takes
// the note lock itself).

#include "processor/ClipEditing.h"
#include "processor/ClipEditingHooks.h"
#include "editing/ProjectNotes.h"

#include "editing/ClipIds.h"
#include "editing/ClipWrap.h"
#include "editing/ScopedNoteLock.h"
#include "log/DebugLog.h"
#include "model/ClipConversions.h"
#include "harmony/LinkStore.h"
#include "model/Clip.h"
#include "model/Note.h"
#include "model/Track.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

using Sonvale::editing::ScopedNoteLock;

using Sonvale::editing::clipWithId;
using Sonvale::editing::trackWithId;

namespace
{
bool hasTrack (const std::vector<Sonvale::Track>& tracks, int trackId)
{
    return std::any_of (tracks.begin(), tracks.end(), [trackId] (const Sonvale::Track& t) { return t.id == trackId; });
}

// Positions of the links with an end among `ids`, ascending, each once; found
// through the link indexes, so the cost follows the links touched.
std::vector<std::size_t> linksTouching (const Sonvale::harmony::LinkStore& store, const std::vector<int>& ids)
{
    std::vector<std::size_t> positions;
    for (const int id : ids)
        for (const auto& found : { store.linksWithSlave (id), store.linksWithMaster (id) })
            for (const auto position : found)
                positions.push_back (position);
    std::sort (positions.begin(), positions.end());
    positions.erase (std::unique (positions.begin(), positions.end()), positions.end());
    return positions;
}
} // namespace

bool ClipEditing::wrapTrackMidiInClip (int trackId, int* outClipId)
{
    if (outClipId != nullptr)
        *outClipId = -1;
    if (! hasTrack (model.tracks, trackId))
        return false;

    std::vector<Sonvale::Note> taken;
    {
        ScopedNoteLock held (model.noteStore.lock());
        for (const auto& n : model.noteStore.notes())
            if (n.trackId == trackId)
                taken.push_back (n);
    }
    if (taken.empty())
        return false;

    const int clipId = Sonvale::editing::nextFreeClipId (model.tracks);
    hooks.saveUndoState ("Wrap MIDI in Clip");

    int touchedBefore = 0, remappedEnds = 0, absorbed = 0;
    std::size_t linksAfter = 0;
    {
        ScopedNoteLock held (model.noteStore.lock());
        // Taken from the shared counter one by one: an id another thread
        // takes meanwhile is never handed out twice.
        std::vector<int> newIds (taken.size());
        for (auto& id : newIds)
            id = model.noteStore.allocateNoteId();
        auto wrapped = Sonvale::editing::wrapNotesInClip (taken, trackId, clipId, newIds);
        if (! wrapped)
            return false; // not reached: there are notes and an id for each

        std::vector<int> oldIds;
        oldIds.reserve (taken.size());
        for (const auto& n : taken)
            oldIds.push_back (n.id);
        const auto positions = linksTouching (model.linkStore, oldIds);
        touchedBefore = (int) positions.size();

        auto* track = trackWithId (model.tracks, trackId);
        track->clips.push_back (std::move (wrapped->clip));
        remappedEnds = Sonvale::editing::remapLinkEnds (model.linkStore.mutableLinks(), positions, wrapped->newIdByOldId);

        const std::unordered_set<int> gone (oldIds.begin(), oldIds.end());
        model.noteStore.eraseNotesWhere ([&gone] (const Sonvale::Note& n) { return gone.count (n.id) != 0; });
        if (remappedEnds > 0)
            model.linkStore.rebuildSlaveLinkIndex();
        absorbed = (int) wrapped->newIdByOldId.size();
        linksAfter = model.linkStore.links().size();
    }
    if (outClipId != nullptr)
        *outClipId = clipId;
    appendDebugLog ("[MIDI CLIP WRAP] track=" + juce::String (trackId) + " clipId=" + juce::String (clipId)
                    + " absorbedNotes=" + juce::String (absorbed) + " linksTouchingAbsorbedBefore="
                    + juce::String (touchedBefore) + " remappedLinkEndpoints=" + juce::String (remappedEnds)
                    + " totalLinksAfter=" + juce::String ((int) linksAfter));
    clipPlacementChanged (false);
    return true;
}

bool ClipEditing::deleteTrackFreeformMidi (int trackId)
{
    if (! hasTrack (model.tracks, trackId))
        return false;
    std::vector<int> ids;
    {
        ScopedNoteLock held (model.noteStore.lock());
        for (const auto& n : model.noteStore.notes())
            if (n.trackId == trackId)
                ids.push_back (n.id);
    }
    if (ids.empty())
        return false;

    hooks.saveUndoState ("Delete Free MIDI");
    const std::unordered_set<int> gone (ids.begin(), ids.end());
    {
        ScopedNoteLock held (model.noteStore.lock());
        model.noteStore.eraseNotesWhere ([&gone] (const Sonvale::Note& n) { return gone.count (n.id) != 0; });
        model.linkStore.eraseLinksAt (linksTouching (model.linkStore, ids), model.noteLinkGeneration);
    }
    appendDebugLog ("[FREEFORM DELETE] track=" + juce::String (trackId) + " removedNotes=" + juce::String ((int) gone.size()));
    clipPlacementChanged (false);
    return true;
}

bool ClipEditing::cutTrackMidiToClips (int trackId, float cutBeat, int* outLeftClipId, int* outRightClipId)
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    return cutTrackMidiToClips (trackId, cutBeat, -infinity, infinity, outLeftClipId, outRightClipId);
}

bool ClipEditing::cutTrackMidiToClips (int trackId, float cutBeat, float rangeStart, float rangeEnd,
                                            int* outLeftClipId, int* outRightClipId)
{
    if (outLeftClipId != nullptr)
        *outLeftClipId = -1;
    if (outRightClipId != nullptr)
        *outRightClipId = -1;
    if (! hasTrack (model.tracks, trackId))
        return false;
    // A cut beat that is not a number would make clips of no defined length.
    if (! (rangeStart < rangeEnd) || ! std::isfinite (cutBeat))
        return false;

    const int leftId = Sonvale::editing::nextFreeClipId (model.tracks);
    std::vector<Sonvale::Note> selected;
    std::unordered_set<int> selectedIds;
    {
        ScopedNoteLock held (model.noteStore.lock());
        for (const auto& n : model.noteStore.notes())
            if (n.trackId == trackId && n.startBeat < rangeEnd && n.startBeat + n.lengthBeats > rangeStart)
            {
                selected.push_back (n);
                selectedIds.insert (n.id);
            }
    }

    // Worked out on a provisional counter; the ids of split right pieces are
    // claimed from the shared counter only once nothing can refuse.
    const int provisionalFirst = model.noteStore.peekNextNoteId();
    int provisionalEnd = provisionalFirst;
    auto clips = Sonvale::cutNotesAtBeat (selected, trackId, cutBeat, leftId, leftId + 1, provisionalEnd);
    if (! clips)
        return false;
    auto& [left, right] = *clips;
    for (auto* clip : { &left, &right })
        for (auto& cn : clip->notes.edit())
            Sonvale::editing::clearLoopTags (cn);

    const auto span = Sonvale::editing::cutSpanOf (left, right);
    auto& lanes = hooks.trackCCAutomation (trackId);
    {
        const juce::SpinLock::ScopedLockType held (lanes.lock);
        Sonvale::editing::distributeCCEvents (Sonvale::editing::laneEventsOnTimeline (lanes.lanes), span, left, right);
    }
    const bool movesPoints = ! left.ccAutomation.empty() || ! right.ccAutomation.empty();
    hooks.saveUndoState ("Cut MIDI to Clips");

    // The notes leave and the clips arrive under one hold of the note lock,
    // so no block plays the track without them. The lane points go after:
    // for a moment both the lanes and the clips hold the same values.
    {
        ScopedNoteLock held (model.noteStore.lock());
        model.noteStore.eraseNotesWhere ([&selectedIds] (const Sonvale::Note& n) { return selectedIds.count (n.id) != 0; });
        std::vector<int> claimed ((std::size_t) (provisionalEnd - provisionalFirst));
        for (auto& id : claimed)
            id = model.noteStore.allocateNoteId();
        for (auto& cn : right.notes.edit())
            if (cn.id >= provisionalFirst && cn.id < provisionalEnd && selectedIds.count (cn.id) == 0)
                cn.id = claimed[(std::size_t) (cn.id - provisionalFirst)];
        for (auto* clip : { &left, &right })
            if (clip->name.isEmpty())
                clip->name = "Clip " + juce::String (clip->id);
        auto* track = trackWithId (model.tracks, trackId);
        track->clips.push_back (std::move (left));
        track->clips.push_back (std::move (right));
    }
    if (movesPoints)
    {
        const juce::SpinLock::ScopedLockType held (lanes.lock);
        Sonvale::editing::removeLanePointsInSpan (lanes.lanes, span);
    }
    if (outLeftClipId != nullptr)
        *outLeftClipId = leftId;
    if (outRightClipId != nullptr)
        *outRightClipId = leftId + 1;
    clipNotesChanged (true);
    return true;
}
