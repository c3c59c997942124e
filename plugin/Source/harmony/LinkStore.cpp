#include "harmony/LinkStore.h"

#include <algorithm>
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
}

void LinkStore::rebuildSlaveLinkIndex()
{
    slaveIndex.clear();
    for (size_t p = 0; p < linkList.size(); ++p)
        slaveIndex[linkList[p].slaveNoteId].push_back (p);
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

    // Master -> slave edges sorted by master, so each visited note's slaves
    // are found by a binary search instead of a scan of every link.
    std::vector<std::pair<int32_t, int32_t>> edges;
    edges.reserve (linkList.size());
    for (const auto& l : linkList)
        edges.emplace_back (l.masterNoteId, l.slaveNoteId);
    std::sort (edges.begin(), edges.end());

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
        auto it = std::lower_bound (edges.begin(), edges.end(), std::make_pair (id, INT32_MIN));
        for (; it != edges.end() && it->first == id; ++it)
            if (visited.count (it->second) == 0)
                stack.push_back (it->second);
    }
    return false;
}
} // namespace Sonvale::harmony
