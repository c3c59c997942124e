#include "playback/RenderProject.h"

#include <algorithm>

namespace Playback
{
int RenderProject::indexOf (int trackId) const noexcept
{
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == trackId)
            return (int) i;
    return -1;
}

bool RenderProject::isAudibleId (int trackId) const noexcept
{
    return isAudible (indexOf (trackId));
}

const std::vector<Sonvale::ClipLoopPass>& RenderProject::passesOf (int trackIndex, int clipIndex) const noexcept
{
    static const std::vector<Sonvale::ClipLoopPass> none;
    if (trackIndex < 0 || trackIndex >= (int) audioClipPasses.size())
        return none;
    const auto& clips = audioClipPasses[(size_t) trackIndex];
    if (clipIndex < 0 || clipIndex >= (int) clips.size())
        return none;
    return clips[(size_t) clipIndex];
}

RenderProject buildRenderProject (const std::vector<Sonvale::Track>& tracks, const Automation::AutomationStore& automation,
                                  const std::vector<Sonvale::AutomationClip>& tracklessClips,
                                  std::uint64_t trackListVersion)
{
    RenderProject p;
    p.tracks = tracks;
    p.automation = automation;
    p.tracklessClips = tracklessClips;
    p.trackListVersion = trackListVersion;

    const bool anySoloed = std::any_of (tracks.begin(), tracks.end(), [] (const Sonvale::Track& t) { return t.soloed; });
    p.audible.resize (tracks.size());
    p.audioClipPasses.resize (tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& t = tracks[i];
        p.audible[i] = (! t.muted && (! anySoloed || t.soloed)) ? 1 : 0;
        auto& passes = p.audioClipPasses[i];
        passes.resize (t.clips.size());
        for (size_t c = 0; c < t.clips.size(); ++c)
            if (hasAudioPayload (t.clips[c]) && t.clips[c].lengthBeats > 0.0f)
                passes[c] = Sonvale::getClipLoopPasses (t.clips[c]);
    }
    return p;
}
} // namespace Playback
