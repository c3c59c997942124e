#include "harmony/RenderSnapshotBuilderKept.h"
#include "model/TimelineScratch.h"
#include "harmony/KeptTreeSolve.h"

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

namespace
{
// Templated on the builder's private state types (given where it calls
// them), so its steps stay in this file and out of its header.
template <typename Kept, typename Spare>
struct FullBuildSteps
{
    // The note keys and starts, read before the graph ids replace the ids:
    // the take made them with the records when every start is finite.
    // Whether every start is.
    static bool keysAndStarts (Kept& next, Spare& spare, const RenderNoteRecords& records, bool atOnce)
    {
        const size_t count = records.size();
        auto& keys = next.keys;
        const size_t keyChunks = atOnce ? chunksFor (count, 8192, 8) : 1;
        std::vector<uint8_t> finiteInChunk (keyChunks, 1);
        if (spare.keys.size() == count && spare.starts.size() == count)
        {
            std::swap (keys, spare.keys);
            std::swap (next.starts, spare.starts);
        }
        else
        {
            keys.resize (count);
            next.starts.resize (count);
            runChunks (keyChunks, [&] (size_t chunk) {
                const auto [first, last] = chunkRange (count, keyChunks, chunk);
                const bool finite = writeKeysAndStarts (keys, next.starts, first, last, records, [] (const auto&) {});
                finiteInChunk[chunk] = finite ? 1 : 0;
            });
        }
        return std::find (finiteInChunk.begin(), finiteInChunk.end(), 0) == finiteInChunk.end();
    }

    // What the merge of moves asks of the notes' graph ids.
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

        void take (const typename Kept::NoteKeys& key, bool freeNote)
        {
            if (freeNote)
            {
                freeIds.push_back (key.id);
                freeNamingClip = freeNamingClip || key.id != key.timelineId || key.timelineId == INT32_MAX;
                freeLow = std::min<int64_t> (freeLow, key.id);
                freeHigh = std::max<int64_t> (freeHigh, key.id);
            }
            else
            {
                if (clipInstances++ == 0)
                    firstClipId = key.id;
                sourceKeys = sourceKeys || key.sourceKey != key.timelineId;
            }
        }
        // A later chunk's findings after these.
        void join (IdsOfNotes& part)
        {
            if (freeIds.capacity() == 0)
                freeIds.swap (part.freeIds);
            else
                freeIds.insert (freeIds.end(), part.freeIds.begin(), part.freeIds.end());
            if (clipInstances == 0 && part.clipInstances > 0)
                firstClipId = part.firstClipId;
            clipInstances += part.clipInstances;
            sourceKeys = sourceKeys || part.sourceKeys;
            freeNamingClip = freeNamingClip || part.freeNamingClip;
            freeLow = std::min (freeLow, part.freeLow);
            freeHigh = std::max (freeHigh, part.freeHigh);
        }
    };

    // The graph ids of clip notes into the keys, with what the merge of
    // moves asks of them: in chunks of the timeline, each chunk's findings
    // joined in timeline order after.
    static void keyIds (ChunkedTable<typename Kept::NoteKeys>& keys, const std::vector<TimelineOrigin>& origins, IdsOfNotes& ids,
                        std::vector<IdsOfNotes>& ofChunk, const RenderNoteRecords& notes)
    {
        const size_t count = keys.size();
        const size_t chunks = ofChunk.size();
        runChunks (chunks, [&] (size_t chunk) {
            auto& idsHere = ofChunk[chunk];
            const auto [first, last] = chunkRange (count, chunks, chunk);
            keys.writeRange (first, last, [&] (typename Kept::NoteKeys* piece, size_t n, size_t from) {
                for (size_t i = 0, at = from; i < n; ++i, ++at)
                {
                    auto& key = piece[i];
                    key.id = notes.idAt (at);
                    idsHere.take (key, origins[at].clip == TimelineOrigin::freeOrigin);
                }
            });
        });
        for (auto& part : ofChunk)
            ids.join (part);
    }

    // The span of the clip notes' sources, as the take read them with the
    // records (not read: any id).
    static std::pair<int64_t, int64_t> sourceSpan (const TimelineRecordFacts& facts, size_t count)
    {
        if (! facts.cover (count, facts.chunks.size()))
            return { INT64_MIN, INT64_MAX };
        int64_t low = INT64_MAX, high = INT64_MIN;
        for (const auto& chunk : facts.chunks)
        {
            low = std::min (low, chunk.lowestSource);
            high = std::max (high, chunk.highestSource);
        }
        return { low, high };
    }

    // Where each clip note's instances landed, with the kept origins.
    static void instanceTables (Kept& next, const std::vector<TimelineOrigin>& origins)
    {
        uint32_t flatCount = 0;
        next.clipBase.resize (next.inputs.clipCount());
        for (size_t c = 0; c < next.clipBase.size(); ++c)
        {
            next.clipBase[c] = flatCount;
            flatCount += static_cast<uint32_t> (next.inputs.clipNoteCount (c));
        }
        next.instanceStart.assign (flatCount + 1, 0);
        for (const auto& o : origins)
            if (o.clip != TimelineOrigin::freeOrigin)
                ++next.instanceStart[next.clipBase[o.clip] + o.note + 1];
        for (size_t i = 0; i < flatCount; ++i)
            next.instanceStart[i + 1] += next.instanceStart[i];
        next.instances.resize (next.instanceStart[flatCount]);
        {
            std::vector<uint32_t> cursor (next.instanceStart.begin(), next.instanceStart.end() - 1);
            for (size_t at = 0; at < origins.size(); ++at)
                if (const auto& o = origins[at]; o.clip != TimelineOrigin::freeOrigin)
                    next.instances[cursor[next.clipBase[o.clip] + o.note]++] = { static_cast<uint32_t> (at), o.pass };
        }
        next.origins.assign (origins.begin(), origins.end());
    }

    // Whether every timeline id differs, sorted in the lists given; then the
    // largest of them are kept, for the first clip edit whose departures
    // hold the largest. A free note's timeline id is its id, so no free note
    // then shares a clip note's timeline id either.
    static bool timelineIdsDistinct (Kept& next, std::vector<int32_t>& timelineIds, std::vector<int32_t>& scratch)
    {
        const auto& keys = next.keys;
        timelineIds.resize (keys.size());
        keys.readRange (0, keys.size(), [&timelineIds] (const typename Kept::NoteKeys* piece, size_t n, size_t from) {
            for (size_t i = 0; i < n; ++i)
                timelineIds[from + i] = piece[i].timelineId;
        });
        sortIds (timelineIds, std::move (scratch));
        const bool distinct = std::adjacent_find (timelineIds.begin(), timelineIds.end()) == timelineIds.end();
        if (distinct)
            next.topTimelineIds = snapshotbuilder::TopTimelineIds::ofAscending (timelineIds);
        // Nothing reads them after: not held beside the rest of the build.
        std::vector<int32_t>().swap (timelineIds);
        std::vector<int32_t>().swap (scratch);
        return distinct;
    }

    // Whether some clip note is grouped under a source that is a free
    // note's id (then moves cannot be merged).
    static bool freeIdNamesASource (const Kept& next, std::vector<int32_t>& freeIds)
    {
        sortIds (freeIds);
        const auto& keys = next.keys;
        for (size_t at = 0; at < keys.size(); ++at)
            if (const auto& key = keys[at]; next.origins[at].clip != TimelineOrigin::freeOrigin && key.sourceKey != key.timelineId
                                            && std::binary_search (freeIds.begin(), freeIds.end(), key.sourceKey))
                return true;
        return false;
    }
};
} // namespace

std::unique_ptr<FrequencySnapshot> RenderSnapshotBuilder::buildFull (Taken& t, uint64_t generation)
{
    using Steps = FullBuildSteps<Kept, Spare>;
    auto next = std::make_unique<Kept>();
    next->inputs = std::move (t.inputs);
    const auto& records = t.timeline.records();
    const size_t count = records.size();
    const bool atOnce = count >= 16384;
    const bool finiteStarts = Steps::keysAndStarts (*next, spare, records, atOnce);
    auto& keys = next->keys;

    // The graph ids of clip notes into the keys, read beside the solve once
    // the ids are given. This runs on another thread beside the solve:
    // room for the free notes' ids is taken here, as a pool worker's arena
    // keeps the pages it frees and this thread's heap gives them back with
    // the trim after a build.
    Steps::IdsOfNotes idsOfNotes;
    const auto& origins = t.origins;
    const size_t idChunks = count >= 16384 ? chunksFor (count, 8192, 4) : 1;
    std::vector<Steps::IdsOfNotes> idsOfChunk (idChunks);
    if (atOnce)
    {
        reserveChunkShares (idsOfChunk, count, [] (Steps::IdsOfNotes& ids) -> auto& { return ids.freeIds; });
        idsOfNotes.freeIds.reserve (count);
    }
    const auto keyIds = [&keys, &origins, &idsOfNotes, &idsOfChunk] (const RenderNoteRecords& notes) {
        Steps::keyIds (keys, origins, idsOfNotes, idsOfChunk, notes);
    };

    // Beside the snapshot: where each clip note's instances landed, and
    // whether every timeline id differs.
    const auto [sourceLow, sourceHigh] = Steps::sourceSpan (t.timelineFacts, count);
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
            Steps::instanceTables (*next, t.origins);
        if (task == 2 || ! atOnce)
            distinct = Steps::timelineIdsDistinct (*next, timelineIds, timelineIdScratch);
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
    if (distinct && ! idsOfNotes.freeIds.empty() && idsOfNotes.sourceKeys && spansMeet)
        distinct = ! Steps::freeIdNamesASource (*next, idsOfNotes.freeIds);
    // The merge reasons about distances between starts.
    next->movable = distinct && finiteStarts && next->keys.size() == next->origins.size()
                    && static_cast<int64_t> (next->graphBase) + next->clipInstances < INT32_MAX;
    kept = std::move (next);
    reusedLast = false;
    // The sums made here rather than by the next build: the first edit
    // after a load takes them from this snapshot instead of solving its
    // tree whole, and that edit's build follows them.
    try
    {
        keepTreeSumsOfKept();
    }
    catch (...) // no memory for them: the next build solves as it would without
    {
        treeSums.clear();
        treeSumsStand = false;
    }
    return s;
}
} // namespace Sonvale::harmony
