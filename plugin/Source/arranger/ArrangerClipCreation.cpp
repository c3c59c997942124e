// Clips the arranger makes itself: an empty MIDI clip where the pen presses,
// and copies of every clip overlapping the time selection, placed right
// after it. Both go through the processor's clip operations, which append
// under the note lock and take the one undo step.

#include "arranger/ArrangerViewComponent.h"

#include "model/Clip.h"
#include "model/Track.h"
#include "processor/ClipEditing.h"
#include "processor/ProcessorFacets.h"
#include "arranger/ArrangerTracksAndTimeline.h"

#include <algorithm>

int ArrangerViewComponent::createMidiClipAt (int trackId, float beat)
{
    if (ArrangerTracks (processor).trackIndexForId (trackId) < 0)
        return -1;
    Sonvale::Clip clip;
    clip.trackId = trackId;
    clip.kind = Sonvale::Clip::kindMidi;
    clip.name = "Clip";
    clip.loopCount = 1;
    if (timeSelectionActive && timeSelectionEnd > timeSelectionStart)
    {
        clip.startBeat = timeSelectionStart;
        clip.lengthBeats = std::max (timeSelectionEnd - timeSelectionStart, 0.1f);
    }
    else
    {
        clip.startBeat = std::max (beat, 0.0f);
        clip.lengthBeats = 1.0f;
    }
    std::vector<int> ids;
    if (! processor.getClipEditing().addClips ({ clip }, "Create Clip", &ids) || ids.empty())
        return -1;
    clearSelection();
    addToSelection (trackId, ids.front());
    updateContentSize();
    return ids.front();
}

void ArrangerViewComponent::duplicateTimeSelection()
{
    const float s = timeSelectionStart, e = timeSelectionEnd, d = e - s;
    if (! (d > 0.0f))
        return;
    std::vector<Sonvale::Clip> copies;
    for (const auto& track : ArrangerTracks (processor).getTracks())
        for (const auto& clip : track.clips)
            if (clip.startBeat < e && clip.startBeat + std::max (clip.lengthBeats, 0.0f) > s)
            {
                copies.push_back (clip);
                copies.back().trackId = track.id;
                copies.back().startBeat = clip.startBeat + d;
            }
    if (copies.empty())
        return;

    std::vector<int> ids;
    if (! processor.getClipEditing().addClips (copies, "Duplicate Time Selection", &ids))
        return;
    clearSelection();
    for (size_t i = 0; i < ids.size(); ++i)
        addToSelection (copies[i].trackId, ids[i]);
    timeSelectionStart = s + d;
    timeSelectionEnd = e + d;
    updateContentSize();
    repaint();
}
