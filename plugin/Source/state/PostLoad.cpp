#include "state/PostLoad.h"

#include "model/TimelineProjection.h"
#include "state/KeptElements.h"
#include "state/TrackChildren.h"
#include "state/SettingsElements.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace zibro::state
{
namespace
{
void defaultTimeSignature (ReadContext& r)
{
    auto* map = r.session.timeSignatureMap();
    const int numerator = juce::jlimit (1, TimeSignatureMap::maxNumerator, r.session.currentNumerator());
    const int denominator = TimeSignatureMap::sanitizeDenominator (r.session.currentDenominator());
    if (map != nullptr)
        map->reset (numerator, denominator);
    r.session.timeSignatureRestored (numerator, denominator, 0.0);
}

// The clips of the tracks in a kept Tracks element: notes of the saved session
// whose tracks this restore keeps unread. The clip reader turns them into
// track records, so they count exactly as the clips of restored tracks do.
std::vector<Sonvale::Track> keptTrackClips (ReadContext& r)
{
    std::vector<Sonvale::Track> tracks;
    if (const auto* kept = r.session.keptElements().find ("Tracks"))
        for (const auto& element : *kept)
        {
            std::size_t position = 0;
            for (const auto* child : element->getChildIterator())
            {
                if (child->getTagName() != "Track")
                    continue;
                Sonvale::Track track (readInt (*child, "id", (std::int32_t) position));
                readTrackClips (*child, position, track, r);
                if (! track.clips.empty())
                    tracks.push_back (std::move (track));
                ++position;
            }
        }
    return tracks;
}

void raiseNoteCounterPastClipNotes (ReadContext& r, const std::vector<Sonvale::Track>& keptTracks)
{
    std::int64_t highest = std::numeric_limits<std::int64_t>::min();
    for (const auto* list : { &r.session.tracks(), &keptTracks })
        for (const auto& track : *list)
            for (const auto& clip : track.clips)
                for (const auto& note : clip.notes)
                    highest = std::max<std::int64_t> (highest, note.id);
    if (highest == std::numeric_limits<std::int64_t>::min())
        return;
    const auto next = (std::int32_t) std::min<std::int64_t> (highest + 1, std::numeric_limits<std::int32_t>::max());
    if (next > r.session.nextNoteId())
        r.session.setNextNoteId (next);
}
} // namespace

std::size_t removeDanglingLinks (std::vector<Sonvale::HarmonicLink>& links, const std::vector<Sonvale::Note>& notes,
                                 const std::vector<Sonvale::Track>& tracks, const std::vector<Sonvale::Track>& keptTracks)
{
    if (links.empty())
        return 0;
    std::unordered_set<std::int32_t> known;
    known.reserve (notes.size() + 256);
    for (const auto& n : notes)
        known.insert (n.id);
    for (const auto* list : { &tracks, &keptTracks })
    {
        for (const auto& track : *list)
            for (const auto& clip : track.clips)
                if (clip.kind == Sonvale::Clip::kindMidi)
                    for (const auto& cn : clip.notes)
                        known.insert (cn.id);
        // The projected timeline adds the ids of the later loop passes; the
        // free notes are already counted, so only the clips are projected.
        if (! list->empty())
            for (const auto& projected : Sonvale::buildTimelineNotesWithClips ({}, *list))
                known.insert (projected.id);
    }

    const auto before = links.size();
    links.erase (std::remove_if (links.begin(), links.end(),
                                 [&known] (const Sonvale::HarmonicLink& l) {
                                     return known.count (l.slaveNoteId) == 0 || known.count (l.masterNoteId) == 0;
                                 }),
                 links.end());
    return before - links.size();
}

// A document with its tempo map and without a tempo lane was saved from a
// session without one (a new session has none): none is made from the map,
// so restoring it and saving again gives the same document. (Presets, which
// carry no lanes, still get the lane.)
static bool keepsSessionWithoutTempoLane (ReadContext& r)
{
    if (r.preset() || ! r.tempoMapApplied)
        return false;
    const auto* store = r.session.automationLanes();
    if (store == nullptr)
        return false;
    for (const auto& lane : store->lanes)
        if (lane.laneId.type == 3 && lane.laneId.subParam == 0 && lane.laneId.trackId == -1 && lane.laneId.effectIndex == -1
            && ! lane.points.empty())
            return false;
    return true;
}

void runPostLoadSteps (ReadContext& r)
{
    runSinkEffectMigration (r);
    if (! r.timeSignatureMapApplied)
        defaultTimeSignature (r);
    // A copy of a live session (undo, a second instance) carries its tempo
    // map and lanes as they were: nothing to mirror into the other.
    if (! keepsSessionWithoutTempoLane (r) && ! (r.duplicate() && r.tempoMapApplied))
        r.session.reconcileTempoAfterLoad (r.tempoMapApplied);

    if (! r.preset())
    {
        // While a Tracks element is kept unread, its clips still hold notes;
        // once tracks are restored, their records carry them.
        const auto keptTracks = keptTrackClips (r);
        if (! r.duplicate())
            raiseNoteCounterPastClipNotes (r, keptTracks);
        removeDanglingLinks (r.session.links(), r.session.notes(), r.session.tracks(), keptTracks);
        r.session.rebuildNoteIdIndex();
        r.session.rebuildLinkIdIndex();
    }
    r.session.syncHostedBackends();
}
} // namespace zibro::state
