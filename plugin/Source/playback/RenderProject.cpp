/*
 * Copies the live tracks, automation and track-less clips into a project the render can read, and
 * derives from them track pointers, audibility and a beat-ordered index of audio clips. A full
 * build copies everything; an update shares the previous project's records and copies just the
 * changed tracks. Both end in the same finishing step, which recomputes all derived tables, since
 * those depend on the whole track list.
 */
#include "playback/RenderProject.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Playback
{
RenderTrack::RenderTrack (const Sonvale::Track& live) : track (live)
{
    // Sized to the full clip list so that a clip index works in both vectors; clips without audio
    // or length keep an empty pass list.
    audioClipPasses.resize (track.clips.size());
    for (size_t c = 0; c < track.clips.size(); ++c)
        if (hasAudioPayload (track.clips[c]) && track.clips[c].lengthBeats > 0.0f)
            audioClipPasses[c] = Sonvale::getClipLoopPasses (track.clips[c]);
}

// Starts with empty stores rather than null pointers, because an update may dereference both when
// it falls back to a full build.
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
    // Static, so the reference returned for an index out of range stays valid after the call.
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
void indexAudioClips (RenderProject& p)
{
    p.audioClips.clear();
    p.audioClipNeighbours.clear();
    std::vector<AudioClipSpan> ofTrack;
    std::vector<std::pair<size_t, size_t>> overlaps;
    std::vector<int> counts;
    for (size_t t = 0; t < p.trackPointers.size(); ++t)
    {
        const auto& clips = p.trackPointers[t]->clips;
        ofTrack.clear();
        for (size_t c = 0; c < clips.size(); ++c)
        {
            // The finite checks also keep NaN out of the sorts below, whose comparison would
            // otherwise not be a valid ordering.
            const float start = clips[c].startBeat, end = clips[c].startBeat + clips[c].lengthBeats;
            if (hasAudioPayload (clips[c]) && clips[c].lengthBeats > 0.0f && std::isfinite (start) && std::isfinite (end))
                ofTrack.push_back ({ start, end, (int) t, (int) c, 0, 0 });
        }
        std::sort (ofTrack.begin(), ofTrack.end(),
                   [] (const AudioClipSpan& a, const AudioClipSpan& b) { return a.startBeat < b.startBeat; });
        // Sorted by start, b after a overlaps a while it starts before a ends.
        overlaps.clear();
        // Clips that merely touch don't pair up. Spans 0-4, 2-6 and 4-8 give the pairs (0,1) and
        // (1,2), so the counts are 1, 2, 1 and the ranges begin 0, 1 and 3 places after the
        // track's base.
        for (size_t a = 0; a < ofTrack.size(); ++a)
            for (size_t b = a + 1; b < ofTrack.size() && ofTrack[b].startBeat < ofTrack[a].endBeat; ++b)
                overlaps.emplace_back (a, b);
        counts.assign (ofTrack.size(), 0);
        for (const auto& [a, b] : overlaps)
        {
            ++counts[a];
            ++counts[b];
        }
        const int base = (int) p.audioClipNeighbours.size();
        int at = base;
        for (size_t a = 0; a < ofTrack.size(); ++a)
        {
            // The end starts equal to the beginning and serves as the write cursor below; once all
            // pairs are written it marks the true end of the range.
            ofTrack[a].neighbourBegin = ofTrack[a].neighbourEnd = at;
            at += counts[a];
        }
        p.audioClipNeighbours.resize ((size_t) at);
        for (const auto& [a, b] : overlaps)
        {
            p.audioClipNeighbours[(size_t) ofTrack[a].neighbourEnd++] = ofTrack[b].clipIndex;
            p.audioClipNeighbours[(size_t) ofTrack[b].neighbourEnd++] = ofTrack[a].clipIndex;
        }
        p.audioClips.insert (p.audioClips.end(), ofTrack.begin(), ofTrack.end());
    }
    // Reordering the spans leaves their neighbour ranges valid: those point into a separate array,
    // which holds clip indices within the track, not positions in this list.
    std::stable_sort (p.audioClips.begin(), p.audioClips.end(),
                      [] (const AudioClipSpan& a, const AudioClipSpan& b) { return a.startBeat < b.startBeat; });
    // Running maximum of the end beats: ends 8, 3, 10 give 8, 8, 10. It never falls, so where it
    // is at or before a beat, no clip up to that position lasts beyond the beat.
    p.audioClipReach.resize (p.audioClips.size());
    float reach = -std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < p.audioClips.size(); ++i)
        p.audioClipReach[i] = reach = std::max (reach, p.audioClips[i].endBeat);
}

void finish (RenderProject& p)
{
    // The pointers lead into the shared records, not into this object, and must be set before the
    // audibility and clip steps that read them.
    p.trackPointers.resize (p.records.size());
    for (size_t i = 0; i < p.records.size(); ++i)
        p.trackPointers[i] = &p.records[i]->track;

    // Mute wins over solo, yet a muted soloed track still counts here: if it is the only soloed
    // one, no track is audible.
    const bool anySoloed = std::any_of (p.trackPointers.begin(), p.trackPointers.end(),
                                        [] (const Sonvale::Track* t) { return t->soloed; });
    p.audible.resize (p.records.size());
    for (size_t i = 0; i < p.records.size(); ++i)
    {
        const auto& t = *p.trackPointers[i];
        p.audible[i] = (! t.muted && (! anySoloed || t.soloed)) ? 1 : 0;
    }
    indexAudioClips (p);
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
    // Records are reused by position, so the ids must match in the same order; a changed id absent
    // from the list also forces a full build.
    bool sameList = previous.records.size() == tracks.size();
    for (size_t i = 0; sameList && i < tracks.size(); ++i)
        sameList = previous.records[i]->track.id == tracks[i].id;
    for (const int id : changedTrackIds)
        sameList = sameList && std::any_of (tracks.begin(), tracks.end(), [id] (const Sonvale::Track& t) { return t.id == id; });
    if (! sameList)
        return buildRenderProject (tracks, *previous.automation, *previous.tracklessClips, previous.trackListVersion);

    RenderProject p;
    // Copies pointers, not tracks. Replacing an entry below leaves the previous project untouched,
    // and an edit to a track whose id isn't listed is not picked up.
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
