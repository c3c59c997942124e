// Cross-iteration link patterns of looped MIDI clips: a link between a note
// of one loop pass and a note of the next is kept on the clip by source
// notes, and the concrete links between adjacent passes are generated from
// it. Message thread; the caller holds noteLock (these take none).

#include "processor/NotesAndLinks.h"
#include "editing/ProjectNotes.h"

#include "processor/LinkEndsOnTimeline.h"
#include "processor/ProjectedTimeline.h"

#include "editing/ScopedNoteLock.h"
#include "editing/TimelineNoteLookup.h"
#include "model/ClipLoopPasses.h"
#include "model/TimelineProjection.h"
#include "log/DebugLog.h"
#include "editing/ClipNoteLocator.h"
#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "model/Clip.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/Track.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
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

// `s` and `m`: the first timeline notes with the link's two ids, or null.
std::optional<AdjacentEnds> adjacentEnds (const Sonvale::Note* s, const Sonvale::Note* m)
{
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

std::optional<AdjacentEnds> adjacentEnds (const Projection& p, int slaveId, int masterId)
{
    return adjacentEnds (p.find (slaveId), p.find (masterId));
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
// `s` and `m`: the first timeline notes with its two ids, or null.
bool isGeneratedFrom (const Sonvale::Note* s, const Sonvale::Note* m, int clipId, int trackId, int prev, int next)
{
    return s != nullptr && m != nullptr && s->fromClipId == clipId && m->fromClipId == clipId && s->trackId == trackId
           && m->trackId == trackId && m->fromClipRepeatIndex + 1 == s->fromClipRepeatIndex && sourceIdOf (*m) == prev
           && sourceIdOf (*s) == next;
}

bool isGeneratedFrom (const Projection& p, const Sonvale::HarmonicLink& l, int clipId, int trackId, int prev, int next)
{
    return isGeneratedFrom (p.find (l.slaveNoteId), p.find (l.masterNoteId), clipId, trackId, prev, next);
}

// What the pattern edits ask of one revision of a clip's notes: whether any
// has a negative id, and the positions of the notes of each source note
// (sourceNoteId when set, else id), so an edit reads the notes it names
// rather than every note. Kept for the revision last asked on this thread:
// revisions are never reused, so it holds for as long as the notes keep it.
struct ClipSources
{
    std::uint64_t revision = 0;
    bool known = false;
    bool anyNegativeId = false;
    std::vector<std::pair<std::int32_t, std::uint32_t>> bySource; // (source, position), ascending
};

const ClipSources& clipSourcesOf (const Sonvale::ClipNotes& notes)
{
    thread_local ClipSources kept;
    if (kept.known && kept.revision == notes.revision())
        return kept;
    kept.known = false;
    kept.anyNegativeId = false;
    kept.bySource.clear();
    kept.bySource.reserve (notes.size());
    std::uint32_t at = 0;
    for (const auto& cn : notes)
    {
        kept.anyNegativeId = kept.anyNegativeId || cn.id < 0;
        kept.bySource.emplace_back (cn.sourceNoteId >= 0 ? cn.sourceNoteId : cn.id, at++);
    }
    // Ids are mostly handed out in note order: then the list is sorted already.
    if (! std::is_sorted (kept.bySource.begin(), kept.bySource.end()))
        std::sort (kept.bySource.begin(), kept.bySource.end());
    kept.revision = notes.revision();
    kept.known = true;
    return kept;
}

bool matchesPattern (const std::vector<Sonvale::Clip::CrossIterationLinkPattern>& patterns, int prev, int next)
{
    return std::any_of (patterns.begin(), patterns.end(), [&] (const auto& c) { return c.prevNoteId == prev && c.nextNoteId == next; });
}

// A clip's patterns kept up without projecting the timeline: the clip's
// notes of the source notes a pattern names are made from the clip alone,
// the links at them found through the link indexes, and each link end read
// as the whole projection's first note with its id. Taken only where that
// gives what the whole projection gives: no other timeline note can carry
// the clip's id (no stored note from a clip, no other clip with its id), no
// note of the clip shares an id or has a negative one, the link indexes
// name every link once, and the notes whose order decides the order of new
// links lie far enough apart that the projection's order is their order by
// start. Each step that declines has changed nothing.
struct PatternsFromClip
{
    const Sonvale::editing::NoteStore& store;
    const std::vector<Sonvale::Track>& tracks;
    Sonvale::editing::ClipNoteLocator& locator;
    Sonvale::harmony::LinkStore& links;

    bool readsAlone (const Sonvale::Clip& clip) const
    {
        if (! store.indexInStep() || store.anyFromClip() || clip.kind != Sonvale::Clip::kindMidi || ! links.linkIdsUnique()
            || locator.sharesIds (clip.notes))
            return false;
        int withId = 0;
        for (const auto& t : tracks)
            for (const auto& c : t.clips)
                withId += c.id == clip.id ? 1 : 0;
        return withId == 1 && ! clipSourcesOf (clip.notes).anyNegativeId;
    }

    // The first timeline note with the id (nullopt inside: none); false when
    // more than one might carry it.
    bool find (int id, std::optional<Sonvale::Note>& note) const
    {
        Sonvale::Note n;
        const auto found = Sonvale::editing::findTimelineNote (store, tracks, locator, id, n);
        if (found == Sonvale::editing::TimelineNoteFound::unsure)
            return false;
        note.reset();
        if (found == Sonvale::editing::TimelineNoteFound::one)
            note = std::move (n);
        return true;
    }

    // The clip's timeline notes whose source note is one of `sources`.
    static std::vector<Sonvale::Note> notesOf (const Sonvale::Clip& clip, const std::vector<int>& sources)
    {
        std::vector<Sonvale::Note> out;
        const auto passes = Sonvale::getClipLoopPasses (clip);
        // In note order, each once, as a walk over the notes finds them.
        const auto& bySource = clipSourcesOf (clip.notes).bySource;
        std::vector<std::uint32_t> positions;
        for (const int source : sources)
            for (auto it = std::lower_bound (bySource.begin(), bySource.end(), std::pair<std::int32_t, std::uint32_t> (source, 0));
                 it != bySource.end() && it->first == source; ++it)
                positions.push_back (it->second);
        std::sort (positions.begin(), positions.end());
        positions.erase (std::unique (positions.begin(), positions.end()), positions.end());
        for (const auto at : positions)
        {
            const auto& cn = clip.notes[at];
            for (const auto& pass : passes)
            {
                Sonvale::ClipLoopPassNoteRange range;
                if (Sonvale::clipNoteRangeInPass (clip, pass, cn.startBeat, cn.lengthBeats, range))
                    out.push_back (Sonvale::makeTimelineNoteFromClipLoopPassRange (clip, cn, pass, range));
            }
        }
        return out;
    }

    // Those of the notes with this source note in timeline order; false where
    // two of them start close enough for the projection to order them by id.
    static bool inTimelineOrder (const std::vector<Sonvale::Note>& notes, int source, std::vector<Sonvale::Note>& out)
    {
        for (const auto& n : notes)
            if (sourceIdOf (n) == source)
            {
                if (! std::isfinite (n.startBeat))
                    return false;
                out.push_back (n);
            }
        std::sort (out.begin(), out.end(), [] (const auto& a, const auto& b) { return a.startBeat < b.startBeat; });
        // Notes in one run of the projection's order lie within the tolerance
        // of its first: two further apart than twice that keep their order.
        for (size_t i = 1; i < out.size(); ++i)
            if (! (out[i].startBeat - out[i - 1].startBeat > 4.0f * Sonvale::timelineStartTolerance))
                return false;
        return true;
    }

    // Positions of the links whose slave (and, with `masters`, master) is one of the notes, ascending.
    std::vector<size_t> linksAt (const std::vector<Sonvale::Note>& notes, bool masters) const
    {
        std::vector<size_t> positions;
        for (const auto& n : notes)
        {
            for (const auto p : links.linksWithSlave (n.id))
                positions.push_back (p);
            if (masters)
                for (const auto p : links.linksWithMaster (n.id))
                    positions.push_back (p);
        }
        std::sort (positions.begin(), positions.end());
        positions.erase (std::unique (positions.begin(), positions.end()), positions.end());
        return positions;
    }

    // The links at these positions generated from (prev, next) of the clip;
    // false when an end is not sure.
    bool generatedAmong (const std::vector<size_t>& positions, int clipId, int trackId, int prev, int next, std::vector<size_t>& out) const
    {
        for (const auto p : positions)
        {
            const auto& l = links.links()[p];
            std::optional<Sonvale::Note> s, m;
            if (! find (l.slaveNoteId, s) || ! find (l.masterNoteId, m))
                return false;
            if (isGeneratedFrom (s ? &*s : nullptr, m ? &*m : nullptr, clipId, trackId, prev, next))
                out.push_back (p);
        }
        return true;
    }

    // The links of one generated link's pattern: the clip, its pattern's
    // place and the links generated from it; nullopt where not read alone.
    struct Generated
    {
        Sonvale::Clip* clip = nullptr;
        std::vector<Sonvale::Clip::CrossIterationLinkPattern>::iterator pattern;
        int prev = 0, next = 0;
        bool slaveIsLater = true;
        std::vector<size_t> links;
    };
    // nullopt: declined; a Generated without a clip: the link is no pattern's.
    std::optional<Generated> generatedLike (std::vector<Sonvale::Track>& editable, const Sonvale::HarmonicLink& link) const
    {
        std::optional<Sonvale::Note> s, m;
        if (! find (link.slaveNoteId, s) || ! find (link.masterNoteId, m))
            return std::nullopt;
        Generated g;
        const auto ends = adjacentEnds (s ? &*s : nullptr, m ? &*m : nullptr);
        if (! ends)
            return g;
        g.prev = sourceIdOf (*ends->earlier);
        g.next = sourceIdOf (*ends->later);
        g.slaveIsLater = ends->slaveIsLater;
        const int clipId = ends->later->fromClipId, trackId = ends->later->trackId;
        auto* clip = findClip (editable, trackId, clipId);
        if (clip == nullptr)
            return g;
        const auto pattern = std::find_if (clip->crossLinks.begin(), clip->crossLinks.end(),
                                           [&] (const auto& c) { return c.prevNoteId == g.prev && c.nextNoteId == g.next; });
        if (pattern == clip->crossLinks.end())
            return g;
        if (! readsAlone (*clip))
            return std::nullopt;
        if (! generatedAmong (linksAt (notesOf (*clip, { g.next }), false), clipId, trackId, g.prev, g.next, g.links))
            return std::nullopt;
        g.clip = clip;
        g.pattern = pattern;
        return g;
    }
};

// regenerateClipLoopBoundaryLinks for one clip read alone: the same links
// dropped and made, in the same order, with the indexes patched rather than
// rebuilt. nullopt (nothing changed) where it is not read alone.
std::optional<int> regenerateFromClip (const PatternsFromClip& alone, const std::vector<Sonvale::Track>& tracks, const Sonvale::Clip& clip,
                                       std::atomic<std::uint64_t>& generation)
{
    if (std::none_of (tracks.begin(), tracks.end(), [&] (const Sonvale::Track& t) { return t.id == clip.trackId; })
        || clip.crossLinks.empty() || ! alone.readsAlone (clip))
        return std::nullopt;
    const auto patterns = clip.crossLinks;
    const int clipId = clip.id, clipTrack = clip.trackId;
    auto& links = alone.links;

    // The links dropped: between adjacent passes of this clip, of a pattern's source notes.
    std::vector<int> sources;
    for (const auto& pattern : patterns)
    {
        sources.push_back (pattern.prevNoteId);
        sources.push_back (pattern.nextNoteId);
    }
    const auto touched = PatternsFromClip::notesOf (clip, sources);
    std::vector<size_t> gone;
    for (const auto p : alone.linksAt (touched, true))
    {
        const auto& l = links.links()[p];
        if (l.slaveNoteId >= 0 && l.masterNoteId >= 0)
            continue;
        std::optional<Sonvale::Note> s, m;
        if (! alone.find (l.slaveNoteId, s) || ! alone.find (l.masterNoteId, m))
            return std::nullopt;
        const auto ends = adjacentEnds (s ? &*s : nullptr, m ? &*m : nullptr);
        if (ends && ends->later->fromClipId == clipId && ends->later->trackId == clipTrack
            && matchesPattern (patterns, sourceIdOf (*ends->earlier), sourceIdOf (*ends->later)))
            gone.push_back (p);
    }
    // Each pattern's earlier and later notes in timeline order.
    std::vector<std::pair<std::vector<Sonvale::Note>, std::vector<Sonvale::Note>>> pairs (patterns.size());
    for (size_t k = 0; k < patterns.size(); ++k)
        if (! PatternsFromClip::inTimelineOrder (touched, patterns[k].prevNoteId, pairs[k].first)
            || ! PatternsFromClip::inTimelineOrder (touched, patterns[k].nextNoteId, pairs[k].second))
            return std::nullopt;

    if (! gone.empty())
        links.eraseLinksAt (std::move (gone), generation);
    int created = 0;
    for (size_t k = 0; k < patterns.size(); ++k)
        for (const auto& u : pairs[k].first)
            for (const auto& v : pairs[k].second)
            {
                if (v.fromClipRepeatIndex != u.fromClipRepeatIndex + 1 || links.hasLinkBetween (v.id, u.id)
                    || links.wouldCreateCycle (v.id, u.id))
                    continue;
                auto link = Sonvale::harmony::blankLink();
                link.id = links.allocateLinkId();
                link.slaveNoteId = v.id;
                link.masterNoteId = u.id;
                link.slaveHarmonic = patterns[k].slaveH;
                link.masterHarmonic = patterns[k].masterH;
                link.octaveTranspose = patterns[k].octave;
                links.appendLink (link);
                ++created;
            }
    generation.fetch_add (1);
    appendDebugLog ("[CLIP LOOP CROSS LINK REGEN] track=" + juce::String (clipTrack) + " clipId=" + juce::String (clipId)
                    + " patterns=" + juce::String ((int) patterns.size()) + " created=" + juce::String (created));
    return created;
}
} // namespace

bool NotesAndLinks::storeClipCrossIterationLinkPatternIfNeeded (int slaveNoteId, int masterNoteId, int slaveHarmonic,
                                                                   int masterHarmonic, int octaveTranspose,
                                                                   const Sonvale::ProjectedTimeline* projected)
{
    // The ends are read before anything changes.
    std::optional<Projection> own;
    if (projected == nullptr)
        own.emplace (Sonvale::linkEndsOnTimeline (model.noteStore, model.tracks, model.clipNoteLocator, { slaveNoteId, masterNoteId }, partialLinkSolves));
    const auto ends = adjacentEnds (projected != nullptr ? *projected : *own, slaveNoteId, masterNoteId);
    if (! ends || ends->earlier->sourceNoteId < 0 || ends->later->sourceNoteId < 0)
        return false;
    auto* clip = findClip (model.tracks, ends->later->trackId, ends->later->fromClipId);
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
    std::optional<int> fromClip;
    if (partialLinkSolves)
    {
        const PatternsFromClip alone { model.noteStore, model.tracks, model.clipNoteLocator, model.linkStore };
        fromClip = regenerateFromClip (alone, model.tracks, *clip, model.noteLinkGeneration);
    }
    const int generated = fromClip ? *fromClip : regenerateClipLoopBoundaryLinks (ends->later->trackId, clipId);
    appendDebugLog ("[CLIP LOOP CROSS LINK PATTERN] clipId=" + juce::String (clipId) + " prevSource="
                    + juce::String (pattern.prevNoteId) + " nextSource=" + juce::String (pattern.nextNoteId)
                    + " generated=" + juce::String (generated));
    markNoteLinkDataChanged (true);
    return true;
}

int NotesAndLinks::regenerateClipLoopBoundaryLinks (int trackId, int clipId)
{
    if (std::none_of (model.tracks.begin(), model.tracks.end(), [&] (const Sonvale::Track& t) { return t.id == trackId; }))
        return 0;
    auto* clip = findClip (model.tracks, trackId, clipId);
    if (clip == nullptr || clip->crossLinks.empty())
        return 0;
    const Projection p (Sonvale::buildTimelineNotesWithClips (model.noteStore.notes(), model.tracks));
    const auto patterns = clip->crossLinks;
    const int clipTrack = clip->trackId;

    // The handed-out list is good only until the next store call (the index
    // rebuild takes it back into chunks), so it is not read after.
    {
        auto& links = model.linkStore.mutableLinks();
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
    }
    model.linkStore.rebuildSlaveLinkIndex();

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
                if (model.linkStore.hasLinkBetween (v.id, u.id) || model.linkStore.wouldCreateCycle (v.id, u.id))
                    continue;
                auto link = Sonvale::harmony::blankLink();
                link.id = model.linkStore.allocateLinkId();
                link.slaveNoteId = v.id;
                link.masterNoteId = u.id;
                link.slaveHarmonic = pattern.slaveH;
                link.masterHarmonic = pattern.masterH;
                link.octaveTranspose = pattern.octave;
                model.linkStore.appendLink (link);
                ++created;
            }
        }
    }
    model.linkStore.rebuildLinkIdIndex (model.noteLinkGeneration);
    appendDebugLog ("[CLIP LOOP CROSS LINK REGEN] track=" + juce::String (trackId) + " clipId=" + juce::String (clipId)
                    + " patterns=" + juce::String ((int) patterns.size()) + " created=" + juce::String (created));
    return created;
}

bool NotesAndLinks::updateClipCrossIterationLinkPatternForGeneratedLink (const Sonvale::HarmonicLink& link,
                                                                            int slaveHarmonic, int masterHarmonic)
{
    if (! anyCrossLinkPattern (model.tracks) || ! mayBeGenerated (model.noteStore, model.tracks, model.clipNoteLocator, partialLinkSolves, link))
        return false;
    if (partialLinkSolves)
    {
        const PatternsFromClip alone { model.noteStore, model.tracks, model.clipNoteLocator, model.linkStore };
        if (auto g = alone.generatedLike (model.tracks, link))
        {
            if (g->clip == nullptr)
                return false;
            auto& pattern = *g->pattern;
            pattern.slaveH = g->slaveIsLater ? slaveHarmonic : masterHarmonic;
            pattern.masterH = g->slaveIsLater ? masterHarmonic : slaveHarmonic;
            pattern.octave = g->slaveIsLater ? link.octaveTranspose : -link.octaveTranspose;
            for (const auto p : g->links)
            {
                auto& l = model.linkStore.linkForEditAt (p);
                l.slaveHarmonic = pattern.slaveH;
                l.masterHarmonic = pattern.masterH;
                l.octaveTranspose = pattern.octave;
            }
            appendDebugLog ("[CLIP LOOP CROSS LINK PATTERN UPDATE] clipId=" + juce::String (g->clip->id) + " prevSource="
                            + juce::String (g->prev) + " nextSource=" + juce::String (g->next));
            if (! g->links.empty())
                model.noteLinkGeneration.fetch_add (1);
            return ! g->links.empty();
        }
    }
    const Projection p (Sonvale::buildTimelineNotesWithClips (model.noteStore.notes(), model.tracks));
    const auto ends = adjacentEnds (p, link.slaveNoteId, link.masterNoteId);
    if (! ends)
        return false;
    const int prev = sourceIdOf (*ends->earlier), next = sourceIdOf (*ends->later);
    const int clipId = ends->later->fromClipId, trackId = ends->later->trackId;
    auto* clip = findClip (model.tracks, trackId, clipId);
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
    for (auto& l : model.linkStore.mutableLinks())
        if (isGeneratedFrom (p, l, clipId, trackId, prev, next))
        {
            l.slaveHarmonic = values.slaveH;
            l.masterHarmonic = values.masterH;
            l.octaveTranspose = values.octave;
            ++updated;
        }
    appendDebugLog ("[CLIP LOOP CROSS LINK PATTERN UPDATE] clipId=" + juce::String (clipId) + " prevSource="
                    + juce::String (prev) + " nextSource=" + juce::String (next));
    if (updated > 0)
        model.linkStore.rebuildLinkIdIndex (model.noteLinkGeneration);
    return updated > 0;
}

bool NotesAndLinks::removeClipCrossIterationLinkPatternForGeneratedLink (const Sonvale::HarmonicLink& link)
{
    if (! anyCrossLinkPattern (model.tracks) || ! mayBeGenerated (model.noteStore, model.tracks, model.clipNoteLocator, partialLinkSolves, link))
        return false;
    if (partialLinkSolves)
    {
        const PatternsFromClip alone { model.noteStore, model.tracks, model.clipNoteLocator, model.linkStore };
        if (auto g = alone.generatedLike (model.tracks, link))
        {
            if (g->clip == nullptr)
                return false;
            auto& patterns = g->clip->crossLinks;
            patterns.erase (std::remove_if (patterns.begin(), patterns.end(),
                                            [&] (const auto& c) { return c.prevNoteId == g->prev && c.nextNoteId == g->next; }),
                            patterns.end());
            model.linkStore.eraseLinksAt (std::move (g->links), model.noteLinkGeneration);
            appendDebugLog ("[CLIP LOOP CROSS LINK PATTERN DELETE] clipId=" + juce::String (g->clip->id) + " prevSource="
                            + juce::String (g->prev) + " nextSource=" + juce::String (g->next));
            return true;
        }
    }
    const Projection p (Sonvale::buildTimelineNotesWithClips (model.noteStore.notes(), model.tracks));
    const auto ends = adjacentEnds (p, link.slaveNoteId, link.masterNoteId);
    if (! ends)
        return false;
    const int prev = sourceIdOf (*ends->earlier), next = sourceIdOf (*ends->later);
    const int clipId = ends->later->fromClipId, trackId = ends->later->trackId;
    auto* clip = findClip (model.tracks, trackId, clipId);
    if (clip == nullptr)
        return false;
    auto& patterns = clip->crossLinks;
    const auto match = [&] (const auto& c) { return c.prevNoteId == prev && c.nextNoteId == next; };
    if (std::none_of (patterns.begin(), patterns.end(), match))
        return false;
    patterns.erase (std::remove_if (patterns.begin(), patterns.end(), match), patterns.end());
    auto& links = model.linkStore.mutableLinks();
    links.erase (std::remove_if (links.begin(), links.end(),
                                 [&] (const Sonvale::HarmonicLink& l) { return isGeneratedFrom (p, l, clipId, trackId, prev, next); }),
                 links.end());
    appendDebugLog ("[CLIP LOOP CROSS LINK PATTERN DELETE] clipId=" + juce::String (clipId) + " prevSource="
                    + juce::String (prev) + " nextSource=" + juce::String (next));
    model.linkStore.rebuildLinkIdIndex (model.noteLinkGeneration);
    return true;
}
