// Clip placement, copies and loop settings: the small clip edits of the
// arranger, the clip lane and the clip menus. Message thread; the clip lists
// change under noteLock, the undo snapshot is taken before it.

#include "processor/ClipEditing.h"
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
#include <limits>
#include <unordered_map>
#include <unordered_set>

using Sonvale::editing::ScopedNoteLock;

using Sonvale::editing::clipWithId;
using Sonvale::editing::trackWithId;

namespace
{
constexpr float minimumRegion = 0.001f;
constexpr float sameBeat = 0.0001f;

struct Region
{
    float start = 0.0f, length = 0.0f;
};

// A requested loop region clamped into a clip of length `clipLength`.
Region clampRegion (float clipLength, float requestedStart, float requestedLength) noexcept
{
    const float maxStart = std::max (clipLength - minimumRegion, 0.0f);
    Region r;
    float room = 0.0f;
    if (requestedStart < 0.0f)
        r.start = 0.0f, room = clipLength;
    else if (requestedStart > maxStart)
        r.start = maxStart, room = clipLength - maxStart;
    else
        r.start = requestedStart, room = clipLength - requestedStart;
    if (! (room > minimumRegion))
        room = minimumRegion;
    r.length = requestedLength < minimumRegion ? minimumRegion : std::min (room, requestedLength);
    return r;
}

bool sameRegion (const Sonvale::Clip& clip, Region r) noexcept
{
    return std::abs (clip.loopStartBeat - r.start) < sameBeat && std::abs (clip.loopLengthBeats - r.length) < sameBeat;
}
} // namespace

void ClipEditing::clipPlacementChanged (bool preloadSamples)
{
    notesAndLinks.markNoteLinkDataChanged (true);
    if (preloadSamples)
        notesAndLinks.loadTimelineSamples();
}

bool ClipEditing::moveClip (int trackId, int clipId, float newStart, bool saveUndo)
{
    auto* track = trackWithId (model.tracks, trackId);
    if (track == nullptr || clipWithId (*track, clipId) == nullptr)
        return false;
    if (saveUndo)
        hooks.saveUndoState ("Move Clip");
    {
        ScopedNoteLock held (model.noteStore.lock());
        clipWithId (*track, clipId)->startBeat = newStart > 0.0f ? newStart : 0.0f;
    }
    notesAndLinks.markNoteLinkDataChanged (true);
    return true;
}

bool ClipEditing::moveClipToTrack (int fromTrackId, int clipId, int toTrackId, float newStart)
{
    auto* from = trackWithId (model.tracks, fromTrackId);
    auto* to = trackWithId (model.tracks, toTrackId);
    if (from == nullptr || to == nullptr || clipWithId (*from, clipId) == nullptr)
        return false;
    if (fromTrackId == toTrackId)
        return moveClip (fromTrackId, clipId, newStart, false);
    {
        ScopedNoteLock held (model.noteStore.lock());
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
    hooks.saveUndoState ("Rename Clip");
    {
        ScopedNoteLock held (model.noteStore.lock());
        clipWithId (*track, clipId)->name = name;
    }
    notesAndLinks.markNoteLinkDataChanged (true);
    return true;
}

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

bool ClipEditing::duplicateClip (int trackId, int clipId, int* outClipId)
{
    if (outClipId != nullptr)
        *outClipId = -1;
    auto* track = trackWithId (model.tracks, trackId);
    if (track == nullptr || clipWithId (*track, clipId) == nullptr)
        return false;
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
        std::unordered_map<int, int> newIds;
        for (auto& clipNote : copy.notes.edit())
        {
            newIds.emplace (clipNote.id, counter);
            clipNote.id = counter++;
        }
        for (auto& pattern : copy.crossLinks)
        {
            if (const auto p = newIds.find (pattern.prevNoteId); p != newIds.end())
                pattern.prevNoteId = p->second;
            if (const auto n = newIds.find (pattern.nextNoteId); n != newIds.end())
                pattern.nextNoteId = n->second;
        }
        track->clips.push_back (std::move (copy));
        model.noteStore.setNextNoteId (counter);
        model.noteStore.rebuildNoteIdIndex();
        if (! track->clips.back().crossLinks.empty())
            notesAndLinks.regenerateClipLoopBoundaryLinks (trackId, newClipId);
    }
    if (outClipId != nullptr)
        *outClipId = newClipId;
    clipPlacementChanged (Sonvale::editing::referencesSamples (track->clips.back()));
    return true;
}

bool ClipEditing::setClipLoopCount (int trackId, int clipId, int count)
{
    auto* track = trackWithId (model.tracks, trackId);
    if (track == nullptr || clipWithId (*track, clipId) == nullptr)
        return false;
    hooks.saveUndoState ("Clip Loop Count");
    {
        ScopedNoteLock held (model.noteStore.lock());
        clipWithId (*track, clipId)->loopCount = std::max (count, 1);
        notesAndLinks.regenerateClipLoopBoundaryLinks (trackId, clipId);
    }
    notesAndLinks.markNoteLinkDataChanged (true);
    return true;
}

bool ClipEditing::setClipLengthForTest (int trackId, int clipId, float length)
{
    auto* track = trackWithId (model.tracks, trackId);
    if (track == nullptr || clipWithId (*track, clipId) == nullptr || ! (length > 0.0f))
        return false;
    hooks.saveUndoState ("Clip Length");
    {
        ScopedNoteLock held (model.noteStore.lock());
        clipWithId (*track, clipId)->lengthBeats = length;
        notesAndLinks.regenerateClipLoopBoundaryLinks (trackId, clipId);
    }
    notesAndLinks.markNoteLinkDataChanged (true);
    return true;
}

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
        for (const auto& n : clip->notes)
        {
            const float v = std::clamp (n.startBeat, 0.0f, length);
            const float c = std::clamp (n.startBeat + std::max (n.lengthBeats, 0.0f), 0.0f, length);
            if (v + minimumRegion < c)
                least = std::min (least, v), greatest = std::max (greatest, c);
        }
        region = greatest > least + minimumRegion ? clampRegion (length, least, greatest - least)
                                                  : Region { 0.0f, std::max (length, minimumRegion) };
    }
    if (clip->loopCount >= 2 && sameRegion (*clip, region))
        return false;

    hooks.saveUndoState ("Loop Clip");
    {
        ScopedNoteLock held (model.noteStore.lock());
        auto* target = clipWithId (*track, clipId);
        target->loopStartBeat = region.start;
        target->loopLengthBeats = region.length;
        target->loopCount = std::max (target->loopCount, 2);
    }
    clipPlacementChanged (Sonvale::editing::referencesSamples (*clipWithId (*track, clipId)));
    return true;
}

bool ClipEditing::setClipLoopRegion (int trackId, int clipId, float regionStart, float regionLength)
{
    auto* track = trackWithId (model.tracks, trackId);
    auto* clip = track != nullptr ? clipWithId (*track, clipId) : nullptr;
    if (clip == nullptr || ! (clip->lengthBeats > 0.0f))
        return false;
    {
        ScopedNoteLock held (model.noteStore.lock());
        if (! (regionLength > 0.0f))
        {
            if (std::abs (clip->loopStartBeat) < sameBeat && std::abs (clip->loopLengthBeats) < sameBeat)
                return false;
            clip->loopStartBeat = 0.0f;
            clip->loopLengthBeats = 0.0f;
        }
        else
        {
            const auto region = clampRegion (clip->lengthBeats, regionStart, regionLength);
            if (sameRegion (*clip, region) && clip->loopCount > 1)
                return false;
            clip->loopStartBeat = region.start;
            clip->loopLengthBeats = region.length;
            clip->loopCount = std::max (clip->loopCount, 2);
        }
    }
    clipPlacementChanged (Sonvale::editing::referencesSamples (*clip));
    return true;
}

bool ClipEditing::setClipLoopEventMode (int trackId, int clipId, Sonvale::Clip::LoopEventMode mode)
{
    auto* track = trackWithId (model.tracks, trackId);
    const auto* clip = track != nullptr ? clipWithId (*track, clipId) : nullptr;
    if (clip == nullptr || clip->kind != Sonvale::Clip::kindMidi || clip->loopEventMode == mode)
        return false;
    hooks.saveUndoState ("Clip Loop Events");
    {
        ScopedNoteLock held (model.noteStore.lock());
        clipWithId (*track, clipId)->loopEventMode = mode;
    }
    clipPlacementChanged (Sonvale::editing::referencesSamples (*clipWithId (*track, clipId)));
    return true;
}

AreaPtr<ClipEditing> ProcessorFacets::makeClipEditing (Sonvale::editing::ProjectNotes& notes, NotesAndLinks& notesAndLinks, ClipEditingHooks& hooks)
{
    return AreaPtr<ClipEditing> (new ClipEditing (notes, notesAndLinks, hooks));
}

void dropArea (ClipEditing* area) noexcept { delete area; }
