// Stand-ins of the video and media clip operations: they record each call and
// keep a stretch mode on its clip, so the callers' toggles can be followed.

#include "processor/MediaPlayback.h"

#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"

namespace
{
Sonvale::Clip* findClip (ProcessorFacets& owner, int trackId, int clipId)
{
    for (auto& track : owner.getTrackSettings().getTracksForEdit())
        if (track.id == trackId)
            for (auto& clip : track.clips)
                if (clip.id == clipId)
                    return &clip;
    return nullptr;
}
} // namespace

juce::String MediaPlayback::videoDetectBeats (int trackId, int clipId)
{
    mediaOpCalls.push_back ({ "videoDetectBeats", trackId, clipId, 0, 0.0 });
    return findClip (owner, trackId, clipId) != nullptr ? juce::String() : juce::String ("clip not found");
}

juce::String MediaPlayback::videoSetStretchMode (int trackId, int clipId, int mode, double manualTempo)
{
    mediaOpCalls.push_back ({ "videoSetStretchMode", trackId, clipId, mode, manualTempo });
    auto* clip = findClip (owner, trackId, clipId);
    if (clip == nullptr)
        return "clip not found";
    clip->videoStretchMode = mode;
    return {};
}

juce::String MediaPlayback::audioSetStretchMode (int trackId, int clipId, int mode)
{
    mediaOpCalls.push_back ({ "audioSetStretchMode", trackId, clipId, mode, 0.0 });
    auto* clip = findClip (owner, trackId, clipId);
    if (clip == nullptr)
        return "clip not found";
    clip->audioStretchMode = mode;
    return {};
}
