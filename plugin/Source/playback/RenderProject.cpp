#include "playback/RenderProject.h"

#include <algorithm>

namespace Playback
{
RenderTrack::RenderTrack (const Sonvale::Track& live) : track (live)
{
    audioClipPasses.resize (track.clips.size());
    for (size_t c = 0; c < track.clips.size(); ++c)
        if (hasAudioPayload (track.clips[c]) && track.clips[c].lengthBeats > 0.0f)
            audioClipPasses[c] = Sonvale::getClipLoopPasses (track.clips[c]);
}

RenderProject::RenderProject()
    : automation (std::make_shared<const Automation::AutomationStore>()),
      tracklessClips (std::make_shared<const std::vector<Sonvale::AutomationClip>>())
{
}

int RenderProject::indexOf (int trackId) const noexcept
{
    for (size_t i = 0; i < trackPointers.size(); ++i)
        if (trackPointers[i]->id == trackId)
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
    if (trackIndex < 0 || trackIndex >= (int) records.size())
        return none;
    const auto& clips = records[(size_t) trackIndex]->audioClipPasses;
    if (clipIndex < 0 || clipIndex >= (int) clips.size())
        return none;
    return clips[(size_t) clipIndex];
}

namespace
{
void finish (RenderProject& p)
{
    p.trackPointers.resize (p.records.size());
    for (size_t i = 0; i < p.records.size(); ++i)
        p.trackPointers[i] = &p.records[i]->track;

    const bool anySoloed = std::any_of (p.trackPointers.begin(), p.trackPointers.end(),
                                        [] (const Sonvale::Track* t) { return t->soloed; });
    p.audible.resize (p.records.size());
    for (size_t i = 0; i < p.records.size(); ++i)
    {
        const auto& t = *p.trackPointers[i];
        p.audible[i] = (! t.muted && (! anySoloed || t.soloed)) ? 1 : 0;
    }
}
} // namespace

RenderProject buildRenderProject (const std::vector<Sonvale::Track>& tracks, const Automation::AutomationStore& automation,
                                  const std::vector<Sonvale::AutomationClip>& tracklessClips,
                                  std::uint64_t trackListVersion)
{
    RenderProject p;
    p.records.reserve (tracks.size());
    for (const auto& t : tracks)
        p.records.push_back (std::make_shared<const RenderTrack> (t));
    p.automation = std::make_shared<const Automation::AutomationStore> (automation);
    p.tracklessClips = std::make_shared<const std::vector<Sonvale::AutomationClip>> (tracklessClips);
    p.trackListVersion = trackListVersion;
    finish (p);
    return p;
}

RenderProject updateRenderProject (const RenderProject& previous, const std::vector<Sonvale::Track>& tracks,
                                   const std::vector<int>& changedTrackIds)
{
    bool sameList = previous.records.size() == tracks.size();
    for (size_t i = 0; sameList && i < tracks.size(); ++i)
        sameList = previous.records[i]->track.id == tracks[i].id;
    for (const int id : changedTrackIds)
        sameList = sameList && std::any_of (tracks.begin(), tracks.end(), [id] (const Sonvale::Track& t) { return t.id == id; });
    if (! sameList)
        return buildRenderProject (tracks, *previous.automation, *previous.tracklessClips, previous.trackListVersion);

    RenderProject p;
    p.records = previous.records;
    p.automation = previous.automation;
    p.tracklessClips = previous.tracklessClips;
    p.trackListVersion = previous.trackListVersion;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (std::find (changedTrackIds.begin(), changedTrackIds.end(), tracks[i].id) != changedTrackIds.end())
            p.records[i] = std::make_shared<const RenderTrack> (tracks[i]);
    finish (p);
    return p;
}
} // namespace Playback
