#include "model/ProjectedHarmonicGraph.h"

#include "model/ChunkedCounts.h"
#include "model/ParallelChunks.h"
#include "model/ProjectedGraphNodes.h"
#include "model/ProjectedRenderBuild.h"

#include <algorithm>
#include <mutex>
#include <span>
#include <utility>

namespace Sonvale
{
namespace
{
struct Instance
{
    int32_t trackId = 0;
    int32_t clipId = -1;
    int32_t passIndex = 0;
    int32_t sourceId = 0;
    int32_t graphId = 0;
};

bool sameClip (const Instance& a, const Instance& b) noexcept
{
    return a.trackId == b.trackId && a.clipId == b.clipId;
}

int32_t saturatingNext (int64_t largest) noexcept
{
    return static_cast<int32_t> (std::min<int64_t> (largest + 1, INT32_MAX));
}

} // namespace

struct ProjectedGraphNodes::Tables
{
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

namespace
{
int64_t largestLinkedNoteId (int64_t largest, const std::vector<HarmonicLink>& links) noexcept
{
    for (const auto& link : links)
        largest = std::max<int64_t> ({ largest, link.slaveNoteId, link.masterNoteId });
    return largest;
}

// Carries every stored link to the places it applies, onto given nodes.
class LinkCarrier
{
public:
    // pairsExpected: how many pairs to size the dedupe set for (SIZE_MAX:
    // the output's capacity).
    LinkCarrier (const ProjectedGraphNodes::Tables& t, const std::vector<HarmonicLink>& stored, std::vector<HarmonicLink>& out,
                 const IdHashSet<int32_t>* free = nullptr, size_t pairsExpected = SIZE_MAX)
        : tables (t), freeNotes (free != nullptr ? *free : t.freeNotes), links (stored), result (out)
    {
        int64_t largestLink = 0;
        for (const auto& link : links)
            largestLink = std::max<int64_t> (largestLink, link.id);
        nextLinkId = std::max (saturatingNext (largestLink), 1);
        emitted.reserve (pairsExpected == SIZE_MAX ? out.capacity() : pairsExpected);
    }

    // Each link's output starts at (*starts)[i] in the output, when asked.
    void carryLinks (std::vector<uint32_t>* starts = nullptr)
    {
        for (const auto& link : links)
        {
            if (starts != nullptr)
                starts->push_back (static_cast<uint32_t> (result.size()));
            carryOne (link);
        }
        if (starts != nullptr)
            starts->push_back (static_cast<uint32_t> (result.size()));
    }

    // The next stored link, in the order carryLinks takes them.
    void carryOne (const HarmonicLink& link)
    {
        firstCopyOfLink = true;
        carry (link);
    }

    // The next stored link's output given: these pairs, none of which any
    // other link's output can hold (so the dedupe set need not know them),
    // each end renamed; copy ids as emit gives them. False when an end has
    // no new id (rename gives `lost`).
    template <typename Rename>
    bool keep (const HarmonicLink& link, const int64_t* pairs, size_t count, Rename rename, int32_t lost)
    {
        if (count == 0)
            return true;
        const auto at = result.size();
        result.resize (at + count);
        auto* out = result.data() + at;
        int64_t* pairOut = nullptr;
        if (pairsOut != nullptr)
        {
            pairsOut->resize (at + count);
            pairOut = pairsOut->data() + at;
        }
        auto next = nextLinkId;
        bool found = true;
        for (size_t n = 0; n < count; ++n)
        {
            const auto slave = rename (static_cast<int32_t> (static_cast<uint32_t> (static_cast<uint64_t> (pairs[n]) >> 32)));
            const auto master = rename (static_cast<int32_t> (static_cast<uint32_t> (pairs[n])));
            found = found && slave != lost && master != lost;
            auto copy = link;
            copy.slaveNoteId = slave;
            copy.masterNoteId = master;
            if (n > 0)
            {
                copy.id = next;
                next += next < INT32_MAX ? 1 : 0;
            }
            out[n] = copy;
            if (pairOut != nullptr)
                pairOut[n] = pairOf (slave, master);
        }
        nextLinkId = next;
        return found;
    }

    static int64_t pairOf (int32_t slave, int32_t master) noexcept
    {
        return static_cast<int64_t> ((static_cast<uint64_t> (static_cast<uint32_t> (slave)) << 32) | static_cast<uint32_t> (master));
    }

    // Every pair a link would emit goes to `ends` before the dedupe; once
    // it says false, endsHold() is false.
    const std::function<bool (int32_t, int32_t)>* ends = nullptr;
    bool endsHold() const noexcept { return endsHeld; }
    // Each emitted pair, in output order, when set.
    std::vector<int64_t>* pairsOut = nullptr;

private:
    void emit (const HarmonicLink& link, int32_t slave, int32_t master)
    {
        if (ends != nullptr && ! (*ends) (slave, master))
            endsHeld = false;
        const auto pair = pairOf (slave, master);
        if (! emitted.try_emplace (pair).second)
            return;
        auto copy = link;
        copy.slaveNoteId = slave;
        copy.masterNoteId = master;
        if (! firstCopyOfLink)
        {
            copy.id = nextLinkId;
            if (nextLinkId < INT32_MAX)
                ++nextLinkId;
        }
        firstCopyOfLink = false;
        result.push_back (copy);
        if (pairsOut != nullptr)
            pairsOut->push_back (pair);
    }

    std::span<const uint32_t> instancesOf (int32_t sourceId) const { return tables.instancesOf (sourceId); }
    const Instance& at (uint32_t place) const { return tables.instances[place]; }
    const Instance* timelineInstance (int32_t timelineId) const { return tables.timelineInstance (timelineId); }
    bool isFree (int32_t id) const { return freeNotes.count (id) != 0; }

    // Links that name projected repeat notes directly. True when handled.
    bool carryProjected (const HarmonicLink& link, int32_t s, int32_t m)
    {
        const auto* mi = timelineInstance (m);
        const auto* si = timelineInstance (s);

        if (mi != nullptr)
        {
            if (si == nullptr)
            {
                if (isFree (s))
                {
                    emit (link, s, mi->graphId);
                    return true;
                }
                return false; // general rules
            }

            if (! isFree (m) && sameClip (*si, *mi))
            {
                const auto sourcesS = instancesOf (si->sourceId);
                const auto sourcesM = instancesOf (mi->sourceId);
                const int32_t gap = si->passIndex - mi->passIndex;
                if ((gap == 1 || gap == -1) && ! sourcesS.empty() && ! sourcesM.empty())
                {
                    const auto* earlier = gap == 1 ? mi : si;
                    const auto* later = gap == 1 ? si : mi;
                    const auto es = instancesOf (earlier->sourceId);
                    const auto fs = instancesOf (later->sourceId);
                    for (const auto ep : es)
                        for (const auto fp : fs)
                            if (const auto &e = at (ep), &f = at (fp);
                                sameClip (e, f) && sameClip (e, *si) && f.passIndex == e.passIndex + 1)
                                emit (link, f.graphId, e.graphId); // the later pass is always the slave
                    return true;
                }
                if (gap == 0 && ! sourcesS.empty() && ! sourcesM.empty())
                {
                    for (const auto ap : sourcesS)
                        for (const auto bp : sourcesM)
                            if (const auto &a = at (ap), &b = at (bp);
                                sameClip (a, b) && sameClip (a, *si) && a.passIndex == b.passIndex)
                                emit (link, a.graphId, b.graphId);
                    return true;
                }
            }
            emit (link, si->graphId, mi->graphId);
            return true;
        }

        if (si != nullptr && isFree (m))
        {
            emit (link, si->graphId, m);
            return true;
        }
        return false;
    }

    void carry (const HarmonicLink& link)
    {
        const int32_t s = link.slaveNoteId;
        const int32_t m = link.masterNoteId;

        if ((s < 0 || m < 0) && ! tables.instances.empty() && carryProjected (link, s, m))
            return;

        if (isFree (s) && isFree (m))
            emit (link, s, m);

        const auto sourcesS = instancesOf (s);
        const auto sourcesM = instancesOf (m);
        if (! sourcesS.empty() && ! sourcesM.empty())
        {
            for (const auto ap : sourcesS)
                for (const auto bp : sourcesM)
                    if (const auto &a = at (ap), &b = at (bp); sameClip (a, b) && a.passIndex == b.passIndex)
                        emit (link, a.graphId, b.graphId);
        }
        if (! sourcesS.empty() && isFree (m))
            for (const auto ap : sourcesS)
                emit (link, at (ap).graphId, m);
        if (isFree (s) && sourcesM.size() == 1)
            emit (link, s, at (sourcesM.front()).graphId);
    }

    const ProjectedGraphNodes::Tables& tables;
    const IdHashSet<int32_t>& freeNotes;
    const std::vector<HarmonicLink>& links;
    std::vector<HarmonicLink>& result;
    int32_t nextLinkId = 1;
    bool firstCopyOfLink = true;
    IdHashSet<int64_t> emitted; // (slave, master) pairs
    bool endsHeld = true;
};
} // namespace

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

template <typename Notes, typename SetId>
void ProjectedGraphNodes::Tables::assignIdsInChunks (const Notes& notes, const std::vector<HarmonicLink>& links, SetId setId,
                                                     size_t chunks)
{
    const size_t count = notes.size();
    std::vector<int64_t> largestIn (chunks, 0);
    std::vector<size_t> clipNotesBefore (chunks + 1, 0);
    runChunks (chunks, [&] (size_t c) {
        const auto [first, last] = chunkRange (count, chunks, c);
        int64_t largest = 0;
        size_t clipNotes = 0;
        for (size_t i = first; i < last; ++i)
        {
            const auto& note = notes[i];
            largest = std::max<int64_t> (largest, note.id);
            clipNotes += note.fromClipId >= 0 ? 1 : 0;
        }
        largestIn[c] = largest;
        clipNotesBefore[c + 1] = clipNotes;
    });
    for (size_t c = 0; c < chunks; ++c)
    {
        largestNoteId = std::max (largestNoteId, largestIn[c]);
        clipNotesBefore[c + 1] += clipNotesBefore[c];
    }
    const size_t clipNotes = clipNotesBefore[chunks];
    firstGraphId = std::max (saturatingNext (largestLinkedNoteId (largestNoteId, links)), 1);

    // The k-th clip note gets firstGraphId + k (saturating), as one pass gives.
    instances.resize (clipNotes);
    timelineIds.resize (clipNotes);
    std::vector<std::vector<int32_t>> freeIn (chunks);
    std::vector<std::pair<int64_t, int64_t>> sourcesIn (chunks, { INT64_MAX, INT64_MIN });
    runChunks (chunks, [&] (size_t c) {
        const auto [first, last] = chunkRange (count, chunks, c);
        auto k = clipNotesBefore[c];
        auto [lowest, highest] = sourcesIn[c];
        for (size_t i = first; i < last; ++i)
        {
            const auto& note = notes[i];
            if (note.fromClipId < 0)
            {
                freeIn[c].push_back (note.id);
                continue;
            }
            const auto g = static_cast<int32_t> (std::min<int64_t> (static_cast<int64_t> (firstGraphId) + static_cast<int64_t> (k), INT32_MAX));
            const int32_t timelineId = note.id;
            const int32_t q = note.sourceNoteId >= 0 ? note.sourceNoteId : note.id;
            timelineIds[k] = timelineId;
            instances[k] = { note.trackId, note.fromClipId, std::max (note.fromClipRepeatIndex, 0), q, g };
            lowest = std::min<int64_t> (lowest, q);
            highest = std::max<int64_t> (highest, q);
            setId (i, g);
            ++k;
        }
        sourcesIn[c] = { lowest, highest };
    });
    // The free notes go into their set in timeline order, as one pass puts them.
    freeNotes.reserve (count - clipNotes);
    for (const auto& ids : freeIn)
        for (const auto id : ids)
            freeNotes.try_emplace (id);
    int64_t lowest = INT64_MAX, highest = INT64_MIN;
    for (const auto& [low, high] : sourcesIn)
    {
        lowest = std::min (lowest, low);
        highest = std::max (highest, high);
    }
    groupBySourceInChunks (chunks, lowest, highest);
}

template <typename Notes>
IdGroups ProjectedGraphNodes::Tables::groupsOf (const Notes& notes) const
{
    // When no key can be both a free note's, a source's and an instance's
    // own (free ids and sources apart and not negative, an instance's own
    // timeline id negative) and every graph id is distinct, a source's pairs are added together at its
    // first instance: the same keys in the same order with the same lists,
    // and each source's key looked up once instead of once per instance.
    bool apart = sourcesCompact && static_cast<int64_t> (firstGraphId) + static_cast<int64_t> (instances.size()) < INT32_MAX;
    for (size_t i = 0; i < instances.size() && apart; ++i)
        apart = instances[i].sourceId >= 0 && (timelineIds[i] == instances[i].sourceId || timelineIds[i] < 0);
    if (apart)
        for (const auto& [id, unused] : freeNotes)
            if (id < 0 || ! instancesOf (id).empty())
            {
                apart = false;
                break;
            }

    IdGroups::Builder groups;
    groups.reserve (notes.size() + instances.size());
    const auto addPairs = [&] {
        size_t next = 0;
        for (const auto& note : notes)
        {
            if (note.fromClipId < 0)
            {
                groups.reset (note.id);
                groups.add (note.id, note.id);
                continue;
            }
            const auto& instance = instances[next];
            const int32_t timelineId = timelineIds[next++];
            if (! apart)
                groups.add (instance.sourceId, instance.graphId);
            else if (const auto all = instancesOf (instance.sourceId); instances[all.front()].graphId == instance.graphId)
                for (const auto each : all)
                    groups.add (instance.sourceId, instances[each].graphId);
            if (timelineId != instance.sourceId)
                groups.add (timelineId, instance.graphId);
        }
    };
    // Keys: the free notes, the sources and the instances with an id of their own.
    const auto expectedKeys = [&] {
        size_t sources = 0, ownKeys = 0;
        for (size_t group = 0; group + 1 < groupStart.size(); ++group)
            sources += groupStart[group + 1] != groupStart[group] ? 1 : 0;
        for (size_t i = 0; i < instances.size(); ++i)
            ownKeys += timelineIds[i] != instances[i].sourceId ? 1 : 0;
        return notes.size() - instances.size() + sources + ownKeys;
    };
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
    return groups.buildInChunks (chunksFor (notes.size(), 8192, 4),
                                 [] (size_t chunks, const auto& work) { runChunks (chunks, work); });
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

struct ProjectedGraphNodes::FreeNotes
{
    IdHashSet<int32_t> ids;
    int64_t largestNoteId = 0;
    int32_t firstGraphId = 1;
};

// Nodes on `base` whose free notes are those of `free` less those removed,
// plus those added.
std::shared_ptr<const ProjectedGraphNodes> ProjectedGraphNodes::withFreeNotesPatched (std::shared_ptr<const ProjectedGraphNodes> base,
                                                                                      std::shared_ptr<FreeNotes> free,
                                                                                      const std::vector<int32_t>& added,
                                                                                      const std::vector<int32_t>& removed,
                                                                                      int64_t largestNoteId, int32_t firstGraphId)
{
    auto patched = std::shared_ptr<ProjectedGraphNodes> (new ProjectedGraphNodes());
    patched->base = std::move (base);
    for (const auto id : removed)
        free->ids.erase (id);
    for (const auto id : added)
        free->ids.try_emplace (id);
    free->largestNoteId = largestNoteId;
    free->firstGraphId = firstGraphId;
    patched->freeNotes = std::move (free);
    return patched;
}

bool ProjectedGraphNodes::fits (const std::vector<HarmonicLink>& links) const noexcept
{
    const auto largest = freeNotes != nullptr ? freeNotes->largestNoteId : tables->largestNoteId;
    const auto first = freeNotes != nullptr ? freeNotes->firstGraphId : tables->firstGraphId;
    return std::max (saturatingNext (largestLinkedNoteId (largest, links)), 1) == first;
}

std::vector<HarmonicLink> ProjectedGraphNodes::carry (const std::vector<HarmonicLink>& links, size_t expected) const
{
    std::vector<HarmonicLink> result;
    result.reserve (std::max (links.size(), expected));
    LinkCarrier carrier (base != nullptr ? *base->tables : *tables, links, result,
                         freeNotes != nullptr ? &freeNotes->ids : nullptr);
    carrier.carryLinks();
    return result;
}

std::shared_ptr<const ProjectedGraphNodes> ProjectedGraphNodes::withFreeNotes (const std::shared_ptr<const ProjectedGraphNodes>& nodes,
                                                                               const std::vector<int32_t>& added,
                                                                               const std::vector<int32_t>& removed,
                                                                               int64_t largestNoteId, int32_t firstGraphId)
{
    auto free = std::make_shared<FreeNotes>();
    free->ids = nodes->freeNotes != nullptr ? nodes->freeNotes->ids : nodes->tables->freeNotes;
    return withFreeNotesPatched (nodes->base != nullptr ? nodes->base : nodes, std::move (free), added, removed, largestNoteId,
                                 firstGraphId);
}

std::shared_ptr<const ProjectedGraphNodes> ProjectedGraphNodes::withFreeNotesTakenFrom (std::shared_ptr<const ProjectedGraphNodes>&& handed,
                                                                                        const std::vector<int32_t>& added,
                                                                                        const std::vector<int32_t>& removed,
                                                                                        int64_t largestNoteId, int32_t firstGraphId)
{
    auto nodes = std::move (handed);
    // Patched nodes held nowhere else: their set is this builder's alone
    // (they were made non-const, so it may be moved from).
    if (nodes == nullptr || nodes.use_count() != 1 || nodes->base == nullptr || nodes->freeNotes == nullptr
        || nodes->freeNotes.use_count() != 1)
        return withFreeNotes (nodes, added, removed, largestNoteId, firstGraphId);
    auto base = nodes->base;
    auto free = std::make_shared<FreeNotes>();
    free->ids = std::move (const_cast<FreeNotes&> (*nodes->freeNotes).ids);
    nodes.reset();
    return withFreeNotesPatched (std::move (base), std::move (free), added, removed, largestNoteId, firstGraphId);
}

std::shared_ptr<const ProjectedGraphNodes> ProjectedGraphNodes::withClipInstances (const std::shared_ptr<const ProjectedGraphNodes>& nodes,
                                                                                   const std::vector<ClipInstance>& instances,
                                                                                   int64_t largestNoteId, int32_t firstGraphId)
{
    auto made = std::shared_ptr<ProjectedGraphNodes> (new ProjectedGraphNodes());
    auto& t = *made->tables;
    t.largestNoteId = largestNoteId;
    t.firstGraphId = firstGraphId;
    t.freeNotes = nodes->freeNotes != nullptr ? nodes->freeNotes->ids : nodes->tables->freeNotes;
    t.instances.reserve (instances.size());
    t.timelineIds.reserve (instances.size());
    for (const auto& each : instances)
    {
        t.instances.push_back ({ each.trackId, each.clipId, each.passIndex, each.sourceId, each.graphId });
        t.timelineIds.push_back (each.timelineId);
    }
    t.groupBySource();
    return made;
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
    auto nodes = std::shared_ptr<ProjectedGraphNodes> (new ProjectedGraphNodes());
    auto& tables = *nodes->tables;
    const bool atOnce = graph.notes.size() >= 16384;
    const auto setId = [&graph] (size_t at, int32_t g) { graph.notes.setId (at, g); };
    if (atOnce)
        tables.assignIdsInChunks (graph.notes.records(), links, setId, chunksFor (graph.notes.size(), 8192, 8));
    else
        tables.assignIds (graph.notes.records(), links, setId, [] (int32_t, int32_t) {});
    runChunks (atOnce ? 2 : 1, [&] (size_t task) {
        if (task == 0)
        {
            std::vector<HarmonicLink> carried;
            carried.reserve (links.size());
            LinkCarrier (tables, links, carried).carryLinks();
            graph.links = std::move (carried);
            alongside (graph);
        }
        if (task == 1 || ! atOnce)
            graph.graphIdsByNoteId = tables.groupsOf (graph.notes.records());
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

namespace Sonvale
{
std::shared_ptr<const ProjectedGraphNodes> ProjectedGraphNodes::withClipInstancesRenamed (
    const std::shared_ptr<const ProjectedGraphNodes>& nodes, int32_t firstKept, const std::vector<int32_t>& graphIdOf,
    int32_t dropped, const std::vector<ClipInstance>& arrivals, uint32_t clipNotes, int64_t largestNoteId, int32_t firstGraphId)
{
    // Patched nodes read their base's tables with free notes of their own.
    const auto& old = nodes->base != nullptr ? *nodes->base->tables : *nodes->tables;
    const auto kept = old.instances.size();
    if (kept == 0 || kept != graphIdOf.size() || old.groupStart.empty() || old.instances.front().graphId != firstKept
        || static_cast<int64_t> (old.instances.back().graphId) - firstKept != static_cast<int64_t> (kept) - 1)
        return nullptr;

    auto made = std::shared_ptr<ProjectedGraphNodes> (new ProjectedGraphNodes());
    auto& t = *made->tables;
    t.largestNoteId = largestNoteId;
    t.firstGraphId = firstGraphId;
    t.freeNotes = nodes->freeNotes != nullptr ? nodes->freeNotes->ids : old.freeNotes;

    // Timeline order: the kept instances (in their order) and the arrivals
    // merged by graph id, which must then run from firstGraphId up by one.
    // Kept instances come in stretches between the dropped ones and the
    // arrivals, each copied whole and its ids checked in one loop.
    std::vector<uint32_t> byId (arrivals.size());
    for (uint32_t i = 0; i < byId.size(); ++i)
        byId[i] = i;
    std::sort (byId.begin(), byId.end(), [&arrivals] (uint32_t x, uint32_t y) { return arrivals[x].graphId < arrivals[y].graphId; });
    t.instances.reserve (clipNotes);
    t.timelineIds.reserve (clipNotes);
    std::vector<int32_t> leaving; // sources of the instances that leave
    const int64_t idEnd = static_cast<int64_t> (firstGraphId) + clipNotes;
    const auto takeArrival = [&] (const ClipInstance& each) {
        if (each.graphId != static_cast<int64_t> (firstGraphId) + static_cast<int64_t> (t.instances.size()))
            return false;
        t.instances.push_back ({ each.trackId, each.clipId, each.passIndex, each.sourceId, each.graphId });
        t.timelineIds.push_back (each.timelineId);
        return true;
    };
    size_t a = 0;
    for (size_t i = 0; i < kept;)
    {
        const int64_t nextArrival = a < byId.size() ? arrivals[byId[a]].graphId : INT64_MAX;
        const auto g = graphIdOf[i];
        if (g == dropped)
        {
            leaving.push_back (old.instances[i].sourceId);
            ++i;
            continue;
        }
        if (g > nextArrival)
        {
            if (! takeArrival (arrivals[byId[a++]]))
                return nullptr;
            continue;
        }
        // The stretch from i: kept ids that follow on by one below the next arrival.
        const auto at = t.instances.size();
        const int64_t expected = static_cast<int64_t> (firstGraphId) + static_cast<int64_t> (at);
        if (g != expected || g == nextArrival)
            return nullptr;
        const int64_t stop = std::min (nextArrival, idEnd) - expected; // the stretch is shorter
        size_t j = i + 1;
        while (j < kept && static_cast<int64_t> (j - i) < stop && graphIdOf[j] == g + static_cast<int64_t> (j - i))
            ++j;
        t.instances.insert (t.instances.end(), old.instances.begin() + static_cast<std::ptrdiff_t> (i),
                            old.instances.begin() + static_cast<std::ptrdiff_t> (j));
        t.timelineIds.insert (t.timelineIds.end(), old.timelineIds.begin() + static_cast<std::ptrdiff_t> (i),
                              old.timelineIds.begin() + static_cast<std::ptrdiff_t> (j));
        auto* out = t.instances.data() + at;
        for (size_t n = 0; n < j - i; ++n)
            out[n].graphId = static_cast<int32_t> (g + static_cast<int64_t> (n));
        i = j;
    }
    for (; a < byId.size(); ++a)
        if (! takeArrival (arrivals[byId[a]]))
            return nullptr;
    if (t.instances.size() != clipNotes)
        return nullptr;

    // The groups keep their places; a source new to them gets a group after
    // the others. Groups an instance leaves or joins are gathered again, the
    // rest copied with their ids renamed (in the same order, as the renames
    // keep the kept instances' order), a stretch of groups at a time.
    t.sourcesCompact = old.sourcesCompact;
    t.lowestSource = old.lowestSource;
    t.sourceGroup = old.sourceGroup;
    t.windowSlots = old.windowSlots;
    auto groups = old.groupStart.size() - 1;
    const auto groupOf = [&t, &groups] (int32_t source, bool add) -> int64_t {
        if (const int64_t offset = static_cast<int64_t> (source) - t.lowestSource;
            t.sourcesCompact && offset >= 0 && offset < static_cast<int64_t> (t.windowSlots))
            return offset;
        if (add)
            return t.sourceGroup.try_emplace (source, static_cast<uint32_t> (groups++)).first->second;
        const auto it = t.sourceGroup.find (source);
        return it != t.sourceGroup.end() ? static_cast<int64_t> (it->second) : -1;
    };
    std::vector<std::pair<uint32_t, int32_t>> joining; // (group, arriving graph id), by group
    joining.reserve (arrivals.size());
    for (const auto& each : arrivals)
        joining.emplace_back (static_cast<uint32_t> (groupOf (each.sourceId, true)), each.graphId);
    std::sort (joining.begin(), joining.end());
    std::vector<uint32_t> changed;
    changed.reserve (joining.size() + leaving.size() + 1);
    for (const auto& [group, id] : joining)
        changed.push_back (group);
    for (const auto source : leaving)
        if (const auto group = groupOf (source, false); group >= 0)
            changed.push_back (static_cast<uint32_t> (group));
    std::sort (changed.begin(), changed.end());
    changed.erase (std::unique (changed.begin(), changed.end()), changed.end());

    const auto oldGroups = old.groupStart.size() - 1;
    t.groupStart.resize (groups + 1);
    t.bySource.resize (clipNotes);
    const auto* renameOf = graphIdOf.data();
    uint32_t next = 0;
    size_t g = 0, j = 0;
    std::vector<int32_t> ids;
    for (size_t c = 0; c <= changed.size(); ++c)
    {
        // Groups [g, end) are unchanged (and old): copied, the ids renamed.
        const auto end = std::min<size_t> (c < changed.size() ? changed[c] : groups, oldGroups);
        if (end > g)
        {
            const auto first = old.groupStart[g], last = old.groupStart[end];
            if (static_cast<uint64_t> (next) + (last - first) > clipNotes)
                return nullptr;
            const auto delta = next - first; // modulo 2^32
            for (auto at = g; at < end; ++at)
                t.groupStart[at] = old.groupStart[at] + delta;
            // An old place p held graph id firstKept + p; its new place is
            // its new id's offset from firstGraphId.
            const auto* from = old.bySource.data() + first;
            auto* to = t.bySource.data() + next;
            for (uint32_t n = 0; n < last - first; ++n)
                to[n] = static_cast<uint32_t> (renameOf[from[n]] - firstGraphId);
            next += last - first;
            g = end;
        }
        for (; g < (c < changed.size() ? static_cast<size_t> (changed[c]) : groups) && g >= oldGroups; ++g)
            t.groupStart[g] = next; // new groups no arrival names (none: each is named)
        if (c == changed.size())
            break;
        // Group g is changed: its kept ids renamed, the dropped ones out, the joining ones in.
        t.groupStart[g] = next;
        ids.clear();
        if (g < oldGroups)
            for (auto i = old.groupStart[g]; i < old.groupStart[g + 1]; ++i)
                if (const auto id = renameOf[old.bySource[i]]; id != dropped)
                    ids.push_back (id);
        for (; j < joining.size() && joining[j].first == g; ++j)
            ids.push_back (joining[j].second);
        std::sort (ids.begin(), ids.end());
        if (static_cast<uint64_t> (next) + ids.size() > clipNotes)
            return nullptr;
        for (const auto id : ids)
            t.bySource[next++] = static_cast<uint32_t> (id - firstGraphId);
        ++g;
    }
    t.groupStart[groups] = next;
    if (next != clipNotes)
        return nullptr;
    return made;
}

bool ProjectedGraphNodes::sameNodesAs (const ProjectedGraphNodes& other) const
{
    const auto& a = base != nullptr ? *base->tables : *tables;
    const auto& b = other.base != nullptr ? *other.base->tables : *other.tables;
    const auto& freeA = freeNotes != nullptr ? freeNotes->ids : a.freeNotes;
    const auto& freeB = other.freeNotes != nullptr ? other.freeNotes->ids : b.freeNotes;
    if ((freeNotes != nullptr ? freeNotes->largestNoteId : a.largestNoteId)
            != (other.freeNotes != nullptr ? other.freeNotes->largestNoteId : b.largestNoteId)
        || (freeNotes != nullptr ? freeNotes->firstGraphId : a.firstGraphId)
               != (other.freeNotes != nullptr ? other.freeNotes->firstGraphId : b.firstGraphId)
        || freeA.size() != freeB.size() || a.instances.size() != b.instances.size() || a.timelineIds != b.timelineIds)
        return false;
    for (const auto& [id, unused] : freeA)
        if (freeB.count (id) == 0)
            return false;
    const auto same = [] (const Instance& x, const Instance& y) {
        return x.trackId == y.trackId && x.clipId == y.clipId && x.passIndex == y.passIndex && x.sourceId == y.sourceId
               && x.graphId == y.graphId;
    };
    for (size_t i = 0; i < a.instances.size(); ++i)
        if (! same (a.instances[i], b.instances[i]))
            return false;
    for (const auto& instance : a.instances)
    {
        const auto x = a.instancesOf (instance.sourceId), y = b.instancesOf (instance.sourceId);
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (! same (a.instances[x[i]], b.instances[y[i]]))
                return false;
    }
    return true;
}
} // namespace Sonvale

namespace Sonvale
{
namespace
{
bool sameStoredLinks (const std::vector<HarmonicLink>& a, const std::vector<HarmonicLink>& b) noexcept
{
    return a.size() == b.size()
           && std::equal (a.begin(), a.end(), b.begin(), [] (const HarmonicLink& x, const HarmonicLink& y) {
                  return x.id == y.id && x.slaveNoteId == y.slaveNoteId && x.masterNoteId == y.masterNoteId
                         && x.slaveHarmonic == y.slaveHarmonic && x.masterHarmonic == y.masterHarmonic
                         && x.octaveTranspose == y.octaveTranspose;
              });
}
} // namespace

std::vector<HarmonicLink> ProjectedGraphNodes::carryKeeping (const std::shared_ptr<const ProjectedGraphNodes>& nodes,
                                                             const std::vector<HarmonicLink>& links, size_t expected,
                                                             CarriedLinks& record)
{
    record.nodes.reset(); // until the record is whole
    std::vector<HarmonicLink> result;
    result.reserve (std::max (links.size(), expected));
    record.pairs.clear();
    record.pairs.reserve (result.capacity());
    record.pairStart.clear();
    record.pairStart.reserve (links.size() + 1);
    LinkCarrier carrier (nodes->base != nullptr ? *nodes->base->tables : *nodes->tables, links, result,
                         nodes->freeNotes != nullptr ? &nodes->freeNotes->ids : nullptr);
    carrier.pairsOut = &record.pairs;
    carrier.carryLinks (&record.pairStart);
    record.nodes = nodes;
    if (! sameStoredLinks (record.stored, links))
        record.stored = links;
    record.linksReused = 0;
    return result;
}

// Why a kept output renamed is what a whole carry emits. Give every end of
// a pair its key: a graph id the source of its instance, a free note its
// own id (graph ids lie above every note id, so the key is a function of
// the end). A link's pairs have ends whose keys are among its own ends and
// the sources of the instances it names; a link none of whose keys is a
// source an instance left or joined (nor names a timeline id that came or
// went) finds the same instances in the same order, their graph ids
// renamed, and the same free notes: its candidates are the old ones
// renamed. Every other link is carried again, on the old nodes and on the
// new, and each of its candidates must have an end keyed by a changed
// source (else the whole carry): equal pairs have equal keys, so no kept
// link's candidate ever equals another link's, and the dedupe between kept
// links is the old one (the rename is one to one). Each link's first
// emitted copy keeps its id and the others number on in output order, as
// emit does.
std::vector<HarmonicLink> ProjectedGraphNodes::carryRenamed (const std::shared_ptr<const ProjectedGraphNodes>& made,
                                                             const std::shared_ptr<const ProjectedGraphNodes>& from,
                                                             const std::vector<HarmonicLink>& links, int32_t firstKept,
                                                             const std::vector<int32_t>& graphIdOf, int32_t dropped,
                                                             const std::vector<ClipInstance>& arrivals, size_t expected,
                                                             CarriedLinks& record)
{
    if (from == nullptr || record.nodes.lock() != from || record.pairStart.size() != links.size() + 1
        || record.pairStart.back() != record.pairs.size() || ! sameStoredLinks (record.stored, links))
        return carryKeeping (made, links, expected, record);
    const auto& old = from->base != nullptr ? *from->base->tables : *from->tables;
    const auto& now = made->base != nullptr ? *made->base->tables : *made->tables;
    const auto& oldFree = from->freeNotes != nullptr ? from->freeNotes->ids : old.freeNotes;
    const auto& nowFree = made->freeNotes != nullptr ? made->freeNotes->ids : now.freeNotes;
    const auto oldLargest = from->freeNotes != nullptr ? from->freeNotes->largestNoteId : old.largestNoteId;
    const auto nowLargest = made->freeNotes != nullptr ? made->freeNotes->largestNoteId : now.largestNoteId;
    const auto kept = old.instances.size();
    const auto count = now.instances.size();
    // Both sets of instances numbered on by one from above every note id,
    // and the old ones as graphIdOf reads them.
    if (kept == 0 || count == 0 || kept != graphIdOf.size() || old.instances.front().graphId != firstKept
        || static_cast<int64_t> (old.instances.back().graphId) - firstKept != static_cast<int64_t> (kept) - 1
        || oldLargest >= firstKept || nowLargest >= now.instances.front().graphId
        || static_cast<int64_t> (now.instances.back().graphId) - now.instances.front().graphId != static_cast<int64_t> (count) - 1)
        return carryKeeping (made, links, expected, record);
    // When a good part of the instances came (and as many went, as a clip
    // edit renews all of a clip's), carrying every link again costs no more.
    if (4 * arrivals.size() > kept)
        return carryKeeping (made, links, expected, record);
    const int32_t nowFirst = now.instances.front().graphId;

    // The sources instances left or joined, and the timeline ids that went
    // or came (read only by links that name repeat notes: the general rules
    // look notes up by source).
    bool namesRepeats = false;
    for (const auto& link : links)
        namesRepeats = namesRepeats || link.slaveNoteId < 0 || link.masterNoteId < 0;
    IdHashSet<int32_t> sources, timelineIds;
    sources.reserve (2 * arrivals.size() + 16);
    if (namesRepeats)
        timelineIds.reserve (2 * arrivals.size() + 16);
    const auto leaves = [&] (size_t i) {
        sources.try_emplace (old.instances[i].sourceId);
        if (namesRepeats)
            timelineIds.try_emplace (old.timelineIds[i]);
    };
    // Few leave: the ids are counted a block at a time, a loop that vectorises.
    const auto* ids = graphIdOf.data();
    for (size_t block = 0; block < kept; block += 256)
    {
        const auto end = std::min (kept, block + 256);
        uint32_t gone = 0;
        for (size_t i = block; i < end; ++i)
            gone += ids[i] == dropped ? 1 : 0;
        if (gone != 0)
            for (size_t i = block; i < end; ++i)
                if (ids[i] == dropped)
                    leaves (i);
    }
    for (const auto& each : arrivals)
    {
        sources.try_emplace (each.sourceId);
        if (namesRepeats)
            timelineIds.try_emplace (each.timelineId);
    }
    const auto changed = [&sources] (int32_t key) { return sources.count (key) != 0; };
    const std::function<bool (int32_t, int32_t)> oldEnds = [&] (int32_t slave, int32_t master) {
        const auto key = [&] (int32_t end) {
            const auto at = static_cast<int64_t> (end) - firstKept;
            return at >= 0 && at < static_cast<int64_t> (kept) ? old.instances[static_cast<size_t> (at)].sourceId : end;
        };
        return changed (key (slave)) || changed (key (master));
    };
    const std::function<bool (int32_t, int32_t)> nowEnds = [&] (int32_t slave, int32_t master) {
        const auto key = [&] (int32_t end) {
            const auto at = static_cast<int64_t> (end) - nowFirst;
            return at >= 0 && at < static_cast<int64_t> (count) ? now.instances[static_cast<size_t> (at)].sourceId : end;
        };
        return changed (key (slave)) || changed (key (master));
    };
    const auto touched = [&] (const HarmonicLink& link) {
        const int32_t s = link.slaveNoteId, m = link.masterNoteId;
        if (changed (s) || changed (m))
            return true;
        if (s >= 0 && m >= 0)
            return false;
        if (timelineIds.count (s) != 0 || timelineIds.count (m) != 0)
            return true;
        // Links that name repeat notes also read their sources' instances.
        const auto* si = old.timelineInstance (s);
        const auto* mi = old.timelineInstance (m);
        return (si != nullptr && changed (si->sourceId)) || (mi != nullptr && changed (mi->sourceId));
    };
    const auto rename = [&graphIdOf, firstKept, kept] (int32_t end) {
        const auto at = static_cast<int64_t> (end) - firstKept;
        return at >= 0 && at < static_cast<int64_t> (kept) ? graphIdOf[static_cast<size_t> (at)] : end;
    };

    std::vector<HarmonicLink> result;
    result.reserve (std::max (links.size(), expected));
    auto& pairs = record.sparePairs;
    auto& pairStart = record.sparePairStart;
    pairs.clear();
    pairs.reserve (std::max (result.capacity(), record.pairs.size()));
    pairStart.clear();
    pairStart.reserve (links.size() + 1);
    std::vector<HarmonicLink> before; // the touched links' old output, only looked at through oldEnds
    LinkCarrier was (old, links, before, &oldFree, 64);
    was.ends = &oldEnds;
    LinkCarrier carrier (now, links, result, &nowFree, 64);
    carrier.ends = &nowEnds;
    carrier.pairsOut = &pairs;
    size_t reused = 0;
    bool exact = true;
    for (size_t i = 0; i < links.size() && exact; ++i)
    {
        const auto& link = links[i];
        pairStart.push_back (static_cast<uint32_t> (result.size()));
        if (touched (link))
        {
            was.carryOne (link);
            carrier.carryOne (link);
            exact = was.endsHold() && carrier.endsHold();
            continue;
        }
        const auto from = record.pairStart[i];
        exact = carrier.keep (link, record.pairs.data() + from, record.pairStart[i + 1] - from, rename, dropped);
        ++reused;
    }
    if (! exact)
        return carryKeeping (made, links, expected, record);
    pairStart.push_back (static_cast<uint32_t> (result.size()));
    std::swap (record.pairs, pairs);
    std::swap (record.pairStart, pairStart);
    record.nodes = made;
    record.linksReused = reused;
    return result;
}
} // namespace Sonvale
