#pragma once

// The project's harmonic links in creation order, with two derived indexes:
// link id -> position, and slave note id -> positions of that note's links
// (ascending). Only the list and the next link id are persistent; the indexes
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

    // Next link id by atomic fetch-and-add; any thread.
    int32_t allocateLinkId() noexcept { return nextId.fetch_add (1); }
    int32_t nextLinkId() const noexcept { return nextId.load(); }
    void setNextLinkId (int32_t next) noexcept { nextId.store (next); }

    // Appends and updates both indexes, no rebuild needed.
    void appendLink (const HarmonicLink& link);

    void rebuildSlaveLinkIndex();
    // Rebuilds both indexes and advances the change generation by one.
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
    std::atomic<int32_t> nextId { 1 };
};
} // namespace Sonvale::harmony
