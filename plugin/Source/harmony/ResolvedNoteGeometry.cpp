/*
 * Turns solved frequencies into per-note geometry and keeps the latest map for readers. A map
 * answers either from entries built out of a model copy or straight from a render snapshot's
 * records; a non-null `projected` selects the second way, and both end in resolvedGeometryOf. The
 * cache's get() compares a generation counter with the stored one, makes a missing map outside its
 * lock, then stores it and publishes it for callers that find the lock taken. A map it displaces
 * is handed to releaseBeside once the locks are let go.
 */
#include "harmony/ResolvedNoteGeometry.h"

#include "harmony/FrequencySnapshot.h"
#include "harmony/HarmonicGraphSolver.h"
#include "model/ParallelChunks.h"
#include "model/ProjectedHarmonicGraph.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>

namespace Sonvale::harmony
{
ResolvedNoteGeometry resolvedGeometryOf (const float* hz, int32_t midiNote, float centsOffset) noexcept
{
    const float tet = twelveTetFrequency (midiNote);
    const float f = hz != nullptr ? *hz : tet;
    float cents = centsOffset;
    // The logarithm needs both values positive; the stored centsOffset survives only when one is
    // not. With tet 440 and hz 442 the result is about 7.85 cents; with no hz, f equals tet and
    // the result is 0, whatever was stored.
    if (f > 0.0f && tet > 0.0f)
        cents = static_cast<float> (1200.0 * std::log2 (static_cast<double> (f) / static_cast<double> (tet)));
    return { f, cents };
}

std::shared_ptr<const ResolvedGeometryMap> ResolvedGeometryMap::ofFreeNoteSnapshot (const FrequencySnapshot& snapshot)
{
    auto map = std::make_shared<ResolvedGeometryMap>();
    // Entries stay empty: a non-null `projected` is what sends find, findFrequency and size to the
    // snapshot.
    map->projected = snapshot.projected;
    map->frequencies = snapshot.frequencies; // shares its chunks
    return map;
}

namespace
{
// A free note's graph id is its own id and the solve answers every graph
// id, so a note of the snapshot's records is found and answered by its id;
// a repeated id stands for its last note in the timeline, as in a build.
const RenderNote* freeNoteRecordOf (const ProjectedNotes& projected, int32_t noteId) noexcept
{
    const auto& index = projected.indexes->noteIndex;
    const auto at = index.find (noteId);
    if (at == index.end())
        return nullptr;
    const auto& record = projected.notes.records().storedAt (at->second);
    // An index hit alone is not enough: a note that came from a clip, or one indexed under an id
    // other than its own, counts as absent here.
    if (record.fromClipId >= 0 || record.id != noteId)
        return nullptr;
    return &record;
}
} // namespace

std::optional<ResolvedNoteGeometry> ResolvedGeometryMap::find (int32_t noteId) const noexcept
{
    if (projected == nullptr)
    {
        if (const auto* entry = entries.valueOf (noteId))
            return *entry;
        return std::nullopt;
    }
    // The record decides whether the note exists. An answer without a record is not returned, and
    // a record without an answer gets its 12-TET pitch.
    if (const auto* record = freeNoteRecordOf (*projected, noteId))
        return resolvedGeometryOf (frequencies.valueOf (noteId), record->midiNote, record->centsOffset);
    return std::nullopt;
}

// find's actualFrequency without the cents beside it (a log and a power per call).
std::optional<float> ResolvedGeometryMap::findFrequency (int32_t noteId) const noexcept
{
    if (projected == nullptr)
    {
        if (const auto* entry = entries.valueOf (noteId))
            return entry->actualFrequency;
        return std::nullopt;
    }
    if (const auto* record = freeNoteRecordOf (*projected, noteId))
    {
        const float* hz = frequencies.valueOf (noteId);
        // Must keep the same fallback as resolvedGeometryOf, or the two lookups would differ for
        // an unsolved note.
        return hz != nullptr ? *hz : twelveTetFrequency (record->midiNote);
    }
    return std::nullopt;
}

ResolvedNoteGeometry ResolvedGeometryMap::at (int32_t noteId) const
{
    if (const auto g = find (noteId))
        return *g;
    throw std::out_of_range ("resolved geometry: no such note");
}

size_t ResolvedGeometryMap::size() const noexcept
{
    // Snapshot mode counts the index without the check freeNoteRecordOf makes, so the number
    // matches what find answers only while each indexed note is a free note.
    return projected != nullptr ? projected->indexes->noteIndex.size() : entries.size();
}

std::shared_ptr<const ResolvedGeometryMap> buildResolvedNoteGeometrySnapshot (const std::vector<Note>& timelineNotes,
                                                                             const std::vector<HarmonicLink>& links)
{
    ResolvedGeometryMap::Entries entries;
    if (! timelineNotes.empty())
    {
        // Ids from the note counter fill one range: held by offset there.
        const auto [lo, hi] = std::minmax_element (timelineNotes.begin(), timelineNotes.end(),
                                                   [] (const Note& a, const Note& b) { return a.id < b.id; });
        // Widened before subtracting, since the distance between two int32 ids can exceed int32.
        // Ids 10 to 19 give a span of 10.
        const auto span = static_cast<uint64_t> (static_cast<int64_t> (hi->id) - static_cast<int64_t> (lo->id)) + 1;
        // Keeps the dense table in proportion to the note count: 100 notes allow a span of 1224,
        // while one stray id a million away falls back to reserve.
        if (span <= 2 * static_cast<uint64_t> (timelineNotes.size()) + 1024)
            entries.useDenseRange (lo->id, static_cast<size_t> (span));
        else
            entries.reserve (timelineNotes.size());
    }
    const auto graph = buildProjectedHarmonicGraph (timelineNotes, links);
    const auto solved = solveHarmonicGraphFrequencies (graph.notes, graph.links);

    for (const auto& note : timelineNotes)
    {
        // Tried in order: the note's own id, its alias in the graph, then the group of graph ids
        // that stand for it.
        const float* hz = solved.valueOf (note.id);
        if (hz == nullptr)
            if (const auto alias = graph.graphIdByTimelineId.find (note.id); alias != graph.graphIdByTimelineId.end())
                hz = solved.valueOf (alias->second);
        // A group answers only if its solved members lie within 0.0001 Hz of the first one found.
        // 440 and 441 disagree, so hz stays null and the note takes its 12-TET pitch. Declared out
        // here because hz may point into it until the entry is stored.
        std::optional<float> agreed;
        if (hz == nullptr)
            if (const auto group = graph.graphIdsByNoteId.find (note.id); group != graph.graphIdsByNoteId.end())
            {
                bool disagree = false;
                for (const auto id : group->second)
                    if (const auto* s = solved.valueOf (id))
                    {
                        if (! agreed)
                            agreed = *s;
                        else if (std::abs (*s - *agreed) > 0.0001f)
                            disagree = true;
                    }
                if (disagree)
                    agreed.reset();
            }
        if (agreed)
            hz = &*agreed;
        entries.insert_or_assign (note.id, resolvedGeometryOf (hz, note.midiNote, note.centsOffset));
    }
    return std::make_shared<const ResolvedGeometryMap> (std::move (entries));
}

namespace
{
// A map replaced is freed on the releasing thread: taking apart what its
// generation alone held (records and indexes an edit replaced, or a built
// table) is not the asker's wait.
struct ReleasedBeside
{
    std::shared_ptr<const ResolvedGeometryMap> map;
    ReleasedBeside() = default;
    ReleasedBeside (const ReleasedBeside&) = delete;
    ReleasedBeside& operator= (const ReleasedBeside&) = delete;
    ~ReleasedBeside()
    {
        if (map == nullptr)
            return;
        // An exception leaving a destructor would end the program. If the allocation fails, `map`
        // has not been moved from yet and is freed as a member.
        try
        {
            releaseBeside (std::make_unique<std::shared_ptr<const ResolvedGeometryMap>> (std::move (map)));
        }
        catch (...) // no memory for the hand-over: freed here
        {
        }
    }
};
} // namespace

std::shared_ptr<const ResolvedGeometryMap> ResolvedGeometryCache::mapOf (const ModelCopy& copy)
{
    return copy.ready != nullptr ? copy.ready : buildResolvedNoteGeometrySnapshot (copy.timelineNotes, copy.links);
}

std::shared_ptr<const ResolvedGeometryMap> ResolvedGeometryCache::get (const std::atomic<uint64_t>& generation,
                                                                       const CopyModel& copyModel)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        // Read before the copy, so a model change during copying shows up as a different value
        // afterwards.
        const auto g = generation.load();
        {
            std::unique_lock<std::recursive_mutex> held (lock, std::try_to_lock);
            if (! held.owns_lock())
            {
                // Nothing is published until a first map is stored; until then a busy lock just
                // uses up one attempt.
                if (auto last = lastPublished())
                    return last;
                continue;
            }
            if (resolved != nullptr && resolvedGeneration == g)
                return resolved;
        }

        auto copy = copyModel();
        if (generation.load() != g)
            continue;
        auto fresh = mapOf (copy);

        // Declared before the lock so that it is destroyed after it: the old map is let go with
        // `lock` free.
        ReleasedBeside replaced;
        const std::lock_guard<std::recursive_mutex> held (lock);
        // Read again under the lock, as the model may have changed while the map was made. A map
        // that is no longer current is dropped and the loop tries again.
        const auto h = generation.load();
        if (resolved != nullptr && resolvedGeneration == h)
            return resolved; // another caller stored a current map meanwhile
        if (h == g)
        {
            replaced.map = std::exchange (resolved, fresh);
            resolvedGeneration = g;
            publish (fresh);
            return fresh;
        }
    }

    // The model kept changing: build once regardless; the next request rebuilds.
    const auto g = generation.load();
    // The generation was read before this copy. A change during the copy leaves the map stamped
    // with the older number, so the next request sees a mismatch and rebuilds.
    auto copy = copyModel();
    auto fresh = mapOf (copy);
    ReleasedBeside replaced;
    const std::lock_guard<std::recursive_mutex> held (lock);
    replaced.map = std::exchange (resolved, fresh);
    resolvedGeneration = g;
    publish (fresh);
    return fresh;
}

void ResolvedGeometryCache::publish (const std::shared_ptr<const ResolvedGeometryMap>& map)
{
    ReleasedBeside old; // the map replaced is let go after the lock, not under it
    old.map = map;
    // get() calls this with `lock` held, so the order is `lock`, then publishedLock. lastPublished
    // takes only the second, which rules out a deadlock between them.
    const std::lock_guard<std::mutex> held (publishedLock);
    published.swap (old.map);
}

std::shared_ptr<const ResolvedGeometryMap> ResolvedGeometryCache::lastPublished()
{
    const std::lock_guard<std::mutex> held (publishedLock);
    return published;
}

float ResolvedGeometryCache::frequencyOf (const ResolvedGeometryMap& map, int32_t noteId) noexcept
{
    const auto hz = map.findFrequency (noteId);
    return hz ? *hz : 440.0f;
}

float ResolvedGeometryCache::visualCentsOffsetOf (const ResolvedGeometryMap& map, int32_t noteId) noexcept
{
    const auto g = map.find (noteId);
    return g ? g->visualCentsOffset : 0.0f;
}
} // namespace Sonvale::harmony
