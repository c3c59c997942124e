#include "model/ProjectedHarmonicGraph.h"

#include "model/ChunkedCounts.h"
#include "model/IdGroupsChunkedBuild.h"
#include "model/IdRunEnd.h"
#include "model/ParallelChunks.h"
#include "model/ProjectedGraphNodes.h"
#include "model/ProjectedGraphTables.h"
#include "model/ProjectedRenderBuild.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <span>
#include <utility>

namespace Sonvale
{
using namespace projectedgraph;

ProjectedGraphNodes::ProjectedGraphNodes() : tables (std::make_unique<Tables>()) {}
ProjectedGraphNodes::~ProjectedGraphNodes() = default;

template <typename Notes, typename SetId, typename OnClipNote>
void ProjectedGraphNodes::Tables::assignIds (const Notes& notes, const std::vector<HarmonicLink>& links, SetId setId,
                                             OnClipNote onClipNote)
{
    size_t clipNotes = 0;
    for (const auto& note : notes)
    {
        largestNoteId = std::max<int64_t> (largestNoteId, note.id);
        clipNotes += note.fromClipId >= 0 ? 1 : 0;
    }
    firstGraphId = std::max (saturatingNext (largestLinkedNoteId (largestNoteId, links)), 1);
    int32_t nextGraphId = firstGraphId;

    freeNotes.reserve (notes.size() - clipNotes);
    instances.reserve (clipNotes);
    timelineIds.reserve (clipNotes);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& note = notes[i];
        if (note.fromClipId < 0)
        {
            freeNotes.try_emplace (note.id);
            continue;
        }
        const int32_t g = nextGraphId;
        if (nextGraphId < INT32_MAX)
            ++nextGraphId;
        const int32_t timelineId = note.id;
        const int32_t q = note.sourceNoteId >= 0 ? note.sourceNoteId : note.id;
        onClipNote (timelineId, g);
        timelineIds.push_back (timelineId);
        instances.push_back ({ note.trackId, note.fromClipId, std::max (note.fromClipRepeatIndex, 0), q, g });
        setId (i, g);
    }
    groupBySource();
}

namespace
{
using Tables = ProjectedGraphNodes::Tables;

// What one pass over the notes finds, chunk by chunk: the largest id, the
// clip notes before each chunk and the lowest and highest source.
struct NoteChunkTotals
{
    std::vector<size_t> clipNotesBefore;
    int64_t largest = INT64_MIN;
    int64_t lowest = INT64_MAX, highest = INT64_MIN;
};

template <typename Notes>
NoteChunkTotals totalsOfNoteChunks (const Notes& notes, size_t chunks, const TimelineRecordFacts* facts)
{
    const size_t count = notes.size();
    // Per chunk: the largest id, the clip notes and their lowest and highest source.
    std::vector<int64_t> largestIn (chunks, 0);
    NoteChunkTotals totals { std::vector<size_t> (chunks + 1, 0) };
    auto& clipNotesBefore = totals.clipNotesBefore;
    std::vector<std::pair<int64_t, int64_t>> sourcesIn (chunks, { INT64_MAX, INT64_MIN });
    // The projection's chunks may split these: a whole number of its chunks
    // then makes one of these (chunkRange gives the same edges).
    const size_t factsPer = facts != nullptr && chunks > 0 && facts->chunks.size() % chunks == 0 ? facts->chunks.size() / chunks : 0;
    if (factsPer > 0 && facts->cover (count, chunks * factsPer))
        for (size_t c = 0; c < chunks; ++c)
            for (size_t part = c * factsPer; part < (c + 1) * factsPer; ++part)
            {
                const auto& of = facts->chunks[part];
                largestIn[c] = std::max (largestIn[c], of.largestId);
                clipNotesBefore[c + 1] += of.clipNotes;
                sourcesIn[c] = { std::min (sourcesIn[c].first, of.lowestSource), std::max (sourcesIn[c].second, of.highestSource) };
            }
    else
        runChunks (chunks, [&] (size_t c) {
            const auto [first, last] = chunkRange (count, chunks, c);
            int64_t largest = 0;
            size_t clipNotes = 0;
            auto [lowest, highest] = sourcesIn[c];
            for (size_t i = first; i < last; ++i)
            {
                const auto& note = notes[i];
                largest = std::max<int64_t> (largest, note.id);
                if (note.fromClipId < 0)
                    continue;
                ++clipNotes;
                const int32_t q = note.sourceNoteId >= 0 ? note.sourceNoteId : note.id;
                lowest = std::min<int64_t> (lowest, q);
                highest = std::max<int64_t> (highest, q);
            }
            largestIn[c] = largest;
            clipNotesBefore[c + 1] = clipNotes;
            sourcesIn[c] = { lowest, highest };
        });
    for (size_t c = 0; c < chunks; ++c)
    {
        totals.largest = std::max (totals.largest, largestIn[c]);
        clipNotesBefore[c + 1] += clipNotesBefore[c];
        totals.lowest = std::min (totals.lowest, sourcesIn[c].first);
        totals.highest = std::max (totals.highest, sourcesIn[c].second);
    }
    return totals;
}

// Chunk c of the notes: its free notes listed, its clip notes' instances
// written from the k-th on (the k-th gets firstGraphId + k, saturating),
// counted by source when `counts` is given.
template <typename Notes, typename SetId>
void assignChunk (const Notes& notes, size_t first, size_t last, size_t k, int32_t firstGraphId, Instance* instances,
                  int32_t* timelineIds, uint32_t* counts, int64_t lowest, std::vector<Tables::FreeNote>& free,
                  SetId& setId)
{
    for (size_t i = first; i < last; ++i)
    {
        const auto& note = notes[i];
        if (note.fromClipId < 0)
        {
            free.push_back ({ static_cast<uint32_t> (i), note.id });
            continue;
        }
        const auto g = static_cast<int32_t> (std::min<int64_t> (static_cast<int64_t> (firstGraphId) + static_cast<int64_t> (k), INT32_MAX));
        const int32_t timelineId = note.id;
        const int32_t q = note.sourceNoteId >= 0 ? note.sourceNoteId : note.id;
        timelineIds[k] = timelineId;
        instances[k] = { note.trackId, note.fromClipId, std::max (note.fromClipRepeatIndex, 0), q, g };
        if (counts != nullptr)
            ++counts[static_cast<size_t> (q - lowest)];
        setId (i, g);
        ++k;
    }
}

// The free notes' set filled straight from the records, in timeline order
// as one pass fills it. The chunks write clip notes' ids in place, so each
// stored record's clip is read first and the id of free notes alone (a
// whole-record copy would race those writes).
template <typename Notes>
void fillFreeNotesFromRecords (IdHashSet<int32_t>& freeNotes, const Notes& notes)
{
    const size_t count = notes.size();
    // Each free id's slot asked for some notes ahead, so the reads overlap.
    constexpr size_t ahead = 8;
    for (size_t i = 0; i < count; ++i)
    {
        if (i + ahead < count)
            if (const auto& later = notes.storedAt (i + ahead); later.fromClipId < 0)
                freeNotes.prefetch (later.id);
        if (const auto& note = notes.storedAt (i); note.fromClipId < 0)
            freeNotes.try_emplace (note.id);
    }
}

// The free notes the chunks listed into their set, in timeline order as one pass puts them.
void fillFreeNotesListed (IdHashSet<int32_t>& freeNotes, const std::vector<std::vector<Tables::FreeNote>>& freeIn,
                          size_t freeCount)
{
    freeNotes.reserve (freeCount);
    // Each id's slot asked for some ids ahead, so the reads overlap.
    constexpr size_t ahead = 8;
    for (const auto& ids : freeIn)
        for (size_t i = 0; i < ids.size(); ++i)
        {
            if (i + ahead < ids.size())
                freeNotes.prefetch (ids[i + ahead].id);
            freeNotes.try_emplace (ids[i].id);
        }
}
// The source groups from the counts each chunk made of its instances by
// source (compact sources, `slots` from `lowest`): each chunk's instances
// go to their groups after those of the chunks before.
void groupByCountedSources (Tables& t, std::vector<uint32_t>& cursors, size_t chunks, size_t slots, int64_t lowest,
                            const std::vector<size_t>& clipNotesBefore)
{
    t.sourcesCompact = true;
    t.lowestSource = lowest;
    t.sourceGroup = {};
    t.windowSlots = slots;
    t.groupStart = bucketStartsFromChunkCounts (cursors, chunks, slots);
    t.bySource.resize (clipNotesBefore[chunks]);
    runChunks (chunks, [&] (size_t c) {
        auto* cursor = cursors.data() + c * slots;
        for (auto i = clipNotesBefore[c]; i < clipNotesBefore[c + 1]; ++i)
            t.bySource[cursor[static_cast<size_t> (t.instances[i].sourceId - lowest)]++] = static_cast<uint32_t> (i);
    });
}
} // namespace

template <typename Notes, typename SetId>
void ProjectedGraphNodes::Tables::assignIdsInChunks (const Notes& notes, const std::vector<HarmonicLink>& links, SetId setId,
                                                     size_t chunks, const TimelineRecordFacts* facts, FreeNotesMet* met)
{
    const size_t count = notes.size();
    auto totals = totalsOfNoteChunks (notes, chunks, facts);
    auto& clipNotesBefore = totals.clipNotesBefore;
    const auto lowest = totals.lowest, highest = totals.highest;
    largestNoteId = std::max (largestNoteId, totals.largest);
    const size_t clipNotes = clipNotesBefore[chunks];
    firstGraphId = std::max (saturatingNext (largestLinkedNoteId (largestNoteId, links)), 1);

    // When the sources are compact enough for a count per chunk of these
    // chunks, each chunk counts its instances by source as it gives their
    // ids, and groupBySourceInChunks's tables are made in one more round
    // over the same chunks (each chunk's instances go to their groups after
    // those of the chunks before, as there).
    const auto span = clipNotes > 0 ? static_cast<uint64_t> (highest - lowest) + 1 : 0;
    const bool countHere = clipNotes > 0 && span <= 4 * static_cast<uint64_t> (clipNotes) + 4096
                           && 4 * static_cast<uint64_t> (clipNotes) / span >= chunks;
    const auto slots = countHere ? static_cast<size_t> (span) : 0;
    std::vector<uint32_t> cursors (chunks * slots, 0); // chunk c's counts, then its cursors

    // The k-th clip note gets firstGraphId + k (saturating), as one pass gives.
    instances.resize (clipNotes);
    timelineIds.resize (clipNotes);
    std::vector<std::vector<FreeNote>> freeIn (chunks);
    // Room for each chunk's free notes taken here, not on the chunks' threads.
    if (clipNotes < count)
        reserveChunkShares (freeIn, count, count - clipNotes);
    // Many free notes: their set is filled straight from the records on one
    // more task beside the chunks; its room is taken here.
    const bool fillBeside = count - clipNotes >= 4096 && chunks > 1;
    if (fillBeside)
        freeNotes.reserve (count - clipNotes);
    runChunks (chunks + (fillBeside ? 1 : 0), [&] (size_t c) {
        if (c == chunks)
        {
            fillFreeNotesFromRecords (freeNotes, notes);
            return;
        }
        const auto [first, last] = chunkRange (count, chunks, c);
        assignChunk (notes, first, last, clipNotesBefore[c], firstGraphId, instances.data(), timelineIds.data(),
                     countHere ? cursors.data() + c * slots : nullptr, lowest, freeIn[c], setId);
    });
    // The free notes go into their set in timeline order, as one pass puts
    // them; many of them on a thread of their own beside the grouping by
    // source, which reads nothing of the set.
    const bool besideFree = ! fillBeside && count - clipNotes >= 4096 && clipNotes > 0;
    runChunks (besideFree ? 2 : 1, [&] (size_t task) {
        if (! fillBeside && (task == 1 || ! besideFree))
            fillFreeNotesListed (freeNotes, freeIn, count - clipNotes);
        if (task == 0)
        {
            if (countHere)
                groupByCountedSources (*this, cursors, chunks, slots, lowest, clipNotesBefore);
            else
                groupBySourceInChunks (chunks, lowest, highest);
        }
    });
    if (met != nullptr)
    {
        met->freeIn = std::move (freeIn);
        met->clipsBefore = std::move (clipNotesBefore);
    }
}

namespace
{
// Whether no key can be both a free note's, a source's and an instance's
// own (free ids and sources apart and not negative, an instance's own
// timeline id negative) and every graph id is distinct: then a source's
// pairs are added together at its first instance, the same keys in the
// same order with the same lists, and each source's key looked up once
// instead of once per instance.
bool keysApart (const Tables& t, size_t noteCount)
{
    bool apart = t.sourcesCompact && static_cast<int64_t> (t.firstGraphId) + static_cast<int64_t> (t.instances.size()) < INT32_MAX;
    if (apart)
    {
        const auto freeNotesApart = [&] {
            for (const auto& [id, unused] : t.freeNotes)
                if (id < 0 || ! t.instancesOf (id).empty())
                    return false;
            return true;
        };
        // Many notes: the instances in chunks, the free notes' set on one
        // more task beside them.
        const bool atOnce = noteCount >= 16384;
        const size_t chunks = atOnce ? chunksFor (t.instances.size(), 8192, 4) : 1;
        const bool freeBeside = atOnce && ! t.freeNotes.empty();
        std::vector<uint8_t> apartIn (chunks + 1, 1);
        runChunks (chunks + (freeBeside ? 1 : 0), [&] (size_t c) {
            if (c == chunks)
            {
                apartIn[c] = freeNotesApart() ? 1 : 0;
                return;
            }
            const auto [first, last] = chunkRange (t.instances.size(), chunks, c);
            for (size_t i = first; i < last; ++i)
                if (! (t.instances[i].sourceId >= 0 && (t.timelineIds[i] == t.instances[i].sourceId || t.timelineIds[i] < 0)))
                {
                    apartIn[c] = 0;
                    return;
                }
        });
        apart = std::find (apartIn.begin(), apartIn.end(), uint8_t { 0 }) == apartIn.end() && (freeBeside || freeNotesApart());
    }
    // Without clip notes no key is a source's or an instance's own: the
    // free ids are apart (their runs are taken where they are distinct).
    return apart || t.instances.empty();
}

// The groups of the notes the tables were assigned from (Tables::groupsOf).
template <typename Notes>
class GroupsOfNotes
{
public:
    GroupsOfNotes (const Tables& tables, const Notes& notesGiven, Tables::FreeNotesMet* metGiven)
        : t (tables), notes (notesGiven), met (metGiven), apart (keysApart (tables, notesGiven.size()))
    {
    }

    IdGroups build()
    {
        if (notes.size() < 16384)
        {
            addPairs();
            groups.expectKeys (expectedKeys());
            return groups.build();
        }
        // The index is made room for beside the adding.
        size_t keys = 0;
        runChunks (2, [&] (size_t task) {
            if (task == 0)
                addPairs();
            else
                groups.reserveIndexFor (keys = expectedKeys());
        });
        groups.expectKeys (keys);
        const auto inChunks = [] (size_t chunks, const auto& work) { runChunks (chunks, work); };
        if (runs.made)
            return groups.buildRunsInChunks (runs.keys, runs.offsets, runs.ids, chunksFor (notes.size(), 8192, 4), inChunks);
        return groups.buildInChunks (chunksFor (notes.size(), 8192, 4), inChunks);
    }

private:
    const Tables& t;
    const Notes& notes;
    Tables::FreeNotesMet* met;
    const bool apart;
    // Room for the pairs is made where they are added one by one: the
    // chunked ways size their pairs or runs themselves.
    IdGroups::Builder groups;
    // With apart, every key's pairs come in one run (a source's at its
    // first instance, an instance's own key alone): the runs themselves are
    // written in chunks of the instances at once, so no pass over the pairs
    // has to find where each run begins.
    struct Runs
    {
        std::vector<int32_t> keys;
        std::vector<uint32_t> offsets;
        std::vector<int32_t> ids;
        bool made = false;
    } runs;

    // A clip note's pairs, to emit (key, id): its graph id under its source
    // (with apart, every instance's at the first one) and under its own
    // timeline id when it has one; pairsOfClipNote counts them.
    template <typename Emit>
    void forPairsOfClipNote (size_t next, Emit&& emit) const
    {
        const auto& instance = t.instances[next];
        const int32_t timelineId = t.timelineIds[next];
        if (! apart)
            emit (instance.sourceId, instance.graphId);
        else if (const auto all = t.instancesOf (instance.sourceId); t.instances[all.front()].graphId == instance.graphId)
            for (const auto each : all)
                emit (instance.sourceId, t.instances[each].graphId);
        if (timelineId != instance.sourceId)
            emit (timelineId, instance.graphId);
    }

    size_t pairsOfClipNote (size_t next) const
    {
        const auto& instance = t.instances[next];
        const size_t own = t.timelineIds[next] != instance.sourceId ? 1 : 0;
        if (! apart)
            return 1 + own;
        const auto all = t.instancesOf (instance.sourceId);
        return own + (t.instances[all.front()].graphId == instance.graphId ? all.size() : 0);
    }

    void addClipNote (size_t next)
    {
        forPairsOfClipNote (next, [this] (int32_t key, int32_t id) { groups.add (key, id); });
    }

    // The pairs of `chunks` chunks at once: each chunk's count (pairsIn (c)),
    // then each chunk writes its own from `at` on (write (c, out, at), `out`
    // the first pair written), in chunk order.
    template <typename PairsIn, typename Write>
    void addPairsInChunks (size_t chunks, const PairsIn& pairsIn, const Write& write)
    {
        std::vector<size_t> pairsBefore (chunks + 1, 0);
        runChunks (chunks, [&] (size_t c) { pairsBefore[c + 1] = pairsIn (c); });
        for (size_t c = 0; c < chunks; ++c)
            pairsBefore[c + 1] += pairsBefore[c];
        auto* const out = groups.extend (pairsBefore[chunks]);
        runChunks (chunks, [&] (size_t c) { write (c, out, out + pairsBefore[c]); });
    }

    // Each chunk of the timeline's free notes (where they stand, then where
    // their pair goes) and clip notes: its clip notes are the instances from
    // clipsBefore[c] on, in order.
    // Those assignIdsInChunks met in the same chunks are taken as they are.
    Tables::FreeNotesMet freeNotesInChunks (size_t chunks)
    {
        const size_t count = notes.size();
        if (met != nullptr && met->freeIn.size() == chunks && met->clipsBefore.size() == chunks + 1
            && met->clipsBefore[chunks] == t.instances.size())
            return std::move (*met);
        Tables::FreeNotesMet made { std::vector<std::vector<Tables::FreeNote>> (chunks), std::vector<size_t> (chunks + 1, 0) };
        runChunks (chunks, [&] (size_t c) {
            const auto [first, last] = chunkRange (count, chunks, c);
            auto& free = made.freeIn[c];
            for (size_t i = first; i < last; ++i)
                if (const auto& note = notes[i]; note.fromClipId < 0)
                    free.push_back ({ static_cast<uint32_t> (i), note.id });
            made.clipsBefore[c + 1] = last - first - free.size();
        });
        for (size_t c = 0; c < chunks; ++c)
            made.clipsBefore[c + 1] += made.clipsBefore[c];
        return made;
    }

    // Free notes mixed with clip notes, many of them: the pairs in chunks of
    // the timeline at once (the free notes' resets after, in timeline order).
    [[gnu::noinline]] void addMixedPairsInChunks (size_t chunks)
    {
        const size_t count = notes.size();
        auto made = freeNotesInChunks (chunks);
        auto& freeIn = made.freeIn; // each free note's place becomes where its pair goes
        const auto& clipsBefore = made.clipsBefore;
        const auto pairsIn = [&] (size_t c) {
            size_t pairs = freeIn[c].size();
            for (auto next = clipsBefore[c]; next < clipsBefore[c + 1]; ++next)
                pairs += pairsOfClipNote (next);
            return pairs;
        };
        addPairsInChunks (chunks, pairsIn, [&] (size_t c, auto* out, auto* at) {
            const auto [first, last] = chunkRange (count, chunks, c);
            auto next = clipsBefore[c];
            auto free = freeIn[c].begin();
            for (auto i = first; i < last; ++i)
            {
                if (free != freeIn[c].end() && free->at == i)
                {
                    free->at = static_cast<uint32_t> (at - out); // no pair was added before these
                    *at++ = { free->id, free->id };
                    ++free;
                    continue;
                }
                forPairsOfClipNote (next++, [&at] (int32_t key, int32_t id) { *at++ = { key, id }; });
            }
        });
        // A reset clears only the pairs its key had before: with the free ids
        // distinct and apart from every clip note's key, there are none.
        if (apart && t.freeNotes.size() == count - t.instances.size())
            return;
        groups.reserveResets (count - t.instances.size());
        for (const auto& free : freeIn)
            for (const auto& [at, id] : free)
                groups.resetAt (at, id);
    }

    // A clip instance's runs: its source's (at the source's first instance)
    // and its own key's, when that differs from the source.
    void countRunsOf (size_t next, size_t& pairs, size_t& keys) const
    {
        const auto& instance = t.instances[next];
        if (const auto all = t.instancesOf (instance.sourceId); t.instances[all.front()].graphId == instance.graphId)
        {
            pairs += all.size();
            ++keys;
        }
        if (t.timelineIds[next] != instance.sourceId)
        {
            ++pairs;
            ++keys;
        }
    }

    void writeRunsOf (size_t next, int32_t* keys, uint32_t* offsets, int32_t* ids, size_t& k, size_t& at) const
    {
        const auto& instance = t.instances[next];
        if (const auto all = t.instancesOf (instance.sourceId); t.instances[all.front()].graphId == instance.graphId)
        {
            keys[k] = instance.sourceId;
            offsets[k++] = static_cast<uint32_t> (at);
            for (const auto each : all)
                ids[at++] = t.instances[each].graphId;
        }
        if (t.timelineIds[next] != instance.sourceId)
        {
            keys[k] = t.timelineIds[next];
            offsets[k++] = static_cast<uint32_t> (at);
            ids[at++] = instance.graphId;
        }
    }

    // Each chunk's counts become where its runs begin; the runs are sized whole.
    void sizeRuns (std::vector<size_t>& pairsBefore, std::vector<size_t>& keysBefore, size_t chunks)
    {
        for (size_t c = 0; c < chunks; ++c)
        {
            pairsBefore[c + 1] += pairsBefore[c];
            keysBefore[c + 1] += keysBefore[c];
        }
        runs.keys.resize (keysBefore[chunks]);
        runs.offsets.resize (keysBefore[chunks] + 1);
        runs.ids.resize (pairsBefore[chunks]);
        runs.offsets.back() = static_cast<uint32_t> (pairsBefore[chunks]);
    }

    void addRunsInChunks (size_t chunks)
    {
        const size_t count = t.instances.size();
        std::vector<size_t> pairsBefore (chunks + 1, 0), keysBefore (chunks + 1, 0);
        runChunks (chunks, [&] (size_t c) {
            const auto [first, last] = chunkRange (count, chunks, c);
            size_t pairs = 0, keys = 0;
            for (auto next = first; next < last; ++next)
            {
                countRunsOf (next, pairs, keys);
            }
            pairsBefore[c + 1] = pairs;
            keysBefore[c + 1] = keys;
        });
        sizeRuns (pairsBefore, keysBefore, chunks);
        runChunks (chunks, [&] (size_t c) {
            const auto [first, last] = chunkRange (count, chunks, c);
            auto at = pairsBefore[c];
            auto k = keysBefore[c];
            auto* keys = runs.keys.data();
            auto* offsets = runs.offsets.data();
            auto* ids = runs.ids.data();
            for (auto next = first; next < last; ++next)
            {
                writeRunsOf (next, keys, offsets, ids, k, at);
            }
        });
        runs.made = true;
    }

    // The same with free notes among the clip notes, in chunks of the
    // timeline, when every free id is its own key alone (distinct, and apart
    // from every clip note's key): a free note is a run of its id alone.
    [[gnu::noinline]] void addMixedRunsInChunks (size_t chunks)
    {
        const size_t count = notes.size();
        const auto made = freeNotesInChunks (chunks);
        const auto& freeIn = made.freeIn;
        const auto& clipsBefore = made.clipsBefore;
        std::vector<size_t> pairsBefore (chunks + 1, 0), keysBefore (chunks + 1, 0);
        runChunks (chunks, [&] (size_t c) {
            size_t pairs = freeIn[c].size(), keys = freeIn[c].size();
            for (auto next = clipsBefore[c]; next < clipsBefore[c + 1]; ++next)
            {
                countRunsOf (next, pairs, keys);
            }
            pairsBefore[c + 1] = pairs;
            keysBefore[c + 1] = keys;
        });
        sizeRuns (pairsBefore, keysBefore, chunks);
        runChunks (chunks, [&] (size_t c) {
            const auto [first, last] = chunkRange (count, chunks, c);
            auto at = pairsBefore[c];
            auto k = keysBefore[c];
            auto next = clipsBefore[c];
            auto free = freeIn[c].begin();
            auto* keys = runs.keys.data();
            auto* offsets = runs.offsets.data();
            auto* ids = runs.ids.data();
            for (auto i = first; i < last; ++i)
            {
                if (free != freeIn[c].end() && free->at == i)
                {
                    keys[k] = free->id;
                    offsets[k++] = static_cast<uint32_t> (at);
                    ids[at++] = free->id;
                    ++free;
                    continue;
                }
                writeRunsOf (next, keys, offsets, ids, k, at);
                ++next;
            }
        });
        runs.made = true;
    }

    // With clip notes alone, the instances are the notes in timeline
    // order: the records (a cache line each) need not be read, and the
    // pairs are counted, then written, in chunks of the instances at once.
    void addClipNotesOnly()
    {
        const size_t count = t.instances.size();
        const size_t chunks = count >= 16384 ? chunksFor (count, 8192, 4) : 1;
        if (chunks <= 1)
        {
            groups.reserve (notes.size() + t.instances.size());
            for (size_t next = 0; next < count; ++next)
                addClipNote (next);
            return;
        }
        if (apart)
        {
            addRunsInChunks (chunks);
            return;
        }
        const auto pairsIn = [&] (size_t c) {
            const auto [first, last] = chunkRange (count, chunks, c);
            size_t pairs = 0;
            for (auto next = first; next < last; ++next)
                pairs += pairsOfClipNote (next);
            return pairs;
        };
        addPairsInChunks (chunks, pairsIn, [&] (size_t c, auto*, auto* at) {
            const auto [first, last] = chunkRange (count, chunks, c);
            for (auto next = first; next < last; ++next)
                forPairsOfClipNote (next, [&at] (int32_t key, int32_t id) { *at++ = { key, id }; });
        });
    }

    void addPairs()
    {
        if (t.instances.size() == notes.size())
        {
            addClipNotesOnly();
            return;
        }
        if (const size_t chunks = notes.size() >= 16384 ? chunksFor (notes.size(), 8192, 4) : 1; chunks > 1)
        {
            if (apart && t.freeNotes.size() == notes.size() - t.instances.size())
                addMixedRunsInChunks (chunks);
            else
                addMixedPairsInChunks (chunks);
            return;
        }
        groups.reserve (notes.size() + t.instances.size());
        size_t next = 0;
        for (const auto& note : notes)
        {
            if (note.fromClipId < 0)
            {
                groups.reset (note.id);
                groups.add (note.id, note.id);
                continue;
            }
            addClipNote (next++);
        }
    }

    // Keys: the free notes, the sources and the instances with an id of their own.
    size_t expectedKeys() const
    {
        size_t sources = 0, ownKeys = 0;
        for (size_t group = 0; group + 1 < t.groupStart.size(); ++group)
            sources += t.groupStart[group + 1] != t.groupStart[group] ? 1 : 0;
        for (size_t i = 0; i < t.instances.size(); ++i)
            ownKeys += t.timelineIds[i] != t.instances[i].sourceId ? 1 : 0;
        return notes.size() - t.instances.size() + sources + ownKeys;
    }
};
} // namespace

template <typename Notes>
IdGroups ProjectedGraphNodes::Tables::groupsOf (const Notes& notes, FreeNotesMet* met) const
{
    return GroupsOfNotes<Notes> (*this, notes, met).build();
}

std::shared_ptr<const ProjectedGraphNodes> ProjectedGraphNodes::assign (ProjectedHarmonicGraph& graph,
                                                                        const std::vector<HarmonicLink>& links)
{
    auto nodes = std::shared_ptr<ProjectedGraphNodes> (new ProjectedGraphNodes());
    size_t clipNotes = 0;
    for (const auto& note : graph.notes)
        clipNotes += note.fromClipId >= 0 ? 1 : 0;
    graph.graphIdByTimelineId.reserve (clipNotes);
    graph.graphIdsByNoteId = nodes->tables->assign (
        graph.notes, links, [&graph] (size_t at, int32_t g) { graph.notes[at].id = g; },
        [&graph] (int32_t timelineId, int32_t g) { graph.graphIdByTimelineId[timelineId] = g; });
    return nodes;
}

std::shared_ptr<const ProjectedGraphNodes> ProjectedGraphNodes::assign (ProjectedRenderGraph& graph,
                                                                        const std::vector<HarmonicLink>& links)
{
    auto nodes = std::shared_ptr<ProjectedGraphNodes> (new ProjectedGraphNodes());
    graph.graphIdsByNoteId = nodes->tables->assign (
        graph.notes.records(), links, [&graph] (size_t at, int32_t g) { graph.notes.setId (at, g); },
        [] (int32_t, int32_t) {});
    return nodes;
}

ProjectedHarmonicGraph buildProjectedHarmonicGraph (const std::vector<Note>& timelineNotes,
                                                    const std::vector<HarmonicLink>& links)
{
    return buildProjectedHarmonicGraph (std::vector<Note> (timelineNotes), links);
}

ProjectedHarmonicGraph buildProjectedHarmonicGraph (std::vector<Note>&& timelineNotes,
                                                    const std::vector<HarmonicLink>& links)
{
    ProjectedHarmonicGraph graph;
    graph.notes = std::move (timelineNotes);
    const auto nodes = ProjectedGraphNodes::assign (graph, links);
    graph.links = nodes->carry (links);
    return graph;
}
std::shared_ptr<const ProjectedGraphNodes> ProjectedGraphNodes::assign (ProjectedRenderGraph& graph,
                                                                        const std::vector<HarmonicLink>& links,
                                                                        const std::function<void (const ProjectedRenderGraph& graph)>& alongside)
{
    return assign (graph, links, alongside, {});
}

std::shared_ptr<const ProjectedGraphNodes> ProjectedGraphNodes::assign (ProjectedRenderGraph& graph,
                                                                        const std::vector<HarmonicLink>& links,
                                                                        const std::function<void (const ProjectedRenderGraph& graph)>& alongside,
                                                                        const std::function<void (const ProjectedRenderGraph& graph)>& besideIds)
{
    return assign (graph, links, alongside, besideIds, {});
}

std::shared_ptr<const ProjectedGraphNodes> ProjectedGraphNodes::assign (ProjectedRenderGraph& graph,
                                                                        const std::vector<HarmonicLink>& links,
                                                                        const std::function<void (const ProjectedRenderGraph& graph)>& alongside,
                                                                        const std::function<void (const ProjectedRenderGraph& graph)>& besideIds,
                                                                        const std::function<void (const ProjectedRenderGraph& graph)>& besideCarry)
{
    auto nodes = std::shared_ptr<ProjectedGraphNodes> (new ProjectedGraphNodes());
    auto& tables = *nodes->tables;
    const bool atOnce = graph.notes.size() >= 16384;
    const auto setId = [&graph] (size_t at, int32_t g) { graph.notes.setId (at, g); };
    Tables::FreeNotesMet met;
    if (atOnce)
        tables.assignIdsInChunks (graph.notes.records(), links, setId, chunksFor (graph.notes.size(), 8192, 4), &graph.recordFacts,
                                  &met);
    else
        tables.assignIds (graph.notes.records(), links, setId, [] (int32_t, int32_t) {});
    // Both give the k-th clip note firstGraphId + k, unless that passes the largest id.
    if (const auto clipNotes = tables.instances.size();
        clipNotes > 0 && static_cast<int64_t> (tables.firstGraphId) + static_cast<int64_t> (clipNotes) - 1 <= INT32_MAX)
    {
        graph.firstClipId = tables.firstGraphId;
        graph.clipNotes = clipNotes;
    }
    // What needs the ids alone does not wait for the carry: three tasks.
    const bool third = atOnce && besideIds != nullptr;
    runChunks (atOnce ? (third ? 3 : 2) : 1, [&] (size_t task) {
        if (task == 0)
        {
            const auto carry = [&] {
                std::vector<HarmonicLink> carried;
                carried.reserve (links.size());
                // Many links: runs of them on a few threads, as the solve waits on the carry.
                const size_t chunks = atOnce ? chunksFor (links.size(), 256, 4) : 1;
                if (tables.instances.empty())
                    carryLinksOnto (tables, links, carried, nullptr, nullptr, chunks);
                else
                {
                    // With clip notes, what the first clip edit's carry renames.
                    auto built = std::make_shared<CarriedLinks>();
                    carryLinksOnto (tables, links, carried, &built->pairs, &built->pairStart, chunks);
                    built->stored = links;
                    nodes->builtCarry = std::move (built);
                }
                graph.links = std::move (carried);
            };
            if (besideCarry == nullptr)
                carry();
            else
                runChunks (atOnce ? 2 : 1, [&] (size_t part) {
                    if (part == 0)
                        carry();
                    if (part == 1 || ! atOnce)
                        besideCarry (graph);
                });
            alongside (graph);
        }
        if (task == 1 || ! atOnce)
            graph.graphIdsByNoteId = tables.groupsOf (graph.notes.records(), &met);
        if (besideIds != nullptr && (task == 2 || ! atOnce))
            besideIds (graph);
    });
    return nodes;
}

ProjectedRenderGraph buildProjectedRenderGraph (RenderNoteList&& timeline, const std::vector<HarmonicLink>& links,
                                                const std::function<void (const ProjectedRenderGraph& graph)>& alongside)
{
    ProjectedRenderGraph graph;
    graph.notes = std::move (timeline);
    ProjectedGraphNodes::assign (graph, links, alongside);
    return graph;
}

ProjectedRenderGraph buildProjectedRenderGraph (RenderNoteList&& timeline, const std::vector<HarmonicLink>& links)
{
    ProjectedRenderGraph graph;
    graph.notes = std::move (timeline);
    const auto nodes = ProjectedGraphNodes::assign (graph, links);
    graph.links = nodes->carry (links);
    return graph;
}
} // namespace Sonvale

