#include "harmony/LinkStore.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <utility>

namespace Sonvale::harmony
{
void LinkStore::appendLink (const HarmonicLink& link)
{
    linkList.push_back (link);
    const auto position = linkList.size() - 1;
    idIndex[link.id] = position;
    slaveIndex[link.slaveNoteId].push_back (position);
    masterIndex[link.masterNoteId].push_back (position);
}

void LinkStore::rebuildSlaveLinkIndex()
{
    slaveIndex.clear();
    masterIndex.clear();
    slaveIndex.reserve (linkList.size());
    masterIndex.reserve (linkList.size());
    for (size_t p = 0; p < linkList.size(); ++p)
    {
        slaveIndex[linkList[p].slaveNoteId].push_back (p);
        masterIndex[linkList[p].masterNoteId].push_back (p);
    }
}

void LinkStore::remapIndexes (const std::vector<size_t>& newPosition, bool sharedIds)
{
    // A link id's entry follows its link; a shared id whose named link went
    // falls back to the last remaining link with that id, as a rebuild gives.
    std::vector<int32_t> orphaned;
    for (auto it = idIndex.begin(); it != idIndex.end();)
    {
        const auto p = it->second;
        if (p < newPosition.size() && newPosition[p] != gone)
        {
            it->second = newPosition[p];
            ++it;
        }
        else
        {
            orphaned.push_back (it->first);
            it = idIndex.erase (it);
        }
    }
    if (sharedIds && ! orphaned.empty())
        for (size_t p = 0; p < linkList.size(); ++p)
            if (std::find (orphaned.begin(), orphaned.end(), linkList[p].id) != orphaned.end())
                idIndex[linkList[p].id] = p;

    for (auto* index : { &slaveIndex, &masterIndex })
        for (auto it = index->begin(); it != index->end();)
        {
            auto& positions = it->second;
            size_t out = 0;
            for (const auto p : positions)
                if (p < newPosition.size() && newPosition[p] != gone)
                    positions[out++] = newPosition[p];
            positions.resize (out);
            it = positions.empty() ? index->erase (it) : std::next (it);
        }
}

namespace
{
const std::vector<size_t>& positionsIn (const std::unordered_map<int32_t, std::vector<size_t>>& index, int32_t noteId) noexcept
{
    static const std::vector<size_t> none;
    const auto it = index.find (noteId);
    return it == index.end() ? none : it->second;
}
} // namespace

const std::vector<size_t>& LinkStore::linksWithSlave (int32_t noteId) const noexcept { return positionsIn (slaveIndex, noteId); }

const std::vector<size_t>& LinkStore::linksWithMaster (int32_t noteId) const noexcept { return positionsIn (masterIndex, noteId); }

bool LinkStore::hasLinkBetween (int32_t slave, int32_t master) const noexcept
{
    const auto& bySlave = linksWithSlave (slave);
    const auto& byMaster = linksWithMaster (master);
    const auto& shorter = bySlave.size() <= byMaster.size() ? bySlave : byMaster;
    for (const auto p : shorter)
        if (p < linkList.size() && linkList[p].slaveNoteId == slave && linkList[p].masterNoteId == master)
            return true;
    return false;
}

void LinkStore::rebuildLinkIdIndex (std::atomic<uint64_t>& noteLinkGeneration)
{
    idIndex.clear();
    idIndex.reserve (linkList.size());
    for (size_t p = 0; p < linkList.size(); ++p)
        idIndex[linkList[p].id] = p; // a shared id: the later position wins
    rebuildSlaveLinkIndex();
    noteLinkGeneration.fetch_add (1);
}

HarmonicLink* LinkStore::findLinkById (int32_t linkId) noexcept
{
    return const_cast<HarmonicLink*> (std::as_const (*this).findLinkById (linkId));
}

const HarmonicLink* LinkStore::findLinkById (int32_t linkId) const noexcept
{
    const auto it = idIndex.find (linkId);
    if (it == idIndex.end() || it->second >= linkList.size())
        return nullptr;
    return &linkList[it->second];
}

bool LinkStore::wouldCreateCycle (int32_t from, int32_t to) const
{
    if (from == to)
        return true;

    // Walks master -> slave along the master index: the cost is the part of
    // the graph below `from`, not the number of links.
    std::vector<int32_t> stack { from };
    std::unordered_set<int32_t> visited;
    while (! stack.empty())
    {
        const auto id = stack.back();
        stack.pop_back();
        if (id == to)
            return true;
        if (! visited.insert (id).second)
            continue;
        for (const auto p : linksWithMaster (id))
            if (p < linkList.size())
                if (const auto slave = linkList[p].slaveNoteId; visited.count (slave) == 0)
                    stack.push_back (slave);
    }
    return false;
}
} // namespace Sonvale::harmony
