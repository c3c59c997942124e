// The media offsets the timeline trims write (slip, ripple): the audio clip
// mix reads them, so they change under the note lock and advance the change
// generation like every other clip edit.

#include "processor/ClipEditing.h"

#include "editing/ClipIds.h"
#include "editing/ProjectNotes.h"
#include "editing/ScopedNoteLock.h"
#include "model/Track.h"

#include <algorithm>

bool ClipEditing::setClipMediaOffsets (int trackId, int clipId, float audioOffsetSec, float videoInPointSec)
{
    auto* track = Sonvale::editing::trackWithId (model.tracks, trackId);
    auto* clip = track != nullptr ? Sonvale::editing::clipWithId (*track, clipId) : nullptr;
    if (clip == nullptr || clip->kind == Sonvale::Clip::kindMidi)
        return false;
    {
        Sonvale::editing::ScopedNoteLock held (model.noteStore.lock());
        clip->audioOffsetSeconds = std::max (audioOffsetSec, 0.0f);
        if (clip->kind == Sonvale::Clip::kindVideo)
            clip->videoInPointSec = std::max (videoInPointSec, 0.0f);
    }
    clipPlacementChanged (false);
    return true;
}
