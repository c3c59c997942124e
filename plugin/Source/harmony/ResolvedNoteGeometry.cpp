#include "harmony/ResolvedNoteGeometry.h"

#include "harmony/HarmonicGraphSolver.h"
#include "model/ProjectedHarmonicGraph.h"

#include <cmath>
#include <optional>

namespace Sonvale::harmony
{
std::shared_ptr<const ResolvedGeometryMap> buildResolvedNoteGeometrySnapshot (const std::vector<Note>& timelineNotes,
                                                                             const std::vector<HarmonicLink>& links)
{
    auto map = std::make_shared<ResolvedGeometryMap>();
    map->reserve (timelineNotes.size());
    const auto graph = buildProjectedHarmonicGraph (timelineNotes, links);
    const auto solved = solveHarmonicGraphFrequencies (graph.notes, graph.links);

    for (const auto& note : timelineNotes)
    {
        const float tet = twelveTetFrequency (note.midiNote);
        float hz = tet;
        if (const auto it = solved.find (note.id); it != solved.end())
            hz = it->second;
        else if (const auto alias = graph.graphIdByTimelineId.find (note.id);
                 alias != graph.graphIdByTimelineId.end() && solved.count (alias->second) != 0)
            hz = solved.at (alias->second);
        else if (const auto group = graph.graphIdsByNoteId.find (note.id); group != graph.graphIdsByNoteId.end())
        {
            std::optional<float> candidate;
            bool disagree = false;
            for (const auto id : group->second)
                if (const auto s = solved.find (id); s != solved.end())
                {
                    if (! candidate)
                        candidate = s->second;
                    else if (std::abs (s->second - *candidate) > 0.0001f)
                        disagree = true;
                }
            if (candidate && ! disagree)
                hz = *candidate;
        }

        float cents = note.centsOffset;
        if (hz > 0.0f && tet > 0.0f)
            cents = static_cast<float> (1200.0 * std::log2 (static_cast<double> (hz) / static_cast<double> (tet)));
        (*map)[note.id] = { hz, cents };
    }
    return map;
}

std::shared_ptr<const ResolvedGeometryMap> ResolvedGeometryCache::get (const std::atomic<uint64_t>& generation,
                                                                       const CopyModel& copyModel)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto g = generation.load();
        {
            std::unique_lock<std::recursive_mutex> held (lock, std::try_to_lock);
            if (! held.owns_lock())
            {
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
        auto fresh = buildResolvedNoteGeometrySnapshot (copy.timelineNotes, copy.links);

        const std::lock_guard<std::recursive_mutex> held (lock);
        const auto h = generation.load();
        if (resolved != nullptr && resolvedGeneration == h)
            return resolved; // another caller stored a current map meanwhile
        if (h == g)
        {
            resolved = fresh;
            resolvedGeneration = g;
            publish (fresh);
            return fresh;
        }
    }

    // The model kept changing: build once regardless; the next request rebuilds.
    const auto g = generation.load();
    auto copy = copyModel();
    auto fresh = buildResolvedNoteGeometrySnapshot (copy.timelineNotes, copy.links);
    const std::lock_guard<std::recursive_mutex> held (lock);
    resolved = fresh;
    resolvedGeneration = g;
    publish (fresh);
    return fresh;
}

void ResolvedGeometryCache::publish (const std::shared_ptr<const ResolvedGeometryMap>& map)
{
    auto old = map; // the map replaced is freed after the lock, not under it
    const std::lock_guard<std::mutex> held (publishedLock);
    published.swap (old);
}

std::shared_ptr<const ResolvedGeometryMap> ResolvedGeometryCache::lastPublished()
{
    const std::lock_guard<std::mutex> held (publishedLock);
    return published;
}

float ResolvedGeometryCache::frequencyOf (const ResolvedGeometryMap& map, int32_t noteId) noexcept
{
    const auto it = map.find (noteId);
    return it == map.end() ? 440.0f : it->second.actualFrequency;
}

float ResolvedGeometryCache::visualCentsOffsetOf (const ResolvedGeometryMap& map, int32_t noteId) noexcept
{
    const auto it = map.find (noteId);
    return it == map.end() ? 0.0f : it->second.visualCentsOffset;
}
} // namespace Sonvale::harmony
