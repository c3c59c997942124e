#include "harmony/RenderSnapshotBuilder.h"

#include "harmony/FullSnapshotBuild.h"
#include "harmony/HarmonicGraphSolver.h"
#include "harmony/RenderSnapshotBuilderShared.h"
#include "model/ParallelChunks.h"
#include "model/TimelineProjection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

// The builder's path for projected clips added, removed or changed: clip
// notes drawn or erased, loop counts that add or drop passes.

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

namespace
{
// A kept clip note's graph id that has no note any more.
constexpr int32_t droppedId = INT32_MIN;
} // namespace

// Every instance of the changed clips leaves and every instance of their new
// state arrives; the free notes and the other clips stay. The kept order
// takes the arrivals in, as the projection sorts them. Clip notes get their
// graph ids by rank among clip notes from the first graph id, so a kept clip
// note's id moves by the clip notes that came or went before it: as long as
// the kept clip notes keep their order among themselves (checked), the
// renames keep every id comparison the solver makes, and only the arrivals,
// the notes that changed place among the others and the linked groups of the
// links that changed are solved again.
bool RenderSnapshotBuilder::takeClipChanges (const std::vector<Note>& freeNotes, const std::vector<Track>& tracks)
{
    const auto& k = *kept;
    const auto& records = k.projected->notes.records();
    const auto& indexes = *k.projected->indexes;
    const auto count = static_cast<uint32_t> (records.size());
    if (! k.movable || indexes.noteIndex.size() != count || k.keys.size() != count || k.origins.size() != count
        || k.clipBase.size() != k.inputs.clipCount())
        return false;
    // A free note that names a clip would be given a graph id as a clip note.
    IdHashSet<int32_t> freeIds;
    freeIds.reserve (freeNotes.size());
    for (const auto& note : freeNotes)
    {
        if (note.fromClipId >= 0)
            return false;
        freeIds.try_emplace (note.id);
    }
    const auto changes = k.inputs.changedClips (freeNotes, tracks, records);
    if (! changes)
        return false;
    const auto clips = TimelineInputs::projectedClips (tracks);
    // Too many notes at once (a paste of clips, an undo of many): a full build.
    const size_t most = std::max<size_t> (4096, count / 8);

    // Departures: every instance of the kept clips that changed.
    std::vector<uint8_t> gone (count, 0);
    IdHashSet<int32_t> departedTimelineIds;
    const auto flatEnd = static_cast<uint32_t> (k.instanceStart.size() - 1);
    for (auto c = changes->begin; c < changes->removedEnd; ++c)
    {
        const auto flatFirst = k.clipBase[c];
        const auto flatLast = c + 1 < k.clipBase.size() ? k.clipBase[c + 1] : flatEnd;
        for (auto i = k.instanceStart[flatFirst]; i < k.instanceStart[flatLast]; ++i)
        {
            const auto at = k.instances[i].first;
            if (at >= count || gone[at] != 0 || k.origins[at].clip != c)
                return false;
            gone[at] = 1;
            taken.departed.push_back (at);
            departedTimelineIds.try_emplace (k.keys[at].timelineId);
        }
        if (taken.departed.size() > most)
            return false;
    }
    // Arrivals: every instance of the new clips, as the projection makes
    // them. Each keeps the timeline ids distinct and names no free note as
    // its source, so the state stays one moves can be merged on.
    IdHashSet<int32_t> arrivedIds;
    for (auto c = changes->begin; c < changes->addedEnd; ++c)
    {
        const auto& clip = *clips[c];
        if (clip.id < 0)
            return false;
        taken.clipsNow.push_back (clip);
        const auto passes = getClipLoopPasses (clip);
        for (uint32_t n = 0; n < clip.notes.size(); ++n)
            for (uint32_t pass = 0; pass < passes.size(); ++pass)
            {
                ClipLoopPassNoteRange range;
                if (! clipNoteRangeInPass (clip, passes[pass], clip.notes[n].startBeat, clip.notes[n].lengthBeats, range))
                    continue;
                auto note = makeTimelineNoteFromClipLoopPassRange (clip, clip.notes[n], passes[pass], range);
                const auto id = note.id;
                const auto source = note.sourceNoteId < 0 ? id : note.sourceNoteId;
                if (! std::isfinite (note.startBeat) || ! arrivedIds.try_emplace (id).second || freeIds.count (source) != 0
                    || (indexes.noteGroups.count (id) != 0 && departedTimelineIds.count (id) == 0))
                    return false;
                taken.arrivals.push_back ({ std::move (note), id, source, { c, n, pass } });
            }
        if (taken.departed.size() + taken.arrivals.size() > 2 * most)
            return false;
    }

    const auto [largest, first] = firstGraphIdOf (k.keys, gone, taken.arrivals, taken.links);
    const auto clipNotes = static_cast<int64_t> (k.clipInstances) - static_cast<int64_t> (taken.departed.size())
                           + static_cast<int64_t> (taken.arrivals.size());
    if (static_cast<int64_t> (first) + clipNotes >= INT32_MAX)
        return false;

    auto order = mergedOrder (gone);
    if (order.size() != count - taken.departed.size() + taken.arrivals.size())
        return false;
    // The kept clip notes keep their order among themselves.
    int64_t lastId = INT64_MIN;
    for (const auto from : order)
        if (from < count && k.origins[from].clip != TimelineOrigin::freeOrigin)
        {
            if (k.keys[from].id <= lastId)
                return false;
            lastId = k.keys[from].id;
        }
    taken.order = std::move (order);
    taken.clipChanges = *changes;
    taken.largestNoteId = largest;
    taken.firstGraphId = first;
    return true;
}

std::unique_ptr<FrequencySnapshot> RenderSnapshotBuilder::buildClipChanges (Taken& t, uint64_t generation)
{
    auto& k = *kept;
    const auto& before = k.projected->notes.records();
    const auto count = static_cast<uint32_t> (before.size());
    const auto& order = t.order;
    const auto total = static_cast<uint32_t> (order.size());
    const auto& ch = t.clipChanges;
    const auto clipShift = static_cast<int64_t> (ch.addedEnd) - static_cast<int64_t> (ch.removedEnd);
    const auto clipNow = [&ch, clipShift] (uint32_t c) {
        return c < ch.begin ? c : static_cast<uint32_t> (static_cast<int64_t> (c) + clipShift);
    };

    // Graph ids in the new order: clip notes by rank from the first graph
    // id; a kept clip note's new id by its old one (lo up to hi).
    const auto lo = k.graphBase;
    const auto hi = static_cast<int32_t> (static_cast<int64_t> (k.graphBase) + k.clipInstances);
    std::vector<int32_t> idOf (k.clipInstances, droppedId);
    std::vector<int32_t> newIds (total);
    auto& placedAt = spare.placedAt;
    placedAt.assign (count, none);
    std::vector<uint32_t> arrivedAt;
    arrivedAt.reserve (t.arrivals.size());
    uint32_t clipNotes = 0;
    {
        int32_t next = t.firstGraphId;
        for (uint32_t at = 0; at < total; ++at)
        {
            const auto from = order[at];
            if (from < count)
            {
                placedAt[from] = at;
                const auto& key = k.keys[from];
                if (k.origins[from].clip == TimelineOrigin::freeOrigin)
                {
                    newIds[at] = key.id;
                    continue;
                }
                newIds[at] = next++;
                if (key.id >= lo && key.id < hi)
                    idOf[static_cast<size_t> (key.id - lo)] = newIds[at];
                continue;
            }
            arrivedAt.push_back (at);
            newIds[at] = next++;
            t.arrivals[from - count].note.id = newIds[at];
        }
        clipNotes = static_cast<uint32_t> (next - t.firstGraphId);
    }
    const auto renamed = [lo, hi, &idOf] (int32_t id) { return id >= lo && id < hi ? idOf[static_cast<size_t> (id - lo)] : id; };

    // The kept links and their ends under the new ids stand for the last
    // build's: the links to solve again are those that differ from them.
    for (auto& link : k.links)
    {
        link.slaveNoteId = renamed (link.slaveNoteId);
        link.masterNoteId = renamed (link.masterNoteId);
    }
    if (k.linkEnds.size() == k.links.size())
        for (auto& [slave, master] : k.linkEnds)
        {
            slave = slave != none ? placedAt[slave] : none;
            master = master != none ? placedAt[master] : none;
        }
    else
        k.linkEnds.clear();
    k.adjacency = {}; // positions moved
    // The groups the departures stood in answer again (or go).
    GroupsToResolve groups;
    for (const auto at : t.departed)
        groups.addNote (k.keys[at]);

    // Beside one another, each writing only its own: the records in the new
    // order under the new ids; the groups; the frequencies under the new ids
    // without the notes gone; the new nodes (with today's ids, so nothing is
    // renamed through them any more) with the links carried onto them.
    auto projected = std::make_shared<ProjectedNotes>();
    IdGroups noteGroups;
    std::shared_ptr<const ProjectedGraphNodes> nodes;
    std::vector<HarmonicLink> links;
    FrequencyMap frequencies;
    const bool atOnce = total >= 16384;
    runChunks (atOnce ? 4 : 1, [&] (size_t task) {
        if (task == 0)
        {
            projected->notes = recordsInOrder (
                order, k.projected->notes, t.arrivals, [&newIds] (uint32_t at, int32_t) { return newIds[at]; },
                [] (uint32_t, uint32_t) {}, [] (uint32_t) {});
        }
        if (task == 1 || ! atOnce)
        {
            // Each arrival joins its source's group and, with an id of its
            // own, its own; in timeline order, so each list stays ascending.
            std::vector<std::pair<int32_t, int32_t>> joining;
            joining.reserve (t.arrivals.size() * 2);
            for (const auto at : arrivedAt)
            {
                const auto& arrival = t.arrivals[order[at] - count];
                joining.emplace_back (arrival.sourceKey, newIds[at]);
                if (arrival.timelineId != arrival.sourceKey)
                    joining.emplace_back (arrival.timelineId, newIds[at]);
            }
            noteGroups = k.projected->indexes->noteGroups.renamed (renamed, droppedId, joining);
        }
        if (task == 2 || ! atOnce)
        {
            // Ids below the first kept clip note that moves keep their
            // slots (and chunks); the rest are written once in a pass.
            auto from = hi;
            for (size_t i = 0; i < idOf.size(); ++i)
                if (idOf[i] != static_cast<int32_t> (lo + static_cast<int64_t> (i)))
                {
                    from = static_cast<int32_t> (lo + static_cast<int64_t> (i));
                    break;
                }
            const auto through = static_cast<int32_t> (static_cast<int64_t> (t.firstGraphId) + static_cast<int64_t> (clipNotes) - 1);
            frequencies = k.frequencies.renamedFrom (from, renamed, droppedId, through, 4 * k.frequencies.size() + 4096);
        }
        if (task == 3 || ! atOnce)
        {
            std::vector<ProjectedGraphNodes::ClipInstance> instances;
            instances.reserve (clipNotes);
            for (uint32_t at = 0; at < total; ++at)
            {
                const auto from = order[at];
                if (from >= count)
                {
                    const auto& arrival = t.arrivals[from - count];
                    const auto& note = arrival.note;
                    instances.push_back ({ note.trackId, note.fromClipId, std::max (note.fromClipRepeatIndex, 0), arrival.sourceKey,
                                           newIds[at], arrival.timelineId });
                }
                else if (k.origins[from].clip != TimelineOrigin::freeOrigin)
                {
                    const auto& record = before[from];
                    const auto& key = k.keys[from];
                    instances.push_back ({ record.trackId, record.fromClipId, std::max (record.fromClipRepeatIndex, 0),
                                           key.sourceKey, newIds[at], key.timelineId });
                }
            }
            nodes = ProjectedGraphNodes::withClipInstances (k.nodes, instances, t.largestNoteId, t.firstGraphId);
            links = nodes->carry (t.links, k.links.size());
        }
    });
    const auto& notes = projected->notes.records();

    // Beside one another: the indexes; the kept per-note tables in the new order.
    auto indexes = std::make_shared<NoteIndexes>();
    std::vector<uint32_t> freePositions;
    runChunks (atOnce ? 2 : 1, [&] (size_t task) {
        if (task == 0)
        {
            indexOrderRanked (*indexes, *k.projected->indexes, before, notes, order, placedAt, arrivedAt, t.firstGraphId, clipNotes);
        }
        if (task == 1 || ! atOnce)
        {
            auto& keys = spare.keys;
            auto& origins = spare.origins;
            auto& starts = spare.starts;
            keys.resize (total);
            origins.resize (total);
            starts.resize (total);
            freePositions.assign (k.inputs.freeNoteCount(), none);
            for (uint32_t at = 0; at < total; ++at)
            {
                const auto from = order[at];
                if (from < count)
                {
                    const auto& key = k.keys[from];
                    keys[at] = { newIds[at], key.timelineId, key.sourceKey };
                    origins[at] = k.origins[from];
                    if (origins[at].clip != TimelineOrigin::freeOrigin)
                        origins[at].clip = clipNow (origins[at].clip);
                }
                else
                {
                    const auto& arrival = t.arrivals[from - count];
                    keys[at] = { newIds[at], arrival.timelineId, arrival.sourceKey };
                    origins[at] = arrival.origin;
                }
                if (origins[at].clip == TimelineOrigin::freeOrigin)
                    freePositions[origins[at].note] = at;
                starts[at] = notes[at].startBeat;
            }
        }
    });
    indexes->noteGroups = std::move (noteGroups);
    projected->indexes = std::move (indexes);
    indexSampleNotes (*projected);
    k.nodes = std::move (nodes);
    k.currentOfOriginal.clear();
    k.originalOfCurrent.clear();
    k.graphBase = t.firstGraphId;
    k.graphShift = 0;
    k.clipInstances = clipNotes;
    auto s = std::make_unique<FrequencySnapshot> (projected);
    s->links = std::move (links);

    // Solve the arrivals, the kept notes that changed place among the
    // others, and the linked groups of the links that changed.
    std::vector<uint32_t> seeds (arrivedAt.begin(), arrivedAt.end());
    {
        uint32_t highest = 0;
        bool any = false;
        for (uint32_t at = 0; at < total; ++at)
        {
            const auto from = order[at];
            if (from >= count)
                continue;
            if (any && from < highest)
                seeds.push_back (at);
            highest = std::max (highest, from);
            any = true;
        }
    }
    std::vector<std::pair<uint32_t, uint32_t>> linkEnds;
    Kept::Adjacency adjacency;
    const auto reachedAt = notesToSolve (*s, linkEnds, seeds, adjacency);
    const auto solved = solveProjectedNotes (recordsAt (notes, reachedAt), s->links);

    // The kept tables follow the new order.
    k.keys.swap (spare.keys);
    k.origins.swap (spare.origins);
    k.starts.swap (spare.starts);
    k.inputs.setFreePositions (std::move (freePositions));
    k.inputs.takeClips (ch, t.clipsNow);
    {
        // Where each clip note's instances landed, as a full build finds it.
        uint32_t flatCount = 0;
        k.clipBase.resize (k.inputs.clipCount());
        for (size_t c = 0; c < k.clipBase.size(); ++c)
        {
            k.clipBase[c] = flatCount;
            flatCount += static_cast<uint32_t> (k.inputs.clipNoteCount (c));
        }
        k.instanceStart.assign (flatCount + 1, 0);
        for (const auto& o : k.origins)
            if (o.clip != TimelineOrigin::freeOrigin)
                ++k.instanceStart[k.clipBase[o.clip] + o.note + 1];
        for (size_t i = 0; i < flatCount; ++i)
            k.instanceStart[i + 1] += k.instanceStart[i];
        k.instances.resize (k.instanceStart[flatCount]);
        std::vector<uint32_t> cursor (k.instanceStart.begin(), k.instanceStart.end() - 1);
        for (size_t at = 0; at < k.origins.size(); ++at)
            if (const auto& o = k.origins[at]; o.clip != TimelineOrigin::freeOrigin)
                k.instances[cursor[k.clipBase[o.clip] + o.note]++] = { static_cast<uint32_t> (at), o.pass };
    }
    k.frequencies = std::move (frequencies);
    s->frequencies = k.frequencies;
    for (const auto at : seeds)
        groups.addNote (k.keys[at]);
    takeChangedAnswers (*s, s->frequencies, solved, k.keys, reachedAt, groups, [] (int32_t, float) {});
    s->groupFrequencies = k.groupFrequencies;
    resolveGroupFrequencies (*s, &groups.keys);
    s->generation = generation;

    k.projected = projected;
    k.storedLinks = t.links;
    k.links = s->links;
    k.linkEnds = std::move (linkEnds);
    k.adjacency = std::move (adjacency);
    keepReachedAnswers (k.frequencies, k.keys, *s, reachedAt);
    keepGroupAnswers (k.groupFrequencies, *s, groups.keys);
    reusedLast = true;
    return s;
}
} // namespace Sonvale::harmony
