#pragma once

// The tables behind ProjectedGraphNodes, shared by the files that build the
// nodes and the one that carries links onto them. Not for other components.

#include "model/ChunkedCounts.h"
#include "model/FlatIdMap.h"
#include "model/HarmonicLink.h"
#include "model/IdGroups.h"
#include "model/ParallelChunks.h"
#include "model/ProjectedGraphNodes.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace Sonvale
{
namespace projectedgraph
{
struct Instance
{
    int32_t trackId = 0;
    int32_t clipId = -1;
    int32_t passIndex = 0;
    int32_t sourceId = 0;
    int32_t graphId = 0;
};

inline bool sameClip (const Instance& a, const Instance& b) noexcept
{
    return a.trackId == b.trackId && a.clipId == b.clipId;
}

inline int32_t saturatingNext (int64_t largest) noexcept
{
    return static_cast<int32_t> (std::min<int64_t> (largest + 1, INT32_MAX));
}

inline int64_t largestLinkedNoteId (int64_t largest, const std::vector<HarmonicLink>& links) noexcept
{
    for (const auto& link : links)
        largest = std::max<int64_t> ({ largest, link.slaveNoteId, link.masterNoteId });
    return largest;
}
} // namespace projectedgraph

struct ProjectedGraphNodes::Tables
{
    using Instance = projectedgraph::Instance;

    int64_t largestNoteId = 0; // over the notes alone
    int32_t firstGraphId = 1;
    IdHashSet<int32_t> freeNotes;
    std::vector<Instance> instances; // clip notes, in timeline order
    std::vector<int32_t> timelineIds; // of each instance
    // The instances of each source note, in timeline order, in one array of
    // their places in `instances` (small, so a rename rewrites little):
    // group g is bySource[groupStart[g]] up to groupStart[g + 1]. Groups are
    // found by source id offset when source ids are compact, else by hash.
    bool sourcesCompact = false;
    int64_t lowestSource = 0;
    IdHashMap<int32_t, uint32_t> sourceGroup; // source id -> group (not compact, or outside the window)
    size_t windowSlots = 0;                   // compact: the groups found by offset, the first ones
    std::vector<uint32_t> groupStart;
    std::vector<uint32_t> bySource;

    void groupBySource()
    {
        if (instances.empty())
            return;
        int64_t lowest = instances.front().sourceId, highest = lowest;
        for (const auto& instance : instances)
        {
            lowest = std::min<int64_t> (lowest, instance.sourceId);
            highest = std::max<int64_t> (highest, instance.sourceId);
        }
        const auto span = static_cast<uint64_t> (highest - lowest) + 1;
        const auto room = 4 * static_cast<uint64_t> (instances.size()) + 4096;
        sourcesCompact = span <= room;
        sourceGroup = {};
        groupStart.clear();
        windowSlots = 0;
        if (! sourcesCompact)
        {
            // A few sources far from the rest (a note drawn with a new id):
            // the bulk by offset from the lowest source or up to the
            // highest, the few others by hash.
            size_t fromLowest = 0, toHighest = 0;
            int64_t belowHighest = highest, aboveLowest = lowest; // the ends of the two windows' sources
            for (const auto& instance : instances)
            {
                if (static_cast<uint64_t> (instance.sourceId - lowest) < room)
                {
                    ++fromLowest;
                    aboveLowest = std::max<int64_t> (aboveLowest, instance.sourceId);
                }
                if (static_cast<uint64_t> (highest - instance.sourceId) < room)
                {
                    ++toHighest;
                    belowHighest = std::min<int64_t> (belowHighest, instance.sourceId);
                }
            }
            if (8 * std::max (fromLowest, toHighest) >= 7 * instances.size())
            {
                sourcesCompact = true;
                if (fromLowest >= toHighest)
                    highest = aboveLowest;
                else
                    lowest = belowHighest;
            }
        }
        std::vector<uint32_t> groupOf;
        if (sourcesCompact)
        {
            lowestSource = lowest;
            windowSlots = static_cast<size_t> (highest - lowest) + 1;
            groupStart.assign (windowSlots + 1, 0);
            for (const auto& instance : instances)
            {
                if (const auto offset = static_cast<uint64_t> (instance.sourceId - lowest); offset < windowSlots)
                    ++groupStart[static_cast<size_t> (offset)];
                else
                {
                    // Outside the window: a group after the window's (the
                    // last entry stands for the end until the sum below).
                    const auto [it, added] = sourceGroup.try_emplace (instance.sourceId, static_cast<uint32_t> (groupStart.size() - 1));
                    if (added)
                        groupStart.push_back (0);
                    ++groupStart[it->second];
                }
            }
        }
        else
        {
            sourceGroup.reserve (instances.size());
            groupOf.reserve (instances.size());
            for (const auto& instance : instances)
            {
                const auto [it, added] = sourceGroup.try_emplace (instance.sourceId, static_cast<uint32_t> (groupStart.size()));
                if (added)
                    groupStart.push_back (0);
                ++groupStart[it->second];
                groupOf.push_back (it->second);
            }
            groupStart.push_back (0);
        }
        uint32_t sum = 0;
        for (auto& start : groupStart)
            sum += std::exchange (start, sum);
        bySource.resize (instances.size());
        std::vector<uint32_t> cursor (groupStart.begin(), groupStart.end() - 1);
        for (size_t i = 0; i < instances.size(); ++i)
        {
            uint32_t group = 0;
            if (! sourcesCompact)
                group = groupOf[i];
            else if (const auto offset = static_cast<uint64_t> (instances[i].sourceId - lowest); offset < windowSlots)
                group = static_cast<uint32_t> (offset);
            else
                group = sourceGroup.find (instances[i].sourceId)->second;
            bySource[cursor[group]++] = static_cast<uint32_t> (i);
        }
    }

    // groupBySource() in chunks of the instances at once, given the lowest
    // and highest source id: the same tables (each chunk's instances go to
    // their groups after those of the chunks before). When the sources are
    // not compact, or too sparse for a count per chunk, groupBySource().
    void groupBySourceInChunks (size_t chunks, int64_t lowest, int64_t highest)
    {
        const size_t count = instances.size();
        const auto span = count > 0 ? static_cast<uint64_t> (highest - lowest) + 1 : 0;
        if (count > 0)
            chunks = std::min<size_t> (chunks, static_cast<size_t> (4 * static_cast<uint64_t> (count) / span));
        if (count == 0 || chunks <= 1 || span > 4 * static_cast<uint64_t> (count) + 4096)
        {
            groupBySource();
            return;
        }
        sourcesCompact = true;
        lowestSource = lowest;
        sourceGroup = {};
        const auto groups = static_cast<size_t> (span);
        windowSlots = groups;
        std::vector<uint32_t> cursors (chunks * groups, 0); // chunk c's counts, then its cursors
        runChunks (chunks, [&] (size_t c) {
            const auto [first, last] = chunkRange (count, chunks, c);
            auto* counts = cursors.data() + c * groups;
            for (size_t i = first; i < last; ++i)
                ++counts[static_cast<size_t> (instances[i].sourceId - lowest)];
        });
        groupStart = bucketStartsFromChunkCounts (cursors, chunks, groups);
        bySource.resize (count);
        runChunks (chunks, [&] (size_t c) {
            const auto [first, last] = chunkRange (count, chunks, c);
            auto* cursor = cursors.data() + c * groups;
            for (size_t i = first; i < last; ++i)
                bySource[cursor[static_cast<size_t> (instances[i].sourceId - lowest)]++] = static_cast<uint32_t> (i);
        });
    }

    // The places of the source's instances; empty when it has none.
    std::span<const uint32_t> instancesOf (int32_t sourceId) const
    {
        uint32_t group = 0;
        if (const int64_t offset = static_cast<int64_t> (sourceId) - lowestSource;
            sourcesCompact && offset >= 0 && offset < static_cast<int64_t> (windowSlots))
            group = static_cast<uint32_t> (offset);
        else if (sourcesCompact && sourceGroup.empty())
            return {};
        else
        {
            const auto it = sourceGroup.find (sourceId);
            if (it == sourceGroup.end())
                return {};
            group = it->second;
        }
        return std::span<const uint32_t> (bySource.data() + groupStart[group], groupStart[group + 1] - groupStart[group]);
    }

    // Only links that name projected repeat notes look instances up by
    // timeline id, so that index is made the first time one does.
    const Instance* timelineInstance (int32_t timelineId) const
    {
        std::call_once (byTimelineIdMade, [this] {
            instanceByTimelineId.reserve (timelineIds.size());
            for (size_t i = 0; i < timelineIds.size(); ++i)
                instanceByTimelineId[timelineIds[i]] = static_cast<uint32_t> (i);
        });
        auto it = instanceByTimelineId.find (timelineId);
        return it != instanceByTimelineId.end() ? &instances[it->second] : nullptr;
    }

    bool isFree (int32_t id) const { return freeNotes.count (id) != 0; }

    // Gives every clip note of `notes` (Note or RenderNote) its graph id and
    // fills the tables; onClipNote (timeline id, graph id) for each.
    template <typename Notes, typename SetId, typename OnClipNote>
    IdGroups assign (const Notes& notes, const std::vector<HarmonicLink>& links, SetId setId, OnClipNote onClipNote)
    {
        assignIds (notes, links, setId, onClipNote);
        return groupsOf (notes);
    }
    // The same without the groups.
    template <typename Notes, typename SetId, typename OnClipNote>
    void assignIds (const Notes& notes, const std::vector<HarmonicLink>& links, SetId setId, OnClipNote onClipNote);
    // assignIds in chunks of the notes at once (setId called from several
    // threads, each position once): the same ids and tables.
    template <typename Notes, typename SetId>
    void assignIdsInChunks (const Notes& notes, const std::vector<HarmonicLink>& links, SetId setId, size_t chunks);
    // The groups of the notes assignIds was given (their ids assigned since):
    // each free note under its id; each clip note's graph id under its
    // source id and, when it has one of its own, under its timeline id.
    template <typename Notes>
    IdGroups groupsOf (const Notes& notes) const;

private:
    mutable std::once_flag byTimelineIdMade;
    mutable IdHashMap<int32_t, uint32_t> instanceByTimelineId; // -> instances
};

struct ProjectedGraphNodes::FreeNotes
{
    IdHashSet<int32_t> ids;
    int64_t largestNoteId = 0;
    int32_t firstGraphId = 1;
};

// Every stored link carried to the places it applies, onto the tables' nodes.
void carryLinksOnto (const ProjectedGraphNodes::Tables& tables, const std::vector<HarmonicLink>& links,
                     std::vector<HarmonicLink>& out);
} // namespace Sonvale
