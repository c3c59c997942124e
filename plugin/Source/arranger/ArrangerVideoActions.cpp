// The toolbar's video clip actions on the arranger's selection.

#include "arranger/ArrangerViewComponent.h"

void ArrangerViewComponent::showVideoBeatMarkerDialog()
{
    // Without a selected video clip nothing opens; otherwise the first in selection order is used.
    const auto clips = getSelectedVideoClips();
    if (! clips.empty())
        showVideoBeatMarkerDialog (clips.front().trackId, clips.front().clipId);
}

void ArrangerViewComponent::recordVideoDialog (const juce::String& kind)
{
    const auto clips = getSelectedVideoClips();
    if (clips.empty())
        return;
    // The entry reads as kind, track id, clip id, for example "speedRampDialog 2 7".
    calls.push_back (kind + " " + juce::String (clips.front().trackId) + " " + juce::String (clips.front().clipId));
}
