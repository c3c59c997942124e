#include "model/ProjectedHarmonicGraph.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>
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
        for (auto& note : graph.notes)
        {
            if (note.fromClipId < 0)
            {
                freeNotes.insert (note.id);
                graph.graphIdsByNoteId[note.id] = { note.id };
                continue;
            }
            const int32_t g = nextGraphId;
            if (nextGraphId < INT32_MAX)
                ++nextGraphId;
            const int32_t t = note.id;
            const int32_t q = note.sourceNoteId >= 0 ? note.sourceNoteId : note.id;
            graph.graphIdByTimelineId[t] = g;
            graph.graphIdsByNoteId[q].push_back (g);
            if (t != q)
                graph.graphIdsByNoteId[t].push_back (g);

            const Instance instance { note.trackId, note.fromClipId, std::max (note.fromClipRepeatIndex, 0), q, g };
            instancesBySource[q].push_back (instance);
            instanceByTimelineId[t] = instance;
            note.id = g;
        }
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
        if (! emitted.insert ({ slave, master }).second)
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

    const std::vector<Instance>* instancesOf (int32_t sourceId) const
    {
        auto it = instancesBySource.find (sourceId);
        return it != instancesBySource.end() ? &it->second : nullptr;
    }

    const Instance* timelineInstance (int32_t timelineId) const
    {
        auto it = instanceByTimelineId.find (timelineId);
        return it != instanceByTimelineId.end() ? &it->second : nullptr;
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
                const auto* sourcesS = instancesOf (si->sourceId);
                const auto* sourcesM = instancesOf (mi->sourceId);
                const int32_t gap = si->passIndex - mi->passIndex;
                if ((gap == 1 || gap == -1) && sourcesS != nullptr && sourcesM != nullptr)
                {
                    const auto* earlier = gap == 1 ? mi : si;
                    const auto* later = gap == 1 ? si : mi;
                    const auto* es = instancesOf (earlier->sourceId);
                    const auto* fs = instancesOf (later->sourceId);
                    for (const auto& e : *es)
                        for (const auto& f : *fs)
                            if (sameClip (e, f) && sameClip (e, *si) && f.passIndex == e.passIndex + 1)
                                emit (link, f.graphId, e.graphId); // the later pass is always the slave
                    return true;
                }
                if (gap == 0 && sourcesS != nullptr && sourcesM != nullptr)
                {
                    for (const auto& a : *sourcesS)
                        for (const auto& b : *sourcesM)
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

        const auto* sourcesS = instancesOf (s);
        const auto* sourcesM = instancesOf (m);
        if (sourcesS != nullptr && sourcesM != nullptr)
        {
            for (const auto& a : *sourcesS)
                for (const auto& b : *sourcesM)
                    if (sameClip (a, b) && a.passIndex == b.passIndex)
                        emit (link, a.graphId, b.graphId);
        }
        if (sourcesS != nullptr && isFree (m))
            for (const auto& a : *sourcesS)
                emit (link, a.graphId, m);
        if (isFree (s) && sourcesM != nullptr && sourcesM->size() == 1)
            emit (link, s, sourcesM->front().graphId);
    }

    ProjectedHarmonicGraph& graph;
    const std::vector<HarmonicLink>& links;
    int32_t nextGraphId = 1;
    int32_t nextLinkId = 1;
    bool firstCopyOfLink = true;
    std::unordered_set<int32_t> freeNotes;
    std::unordered_map<int32_t, std::vector<Instance>> instancesBySource;
    std::unordered_map<int32_t, Instance> instanceByTimelineId;
    std::set<std::pair<int32_t, int32_t>> emitted;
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
    builder.carryLinks();
    return graph;
}
} // namespace Sonvale
