#include "harmony/LinkStore.h"

#include <algorithm>
#include <cstring>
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

bool LinkStore::unindexAt (size_t p)
{
    const auto& link = linkList[p];
    const auto key = keys.keyAt (p);
    dropKey (slaveIndex, link.slaveNoteId, key);
    dropKey (masterIndex, link.masterNoteId, key);
    const auto it = idIndex.find (link.id);
    if (it == idIndex.end() || it->second != key)
        return false;
    idIndex.erase (link.id);
    return true;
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
        if (unindexAt (p))
            orphaned.push_back (linkList[p].id);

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

namespace
{
bool sameLink (const HarmonicLink& a, const HarmonicLink& b) noexcept { return std::memcmp (&a, &b, sizeof (HarmonicLink)) == 0; }

// The joined pieces read by position.
class JoinedLinks
{
public:
    explicit JoinedLinks (const std::vector<std::span<const HarmonicLink>>& p) : pieces (p)
    {
        starts.reserve (pieces.size() + 1);
        size_t total = 0;
        for (const auto& piece : pieces)
        {
            starts.push_back (total);
            total += piece.size();
        }
        starts.push_back (total);
    }
    size_t size() const noexcept { return starts.back(); }
    // The piece holding position j (j < size()).
    size_t pieceOf (size_t j) const noexcept
    {
        return (size_t) (std::upper_bound (starts.begin(), starts.end(), j) - starts.begin()) - 1;
    }
    const HarmonicLink& operator[] (size_t j) const noexcept
    {
        const auto k = pieceOf (j);
        return pieces[k][j - starts[k]];
    }
    // How many records from a[0..aCount) equal these from position j on.
    size_t matchLength (const HarmonicLink* a, size_t aCount, size_t j) const noexcept
    {
        size_t matched = 0;
        if (j >= size())
            return 0;
        auto k = pieceOf (j);
        while (matched < aCount && k < pieces.size())
        {
            const auto offset = j + matched - starts[k];
            const auto length = std::min (pieces[k].size() - offset, aCount - matched);
            const auto* b = pieces[k].data() + offset;
            if (std::memcmp (a + matched, b, length * sizeof (HarmonicLink)) != 0)
            {
                size_t t = 0;
                while (sameLink (a[matched + t], b[t]))
                    ++t;
                return matched + t;
            }
            matched += length;
            ++k;
        }
        return matched;
    }
    void copyTo (HarmonicLink* out, size_t from) const noexcept
    {
        if (from >= size())
            return;
        const auto first = pieceOf (from);
        for (auto k = first; k < pieces.size(); ++k)
        {
            const auto offset = k == first ? from - starts[k] : 0;
            std::copy (pieces[k].begin() + (std::ptrdiff_t) offset, pieces[k].end(), out + starts[k] + offset);
        }
    }

private:
    const std::vector<std::span<const HarmonicLink>>& pieces;
    std::vector<size_t> starts;
};
} // namespace

bool LinkStore::restoreLinks (const std::vector<std::span<const HarmonicLink>>& pieces, std::atomic<uint64_t>& noteLinkGeneration)
{
    const JoinedLinks target (pieces);
    const auto na = linkList.size();
    const auto nb = target.size();
    keys.follow (na);

    const auto takeWhole = [&] {
        linkList.resize (nb);
        target.copyTo (linkList.data(), 0);
        rebuildLinkIdIndex (noteLinkGeneration);
        restoreRebuilt = true;
        restoreEdits = na + nb;
        return true;
    };

    // An edit script from the current list to the target: kept records keep
    // their keys, a changed record keeps its place's key, and records put in
    // take unused keys between their neighbours'. Past this many edits a
    // rebuild costs less than patching.
    const size_t editLimit = 256 + na / 8;
    constexpr size_t lookahead = 64;
    constexpr uint64_t unassigned = UINT64_MAX;
    std::vector<size_t> dropped; // current positions
    std::vector<size_t> added;   // target positions
    std::vector<uint64_t> finalKeys;
    finalKeys.reserve (nb);
    size_t firstChange = SIZE_MAX;
    bool shifted = na != nb; // records put in or dropped: later ones move
    size_t i = 0, j = 0;
    const auto overLimit = [&] { return dropped.size() + added.size() > editLimit; };
    while (i < na && j < nb)
    {
        const auto m = target.matchLength (linkList.data() + i, na - i, j);
        const auto kept = finalKeys.size();
        finalKeys.resize (kept + m);
        for (size_t t = 0; t < m; ++t)
            finalKeys[kept + t] = keys.keyAt (i + t);
        i += m;
        j += m;
        if (i == na || j == nb)
            break;
        if (firstChange == SIZE_MAX)
            firstChange = j;
        const auto& a = linkList[i];
        const auto& b = target[j];
        bool realigned = false;
        if (a.id != b.id)
            for (size_t k = 1; k <= lookahead && ! realigned; ++k)
            {
                if (j + k < nb && sameLink (a, target[j + k]))
                {
                    shifted = true;
                    for (size_t t = 0; t < k; ++t)
                    {
                        added.push_back (j + t);
                        finalKeys.push_back (unassigned);
                    }
                    j += k;
                    realigned = true;
                }
                else if (i + k < na && sameLink (linkList[i + k], b))
                {
                    shifted = true;
                    for (size_t t = 0; t < k; ++t)
                        dropped.push_back (i + t);
                    i += k;
                    realigned = true;
                }
            }
        if (! realigned)
        {
            dropped.push_back (i);
            added.push_back (j);
            finalKeys.push_back (keys.keyAt (i));
            ++i;
            ++j;
        }
        if (overLimit())
            return takeWhole();
    }
    if (firstChange == SIZE_MAX && (i < na || j < nb))
        firstChange = j;
    for (; i < na; ++i)
        dropped.push_back (i);
    for (; j < nb; ++j)
    {
        added.push_back (j);
        finalKeys.push_back (unassigned);
    }
    if (firstChange == SIZE_MAX)
        return false;
    if (overLimit() || ! linkIdsUnique())
        return takeWhole();

    // Keys for the records put in, each stretch between its neighbours'.
    for (size_t p = 0; p < nb;)
    {
        if (finalKeys[p] != unassigned)
        {
            ++p;
            continue;
        }
        auto q = p;
        while (q < nb && finalKeys[q] == unassigned)
            ++q;
        const uint64_t below = p == 0 ? 0 : finalKeys[p - 1] + 1;
        if (q < nb && finalKeys[q] - below < q - p)
            return takeWhole();
        for (auto t = p; t < q; ++t)
            finalKeys[t] = below + (t - p);
        p = q;
    }

    for (const auto p : dropped)
        unindexAt (p);
    if (shifted)
    {
        linkList.resize (nb);
        target.copyTo (linkList.data(), firstChange);
        keys.assign (std::move (finalKeys));
    }
    else // every change in place: the keys stand
        for (const auto p : added)
            linkList[p] = target[p];
    for (const auto p : added)
    {
        const auto& link = linkList[p];
        const auto key = keys.keyAt (p);
        idIndex[link.id] = key;
        slaveIndex[link.slaveNoteId].insert (key);
        masterIndex[link.masterNoteId].insert (key);
    }
    restoreEdits = dropped.size() + added.size();
    restoreRebuilt = false;
    // Links that now share an id: the rebuild's later-wins answer.
    if (! linkIdsUnique())
    {
        rebuildLinkIdIndex (noteLinkGeneration);
        restoreRebuilt = true;
        return true;
    }
    noteLinkGeneration.fetch_add (1);
    return true;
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
