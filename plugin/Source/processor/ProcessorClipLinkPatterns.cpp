// Cross-iteration link patterns of looped MIDI clips: a link between a note
// of one loop pass and a note of the next is kept on the clip by source
// notes, and the concrete links between adjacent passes are generated from
// it. Message thread; the caller holds noteLock (these take none).

#include "processor/SonvaleProcessor.h"

#include "processor/LinkEndsOnTimeline.h"
#include "processor/ProjectedTimeline.h"

#include "editing/ScopedNoteLock.h"
#include "model/TimelineProjection.h"
#include "log/DebugLog.h"

#include <algorithm>
#include <unordered_map>

namespace
{
int sourceIdOf (const Sonvale::Note& n) noexcept { return n.sourceNoteId >= 0 ? n.sourceNoteId : n.id; }

using Projection = Sonvale::ProjectedTimeline;

// The two ends of a link between adjacent passes of one clip, earlier first.
struct AdjacentEnds
{
    const Sonvale::Note* earlier = nullptr;
    const Sonvale::Note* later = nullptr;
    bool slaveIsLater = true;
};

std::optional<AdjacentEnds> adjacentEnds (const Projection& p, int slaveId, int masterId)
{
    const auto* s = p.find (slaveId);
    const auto* m = p.find (masterId);
    if (s == nullptr || m == nullptr || s->fromClipId < 0 || s->fromClipId != m->fromClipId || s->trackId != m->trackId)
        return std::nullopt;
    const int diff = s->fromClipRepeatIndex - m->fromClipRepeatIndex;
    if (diff != 1 && diff != -1)
        return std::nullopt;
    AdjacentEnds e;
    e.slaveIsLater = diff == 1;
    e.earlier = e.slaveIsLater ? m : s;
    e.later = e.slaveIsLater ? s : m;
    return e;
}

Sonvale::Clip* findClip (std::vector<Sonvale::Track>& tracks, int trackId, int clipId)
{
    for (auto& t : tracks)
        if (t.id == trackId)
            for (auto& c : t.clips)
                if (c.id == clipId)
                    return &c;
    // A projected note carries its clip's own track id; fall back to any track.
    for (auto& t : tracks)
        for (auto& c : t.clips)
            if (c.id == clipId && c.trackId == trackId)
                return &c;
    return nullptr;
}

// Links are generated only from a clip's patterns: with none kept, no link
// is one, and the timeline need not be projected to find out.
bool anyCrossLinkPattern (const std::vector<Sonvale::Track>& tracks) noexcept
{
    for (const auto& t : tracks)
        for (const auto& c : t.clips)
            if (! c.crossLinks.empty())
                return true;
    return false;
}

// Whether the link's ends lie in adjacent passes of a clip holding a pattern
// for their source notes, read from the two ends alone: only then is the
// whole timeline projected to find the links generated with the pattern.
bool mayBeGenerated (const Sonvale::editing::NoteStore& store, std::vector<Sonvale::Track>& tracks,
                     Sonvale::editing::ClipNoteLocator& locator, bool byId, const Sonvale::HarmonicLink& link)
{
    if (! byId)
        return true;
    const auto p = Sonvale::linkEndsOnTimeline (store, tracks, locator, { link.slaveNoteId, link.masterNoteId }, true);
    const auto ends = adjacentEnds (p, link.slaveNoteId, link.masterNoteId);
    if (! ends)
        return false;
    const int prev = sourceIdOf (*ends->earlier), next = sourceIdOf (*ends->later);
    const auto* clip = findClip (tracks, ends->later->trackId, ends->later->fromClipId);
    return clip != nullptr && std::any_of (clip->crossLinks.begin(), clip->crossLinks.end(), [&] (const auto& c) {
               return c.prevNoteId == prev && c.nextNoteId == next;
           });
}

// A link generated from (prev, next) of this clip: later copy is the slave.
bool isGeneratedFrom (const Projection& p, const Sonvale::HarmonicLink& l, int clipId, int trackId, int prev, int next)
{
    const auto* s = p.find (l.slaveNoteId);
    const auto* m = p.find (l.masterNoteId);
    return s != nullptr && m != nullptr && s->fromClipId == clipId && m->fromClipId == clipId && s->trackId == trackId
           && m->trackId == trackId && m->fromClipRepeatIndex + 1 == s->fromClipRepeatIndex && sourceIdOf (*m) == prev
           && sourceIdOf (*s) == next;
}
} // namespace

bool SonvaleProcessor::storeClipCrossIterationLinkPatternIfNeeded (int slaveNoteId, int masterNoteId, int slaveHarmonic,
                                                                   int masterHarmonic, int octaveTranspose,
                                                                   const Sonvale::ProjectedTimeline* projected)
{
    // The ends are read before anything changes.
    std::optional<Projection> own;
    if (projected == nullptr)
        own.emplace (Sonvale::linkEndsOnTimeline (noteStore, tracks, clipNoteLocator, { slaveNoteId, masterNoteId }, partialLinkSolves));
    const auto ends = adjacentEnds (projected != nullptr ? *projected : *own, slaveNoteId, masterNoteId);
    if (! ends || ends->earlier->sourceNoteId < 0 || ends->later->sourceNoteId < 0)
        return false;
    auto* clip = findClip (tracks, ends->later->trackId, ends->later->fromClipId);
    if (clip == nullptr)
        return false;

    Sonvale::Clip::CrossIterationLinkPattern pattern;
    pattern.prevNoteId = ends->earlier->sourceNoteId;
    pattern.nextNoteId = ends->later->sourceNoteId;
    // Generated links make the later copy the slave; a link made the other way
    // round is stored as its reciprocal so the pitch relation is kept.
    pattern.slaveH = ends->slaveIsLater ? slaveHarmonic : masterHarmonic;
    pattern.masterH = ends->slaveIsLater ? masterHarmonic : slaveHarmonic;
    pattern.octave = ends->slaveIsLater ? octaveTranspose : -octaveTranspose;

    auto existing = std::find_if (clip->crossLinks.begin(), clip->crossLinks.end(), [&] (const auto& c) {
        return c.prevNoteId == pattern.prevNoteId && c.nextNoteId == pattern.nextNoteId;
    });
    if (existing != clip->crossLinks.end())
        *existing = pattern;
    else
        clip->crossLinks.push_back (pattern);

    const int clipId = clip->id;
    const int generated = regenerateClipLoopBoundaryLinks (ends->later->trackId, clipId);
    appendDebugLog ("[CLIP LOOP CROSS LINK PATTERN] clipId=" + juce::String (clipId) + " prevSource="
                    + juce::String (pattern.prevNoteId) + " nextSource=" + juce::String (pattern.nextNoteId)
                    + " generated=" + juce::String (generated));
    markNoteLinkDataChanged (true);
    return true;
}

int SonvaleProcessor::regenerateClipLoopBoundaryLinks (int trackId, int clipId)
{
    if (std::none_of (tracks.begin(), tracks.end(), [&] (const Sonvale::Track& t) { return t.id == trackId; }))
        return 0;
    auto* clip = findClip (tracks, trackId, clipId);
    if (clip == nullptr || clip->crossLinks.empty())
        return 0;
    const Projection p (Sonvale::buildTimelineNotesWithClips (noteStore.notes(), tracks));
    const auto patterns = clip->crossLinks;
    const int clipTrack = clip->trackId;

    auto& links = linkStore.mutableLinks();
    links.erase (std::remove_if (links.begin(), links.end(),
                                 [&] (const Sonvale::HarmonicLink& l) {
                                     if (l.slaveNoteId >= 0 && l.masterNoteId >= 0)
                                         return false;
                                     const auto ends = adjacentEnds (p, l.slaveNoteId, l.masterNoteId);
                                     if (! ends || ends->later->fromClipId != clipId || ends->later->trackId != clipTrack)
                                         return false;
                                     const int prev = sourceIdOf (*ends->earlier), next = sourceIdOf (*ends->later);
                                     return std::any_of (patterns.begin(), patterns.end(), [&] (const auto& c) {
                                         return c.prevNoteId == prev && c.nextNoteId == next;
                                     });
                                 }),
                 links.end());
    linkStore.rebuildSlaveLinkIndex();

    int created = 0;
    for (const auto& pattern : patterns)
    {
        for (const auto& u : p.notes)
        {
            if (u.fromClipId != clipId || u.trackId != clipTrack || sourceIdOf (u) != pattern.prevNoteId)
                continue;
            for (const auto& v : p.notes)
            {
                if (v.fromClipId != clipId || v.trackId != clipTrack || sourceIdOf (v) != pattern.nextNoteId
                    || v.fromClipRepeatIndex != u.fromClipRepeatIndex + 1)
                    continue;
                const bool exists = std::any_of (links.begin(), links.end(), [&] (const Sonvale::HarmonicLink& l) {
                    return l.slaveNoteId == v.id && l.masterNoteId == u.id;
                });
                if (exists || linkStore.wouldCreateCycle (v.id, u.id))
                    continue;
                auto link = Sonvale::harmony::blankLink();
                link.id = linkStore.allocateLinkId();
                link.slaveNoteId = v.id;
                link.masterNoteId = u.id;
                link.slaveHarmonic = pattern.slaveH;
                link.masterHarmonic = pattern.masterH;
                link.octaveTranspose = pattern.octave;
                linkStore.appendLink (link);
                ++created;
            }
        }
    }
    linkStore.rebuildLinkIdIndex (noteLinkGeneration);
    appendDebugLog ("[CLIP LOOP CROSS LINK REGEN] track=" + juce::String (trackId) + " clipId=" + juce::String (clipId)
                    + " patterns=" + juce::String ((int) patterns.size()) + " created=" + juce::String (created));
    return created;
}

bool SonvaleProcessor::updateClipCrossIterationLinkPatternForGeneratedLink (const Sonvale::HarmonicLink& link,
                                                                            int slaveHarmonic, int masterHarmonic)
{
    if (! anyCrossLinkPattern (tracks) || ! mayBeGenerated (noteStore, tracks, clipNoteLocator, partialLinkSolves, link))
        return false;
    const Projection p (Sonvale::buildTimelineNotesWithClips (noteStore.notes(), tracks));
    const auto ends = adjacentEnds (p, link.slaveNoteId, link.masterNoteId);
    if (! ends)
        return false;
    const int prev = sourceIdOf (*ends->earlier), next = sourceIdOf (*ends->later);
    const int clipId = ends->later->fromClipId, trackId = ends->later->trackId;
    auto* clip = findClip (tracks, trackId, clipId);
    if (clip == nullptr)
        return false;
    auto pattern = std::find_if (clip->crossLinks.begin(), clip->crossLinks.end(), [&] (const auto& c) {
        return c.prevNoteId == prev && c.nextNoteId == next;
    });
    if (pattern == clip->crossLinks.end())
        return false;
    pattern->slaveH = ends->slaveIsLater ? slaveHarmonic : masterHarmonic;
    pattern->masterH = ends->slaveIsLater ? masterHarmonic : slaveHarmonic;
    pattern->octave = ends->slaveIsLater ? link.octaveTranspose : -link.octaveTranspose;
    const auto values = *pattern;

    int updated = 0;
    for (auto& l : linkStore.mutableLinks())
        if (isGeneratedFrom (p, l, clipId, trackId, prev, next))
        {
            l.slaveHarmonic = values.slaveH;
            l.masterHarmonic = values.masterH;
            l.octaveTranspose = values.octave;
            ++updated;
        }
    appendDebugLog ("[CLIP LOOP CROSS LINK PATTERN UPDATE] clipId=" + juce::String (clipId) + " prevSource="
                    + juce::String (prev) + " nextSource=" + juce::String (next));
    return updated > 0;
}

bool SonvaleProcessor::removeClipCrossIterationLinkPatternForGeneratedLink (const Sonvale::HarmonicLink& link)
{
    if (! anyCrossLinkPattern (tracks) || ! mayBeGenerated (noteStore, tracks, clipNoteLocator, partialLinkSolves, link))
        return false;
    const Projection p (Sonvale::buildTimelineNotesWithClips (noteStore.notes(), tracks));
    const auto ends = adjacentEnds (p, link.slaveNoteId, link.masterNoteId);
    if (! ends)
        return false;
    const int prev = sourceIdOf (*ends->earlier), next = sourceIdOf (*ends->later);
    const int clipId = ends->later->fromClipId, trackId = ends->later->trackId;
    auto* clip = findClip (tracks, trackId, clipId);
    if (clip == nullptr)
        return false;
    auto& patterns = clip->crossLinks;
    const auto match = [&] (const auto& c) { return c.prevNoteId == prev && c.nextNoteId == next; };
    if (std::none_of (patterns.begin(), patterns.end(), match))
        return false;
    patterns.erase (std::remove_if (patterns.begin(), patterns.end(), match), patterns.end());
    auto& links = linkStore.mutableLinks();
    links.erase (std::remove_if (links.begin(), links.end(),
                                 [&] (const Sonvale::HarmonicLink& l) { return isGeneratedFrom (p, l, clipId, trackId, prev, next); }),
                 links.end());
    appendDebugLog ("[CLIP LOOP CROSS LINK PATTERN DELETE] clipId=" + juce::String (clipId) + " prevSource="
                    + juce::String (prev) + " nextSource=" + juce::String (next));
    return true;
}
