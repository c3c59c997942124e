#pragma once

// The project's harmonic links in creation order, with three derived indexes:
// link id -> position, and slave note id and master note id -> positions of
// that note's links (ascending). Only the list and the next link id are persistent; the indexes
// are rebuilt after anything erases, reorders or bulk-rewrites links.
//
// Not thread-safe by itself: the owner guards it with its note lock, and every
// member except allocateLinkId must be called with that lock held (or on the
// message thread while no edit runs). allocateLinkId is atomic so commands may
// take ids outside the lock.

#include "model/HarmonicLink.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Sonvale::harmony
{
// A link record before its fields are filled: no notes, ratio 1:1.
inline HarmonicLink blankLink() noexcept
{
    HarmonicLink l;
    l.id = 0;
    l.slaveNoteId = -1;
    l.masterNoteId = -1;
    l.slaveHarmonic = 1;
    l.masterHarmonic = 1;
    l.octaveTranspose = 0;
    return l;
}

class LinkStore
{
public:
    const std::vector<HarmonicLink>& links() const noexcept { return linkList; }
    // Direct access for bulk edits; call rebuildLinkIdIndex afterwards.
    std::vector<HarmonicLink>& mutableLinks() noexcept { return linkList; }

    const std::unordered_map<int32_t, size_t>& linkIdToIndex() const noexcept { return idIndex; }
    const std::unordered_map<int32_t, std::vector<size_t>>& slaveLinkIndex() const noexcept { return slaveIndex; }
    const std::unordered_map<int32_t, std::vector<size_t>>& masterLinkIndex() const noexcept { return masterIndex; }

    // Positions of the links whose slave (master) is the note, ascending; empty when none.
    const std::vector<size_t>& linksWithSlave (int32_t noteId) const noexcept;
    const std::vector<size_t>& linksWithMaster (int32_t noteId) const noexcept;
    // True when some link has exactly this slave and master.
    bool hasLinkBetween (int32_t slave, int32_t master) const noexcept;
    // False when two links share an id (loaded data): the id index then names the later one.
    bool linkIdsUnique() const noexcept { return idIndex.size() == linkList.size(); }

    // Next link id by atomic fetch-and-add; any thread.
    int32_t allocateLinkId() noexcept { return nextId.fetch_add (1); }
    int32_t nextLinkId() const noexcept { return nextId.load(); }
    void setNextLinkId (int32_t next) noexcept { nextId.store (next); }

    // Appends and updates every index, no rebuild needed.
    void appendLink (const HarmonicLink& link);

    // Rebuilds the slave and master indexes.
    void rebuildSlaveLinkIndex();
    // Erases the links the predicate picks (keeping the order of the rest),
    // moves every index along without rebuilding it, and advances the change
    // generation by one (as rebuildLinkIdIndex does). Returns the number erased.
    template <typename Pick>
    size_t eraseLinksWhere (Pick&& pick, std::atomic<uint64_t>& noteLinkGeneration);
    // Rebuilds every index and advances the change generation by one.
    void rebuildLinkIdIndex (std::atomic<uint64_t>& noteLinkGeneration);

    // Null for an unknown id or a stale position. Valid until links change.
    HarmonicLink* findLinkById (int32_t linkId) noexcept;
    const HarmonicLink* findLinkById (int32_t linkId) const noexcept;

    // True when `to` already depends on `from` along master -> slave links
    // (or they are the same note): a link making `from` a slave of `to` would
    // close a loop. Called as (prospective slave, prospective master).
    bool wouldCreateCycle (int32_t from, int32_t to) const;

private:
    std::vector<HarmonicLink> linkList;
    std::unordered_map<int32_t, size_t> idIndex;
    std::unordered_map<int32_t, std::vector<size_t>> slaveIndex;
    std::unordered_map<int32_t, std::vector<size_t>> masterIndex;
    std::atomic<int32_t> nextId { 1 };

    // After an erase: old position -> new position, `gone` for erased ones.
    void remapIndexes (const std::vector<size_t>& newPosition, bool sharedIds);
    static constexpr size_t gone = SIZE_MAX;
};

template <typename Pick>
size_t LinkStore::eraseLinksWhere (Pick&& pick, std::atomic<uint64_t>& noteLinkGeneration)
{
    const bool sharedIds = ! linkIdsUnique();
    std::vector<size_t> newPosition (linkList.size());
    size_t kept = 0;
    for (size_t p = 0; p < linkList.size(); ++p)
    {
        if (pick (std::as_const (linkList[p])))
        {
            newPosition[p] = gone;
            continue;
        }
        if (kept != p)
            linkList[kept] = linkList[p];
        newPosition[p] = kept++;
    }
    const auto erased = linkList.size() - kept;
    if (erased != 0)
    {
        linkList.resize (kept);
        remapIndexes (newPosition, sharedIds);
    }
    noteLinkGeneration.fetch_add (1);
    return erased;
}
} // namespace Sonvale::harmony
