// The toolbar's video clip actions on the arranger's selection.

#include "arranger/ArrangerViewComponent.h"

#include "processor/MediaPlayback.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"

std::vector<std::pair<int, int>> ArrangerViewComponent::getSelectedVideoClips() const
{
    std::vector<std::pair<int, int>> clips;
    for (const auto& ref : selection)
        if (const auto* clip = findClip (ref.trackId, ref.clipId); clip != nullptr && clip->kind == Sonvale::Clip::kindVideo)
            clips.emplace_back (ref.trackId, ref.clipId);
    return clips;
}

void ArrangerViewComponent::runVideoJobAsync (std::function<juce::String()> job)
{
    lastVideoJobError = job();
}

void ArrangerViewComponent::videoDetectBeatsOnSelection()
{
    const auto clips = getSelectedVideoClips();
    if (clips.empty())
        return;
    runVideoJobAsync ([this, clips] {
        for (auto [trackId, clipId] : clips)
            if (auto error = processor.getMediaPlayback().videoDetectBeats (trackId, clipId); error.isNotEmpty())
                return error;
        return juce::String();
    });
}

void ArrangerViewComponent::videoSetStretchModeOnSelection()
{
    const auto clips = getSelectedVideoClips();
    if (clips.empty())
        return;
    int mode = 1;
    for (auto [trackId, clipId] : clips)
        if (findClip (trackId, clipId)->videoStretchMode != 0)
            mode = 0;
    runVideoJobAsync ([this, clips, mode] {
        for (auto [trackId, clipId] : clips)
            if (auto error = processor.getMediaPlayback().videoSetStretchMode (trackId, clipId, mode, 0.0);
                error.isNotEmpty())
                return error;
        return juce::String();
    });
}

void ArrangerViewComponent::copyVideoAttributesFromSelection()
{
    if (getSelectedVideoClips().empty())
        return;
    videoAttributesCopied = true;
    calls.push_back ("copyVideoAttributesFromSelection");
}

void ArrangerViewComponent::recordVideoDialog (const juce::String& kind)
{
    const auto clips = getSelectedVideoClips();
    if (clips.empty())
        return;
    calls.push_back (kind + " " + juce::String (clips.front().first) + " " + juce::String (clips.front().second));
}
