#pragma once

// The id index (note id -> position) and the start order (positions by start
// beat, then id) of a list of render records, in a form snapshots share.
//
// Both name a record by a reference, not a position: its run's serial and
// its slot in the run (NotePlaces). A small table per list says where each
// run's slots lie now, so a splice that puts records in or takes them out
// gives only the records it puts in new references and moves the bases of
// the runs after it. The id index sits in hash tables copies share
// and the start order in chunks copies share: an edit of a few notes in a
// large list copies the chunks those reach plus the
// run table, not every entry.
//
// Lookups (find, walking the start order) never allocate and take no lock;
// any thread reads an index no one writes any more.

#include "model/DenseIdMap.h"
#include "model/FlatIdMap.h"
#include "model/IndexIterator.h"
#include "model/RenderNote.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace Sonvale
{
class NotePlaces
{
public:
    using Ref = uint32_t; // serial << slotBits | slot
    static constexpr unsigned slotBits = 8;
    static constexpr uint32_t runSize = uint32_t { 1 } << slotBits;

    // The records [begin, end) of the list taken out and `count` new ones put
    // in their place.
    struct Splice
    {
        uint32_t begin = 0, end = 0, count = 0;
    };

    // n records in runs of runSize, each reference equal to its position.
    static std::shared_ptr<const NotePlaces> identity (size_t n);
    // Places of no records, shared by every empty index.
    static const std::shared_ptr<const NotePlaces>& none();

    size_t size() const noexcept { return n; }
    size_t pieceCount() const noexcept { return pieces.size(); }
    // True for identity places: every reference is its position.
    bool plain() const noexcept { return plain_; }

    size_t positionOf (Ref ref) const noexcept
    {
        if (plain_)
            return ref;
        const uint32_t serial = ref >> slotBits, slot = ref & (runSize - 1);
        uint32_t i = serialStart[serial];
        const uint32_t e = serialStart[serial + 1];
        // A run is mostly one piece; one that many splices cut, a few.
        while (i + 1 < e && lookup[i + 1].slotBegin <= slot)
            ++i;
        return lookup[i].base + (slot - lookup[i].slotBegin);
    }
    Ref refAt (size_t position) const noexcept;

    // These places with the splices applied (ascending, not overlapping, each
    // within the list); the references of the records put in, in list order,
    // go to `added`.
    std::shared_ptr<const NotePlaces> spliced (const std::vector<Splice>& splices, std::vector<Ref>& added) const;

    // True once splices cut the runs so often that building the indexes
    // afresh costs less than carrying the run table on.
    bool fragmented() const noexcept
    {
        const size_t runs = (n + runSize - 1) / runSize;
        return pieces.size() > 2 * runs + 64 || serials > 2 * runs + 64 || serials >= (uint32_t { 1 } << (32 - slotBits)) - 1024;
    }
    size_t bytes() const noexcept
    {
        return sizeof (NotePlaces) + (pieces.capacity() + lookup.capacity()) * sizeof (Piece) + serialStart.capacity() * sizeof (uint32_t);
    }

    // These places with stretches of short pieces each put in one fresh run,
    // the most pieces gone per record moved first, until `goal` pieces are
    // gone or `budget` records moved. The stretches of positions whose
    // references change go to `moved` (ascending; begin and end only).
    std::shared_ptr<const NotePlaces> compacted (size_t goal, size_t budget, std::vector<Splice>& moved) const;
    // Pieces a list of this size would want at most before compacting.
    size_t compactPieces() const noexcept
    {
        const size_t runs = (n + runSize - 1) / runSize;
        return runs + runs / 4 + 16;
    }

    // The references of the records at the stretches' positions ([begin,
    // end) each, ascending) under these places, told to give each one's new
    // reference: stretch k's records from firsts[k] on, one by one. Any
    // other reference stays. O(1) a reference, where positionOf walks the
    // pieces of a run.
    struct MovedReferences
    {
        static constexpr uint32_t none = UINT32_MAX;
        std::vector<uint32_t> tableOf; // by serial: its table, or none
        std::vector<Ref> table;        // runSize entries a table, none for a slot that stays

        Ref of (Ref ref) const noexcept
        {
            const auto t = tableOf[ref >> slotBits];
            if (t == none)
                return ref;
            const auto moved = table[size_t { t } * runSize + (ref & (runSize - 1))];
            return moved != none ? moved : ref;
        }
    };
    MovedReferences referencesMoved (const std::vector<Splice>& stretches, const std::vector<Ref>& firsts) const;

private:
    struct Piece
    {
        uint32_t serial = 0, slotBegin = 0, slotEnd = 0, base = 0; // slots [slotBegin, slotEnd) from position base on
    };
    std::vector<Piece> pieces;         // by position, covering [0, n)
    std::vector<Piece> lookup;         // the same by serial, then slot
    std::vector<uint32_t> serialStart; // serials + 1: run s's pieces are lookup[serialStart[s], serialStart[s + 1])
    uint32_t serials = 0;
    uint32_t firstUnused = 0; // the lowest serial no piece holds (serials: none)
    size_t n = 0;
    bool plain_ = false;

    void index();
    // Serials no piece holds, lowest first, then ones past the table: a
    // serial is taken again once no reference to it is left.
    struct FreeSerials
    {
        const NotePlaces& from;
        NotePlaces& into;
        uint32_t next = 0;
        uint32_t take();
    };
    void push (const Piece& p);

public:
    // The references of the records at positions [begin, end), in order,
    // appended to `out`: refAt for each, walking the pieces once.
    void appendRefs (size_t begin, size_t end, std::vector<Ref>& out) const;
};

// References by rank, in chunks copies share, for ids that are a dense
// range in list order (the clip notes' graph ids): a splice that takes
// ranks out or puts new ones in moves every later rank by its change at the
// cost of the chunks it reaches and a table of the chunks' starts, where a
// hash table keyed by id would take every later id out and in again.
// Every chunk but the last holds at least a cell of ranks, so a lookup
// reads a cell's chunk and at most the one after it.
class RankedRefs
{
public:
    using Ref = NotePlaces::Ref;
    static constexpr Ref absent = UINT32_MAX;
    static constexpr unsigned cellBits = 9;
    static constexpr uint32_t cellSize = uint32_t { 1 } << cellBits;
    static constexpr uint32_t chunkSize = 2 * cellSize;

    // Ranks [begin, end) of the old order taken out and the next `count`
    // values put in their place.
    using Splice = NotePlaces::Splice;

    RankedRefs() = default;
    explicit RankedRefs (const std::vector<Ref>& refs);

    size_t size() const noexcept { return n; }
    Ref at (size_t rank) const noexcept
    {
        size_t c = cells[rank >> cellBits];
        if (starts[c + 1] <= rank)
            ++c;
        return (*chunks[c])[rank - starts[c]];
    }
    // The value at a rank replaced (its chunk made this one's own first).
    void set (size_t rank, Ref ref);
    // These refs with the splices applied (ascending, not overlapping, each
    // within the order); `values` are what they put in, in order. Chunks no
    // splice reaches are shared.
    RankedRefs spliced (const std::vector<Splice>& splices, const std::vector<Ref>& values) const;

    // f (rank, ref) for every rank, in rank order.
    template <typename F>
    void forEach (F&& f) const
    {
        for (size_t c = 0; c < chunks.size(); ++c)
            for (size_t i = 0; i < chunks[c]->size(); ++i)
                f (starts[c] + i, (*chunks[c])[i]);
    }
    size_t chunkCount() const noexcept { return chunks.size(); }
    size_t chunksSharedWith (const RankedRefs& other) const noexcept;
    size_t bytes() const noexcept;

private:
    using Chunk = std::vector<Ref>;
    std::vector<std::shared_ptr<Chunk>> chunks; // none empty
    std::vector<size_t> starts;                 // chunks + 1: chunk c holds ranks [starts[c], starts[c + 1])
    std::vector<uint32_t> cells;                // the chunk holding rank i << cellBits
    size_t n = 0;

    void index();
};

// Note id -> position in the list. A repeated id knows its last position.
class NoteIndexMap
{
public:
    using Ref = NotePlaces::Ref;

    struct Entry
    {
        int32_t first = 0; // id
        size_t second = 0; // position
    };
    class const_iterator
    {
    public:
        const_iterator() = default;
        explicit const_iterator (Entry e) noexcept : entry (e), found (true) {}
        const Entry& operator*() const noexcept { return entry; }
        const Entry* operator->() const noexcept { return &entry; }
        friend bool operator== (const const_iterator& a, const const_iterator& b) noexcept
        {
            return a.found == b.found && (! a.found || a.entry.first == b.entry.first);
        }

    private:
        Entry entry {};
        bool found = false;
    };

    NoteIndexMap() : places_ (NotePlaces::none()) {}

    // Every record's position under its id (the clip notes' by rank when
    // their ids count up by one in list order, as graph ids do).
    static NoteIndexMap of (RenderNoteView notes);
    // These (id, position) pairs over n positions in place.
    template <typename Pairs>
    static NoteIndexMap ofPositions (size_t n, const Pairs& pairs)
    {
        int64_t lowest = INT64_MAX, highest = INT64_MIN;
        for (const auto& [id, at] : pairs)
        {
            lowest = std::min<int64_t> (lowest, id);
            highest = std::max<int64_t> (highest, id);
        }
        NoteIndexMap m;
        m.places_ = NotePlaces::identity (n);
        m.windowOf (lowest, highest, pairs.size(), [&pairs] (auto&& f) {
            for (const auto& [id, at] : pairs)
                f (id);
        });
        for (const auto& [id, at] : pairs)
            m.assign (id, static_cast<Ref> (at));
        m.outsideAtBuild = m.outside;
        return m;
    }

    size_t size() const noexcept { return refs.size() + rankedHeld; }
    bool empty() const noexcept { return size() == 0; }
    const_iterator end() const noexcept { return {}; }
    const_iterator find (int32_t id) const noexcept
    {
        if (const auto rank = rankOf (id); rank < ranked.size())
        {
            const auto ref = ranked.at (rank);
            return ref != RankedRefs::absent ? const_iterator ({ id, places_->positionOf (ref) }) : end();
        }
        const auto it = refs.find (id);
        return it != refs.end() ? const_iterator ({ id, places_->positionOf (it->second) }) : end();
    }
    size_t count (int32_t id) const noexcept
    {
        if (const auto rank = rankOf (id); rank < ranked.size())
            return ranked.at (rank) != RankedRefs::absent ? 1 : 0;
        return refs.count (id);
    }
    bool contains (int32_t id) const noexcept { return count (id) != 0; }

    // f (id, position) for every id, in no particular order.
    template <typename F>
    void forEach (F&& f) const
    {
        for (const auto& [id, ref] : refs)
            f (id, places_->positionOf (ref));
        ranked.forEach ([&] (size_t rank, Ref ref) {
            if (ref != RankedRefs::absent)
                f (static_cast<int32_t> (rankedBase + static_cast<int64_t> (rank)), places_->positionOf (ref));
        });
    }
    // The same ids under their positions in a plain map.
    IdHashMap<int32_t, size_t> positions() const;

    friend bool operator== (const NoteIndexMap& a, const NoteIndexMap& b);

    // Building from another list's index: its places replaced, ids taken out
    // and put in under references of the new places.
    const std::shared_ptr<const NotePlaces>& places() const noexcept { return places_; }
    void setPlaces (std::shared_ptr<const NotePlaces> p) noexcept { places_ = std::move (p); }
    void erase (int32_t id)
    {
        if (const auto rank = rankOf (id); rank < ranked.size())
        {
            if (ranked.at (rank) != RankedRefs::absent)
            {
                ranked.set (rank, RankedRefs::absent);
                --rankedHeld;
            }
            return;
        }
        if (refs.erase (id) != 0 && outsideWindow (id))
            --outside;
    }
    void assign (int32_t id, Ref ref)
    {
        if (const auto rank = rankOf (id); rank < ranked.size())
        {
            if (ranked.at (rank) == RankedRefs::absent)
                ++rankedHeld;
            ranked.set (rank, ref);
            return;
        }
        if (refs.insert_or_assign (id, ref).second && outsideWindow (id))
            ++outside;
    }
    // True once so many more ids lie outside the range held by offset than
    // a build put there (ids far from the rest stay outside in any build)
    // that a copy costs more than building the index afresh.
    bool fragmented() const noexcept { return outside > outsideAtBuild + 4096 + size() / 64 || places_->fragmented(); }

    // Heap bytes (shared chunks counted in full).
    size_t bytes() const noexcept;
    size_t chunksSharedWith (const NoteIndexMap& other) const noexcept
    {
        return refs.chunksSharedWith (other.refs) + ranked.chunksSharedWith (other.ranked);
    }

    // Every record's position under its id, the ids [rankedFrom, rankedFrom
    // + ranks) held by rank (what respliced moves), the rest as of() holds them.
    static NoteIndexMap of (RenderNoteView notes, int32_t rankedFrom, size_t ranks);
    // Room for that of()'s lists over up to this many records (the ranked
    // ones or the rest), taken ahead on the thread that calls the parallel
    // part it runs in (see NoteStartOrder::Room).
    struct Room
    {
        std::vector<Ref> byRank;
        std::vector<std::pair<int32_t, Ref>> others;
        std::vector<Ref> window;
    };
    static Room roomFor (size_t records);
    static NoteIndexMap of (RenderNoteView notes, int32_t rankedFrom, size_t ranks, Room room);
    // The ids held by rank: [rankedFrom(), rankedFrom() + rankedCount()).
    int64_t rankedFrom() const noexcept { return rankedBase; }
    size_t rankedCount() const noexcept { return ranked.size(); }
    // This index over new places: the records at the `leaving` old
    // positions (ascending; ids read in oldNotes, this index's list) leave,
    // and those at the `coming` new positions (ascending, each with its
    // reference in the new places; ids read in newNotes) come. The ids held
    // by rank become [newFrom, newFrom + newRanks): every other one of them
    // keeps its place among them (its record kept, or another in its place
    // under its reference), so every rank after a change moves by the
    // change; ids outside them keep their ids. Needs ids once in both lists.
    NoteIndexMap respliced (std::shared_ptr<const NotePlaces> newPlaces, RenderNoteView oldNotes, RenderNoteView newNotes,
                            const std::vector<uint32_t>& leaving, const std::vector<std::pair<uint32_t, Ref>>& coming,
                            int32_t newFrom, size_t newRanks) const;

private:
    DenseIdMap<int32_t, Ref> refs;
    std::shared_ptr<const NotePlaces> places_;
    int64_t windowLow = 0, windowEnd = 0; // ids [windowLow, windowEnd) held by offset
    size_t outside = 0;                   // ids held outside that range

    bool outsideWindow (int32_t id) const noexcept { return id < windowLow || id >= windowEnd; }
    size_t rankOf (int32_t id) const noexcept
    {
        return static_cast<size_t> (static_cast<uint64_t> (static_cast<int64_t> (id) - rankedBase));
    }
    // Ids lowest..highest by offset when they fill the range densely enough.
    void window (int64_t lowest, int64_t highest, size_t n);
    // The same, or when they do not, the range of all but the few lowest and
    // highest ids when that one does, widened as far as it may within the
    // ids (forEachId (f) gives f every id).
    template <typename ForEachId>
    void windowOf (int64_t lowest, int64_t highest, size_t n, const ForEachId& forEachId)
    {
        if (n != 0 && ! denseEnough (lowest, highest, n))
        {
            std::vector<int32_t> ids;
            ids.reserve (n);
            forEachId ([&ids] (int32_t id) { ids.push_back (id); });
            const auto [low, high] = denseMiddle (ids);
            // The room the range may still take, on both sides (past the
            // ids' ends on one side: the rest to the other).
            const auto room = static_cast<int64_t> (2 * n + 1024) - (high - low + 1);
            if (room >= 0)
            {
                const auto below = std::min (room / 2, low - lowest);
                const auto above = std::min (room - below, highest - high);
                lowest = low - std::min (room - above, low - lowest);
                highest = high + above;
            }
            else
            {
                lowest = low;
                highest = high;
            }
        }
        window (lowest, highest, n);
    }
    static bool denseEnough (int64_t lowest, int64_t highest, size_t n) noexcept
    {
        return highest - lowest + 1 <= static_cast<int64_t> (2 * n + 1024);
    }
    static std::pair<int64_t, int64_t> denseMiddle (std::vector<int32_t>& ids);

    RankedRefs ranked;      // ids [rankedBase, rankedBase + ranked.size()) by rank
    int64_t rankedBase = 0;
    size_t rankedHeld = 0; // ranks that hold a reference
    size_t outsideAtBuild = 0; // ids the build held outside the range
};

// Positions in a list by start beat, then id, walked like a vector of
// positions (the iterator gives positions by value). The entries sit in
// chunks, and the table of chunks in groups that copies share, so an edit
// copies the groups it reaches and a dozen pointers more, not a pointer per
// chunk of the whole order.
class NoteStartOrder
{
public:
    using Ref = NotePlaces::Ref;

private:
    struct Entry
    {
        Ref ref = 0;
        float start = 0.0f; // the record's start beat (when startsKnown_)
    };

public:
    static constexpr size_t chunkSize = NotePlaces::runSize;

    struct Key
    {
        float start = 0.0f;
        int32_t id = 0;
    };
    // The order's rule: by start beat, then id.
    static bool before (const Key& a, const Key& b) noexcept
    {
        if (a.start != b.start)
            return a.start < b.start;
        return a.id < b.id;
    }

    class const_iterator : public PositionSteps<const_iterator>
    {
    public:
        using value_type = size_t;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = size_t;

        const_iterator() = default;
        const_iterator (const NoteStartOrder* o, size_t i) noexcept : order (o), at (i) { locate(); }
        size_t operator*() const noexcept { return order->places_->positionOf (entries[at - chunkBegin].ref); }
        size_t operator[] (difference_type d) const noexcept { return *(*this + d); }
        using PositionSteps::operator++;
        const_iterator& operator++() noexcept
        {
            if (++at == chunkEnd)
                locate();
            return *this;
        }
        const_iterator& operator+= (difference_type d) noexcept
        {
            at = static_cast<size_t> (static_cast<difference_type> (at) + d);
            if (at < chunkBegin || at >= chunkEnd)
                locate();
            return *this;
        }
        size_t position() const noexcept { return at; }
        // The start beat of the record here, from the order's own table (an
        // order with startsKnown()).
        float start() const noexcept { return entries[at - chunkBegin].start; }

    private:
        friend class NoteStartOrder;
        // At entry i of chunk k of group g (i within it), with no search for the chunk.
        const_iterator (const NoteStartOrder* o, size_t i, size_t g, size_t k) noexcept : order (o), at (i) { enter (g, k); }
        void locate() noexcept;
        void enter (size_t g, size_t k) noexcept;
        const NoteStartOrder* order = nullptr;
        size_t at = 0, group = 0, chunk = 0, chunkBegin = 0, chunkEnd = 0; // chunk: within its group
        const Entry* entries = nullptr;
    };
    using iterator = const_iterator;
    using value_type = size_t;

    NoteStartOrder() : places_ (NotePlaces::none()) {}

    // The records' positions sorted by the rule (equal keys in list order).
    // Over the given places when they are set (identity places of this many
    // records), else fresh ones.
    static NoteStartOrder of (RenderNoteView notes, std::shared_ptr<const NotePlaces> places = nullptr);
    // A record's key and its position in the list, as of() sorts them.
    struct PlacedKey
    {
        float start;
        int32_t id;
        uint32_t at;
    };
    // Room for what of() works in, taken ahead on the thread that calls the
    // parallel part of() runs in: a pool worker's arena keeps the pages it
    // frees, the calling thread's heap gives them back with the trim after
    // a build.
    struct Room
    {
        std::vector<PlacedKey> keys;
        std::vector<float> starts;
        std::vector<size_t> order;
    };
    static Room roomFor (size_t records);
    static NoteStartOrder of (RenderNoteView notes, std::shared_ptr<const NotePlaces> places, Room room);
    // These positions, in this order, over the given places. Without the
    // list the order does not know its starts (startsKnown() false).
    static NoteStartOrder ofPositions (std::shared_ptr<const NotePlaces> places, const std::vector<size_t>& positions);

    size_t size() const noexcept { return groups.empty() ? 0 : groups.back().end; }
    bool empty() const noexcept { return size() == 0; }
    const_iterator begin() const noexcept { return { this, 0 }; }
    const_iterator end() const noexcept { return { this, size() }; }
    size_t operator[] (size_t i) const noexcept { return begin()[static_cast<std::ptrdiff_t> (i)]; }
    std::vector<size_t> toVector() const;

    // This order over new places: the `removed` references (each in this
    // order, with its key in `oldNotes`, the list this order is of) taken
    // out and the `added` ones (with their keys in the new list) merged in
    // by the rule, each before the first one left that it sorts before.
    // Keys must be distinct (no id twice). Chunks no edit reaches are shared.
    NoteStartOrder patched (std::shared_ptr<const NotePlaces> newPlaces, RenderNoteView oldNotes,
                            std::vector<std::pair<Key, Ref>> removed, std::vector<std::pair<Key, Ref>> added) const;

    // The same with the kept references' keys read in a new list: the
    // `removed` ones (keys in oldNotes, this order's list, over its places)
    // taken out, then the `added` ones (keys in newNotes) merged in among the
    // rest by their keys in newNotes over newPlaces. For renames that keep
    // every kept pair's order (ids moved by rank, keys still distinct); a
    // kept record keeps its start beat (the order keeps the starts it knows).
    NoteStartOrder repatched (std::shared_ptr<const NotePlaces> newPlaces, RenderNoteView oldNotes, RenderNoteView newNotes,
                              std::vector<std::pair<Key, Ref>> removed, std::vector<std::pair<Key, Ref>> added) const;
    // Entries [entry, entry + count) of an order, whose start beats are
    // those of a list's records from position firstAt on, in turn.
    struct StartsAt
    {
        size_t entry = 0, count = 0, firstAt = 0;
    };
    // The same where some kept records' start beats change without moving
    // them in the order: their starts are read again in newNotes over each
    // range of new keys (low, high) holding them, and over each stretch of
    // `restartedAt` (entries of the order once `removed` is taken out, at
    // newNotes' positions, ascending and apart), before `added` is merged.
    NoteStartOrder repatched (std::shared_ptr<const NotePlaces> newPlaces, RenderNoteView oldNotes, RenderNoteView newNotes,
                              std::vector<std::pair<Key, Ref>> removed, std::vector<std::pair<Key, Ref>> added,
                              const std::vector<std::pair<Key, Key>>& restarted, const std::vector<StartsAt>& restartedAt) const;

    const std::shared_ptr<const NotePlaces>& places() const noexcept { return places_; }
    size_t chunkCount() const noexcept { return groups.empty() ? 0 : groups.back().chunkEnd; }
    bool fragmented() const noexcept { return chunkCount() > 2 * ((size() + chunkSize - 1) / chunkSize) + 64; }
    bool sharesChunk (const NoteStartOrder& other, size_t c) const noexcept
    {
        return c < chunkCount() && c < other.chunkCount() && chunkAt (c) == other.chunkAt (c);
    }
    // Heap bytes (shared chunks counted in full; the places are the index's).
    size_t bytes() const noexcept;

    friend bool operator== (const NoteStartOrder& a, const NoteStartOrder& b) noexcept;

    // This order over new places that give the records at the `moved`
    // positions (ascending stretches of `notes`, this order's list) fresh
    // references, each stretch one piece; every record keeps its place in
    // the order. Only the chunks holding a moved record are written.
    NoteStartOrder rereferenced (std::shared_ptr<const NotePlaces> newPlaces, RenderNoteView notes,
                                 const std::vector<NotePlaces::Splice>& moved) const;

    // The same as ofPositions with each entry's start beat read in `notes`
    // (the list the places are of): an order that knows its starts.
    static NoteStartOrder ofPositions (std::shared_ptr<const NotePlaces> places, const std::vector<size_t>& positions,
                                       RenderNoteView notes);
    // True when every entry's start beat is in the order's table (built from
    // the list, or patched from an order that knew them).
    bool startsKnown() const noexcept { return startsKnown_; }
    // The first entry whose start fails `below`, where below (start) holds
    // for the starts of a first stretch of the order and for none after it
    // (a partition point, as lower_bound finds it). Reads the chunks' last
    // starts and one chunk's table: no record, no allocation. Needs
    // startsKnown().
    template <typename Below>
    size_t firstStartNotBelow (const Below& below) const noexcept
    {
        return static_cast<size_t> (findStartNotBelow (below) - begin());
    }
    // The same entry as an iterator (end() when every start passes).
    template <typename Below>
    const_iterator findStartNotBelow (const Below& below) const noexcept
    {
        // The chunks' last starts ascend over the groups as within each.
        const auto g = static_cast<size_t> (std::partition_point (groupLastStarts.begin(), groupLastStarts.end(), below)
                                            - groupLastStarts.begin());
        if (g == groups.size())
            return end();
        const auto& group = *groups[g].refs;
        const auto k = static_cast<size_t> (std::partition_point (group.lastStarts, group.lastStarts + group.count, below) - group.lastStarts);
        const auto& entries = *group.chunks[k];
        const auto i = std::partition_point (entries.begin(), entries.end(), [&below] (const Entry& e) { return below (e.start); })
                       - entries.begin();
        return { this, groupBegin (g) + group.beginOf (k) + static_cast<size_t> (i), g, k };
    }
    // True when the order knows its starts and each is, bit for bit, the
    // start of the record it names in `notes` (the chunks' last starts too).
    bool startsMatch (RenderNoteView notes) const noexcept;

private:
    using Chunk = std::vector<Entry>;
    // Chunks a group is made with; a rewrite leaves from groupChunks / 4 (but
    // in a lone group) to under 2 * groupChunks in each.
    static constexpr size_t groupChunks = 32;
    // A group of chunks (none empty; read only once made), its tables side
    // by side, so a search by start reads a few lines of last starts.
    struct Group
    {
        static constexpr size_t room = 2 * groupChunks;
        uint32_t count = 0;
        float lastStarts[room]; // each chunk's last entry's start (when startsKnown_)
        uint32_t ends[room];    // entries up to each chunk's end, within the group
        std::shared_ptr<const Chunk> chunks[room];
        uint32_t beginOf (size_t k) const noexcept { return k == 0 ? 0 : ends[k - 1]; }
    };
    // A group with the entries and chunks up to its end.
    struct GroupRef
    {
        std::shared_ptr<const Group> refs;
        size_t end = 0, chunkEnd = 0;
    };
    std::vector<GroupRef> groups;
    std::vector<float> groupLastStarts; // each group's last chunk's last start
    std::shared_ptr<const NotePlaces> places_;

    size_t groupBegin (size_t g) const noexcept { return g == 0 ? 0 : groups[g - 1].end; }
    size_t groupChunkBegin (size_t g) const noexcept { return g == 0 ? 0 : groups[g - 1].chunkEnd; }
    // The group holding chunk c (of every group's), and the one holding entry at.
    size_t groupOfChunk (size_t c) const noexcept;
    size_t groupOfEntry (size_t at) const noexcept;
    const std::shared_ptr<const Chunk>& chunkAt (size_t c) const noexcept
    {
        const auto g = groupOfChunk (c);
        return groups[g].refs->chunks[c - groupChunkBegin (g)];
    }
    float lastStartOf (size_t c) const noexcept
    {
        const auto g = groupOfChunk (c);
        return groups[g].refs->lastStarts[c - groupChunkBegin (g)];
    }
    // The first entry of chunk c.
    size_t chunkBeginOf (size_t c) const noexcept
    {
        const auto g = groupOfChunk (c);
        return groupBegin (g) + groups[g].refs->beginOf (c - groupChunkBegin (g));
    }
    // The chunk holding entry at (chunkCount() for at from size() on).
    size_t chunkOfEntry (size_t at) const noexcept;
    // The table of these chunks, in order (none empty).
    void assignChunks (std::vector<std::shared_ptr<const Chunk>> made);
    // Chunks [begin, end) (begin < end <= chunkCount()) to be replaced by
    // `made` (none empty).
    struct Rewrite
    {
        size_t begin = 0, end = 0;
        std::vector<std::shared_ptr<const Chunk>> made;
    };
    // Each rewrite's chunks replaced (rewrites ascending and apart): the
    // groups they reach are made afresh, once each, every other is shared.
    void rewriteChunks (std::vector<Rewrite>& rewrites);
    // Chunk c replaced by one of the same size.
    void setChunk (size_t c, std::shared_ptr<const Chunk> made);
    // The same for each (chunk, made) pair, chunks ascending: each group
    // they reach copied once.
    void setChunks (std::vector<std::pair<size_t, std::shared_ptr<const Chunk>>>& made);
    // Every group's ends and last start from group g on.
    void indexGroupsFrom (size_t g) noexcept;
    // A group of chunks [first, first + count) of `chunks`, taken out of it.
    static std::shared_ptr<const Group> groupOf (std::vector<std::shared_ptr<const Chunk>>& chunks, size_t first, size_t count);

    // The entries of `positions` in order, in chunks made on `parts` threads.
    template <typename StartOf>
    void fill (const std::vector<size_t>& positions, const StartOf& startOf, size_t parts = 1);
    Key keyOf (RenderNoteView notes, Ref ref) const noexcept
    {
        const auto k = notes.startAndIdAt (places_->positionOf (ref));
        return { k.start, k.id };
    }
    // The key of an entry, its start from the table when the order knows it.
    Key keyOf (RenderNoteView notes, const Entry& e) const noexcept
    {
        if (! startsKnown_)
            return keyOf (notes, e.ref);
        return { e.start, notes.idAt (places_->positionOf (e.ref)) };
    }
    // before (key, the entry's key) and before (the entry's key, key): with
    // the starts known, the record is read only for its id on equal starts.
    bool sortsBefore (RenderNoteView notes, const Key& key, const Entry& e) const noexcept
    {
        if (startsKnown_ && key.start != e.start)
            return key.start < e.start;
        return before (key, keyOf (notes, e));
    }
    bool sortsAfter (RenderNoteView notes, const Key& key, const Entry& e) const noexcept
    {
        if (startsKnown_ && key.start != e.start)
            return e.start < key.start;
        return before (keyOf (notes, e), key);
    }

    // Reads again in `notes` (over this order's places) the starts of the
    // entries whose keys there lie in each (low, high); the entries must
    // already sort by those keys.
    void restartOver (RenderNoteView notes, const std::vector<std::pair<Key, Key>>& ranges);
    // The same over stretches of entries whose records' positions are known:
    // read in turn, with no search and no lookup of a reference.
    void restartAt (RenderNoteView notes, const std::vector<StartsAt>& stretches);

    bool startsKnown_ = true; // an empty order knows every start it has
};

// A start order as readers take it: no order (null) reads as empty.
struct NoteStartOrderView
{
    const NoteStartOrder* order = nullptr;

    NoteStartOrderView() = default;
    NoteStartOrderView (const NoteStartOrder& o) noexcept : order (&o) {}
    size_t size() const noexcept { return order != nullptr ? order->size() : 0; }
    bool empty() const noexcept { return size() == 0; }
    NoteStartOrder::const_iterator begin() const noexcept { return order != nullptr ? order->begin() : NoteStartOrder::const_iterator(); }
    NoteStartOrder::const_iterator end() const noexcept { return order != nullptr ? order->end() : NoteStartOrder::const_iterator(); }
};
// The index and start order of a list made from another by cuts (old
// positions [begin, end) taken out, `count` new records put in their place,
// ascending), patched from the other's: a record put in where one was taken
// out takes its reference, and where both are held by rank (or have the same
// id) the id index does not change for it. The start-order entries of a
// cut's paired references stay where they stand when the kept entries
// still ascend by their new keys over the stretch of the order that the
// pairs whose key changed span; else each pair whose start or id changes
// leaves and comes again. The places change only where a cut puts in more
// or fewer than it takes out. The ids held by
// rank become [rankedFrom, rankedFrom + ranks), as respliced says. Cuts a
// few kept records apart are patched as one (those records paired by
// place), so many small cuts cost about what one over their stretch does. False
// (nothing usable written) when the other's are not of a form to patch: ids
// twice, fragmented, or no ids held by rank while some should be.
bool patchNoteIndexes (const NoteIndexMap& index, const NoteStartOrder& order, RenderNoteView before, RenderNoteView notes,
                       const std::vector<NotePlaces::Splice>& cuts, int32_t rankedFrom, size_t ranks, NoteIndexMap& indexOut,
                       NoteStartOrder& orderOut);

// An index and the start order over its places, of `notes`, with the places'
// most cut-up stretches put in fresh runs once they hold more pieces than
// compactPieces(), moving at most `budget` records: a run of patches keeps
// the places near their first form, each paying for a few stretches, and
// none reaches fragmented(). Ids must be once.
void compactNoteIndexes (NoteIndexMap& index, NoteStartOrder& order, RenderNoteView notes,
                         size_t budget = 16 * NotePlaces::runSize);
} // namespace Sonvale
