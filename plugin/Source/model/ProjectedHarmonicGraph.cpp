#include "model/ProjectedHarmonicGraph.h"

#include <algorithm>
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

class GraphBuilder
{
public:
    GraphBuilder (ProjectedHarmonicGraph& g, const std::vector<HarmonicLink>& stored) : graph (g), links (stored)
    {
        int64_t largestNote = 0;
        for (const auto& note : graph.notes)
            largestNote = std::max<int64_t> (largestNote, note.id);
        int64_t largestLink = 0;
        for (const auto& link : links)
        {
            largestNote = std::max<int64_t> ({ largestNote, link.slaveNoteId, link.masterNoteId });
            largestLink = std::max<int64_t> (largestLink, link.id);
        }
        nextGraphId = std::max (saturatingNext (largestNote), 1);
        nextLinkId = std::max (saturatingNext (largestLink), 1);
    }

    void assignNodes()
    {
        size_t clipNotes = 0;
        for (const auto& note : graph.notes)
            clipNotes += note.fromClipId >= 0 ? 1 : 0;
        freeNotes.reserve (graph.notes.size() - clipNotes);
        instances.reserve (clipNotes);
        instanceByTimelineId.reserve (clipNotes);
        graph.graphIdByTimelineId.reserve (clipNotes);
        IdGroups::Builder groups;
        groups.reserve (graph.notes.size() + clipNotes);

        for (auto& note : graph.notes)
        {
            if (note.fromClipId < 0)
            {
                freeNotes.try_emplace (note.id);
                groups.reset (note.id);
                groups.add (note.id, note.id);
                continue;
            }
            const int32_t g = nextGraphId;
            if (nextGraphId < INT32_MAX)
                ++nextGraphId;
            const int32_t t = note.id;
            const int32_t q = note.sourceNoteId >= 0 ? note.sourceNoteId : note.id;
            graph.graphIdByTimelineId[t] = g;
            groups.add (q, g);
            if (t != q)
                groups.add (t, g);

            instanceByTimelineId[t] = static_cast<uint32_t> (instances.size());
            instances.push_back ({ note.trackId, note.fromClipId, std::max (note.fromClipRepeatIndex, 0), q, g });
            note.id = g;
        }
        graph.graphIdsByNoteId = groups.build();
        groupBySource();
    }

    void reserveLinks (size_t n) { emitted.reserve (n); }

    void carryLinks()
    {
        for (const auto& link : links)
        {
            firstCopyOfLink = true;
            carry (link);
        }
    }

private:
    void emit (const HarmonicLink& link, int32_t slave, int32_t master)
    {
        const auto pair = static_cast<int64_t> ((static_cast<uint64_t> (static_cast<uint32_t> (slave)) << 32)
                                                | static_cast<uint32_t> (master));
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
        graph.links.push_back (copy);
    }

    // The instances of each source note, in timeline order, in one array.
    void groupBySource()
    {
        sourceGroup.reserve (instances.size());
        std::vector<uint32_t> groupOf;
        groupOf.reserve (instances.size());
        for (const auto& instance : instances)
        {
            const auto [it, added] = sourceGroup.try_emplace (instance.sourceId, static_cast<uint32_t> (groupStart.size()));
            if (added)
                groupStart.push_back (0);
            ++groupStart[it->second];
            groupOf.push_back (it->second);
        }
        uint32_t sum = 0;
        for (auto& start : groupStart)
            sum += std::exchange (start, sum);
        groupStart.push_back (sum);
        bySource.resize (instances.size());
        std::vector<uint32_t> cursor (groupStart.begin(), groupStart.end() - 1);
        for (size_t i = 0; i < instances.size(); ++i)
            bySource[cursor[groupOf[i]]++] = instances[i];
    }

    // Empty when the source has no instance.
    std::span<const Instance> instancesOf (int32_t sourceId) const
    {
        const auto it = sourceGroup.find (sourceId);
        if (it == sourceGroup.end())
            return {};
        return std::span<const Instance> (bySource.data() + groupStart[it->second],
                                          groupStart[it->second + 1] - groupStart[it->second]);
    }

    const Instance* timelineInstance (int32_t timelineId) const
    {
        auto it = instanceByTimelineId.find (timelineId);
        return it != instanceByTimelineId.end() ? &instances[it->second] : nullptr;
    }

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
                    for (const auto& e : es)
                        for (const auto& f : fs)
                            if (sameClip (e, f) && sameClip (e, *si) && f.passIndex == e.passIndex + 1)
                                emit (link, f.graphId, e.graphId); // the later pass is always the slave
                    return true;
                }
                if (gap == 0 && ! sourcesS.empty() && ! sourcesM.empty())
                {
                    for (const auto& a : sourcesS)
                        for (const auto& b : sourcesM)
                            if (sameClip (a, b) && sameClip (a, *si) && a.passIndex == b.passIndex)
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

        if ((s < 0 || m < 0) && ! instanceByTimelineId.empty() && carryProjected (link, s, m))
            return;

        if (isFree (s) && isFree (m))
            emit (link, s, m);

        const auto sourcesS = instancesOf (s);
        const auto sourcesM = instancesOf (m);
        if (! sourcesS.empty() && ! sourcesM.empty())
        {
            for (const auto& a : sourcesS)
                for (const auto& b : sourcesM)
                    if (sameClip (a, b) && a.passIndex == b.passIndex)
                        emit (link, a.graphId, b.graphId);
        }
        if (! sourcesS.empty() && isFree (m))
            for (const auto& a : sourcesS)
                emit (link, a.graphId, m);
        if (isFree (s) && sourcesM.size() == 1)
            emit (link, s, sourcesM.front().graphId);
    }

    ProjectedHarmonicGraph& graph;
    const std::vector<HarmonicLink>& links;
    int32_t nextGraphId = 1;
    int32_t nextLinkId = 1;
    bool firstCopyOfLink = true;
    IdHashSet<int32_t> freeNotes;
    std::vector<Instance> instances; // clip notes, in timeline order
    IdHashMap<int32_t, uint32_t> instanceByTimelineId; // -> instances
    IdHashMap<int32_t, uint32_t> sourceGroup;            // source id -> group
    std::vector<uint32_t> groupStart;                    // group -> first in bySource
    std::vector<Instance> bySource;
    IdHashSet<int64_t> emitted; // (slave, master) pairs
};
} // namespace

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
    GraphBuilder builder (graph, links);
    builder.assignNodes();
    graph.links.reserve (links.size());
    builder.reserveLinks (links.size());
    builder.carryLinks();
    return graph;
}
} // namespace Sonvale
