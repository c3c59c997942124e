#include "harmony/LinkStore.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace Sonvale::harmony
{
namespace
{
void dropKey (IdHashMap<int32_t, LinkKeyList>& index, int32_t noteId, uint64_t key)
{
    const auto it = index.find (noteId);
    if (it == index.end())
        return;
    it->second.erase (key);
    if (it->second.empty())
        index.erase (noteId);
}
} // namespace

size_t LinkStore::positionOfLink (int32_t linkId) const noexcept
{
    const auto it = idIndex.find (linkId);
    if (it == idIndex.end())
        return SIZE_MAX;
    const auto p = positionOfKey (it->second);
    return p < linkList.size() ? p : SIZE_MAX;
}

void LinkStore::appendLink (const HarmonicLink& link)
{
    keys.follow (linkList.size()); // a bulk edit left without its rebuild
    linkList.push_back (link);
    const auto key = keys.append();
    idIndex[link.id] = key;
    slaveIndex[link.slaveNoteId].push_back (key);
    masterIndex[link.masterNoteId].push_back (key);
}

void LinkStore::rebuildSlaveLinkIndex()
{
    slaveIndex.clear();
    masterIndex.clear();
    slaveIndex.reserve (linkList.size());
    masterIndex.reserve (linkList.size());
    keys.follow (linkList.size());
    for (size_t p = 0; p < linkList.size(); ++p)
    {
        slaveIndex[linkList[p].slaveNoteId].push_back (keys.keyAt (p));
        masterIndex[linkList[p].masterNoteId].push_back (keys.keyAt (p));
    }
}

size_t LinkStore::eraseLinksAt (std::vector<size_t> positions, std::atomic<uint64_t>& noteLinkGeneration)
{
    keys.follow (linkList.size());
    std::sort (positions.begin(), positions.end());
    positions.erase (std::unique (positions.begin(), positions.end()), positions.end());
    while (! positions.empty() && positions.back() >= linkList.size())
        positions.pop_back();

    const bool sharedIds = ! linkIdsUnique();
    std::vector<int32_t> orphaned;
    for (const auto p : positions)
    {
        const auto& link = linkList[p];
        const auto key = keys.keyAt (p);
        dropKey (slaveIndex, link.slaveNoteId, key);
        dropKey (masterIndex, link.masterNoteId, key);
        if (const auto it = idIndex.find (link.id); it != idIndex.end() && it->second == key)
        {
            idIndex.erase (link.id);
            orphaned.push_back (link.id);
        }
    }

    eraseAscendingPositions (linkList, positions);
    keys.erase (positions);

    // A shared id whose named link went falls back to the last remaining link
    // with that id, as a rebuild gives.
    if (sharedIds && ! orphaned.empty())
        for (size_t p = 0; p < linkList.size(); ++p)
            if (std::find (orphaned.begin(), orphaned.end(), linkList[p].id) != orphaned.end())
                idIndex[linkList[p].id] = keys.keyAt (p);

    noteLinkGeneration.fetch_add (1);
    return positions.size();
}

std::unordered_map<int32_t, std::vector<size_t>> LinkStore::positionsOf (const IdHashMap<int32_t, KeyList>& index) const
{
    std::unordered_map<int32_t, std::vector<size_t>> out;
    for (const auto& [noteId, keys] : index)
        out[noteId] = LinkPositions (this, &keys).toVector();
    return out;
}

std::unordered_map<int32_t, size_t> LinkStore::linkIdToIndex() const
{
    std::unordered_map<int32_t, size_t> out;
    for (const auto& [id, key] : idIndex)
        out[id] = positionOfKey (key);
    return out;
}

std::unordered_map<int32_t, std::vector<size_t>> LinkStore::slaveLinkIndex() const { return positionsOf (slaveIndex); }

std::unordered_map<int32_t, std::vector<size_t>> LinkStore::masterLinkIndex() const { return positionsOf (masterIndex); }

LinkPositions LinkStore::linksWithSlave (int32_t noteId) const noexcept
{
    const auto it = slaveIndex.find (noteId);
    return it == slaveIndex.end() ? LinkPositions() : LinkPositions (this, &it->second);
}

LinkPositions LinkStore::linksWithMaster (int32_t noteId) const noexcept
{
    const auto it = masterIndex.find (noteId);
    return it == masterIndex.end() ? LinkPositions() : LinkPositions (this, &it->second);
}

bool LinkStore::hasLinkBetween (int32_t slave, int32_t master) const noexcept
{
    const auto bySlave = linksWithSlave (slave);
    const auto byMaster = linksWithMaster (master);
    const auto& shorter = bySlave.size() <= byMaster.size() ? bySlave : byMaster;
    for (const auto p : shorter)
        if (p < linkList.size() && linkList[p].slaveNoteId == slave && linkList[p].masterNoteId == master)
            return true;
    return false;
}

void LinkStore::rebuildLinkIdIndex (std::atomic<uint64_t>& noteLinkGeneration)
{
    keys.renumber (linkList.size());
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
    const auto p = positionOfLink (linkId);
    return p == SIZE_MAX ? nullptr : &linkList[p];
}

bool LinkStore::wouldCreateCycle (int32_t from, int32_t to) const
{
    if (from == to)
        return true;

    // Walks master -> slave along the master index: the cost is the part of
    // the graph below `from`, not the number of links.
    std::vector<int32_t> stack { from };
    IdHashSet<int32_t> visited;
    while (! stack.empty())
    {
        const auto id = stack.back();
        stack.pop_back();
        if (id == to)
            return true;
        if (! visited.try_emplace (id, 0).second)
            continue;
        for (const auto p : linksWithMaster (id))
            if (p < linkList.size())
                if (const auto slave = linkList[p].slaveNoteId; visited.count (slave) == 0)
                    stack.push_back (slave);
    }
    return false;
}
} // namespace Sonvale::harmony
