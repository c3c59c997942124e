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
#include <memory>
#include <mutex>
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
    int32_t graphId = 0; // as assigned: right in flat tables only (Tables::graphIdAt reads both forms)
};

// Renamed tables hold their instances as runs in timeline order over stores
// shared with the tables they came from, so a rename makes a few runs
// instead of copying every instance. Each instance has a handle that stays
// with it through renames; the source groups list handles, in pages that are
// shared too when no instance of theirs came or went.
struct Piece
{
    const Instance* instances = nullptr;
    const int32_t* timelineIds = nullptr;
    std::shared_ptr<const void> store; // null: the flat tables of Tables::flatOwner
    uint32_t place = 0;  // of its first instance, in timeline order
    uint32_t count = 0;
    uint32_t handle = 0; // of its first instance; the others follow on by one
    int32_t firstId = 0; // graph id of its first instance; the others follow on by one
};

// Group g of a page lists handles[start[g]] up to handles[start[g + 1]].
struct GroupPage
{
    const uint32_t* start = nullptr;
    const uint32_t* handles = nullptr;
    std::shared_ptr<const void> store; // its own storage (starts, then handles), or null: flat tables
};

constexpr size_t pageGroups = 64;
constexpr uint32_t handleWindowShift = 6; // handles looked up by windows of 64
constexpr uint32_t noHandle = UINT32_MAX;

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
    using Piece = projectedgraph::Piece;
    using GroupPage = projectedgraph::GroupPage;
    static constexpr size_t pageGroups = projectedgraph::pageGroups;
    static constexpr uint32_t handleWindowShift = projectedgraph::handleWindowShift;
    static constexpr uint32_t noHandle = projectedgraph::noHandle;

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

    // The group of a source's instances, or -1 when it has none.
    int64_t groupOfSource (int32_t sourceId) const
    {
        if (const int64_t offset = static_cast<int64_t> (sourceId) - lowestSource;
            sourcesCompact && offset >= 0 && offset < static_cast<int64_t> (windowSlots))
            return offset;
        if (sourcesCompact && sourceGroup.empty())
            return -1;
        const auto it = sourceGroup.find (sourceId);
        return it != sourceGroup.end() ? static_cast<int64_t> (it->second) : -1;
    }

    size_t groupCount() const noexcept { return flat ? (groupStart.empty() ? 0 : groupStart.size() - 1) : groups; }

    std::span<const uint32_t> groupAt (size_t group) const
    {
        if (flat)
            return std::span<const uint32_t> (bySource.data() + groupStart[group], groupStart[group + 1] - groupStart[group]);
        const auto& page = pages[group / pageGroups];
        const auto g = group % pageGroups;
        return std::span<const uint32_t> (page.handles + page.start[g], page.start[g + 1] - page.start[g]);
    }

    // The handles of the source's instances in timeline order; empty when it
    // has none. In flat tables a handle is the instance's place.
    std::span<const uint32_t> instancesOf (int32_t sourceId) const
    {
        const auto group = groupOfSource (sourceId);
        return group >= 0 ? groupAt (static_cast<size_t> (group)) : std::span<const uint32_t> {};
    }

    size_t instanceCount() const noexcept { return flat ? instances.size() : count; }

    const Piece& pieceOfHandle (uint32_t handle) const
    {
        auto i = handleWindow[handle >> handleWindowShift];
        while (pieces[i].handle + pieces[i].count <= handle)
            i = nextByHandle[i];
        return pieces[i];
    }
    const Piece& pieceAtPlace (size_t place) const
    {
        const auto it = std::upper_bound (pieces.begin(), pieces.end(), place,
                                          [] (size_t p, const Piece& piece) { return p < piece.place; });
        return *(it - 1);
    }

    const Instance& instanceAt (uint32_t handle) const
    {
        if (flat)
            return instances[handle];
        const auto& piece = pieceOfHandle (handle);
        return piece.instances[handle - piece.handle];
    }
    int32_t graphIdAt (uint32_t handle) const
    {
        if (flat)
            return instances[handle].graphId;
        const auto& piece = pieceOfHandle (handle);
        return static_cast<int32_t> (piece.firstId + static_cast<int64_t> (handle - piece.handle));
    }
    uint32_t placeOf (uint32_t handle) const
    {
        if (flat)
            return handle;
        const auto& piece = pieceOfHandle (handle);
        return piece.place + (handle - piece.handle);
    }
    uint32_t handleAtPlace (size_t place) const
    {
        if (flat)
            return static_cast<uint32_t> (place);
        const auto& piece = pieceAtPlace (place);
        return piece.handle + static_cast<uint32_t> (place - piece.place);
    }
    int32_t graphIdAtPlace (size_t place) const { return graphIdAt (handleAtPlace (place)); }
    int32_t timelineIdAt (uint32_t handle) const
    {
        if (flat)
            return timelineIds[handle];
        const auto& piece = pieceOfHandle (handle);
        return piece.timelineIds[handle - piece.handle];
    }

    // each (handle, instance, graph id, timeline id) in timeline order.
    template <typename Each>
    void forEachInstance (Each each) const
    {
        if (flat)
        {
            for (size_t i = 0; i < instances.size(); ++i)
                each (static_cast<uint32_t> (i), instances[i], instances[i].graphId, timelineIds[i]);
            return;
        }
        for (const auto& piece : pieces)
            for (uint32_t n = 0; n < piece.count; ++n)
                each (piece.handle + n, piece.instances[n], static_cast<int32_t> (piece.firstId + static_cast<int64_t> (n)),
                      piece.timelineIds[n]);
    }

    // Only links that name projected repeat notes look instances up by
    // timeline id, so that index is made the first time one does. The
    // handle, or noHandle.
    uint32_t timelineHandle (int32_t timelineId) const
    {
        std::call_once (byTimelineIdMade, [this] {
            instanceByTimelineId.reserve (instanceCount());
            forEachInstance ([this] (uint32_t handle, const Instance&, int32_t, int32_t timelineId) {
                instanceByTimelineId[timelineId] = handle;
            });
        });
        auto it = instanceByTimelineId.find (timelineId);
        return it != instanceByTimelineId.end() ? it->second : noHandle;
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
    // Where assignIdsInChunks met the free notes, chunk by chunk of the
    // timeline: each one's position and id, and the clip notes before each
    // chunk. The groups of many notes read these, not every record again.
    struct FreeNote
    {
        uint32_t at;
        int32_t id;
    };
    struct FreeNotesMet
    {
        std::vector<std::vector<FreeNote>> freeIn;
        std::vector<size_t> clipsBefore;
    };
    // assignIds in chunks of the notes at once (setId called from several
    // threads, each position once): the same ids and tables. With facts of
    // the notes read in the same chunks, those are not read again; with
    // `met`, where the free notes are is told there.
    template <typename Notes, typename SetId>
    void assignIdsInChunks (const Notes& notes, const std::vector<HarmonicLink>& links, SetId setId, size_t chunks,
                            const TimelineRecordFacts* facts = nullptr, FreeNotesMet* met = nullptr);
    // The groups of the notes assignIds was given (their ids assigned since):
    // each free note under its id; each clip note's graph id under its
    // source id and, when it has one of its own, under its timeline id.
    // `met`: what assignIdsInChunks told of the same notes (taken from).
    template <typename Notes>
    IdGroups groupsOf (const Notes& notes, FreeNotesMet* met = nullptr) const;

    // Flat tables: instances, timelineIds, groupStart and bySource hold
    // everything, and a handle is a place. Renamed tables leave those empty
    // and read the pieces and pages.
    bool flat = true;
    size_t count = 0;                   // instances, when not flat
    size_t groups = 0;                  // groups, when not flat
    std::vector<Piece> pieces;          // timeline order
    std::vector<uint32_t> nextByHandle; // piece -> the next in handle order
    std::vector<uint32_t> handleWindow; // window of handles -> the first piece in handle order ending past its start
    uint32_t firstByHandle = 0;         // the piece with the lowest handles
    uint32_t handleEnd = 0;             // handles given so far
    std::vector<GroupPage> pages;
    std::shared_ptr<const ProjectedGraphNodes> flatOwner; // whose flat tables pieces and pages without a store read

    // Renamed tables made flat again (their instances gathered, regrouped):
    // when their pieces or handles have grown too many for their instances.
    void flatten()
    {
        std::vector<Instance> all;
        std::vector<int32_t> ids;
        all.reserve (count);
        ids.reserve (count);
        forEachInstance ([&] (uint32_t, const Instance& instance, int32_t graphId, int32_t timelineId) {
            all.push_back (instance);
            all.back().graphId = graphId;
            ids.push_back (timelineId);
        });
        flat = true;
        instances = std::move (all);
        timelineIds = std::move (ids);
        count = groups = 0;
        pieces = {};
        nextByHandle = {};
        handleWindow = {};
        pages = {};
        firstByHandle = handleEnd = 0;
        flatOwner.reset();
        sourcesCompact = false;
        sourceGroup = {};
        windowSlots = 0;
        groupStart.clear();
        bySource.clear();
        groupBySource();
    }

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

// Every stored link carried to the places it applies, onto the tables' nodes;
// with pairs and pairStart, what CarriedLinks keeps of it. With chunks above
// one, runs of links are carried on that many threads at once: the same output.
void carryLinksOnto (const ProjectedGraphNodes::Tables& tables, const std::vector<HarmonicLink>& links,
                     std::vector<HarmonicLink>& out, std::vector<int64_t>* pairs = nullptr,
                     std::vector<uint32_t>* pairStart = nullptr, size_t chunks = 1);
} // namespace Sonvale
