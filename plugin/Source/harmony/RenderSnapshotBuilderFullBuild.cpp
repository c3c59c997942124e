#include "harmony/RenderSnapshotBuilder.h"

#include "harmony/FullSnapshotBuild.h"
#include "harmony/RenderSnapshotBuilderShared.h"
#include "model/ParallelChunks.h"
#include "model/RadixSort32.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

// The builder's full build: the snapshot made whole from the take's
// records, and the tables kept beside it for the edits that follow.

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

namespace
{
// Sorts ids ascending: for many, three passes of 11 bits (counting sort,
// all three counted in one read; a digit every id shares is skipped), whose
// counts stay in the first cache level, on the ids' own storage and one
// more list; std::sort for few.
void sortIds (std::vector<int32_t>& ids, std::vector<int32_t>&& scratch = {})
{
    if (ids.size() < 1024)
    {
        std::sort (ids.begin(), ids.end());
        return;
    }
    // Turned so unsigned order is signed order.
    std::vector<uint32_t> counts;
    radixSortBy32BitKey (ids, scratch, counts, [] (int32_t id) { return static_cast<uint32_t> (id) ^ 0x8000'0000u; });
}

// linkEndsOf (s), many links' ends found in chunks of the links at once.
std::vector<std::pair<uint32_t, uint32_t>> linkEndsInChunks (const FrequencySnapshot& s)
{
    const size_t count = s.links.size();
    if (count < 16384)
        return linkEndsOf (s);
    std::vector<std::pair<uint32_t, uint32_t>> ends;
    if (s.noteIndex.size() != s.notes.size())
        return ends;
    ends.resize (count);
    const size_t chunks = chunksFor (count, 8192, 8);
    runChunks (chunks, [&] (size_t chunk) {
        const auto [first, last] = chunkRange (count, chunks, chunk);
        for (size_t i = first; i < last; ++i)
            ends[i] = endsOf (s, s.links[i]);
    });
    return ends;
}
} // namespace


std::unique_ptr<FrequencySnapshot> RenderSnapshotBuilder::buildFull (Taken& t, uint64_t generation)
{
    auto next = std::make_unique<Kept>();
    next->inputs = std::move (t.inputs);
    const auto& records = t.timeline.records();
    const size_t count = records.size();
    const bool atOnce = count >= 16384;
    // The note keys and starts, read before the graph ids replace the ids:
    // the take made them with the records when every start is finite.
    auto& keys = next->keys;
    const size_t keyChunks = atOnce ? chunksFor (count, 8192, 8) : 1;
    std::vector<uint8_t> finiteInChunk (keyChunks, 1);
    if (spare.keys.size() == count && spare.starts.size() == count)
    {
        std::swap (keys, spare.keys);
        std::swap (next->starts, spare.starts);
    }
    else
    {
        keys.resize (count);
        next->starts.resize (count);
        runChunks (keyChunks, [&] (size_t chunk) {
            const auto [first, last] = chunkRange (count, keyChunks, chunk);
            bool finite = true;
            keys.writeRange (first, last, [&] (Kept::NoteKeys* out, size_t n, size_t from) {
                next->starts.writeRange (from, from + n, [&] (float* starts, size_t m, size_t at0) {
                    for (size_t i = 0, j = at0 - from; i < m; ++i, ++j)
                    {
                        const auto& note = records[at0 + i];
                        out[j] = { 0, note.id, note.fromClipId < 0 || note.sourceNoteId < 0 ? note.id : note.sourceNoteId };
                        starts[i] = note.startBeat;
                        finite = finite && std::isfinite (note.startBeat);
                    }
                });
            });
            finiteInChunk[chunk] = finite ? 1 : 0;
        });
    }
    const bool finiteStarts = std::find (finiteInChunk.begin(), finiteInChunk.end(), 0) == finiteInChunk.end();

    // The graph ids of clip notes into the keys, with what the merge of moves
    // asks of them, read beside the solve once the ids are given.
    struct IdsOfNotes
    {
        std::vector<int32_t> freeIds;
        uint32_t clipInstances = 0;
        bool sourceKeys = false; // a clip note grouped under a source id not its own
        int32_t firstClipId = 0;
        // A free note given a clip note's graph id (it names a clip): its id
        // moved, unless both are the largest id (then it may be one).
        bool freeNamingClip = false;
        int64_t freeLow = INT64_MAX, freeHigh = INT64_MIN;
    } idsOfNotes;
    const auto& origins = t.origins;
    // In chunks of the timeline for many notes, each chunk's findings joined
    // in timeline order after. This runs on another thread beside the solve:
    // room for the free notes' ids is taken here, as a pool worker's arena
    // keeps the pages it frees and this thread's heap gives them back with
    // the trim after a build.
    const size_t idChunks = count >= 16384 ? chunksFor (count, 8192, 4) : 1;
    std::vector<IdsOfNotes> idsOfChunk (idChunks);
    if (atOnce)
    {
        reserveChunkShares (idsOfChunk, count, [] (IdsOfNotes& ids) -> auto& { return ids.freeIds; });
        idsOfNotes.freeIds.reserve (count);
    }
    const auto keyIds = [&keys, &origins, &idsOfNotes, &idsOfChunk] (const RenderNoteRecords& notes) {
        const size_t count = keys.size();
        const size_t chunks = idsOfChunk.size();
        auto& ofChunk = idsOfChunk;
        runChunks (chunks, [&] (size_t chunk) {
            auto& ids = ofChunk[chunk];
            const auto [first, last] = chunkRange (count, chunks, chunk);
            keys.writeRange (first, last, [&] (Kept::NoteKeys* piece, size_t n, size_t from) {
                for (size_t i = 0, at = from; i < n; ++i, ++at)
                {
                    auto& key = piece[i];
                    key.id = notes.idAt (at);
                    if (origins[at].clip == TimelineOrigin::freeOrigin)
                    {
                        ids.freeIds.push_back (key.id);
                        ids.freeNamingClip = ids.freeNamingClip || key.id != key.timelineId || key.timelineId == INT32_MAX;
                        ids.freeLow = std::min<int64_t> (ids.freeLow, key.id);
                        ids.freeHigh = std::max<int64_t> (ids.freeHigh, key.id);
                    }
                    else
                    {
                        if (ids.clipInstances++ == 0)
                            ids.firstClipId = key.id;
                        ids.sourceKeys = ids.sourceKeys || key.sourceKey != key.timelineId;
                    }
                }
            });
        });
        auto& ids = idsOfNotes;
        for (auto& part : ofChunk)
        {
            if (ids.freeIds.capacity() == 0)
                ids.freeIds.swap (part.freeIds);
            else
                ids.freeIds.insert (ids.freeIds.end(), part.freeIds.begin(), part.freeIds.end());
            if (ids.clipInstances == 0 && part.clipInstances > 0)
                ids.firstClipId = part.firstClipId;
            ids.clipInstances += part.clipInstances;
            ids.sourceKeys = ids.sourceKeys || part.sourceKeys;
            ids.freeNamingClip = ids.freeNamingClip || part.freeNamingClip;
            ids.freeLow = std::min (ids.freeLow, part.freeLow);
            ids.freeHigh = std::max (ids.freeHigh, part.freeHigh);
        }
    };

    // Beside the snapshot: where each clip note's instances landed, and
    // whether every timeline id differs.
    // The span of the clip notes' sources, as the take read them with the
    // records (not read: any id).
    int64_t sourceLow = INT64_MIN, sourceHigh = INT64_MAX;
    if (const auto& facts = t.timelineFacts; facts.cover (count, facts.chunks.size()))
    {
        sourceLow = INT64_MAX;
        sourceHigh = INT64_MIN;
        for (const auto& chunk : facts.chunks)
        {
            sourceLow = std::min (sourceLow, chunk.lowestSource);
            sourceHigh = std::max (sourceHigh, chunk.highestSource);
        }
    }
    std::shared_ptr<const ProjectedGraphNodes> nodes;
    std::unique_ptr<FrequencySnapshot> s;
    bool distinct = false;
    // The timeline ids' sort runs on another thread, its lists taken here:
    // a pool worker's arena keeps the pages it frees, this thread's heap
    // gives them back with the trim after a build.
    std::vector<int32_t> timelineIds, timelineIdScratch;
    if (atOnce)
    {
        timelineIds.reserve (keys.size());
        timelineIdScratch.reserve (keys.size());
    }
    // The instance tables and the timeline ids' order each on a task of
    // their own beside the snapshot: neither reads the other.
    runChunks (atOnce ? 3 : 1, [&] (size_t task) {
        if (task == 0)
            s = buildFrequencySnapshot (std::move (t.timeline), t.links, generation, nodes, keyIds, std::move (t.timelineFacts));
        if (task == 1 || ! atOnce)
        {
            uint32_t flatCount = 0;
            next->clipBase.resize (next->inputs.clipCount());
            for (size_t c = 0; c < next->clipBase.size(); ++c)
            {
                next->clipBase[c] = flatCount;
                flatCount += static_cast<uint32_t> (next->inputs.clipNoteCount (c));
            }
            next->instanceStart.assign (flatCount + 1, 0);
            for (const auto& o : t.origins)
                if (o.clip != TimelineOrigin::freeOrigin)
                    ++next->instanceStart[next->clipBase[o.clip] + o.note + 1];
            for (size_t i = 0; i < flatCount; ++i)
                next->instanceStart[i + 1] += next->instanceStart[i];
            next->instances.resize (next->instanceStart[flatCount]);
            {
                std::vector<uint32_t> cursor (next->instanceStart.begin(), next->instanceStart.end() - 1);
                for (size_t at = 0; at < t.origins.size(); ++at)
                    if (const auto& o = t.origins[at]; o.clip != TimelineOrigin::freeOrigin)
                        next->instances[cursor[next->clipBase[o.clip] + o.note]++] = { static_cast<uint32_t> (at), o.pass };
            }
            next->origins.assign (t.origins.begin(), t.origins.end());
        }
        if (task == 2 || ! atOnce)
        {
            // A free note's timeline id is its id, so no free note then
            // shares a clip note's timeline id either.
            timelineIds.resize (keys.size());
            keys.readRange (0, keys.size(), [&timelineIds] (const Kept::NoteKeys* piece, size_t n, size_t from) {
                for (size_t i = 0; i < n; ++i)
                    timelineIds[from + i] = piece[i].timelineId;
            });
            sortIds (timelineIds, std::move (timelineIdScratch));
            distinct = std::adjacent_find (timelineIds.begin(), timelineIds.end()) == timelineIds.end();
            // The largest of them, for the first clip edit whose departures hold the largest.
            if (distinct)
                next->topTimelineIds = snapshotbuilder::TopTimelineIds::ofAscending (timelineIds);
            // Nothing reads them after: not held beside the rest of the build.
            std::vector<int32_t>().swap (timelineIds);
            std::vector<int32_t>().swap (timelineIdScratch);
        }
    });
    next->projected = s->projected;
    if (distinct)
        next->topTimelineIdsOf = s->projected;
    next->nodes = std::move (nodes);
    std::vector<TimelineOrigin>().swap (t.origins); // copied into the kept table

    next->links = s->links;
    ProjectedGraphNodes::recordBuiltCarry (next->nodes, next->links.shared(), next->carriedLinks);
    next->linkEnds = linkEndsInChunks (*s);
    next->frequencies = s->frequencies;
    next->groupFrequencies = s->groupFrequencies;
    auto& freeIds = idsOfNotes.freeIds;
    const bool sourceKeys = idsOfNotes.sourceKeys;
    next->clipInstances = idsOfNotes.clipInstances;
    next->freeNotesNameClips = idsOfNotes.freeNamingClip;
    if (idsOfNotes.clipInstances > 0)
        next->graphBase = idsOfNotes.firstClipId;
    // The links taken are the stored ones kept: moved, not copied beside them.
    next->keepStoredLinks (std::move (t.links));
    // Moves can be merged when every timeline id differs and no free note's
    // id is a clip note's source. Free ids and sources far apart (a project's
    // free notes drawn after its clips) are told apart by their spans alone.
    const bool spansMeet = idsOfNotes.freeLow <= sourceHigh && sourceLow <= idsOfNotes.freeHigh;
    if (distinct && ! freeIds.empty() && sourceKeys && spansMeet)
    {
        sortIds (freeIds);
        for (size_t at = 0; at < keys.size() && distinct; ++at)
            if (const auto& key = keys[at]; next->origins[at].clip != TimelineOrigin::freeOrigin && key.sourceKey != key.timelineId
                                            && std::binary_search (freeIds.begin(), freeIds.end(), key.sourceKey))
                distinct = false;
    }
    // The merge reasons about distances between starts.
    next->movable = distinct && finiteStarts && next->keys.size() == next->origins.size()
                    && static_cast<int64_t> (next->graphBase) + next->clipInstances < INT32_MAX;
    kept = std::move (next);
    reusedLast = false;
    return s;
}
} // namespace Sonvale::harmony
