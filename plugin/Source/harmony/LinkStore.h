#pragma once

// The project's harmonic links in creation order, with three derived indexes:
// link id, slave note id and master note id -> that note's links (ascending).
// Only the list and the next link id are persistent; the indexes are rebuilt
// after a bulk edit through mutableLinks.
//
// The indexes hold a stable key per link (StablePositions), not its position,
// so erasing a link touches only the index entries of that link.
//
// Not thread-safe by itself: the owner guards it with its note lock, and every
// member except allocateLinkId must be called with that lock held (or on the
// message thread while no edit runs). allocateLinkId is atomic so commands may
// take ids outside the lock.

#include "model/ChunkedLinkList.h"
#include "model/SharedLinkList.h"
#include "model/FlatIdMap.h"
#include "model/HarmonicLink.h"
#include "model/LinkChangeHint.h"
#include "model/StablePositions.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <functional>
#include <span>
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

class LinkStore;

// The index keys of one note's links, ascending, in one word: most notes are
// the slave or the master of one link, and that key is held in place
// (key * 2 + 1, keys stay below 2^63); two or more go to a heap block.
// Plain value; copies are deep.
class LinkKeyList
{
public:
    LinkKeyList() noexcept = default;
    ~LinkKeyList() { release(); }
    LinkKeyList (const LinkKeyList& other) : word (other.word)
    {
        if (const auto* b = other.block())
            word = reinterpret_cast<uintptr_t> (copyOf (*b, b->size));
    }
    LinkKeyList (LinkKeyList&& other) noexcept : word (std::exchange (other.word, 0)) {}
    LinkKeyList& operator= (const LinkKeyList& other)
    {
        if (this != &other)
        {
            LinkKeyList copy (other);
            std::swap (word, copy.word);
        }
        return *this;
    }
    LinkKeyList& operator= (LinkKeyList&& other) noexcept
    {
        if (this != &other)
        {
            release();
            word = std::exchange (other.word, 0);
        }
        return *this;
    }

    size_t size() const noexcept { return word == 0 ? 0 : (word & 1) != 0 ? 1 : block()->size; }
    bool empty() const noexcept { return word == 0; }
    uint64_t operator[] (size_t i) const noexcept { return (word & 1) != 0 ? word >> 1 : keysOf (block())[i]; }
    // The stored words and the shift that turns one into its key.
    const uint64_t* words() const noexcept { return (word & 1) != 0 ? &word : word == 0 ? nullptr : keysOf (block()); }
    unsigned shift() const noexcept { return (word & 1) != 0 ? 1u : 0u; }

    // Appends a key above every key held.
    void push_back (uint64_t key)
    {
        if (word == 0)
        {
            word = (key << 1) | 1;
            return;
        }
        if ((word & 1) != 0)
        {
            auto* b = allocate (4);
            keysOf (b)[0] = word >> 1;
            keysOf (b)[1] = key;
            b->size = 2;
            word = reinterpret_cast<uintptr_t> (b);
            return;
        }
        auto* b = blockWithRoom();
        keysOf (b)[b->size++] = key;
    }

    // Adds a key not held, keeping the keys ascending.
    void insert (uint64_t key)
    {
        if (word == 0 || ((word & 1) != 0 && (word >> 1) < key) || (block() != nullptr && keysOf (block())[block()->size - 1] < key))
        {
            push_back (key);
            return;
        }
        if ((word & 1) != 0)
        {
            auto* b = allocate (4);
            keysOf (b)[0] = key;
            keysOf (b)[1] = word >> 1;
            b->size = 2;
            word = reinterpret_cast<uintptr_t> (b);
            return;
        }
        auto* b = blockWithRoom();
        auto* end = keysOf (b) + b->size;
        auto* at = std::lower_bound (keysOf (b), end, key);
        std::move_backward (at, end, end + 1);
        *at = key;
        ++b->size;
    }

    // Removes the key if held; one key left goes back in place.
    void erase (uint64_t key) noexcept
    {
        if ((word & 1) != 0)
        {
            if (word >> 1 == key)
                word = 0;
            return;
        }
        auto* b = block();
        if (b == nullptr)
            return;
        auto* end = keysOf (b) + b->size;
        auto* k = std::lower_bound (keysOf (b), end, key);
        if (k == end || *k != key)
            return;
        std::move (k + 1, end, k);
        if (--b->size == 1)
        {
            const auto last = keysOf (b)[0];
            ::operator delete (b);
            word = (last << 1) | 1;
        }
    }

private:
    struct Block // followed by `capacity` keys
    {
        uint64_t size, capacity;
    };
    uintptr_t word = 0;

    static uint64_t* keysOf (Block* b) noexcept { return reinterpret_cast<uint64_t*> (b + 1); }
    static const uint64_t* keysOf (const Block* b) noexcept { return reinterpret_cast<const uint64_t*> (b + 1); }
    Block* block() const noexcept { return word == 0 || (word & 1) != 0 ? nullptr : reinterpret_cast<Block*> (word); }
    // The block (two keys or more are held), grown when it has no room for one more.
    Block* blockWithRoom()
    {
        auto* b = block();
        if (b->size == b->capacity)
        {
            auto* grown = copyOf (*b, b->capacity * 2);
            ::operator delete (b);
            word = reinterpret_cast<uintptr_t> (grown);
            b = grown;
        }
        return b;
    }
    static Block* allocate (uint64_t capacity)
    {
        auto* b = static_cast<Block*> (::operator new (sizeof (Block) + capacity * sizeof (uint64_t)));
        b->size = 0;
        b->capacity = capacity;
        return b;
    }
    static Block* copyOf (const Block& from, uint64_t capacity)
    {
        auto* b = allocate (capacity);
        std::copy (keysOf (&from), keysOf (&from) + from.size, keysOf (b));
        b->size = from.size;
        return b;
    }
    void release() noexcept
    {
        if (auto* b = block())
            ::operator delete (b);
        word = 0;
    }
};

// Positions of one note's links, ascending; a view into the store's index,
// valid until links change.
class LinkPositions
{
public:
    class Iterator
    {
    public:
        using value_type = size_t;
        using reference = size_t;
        using pointer = void;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;

        Iterator() = default;
        Iterator (const LinkStore* s, const uint64_t* k, unsigned sh) noexcept : store (s), key (k), shift (sh) {}
        size_t operator*() const noexcept;
        Iterator& operator++() noexcept
        {
            ++key;
            return *this;
        }
        Iterator operator++ (int) noexcept
        {
            auto before = *this;
            ++key;
            return before;
        }
        bool operator== (const Iterator& o) const noexcept { return key == o.key; }
        bool operator!= (const Iterator& o) const noexcept { return key != o.key; }

    private:
        const LinkStore* store = nullptr;
        const uint64_t* key = nullptr;
        unsigned shift = 0;
    };

    LinkPositions() = default;
    LinkPositions (const LinkStore* s, const LinkKeyList* k) noexcept : store (s), keys (k) {}

    size_t size() const noexcept { return keys == nullptr ? 0 : keys->size(); }
    bool empty() const noexcept { return size() == 0; }
    size_t operator[] (size_t i) const noexcept;
    size_t front() const noexcept { return (*this)[0]; }
    Iterator begin() const noexcept { return keys == nullptr ? Iterator() : Iterator (store, keys->words(), keys->shift()); }
    Iterator end() const noexcept
    {
        return keys == nullptr ? Iterator() : Iterator (store, keys->words() + keys->size(), keys->shift());
    }
    std::vector<size_t> toVector() const { return { begin(), end() }; }

private:
    const LinkStore* store = nullptr;
    const LinkKeyList* keys = nullptr;
};

class LinkStore
{
public:
    // The links in order; valid until links change.
    LinkListView links() const noexcept { return LinkListView (linkList); }
    // The links for a snapshot to keep: the store's chunks shared, each
    // copied by the store before it next writes there (or at this call, for
    // links handed out to write since the take before last).
    SharedLinkList sharedLinks() const { return SharedLinkList (linkList.share()); }
    // Direct access for bulk edits; call rebuildLinkIdIndex afterwards.
    // Marks every link as changed, for one more period too (the list may be
    // written after the next markLinksUnchanged). The list is held as one
    // vector until the next call that puts links in or takes them out (a
    // reference kept past that call no longer reaches the store).
    std::vector<HarmonicLink>& mutableLinks()
    {
        changed.every = true;
        handedOut.every = true;
        hintChanged.every = true;
        hintExact.loseTrack();
        hintHandedOut.every = true;
        return linkList.asVector();
    }

    // Position of the link with this id; SIZE_MAX when unknown or stale.
    size_t positionOfLink (int32_t linkId) const noexcept;

    // The indexes as plain maps of positions, built on each call (O(links)):
    // for checks, not for edits.
    std::unordered_map<int32_t, size_t> linkIdToIndex() const;
    std::unordered_map<int32_t, std::vector<size_t>> slaveLinkIndex() const;
    std::unordered_map<int32_t, std::vector<size_t>> masterLinkIndex() const;

    // Positions of the links whose slave (master) is the note, ascending; empty when none.
    LinkPositions linksWithSlave (int32_t noteId) const noexcept;
    LinkPositions linksWithMaster (int32_t noteId) const noexcept;
    // True when some link has exactly this slave and master.
    bool hasLinkBetween (int32_t slave, int32_t master) const noexcept;
    // False when two links share an id (loaded data): the id index then names the later one.
    bool linkIdsUnique() const noexcept { return idIndex.size() == linkCount(); }

    // Next link id by atomic fetch-and-add; any thread.
    int32_t allocateLinkId() noexcept { return nextId.fetch_add (1); }
    int32_t nextLinkId() const noexcept { return nextId.load(); }
    void setNextLinkId (int32_t next) noexcept { nextId.store (next); }

    // Appends and updates every index, no rebuild needed.
    void appendLink (const HarmonicLink& link);

    // Rebuilds the slave and master indexes.
    void rebuildSlaveLinkIndex();
    // Erases the links the predicate picks (keeping the order of the rest),
    // updates the indexes without rebuilding them, and advances the change
    // generation by one (as rebuildLinkIdIndex does). Returns the number erased.
    template <typename Pick>
    size_t eraseLinksWhere (Pick&& pick, std::atomic<uint64_t>& noteLinkGeneration);
    // The same for links named by position (any order, repeats allowed): costs
    // the erased links and one move of the later records, not a pass over all.
    size_t eraseLinksAt (std::vector<size_t> positions, std::atomic<uint64_t>& noteLinkGeneration);
    // eraseLinksAt for every link with one of these notes at either end,
    // found through the slave and master indexes.
    template <typename NoteIds>
    size_t eraseLinksOfNotes (const NoteIds& noteIds, std::atomic<uint64_t>& noteLinkGeneration)
    {
        std::vector<size_t> ends;
        for (const auto id : noteIds)
        {
            for (const auto p : linksWithSlave (id))
                ends.push_back (p);
            for (const auto p : linksWithMaster (id))
                ends.push_back (p);
        }
        return eraseLinksAt (std::move (ends), noteLinkGeneration);
    }
    // Rebuilds every index and advances the change generation by one.
    void rebuildLinkIdIndex (std::atomic<uint64_t>& noteLinkGeneration);

    // Makes the links equal to the pieces joined in order (an undo entry's
    // runs). Where few links differ only those are written and their index
    // entries patched; many changes, or links sharing an id, take the whole
    // list and a rebuild. Either way the indexes equal a rebuild's and the
    // change generation advances by one; false (and nothing advances) when
    // the links were already equal.
    bool restoreLinks (const std::vector<std::span<const HarmonicLink>>& pieces, std::atomic<uint64_t>& noteLinkGeneration);
    // How the last restoreLinks that changed something went: links it
    // dropped plus links it wrote, and whether it rebuilt the indexes.
    size_t lastRestoreEdits() const noexcept { return restoreEdits; }
    bool lastRestoreRebuilt() const noexcept { return restoreRebuilt; }

    // Null for an unknown id or a stale position. Valid until links change.
    // The mutable one marks the link as changed, for one more period too.
    HarmonicLink* findLinkById (int32_t linkId);
    const HarmonicLink* findLinkById (int32_t linkId) const noexcept;
    // The link with this id for a write made at once, before any other call
    // on the store (null for an unknown id): marked as written, so the
    // readers' windows hold that link alone rather than the links handed out
    // over two periods. Not for its id or ends.
    HarmonicLink* linkToWriteNow (int32_t linkId);
    // linkToWriteNow for the link at a position (below links().size()).
    HarmonicLink& linkToWriteNowAt (size_t position);
    // The link at a position (below links().size()) to write; marked as
    // findLinkById marks it. Valid until links change. Neither is for a
    // link's id or ends: the indexes would still file it under the old ones
    // (setLinkEnds, or mutableLinks and a rebuild).
    HarmonicLink& linkForEditAt (size_t position)
    {
        handedOut.touch (position, linkCount());
        hintHandedOut.touch (position, linkCount());
        return linkList.lend (position);
    }

    // Points the link at a position (below links().size()) at other notes,
    // its index entries moved along; marked as written, and the change
    // generation advances by one.
    void setLinkEnds (size_t position, int32_t slave, int32_t master, std::atomic<uint64_t>& noteLinkGeneration);

    // True when `to` already depends on `from` along master -> slave links
    // (or they are the same note): a link making `from` a slave of `to` would
    // close a loop. Called as (prospective slave, prospective master).
    bool wouldCreateCycle (int32_t from, int32_t to) const;

    // Change marks: every way to write a link goes through this class
    // (links() is read-only), and each narrows what is known to be as it was
    // when markLinksUnchanged() was last called: the first `sameFront` links
    // and the last `sameBack` ones (the list may have grown or shrunk
    // between). Links handed out for writing (findLinkById, mutableLinks)
    // count as changed for one more period, so a pointer taken before an undo
    // capture and written after it is still seen.
    struct LinkChangeRecord
    {
        bool everyLink = true; // nothing is known (no mark yet, or the whole list was handed out)
        size_t sameFront = 0;
        size_t sameBack = 0;
        // The same apart from the links handed out in the period before,
        // which were written in place if at all: the record is then these
        // and the links outside the first heldFront and the last heldBack
        // (a reader may compare those at their places instead).
        size_t writtenFront = 0;
        size_t writtenBack = 0;
        size_t heldFront = 0;
        size_t heldBack = 0;
    };
    LinkChangeRecord linkChangeRecord() const noexcept;
    // The links as they are now become the reference of the change record.
    void markLinksUnchanged() noexcept;

    // Links [at, at + removed) of the list now that become the target's
    // [targetAt, targetAt + inserted).
    struct LinkSplice
    {
        size_t at = 0, removed = 0, targetAt = 0, inserted = 0;
    };
    // restoreLinks, where the list now becomes the pieces joined by these
    // splices (ascending, touching at most; every link outside them is the
    // target's at its place): only the links in them are looked at. Many or
    // long splices, splices out of order, or no room for the keys, take
    // restoreLinks itself.
    bool restoreLinksSpliced (const std::vector<std::span<const HarmonicLink>>& pieces, const std::vector<LinkSplice>& splices,
                              std::atomic<uint64_t>& noteLinkGeneration);
    // The target's pieces that hold its links inside the splices, each with
    // its first position in the target, and the target's length.
    struct LinkPiecesNear
    {
        std::vector<std::span<const HarmonicLink>> pieces;
        std::vector<size_t> starts; // ascending
        size_t total = 0;
    };
    // restoreLinksSpliced reading only the pieces near the splices; allPieces
    // (every piece, in order) is asked only when the splices take restoreLinks.
    bool restoreLinksSpliced (const LinkPiecesNear& near, const std::function<std::vector<std::span<const HarmonicLink>>()>& allPieces,
                              const std::vector<LinkSplice>& splices, std::atomic<uint64_t>& noteLinkGeneration);

private:
    friend class LinkPositions;
    ChunkedLinkList linkList;

    size_t linkCount() const noexcept { return linkList.size(); }
    const HarmonicLink& linkAt (size_t p) const noexcept { return std::as_const (linkList)[p]; }
    // To write now (a copy of its chunk first while a snapshot holds it).
    HarmonicLink& linkToWrite (size_t p) { return linkList[p]; }
    // Takes a bulk edit's vector back into the chunks.
    void settle() { linkList.settle(); }
    StablePositions keys; // the index's key of each link
    IdHashMap<int32_t, uint64_t> idIndex;
    using KeyList = LinkKeyList;
    IdHashMap<int32_t, KeyList> slaveIndex;
    IdHashMap<int32_t, KeyList> masterIndex;
    std::atomic<int32_t> nextId { 1 };
    size_t restoreEdits = 0;
    bool restoreRebuilt = false;

    size_t positionOfKey (uint64_t key) const noexcept { return keys.positionOf (key); }
    std::unordered_map<int32_t, std::vector<size_t>> positionsOf (const IdHashMap<int32_t, KeyList>& index) const;
    // Takes the link at position p out of the slave and master indexes, and
    // out of the id index where that holds this link: true then.
    bool unindexAt (size_t p);

    // What of the list may differ since a mark: all of it, or everything but
    // the first `front` and the last `back` links (SIZE_MAX: none touched).
    struct ChangeWindow
    {
        bool every = false;
        size_t front = SIZE_MAX;
        size_t back = SIZE_MAX;
        // The same told apart from links appended at the end: the last
        // `tail` links came since the mark; of those before them only
        // [tailFront, n - tailBack) may differ (tailBack counts the tail
        // too; SIZE_MAX both: none there). A note's deletion appends its
        // slaves' new links far from the links it erases.
        size_t tailFront = SIZE_MAX;
        size_t tailBack = SIZE_MAX;
        size_t tail = 0;

        // Each write narrows every window the same way, so each stays true
        // on its own however the list moved since. The link at p of n was
        // written in place.
        void touch (size_t p, size_t n) noexcept
        {
            front = std::min (front, p);
            back = std::min (back, n - 1 - p);
            if (p + tail < n)
                beforeTail (p, n - 1 - p);
        }
        // `count` links were put in at p of n (n before), or erased at
        // [first, last] (count of them; 0: written in place).
        // follow: a window of links handed out, whose stretch apart from the
        // tail only follows where the list moves.
        void insert (size_t p, size_t n, size_t count = 1, bool follow = false) noexcept
        {
            front = std::min (front, p);
            back = std::min (back, n - p);
            if (follow)
            {
                if (tailFront == SIZE_MAX)
                    return;
                if (p <= tailFront)
                    tailFront += count;
                else if (p + tailBack >= n)
                    tailBack += count;
            }
            else if (p + tail >= n)
            {
                tail += count;
                if (tailBack != SIZE_MAX)
                    tailBack += count;
            }
            else
                beforeTail (p, n - p);
        }
        void erase (size_t first, size_t last, size_t n, size_t count, bool follow = false) noexcept
        {
            front = std::min (front, first);
            back = std::min (back, n - 1 - last);
            if (follow)
            {
                if (tailFront == SIZE_MAX || count == 0)
                    return;
                if (last < tailFront)
                    tailFront -= std::min (tailFront, count);
                else if (first + tailBack >= n)
                    tailBack -= std::min (tailBack, count);
                else
                    beforeTail (first, n - 1 - last);
            }
            else if (count == 0)
            {
                if (first + tail < n)
                    beforeTail (first, n - 1 - last);
            }
            else if (first + tail >= n)
            {
                // Within the tail alone.
                tail -= std::min (tail, count);
                if (tailBack != SIZE_MAX)
                    tailBack -= std::min (tailBack, count);
            }
            else if (last + tail < n)
                beforeTail (first, n - 1 - last);
            else
            {
                // Across the tail's start: told as the plain window tells it.
                tailFront = front;
                tailBack = back;
                tail = 0;
            }
        }
        bool none() const noexcept { return ! every && front == SIZE_MAX && back == SIZE_MAX; }
        // Both windows over a list of n links now; `other` a window of links
        // handed out (its stretch only where they lie), this one's tail the
        // links appended.
        void join (const ChangeWindow& other, size_t n) noexcept
        {
            every = every || other.every;
            front = std::min (front, other.front);
            back = std::min (back, other.back);
            if (other.tail > 0)
            {
                tailFront = front;
                tailBack = back;
                tail = 0;
                return;
            }
            // Written links inside the tail add nothing to it.
            if (other.tailFront != SIZE_MAX && other.tailFront + tail < n)
            {
                tailFront = std::min ({ tailFront, other.tailFront, n - tail });
                tailBack = std::min (tailBack, std::max (other.tailBack, tail));
            }
        }

    private:
        void beforeTail (size_t p, size_t fromEnd) noexcept
        {
            tailFront = std::min (tailFront, p);
            tailBack = std::min (tailBack, fromEnd);
        }
    };
    // Written since the mark (from the start: the list was never marked).
    ChangeWindow changed { true };
    ChangeWindow handedOut;       // handed out for writing since the mark
    ChangeWindow handedOutBefore; // handed out in the period before

    void markInsert (size_t p, size_t n, size_t count = 1) noexcept;
    // positions: the erased ones (ascending) where they lie apart.
    void markErase (size_t first, size_t last, size_t n, size_t count, const std::vector<size_t>* positions = nullptr) noexcept;
    // restoreLinks where the lists differ in one short stretch: the links
    // there are taken out and the target's put in with keys of their own.
    // Declined (nothing changed) where the stretch is long or has no room.
    enum class StretchRestore
    {
        declined,
        equal,
        restored
    };
    StretchRestore restoreStretch (const std::vector<std::span<const HarmonicLink>>& pieces, std::atomic<uint64_t>& noteLinkGeneration);
    // Applies the splices (ascending, apart) when they are few and short and
    // have room for their keys; declined (nothing changed) otherwise.
    StretchRestore applySplices (const std::vector<std::span<const HarmonicLink>>& pieces, const std::vector<LinkSplice>& splices,
                                 std::atomic<uint64_t>& noteLinkGeneration);
    template <typename Target>
    StretchRestore applySplicesTo (const Target& target, const std::vector<LinkSplice>& splices, std::atomic<uint64_t>& noteLinkGeneration);
    static constexpr unsigned linkKeySpacingShift = 16;

public:
    // The store's record of what changed since the snapshot builder last
    // took it (everything before the first taking), and a new period from
    // now. Kept apart from the undo capture's marks, so neither reader moves
    // the other's reference; links handed out for writing count as changed
    // for one more period, as there.
    LinkChangeHint takeLinkChangeHint() noexcept;

private:
    ChangeWindow hintChanged { true };
    // hintChanged's writes exactly, while they are few: each entry turns
    // `beforeCount` links of the last taking into the `nowCount` now at
    // `nowAt`; ascending, apart, the links between them as they were.
    struct ExactChanges
    {
        struct Entry
        {
            size_t nowAt = 0, nowCount = 0, beforeCount = 0;
        };
        bool lost = false;
        size_t count = 0;
        std::array<Entry, LinkChangeHint::mostSplices> entries {};

        // The link now at p was written in place.
        void write (size_t p) noexcept
        {
            if (lost)
                return;
            size_t i = 0;
            for (; i < count && entries[i].nowAt + entries[i].nowCount <= p; ++i) {}
            if (i < count && entries[i].nowAt <= p)
                return;
            put (i, { p, 1, 1 });
        }
        // `n` links put in before the link now at p.
        void insert (size_t p, size_t n) noexcept
        {
            if (lost)
                return;
            size_t i = 0;
            for (; i < count && entries[i].nowAt + entries[i].nowCount < p; ++i) {}
            for (auto j = i; j < count; ++j)
                if (entries[j].nowAt > p || (j > i && entries[j].nowAt >= p))
                    entries[j].nowAt += n;
            if (i < count && entries[i].nowAt <= p)
                entries[i].nowCount += n;
            else
                put (i, { p, n, 0 });
        }
        // The link now at p taken out.
        void erase (size_t p) noexcept
        {
            if (lost)
                return;
            size_t i = 0;
            for (; i < count && entries[i].nowAt + entries[i].nowCount <= p; ++i) {}
            const bool inside = i < count && entries[i].nowAt <= p;
            for (auto j = inside ? i + 1 : i; j < count; ++j)
                --entries[j].nowAt;
            if (inside)
            {
                --entries[i].nowCount;
                if (entries[i].nowCount == 0 && entries[i].beforeCount == 0)
                {
                    std::move (entries.begin() + static_cast<std::ptrdiff_t> (i + 1), entries.begin() + static_cast<std::ptrdiff_t> (count),
                               entries.begin() + static_cast<std::ptrdiff_t> (i));
                    --count;
                }
                joinTouching();
            }
            else
                put (i, { p, 0, 1 });
        }
        void loseTrack() noexcept { lost = true; }

    private:
        void put (size_t i, Entry e) noexcept
        {
            if (count == entries.size())
            {
                lost = true;
                return;
            }
            std::move_backward (entries.begin() + static_cast<std::ptrdiff_t> (i), entries.begin() + static_cast<std::ptrdiff_t> (count),
                                entries.begin() + static_cast<std::ptrdiff_t> (count + 1));
            entries[i] = e;
            ++count;
            joinTouching();
        }
        void joinTouching() noexcept
        {
            size_t out = 0;
            for (size_t i = 0; i < count; ++i)
            {
                if (out > 0 && entries[out - 1].nowAt + entries[out - 1].nowCount >= entries[i].nowAt)
                {
                    entries[out - 1].nowCount += entries[i].nowCount;
                    entries[out - 1].beforeCount += entries[i].beforeCount;
                }
                else
                    entries[out++] = entries[i];
            }
            count = out;
        }
    } hintExact;
    ChangeWindow hintHandedOut;
    ChangeWindow hintHandedOutBefore;
    std::uint64_t hintStamp = 0; // of the last taking; 0 before the first
};

inline size_t LinkPositions::Iterator::operator*() const noexcept { return store->positionOfKey (*key >> shift); }
inline size_t LinkPositions::operator[] (size_t i) const noexcept { return store->positionOfKey ((*keys)[i]); }

template <typename Pick>
size_t LinkStore::eraseLinksWhere (Pick&& pick, std::atomic<uint64_t>& noteLinkGeneration)
{
    std::vector<size_t> picked;
    size_t p = 0;
    for (const auto& link : links())
    {
        if (pick (link))
            picked.push_back (p);
        ++p;
    }
    return eraseLinksAt (std::move (picked), noteLinkGeneration);
}
} // namespace Sonvale::harmony
