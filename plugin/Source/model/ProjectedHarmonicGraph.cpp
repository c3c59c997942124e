#include "model/ProjectedHarmonicGraph.h"

#include "model/ProjectedGraphNodes.h"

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

} // namespace

struct ProjectedGraphNodes::Tables
{
    int64_t largestNoteId = 0; // over the notes alone
    int32_t firstGraphId = 1;
    IdHashSet<int32_t> freeNotes;
    std::vector<Instance> instances;                    // clip notes, in timeline order
    IdHashMap<int32_t, uint32_t> instanceByTimelineId; // -> instances
    IdHashMap<int32_t, uint32_t> sourceGroup;           // source id -> group
    std::vector<uint32_t> groupStart;                   // group -> first in bySource
    std::vector<Instance> bySource;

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
    LinkCarrier (const ProjectedGraphNodes::Tables& t, const std::vector<HarmonicLink>& stored, std::vector<HarmonicLink>& out)
        : tables (t), links (stored), result (out)
    {
        int64_t largestLink = 0;
        for (const auto& link : links)
            largestLink = std::max<int64_t> (largestLink, link.id);
        nextLinkId = std::max (saturatingNext (largestLink), 1);
        emitted.reserve (out.capacity());
    }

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
        result.push_back (copy);
    }

    std::span<const Instance> instancesOf (int32_t sourceId) const { return tables.instancesOf (sourceId); }
    const Instance* timelineInstance (int32_t timelineId) const { return tables.timelineInstance (timelineId); }
    bool isFree (int32_t id) const { return tables.isFree (id); }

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

        if ((s < 0 || m < 0) && ! tables.instanceByTimelineId.empty() && carryProjected (link, s, m))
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

    const ProjectedGraphNodes::Tables& tables;
    const std::vector<HarmonicLink>& links;
    std::vector<HarmonicLink>& result;
    int32_t nextLinkId = 1;
    bool firstCopyOfLink = true;
    IdHashSet<int64_t> emitted; // (slave, master) pairs
};
} // namespace

ProjectedGraphNodes::ProjectedGraphNodes() : tables (std::make_unique<Tables>()) {}
ProjectedGraphNodes::~ProjectedGraphNodes() = default;

std::shared_ptr<const ProjectedGraphNodes> ProjectedGraphNodes::assign (ProjectedHarmonicGraph& graph,
                                                                        const std::vector<HarmonicLink>& links)
{
    auto nodes = std::shared_ptr<ProjectedGraphNodes> (new ProjectedGraphNodes());
    auto& t = *nodes->tables;
    for (const auto& note : graph.notes)
        t.largestNoteId = std::max<int64_t> (t.largestNoteId, note.id);
    t.firstGraphId = std::max (saturatingNext (largestLinkedNoteId (t.largestNoteId, links)), 1);
    int32_t nextGraphId = t.firstGraphId;

    size_t clipNotes = 0;
    for (const auto& note : graph.notes)
        clipNotes += note.fromClipId >= 0 ? 1 : 0;
    t.freeNotes.reserve (graph.notes.size() - clipNotes);
    t.instances.reserve (clipNotes);
    t.instanceByTimelineId.reserve (clipNotes);
    graph.graphIdByTimelineId.reserve (clipNotes);
    IdGroups::Builder groups;
    groups.reserve (graph.notes.size() + clipNotes);

    for (auto& note : graph.notes)
    {
        if (note.fromClipId < 0)
        {
            t.freeNotes.try_emplace (note.id);
            groups.reset (note.id);
            groups.add (note.id, note.id);
            continue;
        }
        const int32_t g = nextGraphId;
        if (nextGraphId < INT32_MAX)
            ++nextGraphId;
        const int32_t timelineId = note.id;
        const int32_t q = note.sourceNoteId >= 0 ? note.sourceNoteId : note.id;
        graph.graphIdByTimelineId[timelineId] = g;
        groups.add (q, g);
        if (timelineId != q)
            groups.add (timelineId, g);

        t.instanceByTimelineId[timelineId] = static_cast<uint32_t> (t.instances.size());
        t.instances.push_back ({ note.trackId, note.fromClipId, std::max (note.fromClipRepeatIndex, 0), q, g });
        note.id = g;
    }
    graph.graphIdsByNoteId = groups.build();
    t.groupBySource();
    return nodes;
}

bool ProjectedGraphNodes::fits (const std::vector<HarmonicLink>& links) const noexcept
{
    return std::max (saturatingNext (largestLinkedNoteId (tables->largestNoteId, links)), 1) == tables->firstGraphId;
}

std::vector<HarmonicLink> ProjectedGraphNodes::carry (const std::vector<HarmonicLink>& links, size_t expected) const
{
    std::vector<HarmonicLink> result;
    result.reserve (std::max (links.size(), expected));
    LinkCarrier carrier (*tables, links, result);
    carrier.carryLinks();
    return result;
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
} // namespace Sonvale
