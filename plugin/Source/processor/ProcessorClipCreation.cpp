// Clips the timeline views make: a drawn MIDI clip and the copies of a time
// selection, appended under noteLock after the undo snapshot, so the audio
// thread's readers of the track list never see a half-written list.

#include "processor/ClipEditing.h"
#include "processor/ClipEditingHooks.h"
#include "processor/NotesAndLinks.h"
#include "editing/ProjectNotes.h"
#include "editing/ClipIds.h"
#include "editing/ScopedNoteLock.h"
#include "model/Track.h"
#include "model/Clip.h"

#include <algorithm>
#include <unordered_map>

using Sonvale::editing::ScopedNoteLock;
using Sonvale::editing::clipWithId;
using Sonvale::editing::trackWithId;

// Adds finished clips to their tracks and sets the place and length of one already there. New
// clips get fresh clip and note ids, so a copy never shares ids with its source, and their loop
// links are then generated from the patterns they carry. Both methods check their targets before
// changing anything, edit under the note lock and send out the change after releasing it.
bool ClipEditing::addClips (std::vector<Sonvale::Clip> clips, const juce::String& undoLabel, std::vector<int>* outClipIds)
{
    if (outClipIds != nullptr)
        outClipIds->clear();
    if (clips.empty())
        return false;
    // One unknown track refuses the whole batch, before an undo entry exists.
    for (const auto& clip : clips)
        if (trackWithId (model.tracks, clip.trackId) == nullptr)
            return false;

    hooks.saveUndoState (undoLabel);
    int nextClipId = Sonvale::editing::nextFreeClipId (model.tracks);
    bool samples = false;
    std::vector<std::pair<int, int>> looped;
    {
        ScopedNoteLock held (model.noteStore.lock());
        int nextNoteId = model.noteStore.peekNextNoteId();
        for (auto& clip : clips)
        {
            clip.id = nextClipId++;
            std::unordered_map<int, int> newIds;
            for (auto& clipNote : clip.notes.edit())
            {
                // With the next id at 40, notes 3 and 7 become 40 and 41, and a pattern from 3 to
                // 7 is rewritten below as 40 to 41.
                newIds.emplace (clipNote.id, nextNoteId);
                clipNote.id = nextNoteId++;
            }
            for (auto& pattern : clip.crossLinks)
            {
                if (const auto p = newIds.find (pattern.prevNoteId); p != newIds.end())
                    pattern.prevNoteId = p->second;
                if (const auto n = newIds.find (pattern.nextNoteId); n != newIds.end())
                    pattern.nextNoteId = n->second;
            }
            samples = samples || Sonvale::editing::referencesSamples (clip);
            // Kept as ids, since later push_backs may move the clips in memory.
            if (! clip.crossLinks.empty())
                looped.emplace_back (clip.trackId, clip.id);
            if (outClipIds != nullptr)
                outClipIds->push_back (clip.id);
            trackWithId (model.tracks, clip.trackId)->clips.push_back (std::move (clip));
        }
        // The counter and index must cover the new notes before links are generated from them.
        model.noteStore.setNextNoteId (nextNoteId);
        model.noteStore.rebuildNoteIdIndex();
        for (const auto& [trackId, clipId] : looped)
            notesAndLinks.regenerateClipLoopBoundaryLinks (trackId, clipId);
    }
    clipPlacementChanged (samples);
    return true;
}

bool ClipEditing::setDrawnClipSpan (int trackId, int clipId, float start, float length)
{
    auto* track = trackWithId (model.tracks, trackId);
    if (track == nullptr || clipWithId (*track, clipId) == nullptr)
        return false;
    {
        ScopedNoteLock held (model.noteStore.lock());
        auto* clip = clipWithId (*track, clipId);
        // A start of -1.5 is stored as 0.
        clip->startBeat = std::max (start, 0.0f);
        clip->lengthBeats = length;
        clip->loopCount = 1;
    }
    notesAndLinks.markNoteLinkDataChanged (true);
    return true;
}
