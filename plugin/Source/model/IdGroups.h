#pragma once

// IdGroups: key -> list of ids, built from (key, id) pairs; each list keeps
// the order its ids were added in, and iteration visits keys in the order
// they first appeared. Its lists sit in pages and its index in tables that
// copies share (SharedIdMap), so a copy with a few groups changed is cheap.
//
// Plain values; no thread safety of their own. Lookups never allocate.

#include "model/FlatIdMap.h"
#include "model/SharedGroupVector.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Sonvale
{
// Key -> list of ids, in pages of up to pageSize keys that copies share:
// dropping a group marks its slot in its page (the page copied, when shared)
// and a new group goes into the last page, so a copy with a few groups
// changed copies only the pages and index tables those reach.
class IdGroups
{
public:
    // id + shift in 32 bits, as the pages read their ids.
    static int32_t moved (int32_t id, int32_t shift) noexcept
    {
        return static_cast<int32_t> (static_cast<uint32_t> (id) + static_cast<uint32_t> (shift));
    }
    // A group's ids as read: the ids its page holds, each moved by the
    // page's shift (what a rename that moves a whole page by one step
    // changes instead of its ids).
    class Ids
    {
    public:
        class iterator
        {
        public:
            using value_type = int32_t;
            using difference_type = std::ptrdiff_t;
            using reference = int32_t;
            using pointer = void;
            using iterator_category = std::random_access_iterator_tag;
            using iterator_concept = std::random_access_iterator_tag;

            iterator() = default;
            iterator (const int32_t* a, int32_t s) noexcept : at (a), shift (s) {}
            int32_t operator*() const noexcept { return moved (*at, shift); }
            int32_t operator[] (difference_type i) const noexcept { return moved (at[i], shift); }
            iterator& operator++() noexcept { return ++at, *this; }
            iterator operator++ (int) noexcept { return { at++, shift }; }
            iterator& operator--() noexcept { return --at, *this; }
            iterator operator-- (int) noexcept { return { at--, shift }; }
            iterator& operator+= (difference_type n) noexcept { return at += n, *this; }
            iterator& operator-= (difference_type n) noexcept { return at -= n, *this; }
            friend iterator operator+ (iterator i, difference_type n) noexcept { return i += n; }
            friend iterator operator+ (difference_type n, iterator i) noexcept { return i += n; }
            friend iterator operator- (iterator i, difference_type n) noexcept { return i -= n; }
            friend difference_type operator- (const iterator& a, const iterator& b) noexcept { return a.at - b.at; }
            friend bool operator== (const iterator& a, const iterator& b) noexcept { return a.at == b.at; }
            friend auto operator<=> (const iterator& a, const iterator& b) noexcept { return a.at <=> b.at; }

        private:
            const int32_t* at = nullptr;
            int32_t shift = 0;
        };
        using value_type = int32_t;
        using size_type = size_t;
        using const_iterator = iterator;

        Ids() = default;
        Ids (const int32_t* first, size_t count, int32_t shift = 0) noexcept : ids (first), n (count), by (shift) {}
        size_t size() const noexcept { return n; }
        bool empty() const noexcept { return n == 0; }
        int32_t operator[] (size_t i) const noexcept { return moved (ids[i], by); }
        int32_t front() const noexcept { return moved (ids[0], by); }
        int32_t back() const noexcept { return moved (ids[n - 1], by); }
        iterator begin() const noexcept { return { ids, by }; }
        iterator end() const noexcept { return { ids + n, by }; }

    private:
        const int32_t* ids = nullptr;
        size_t n = 0;
        int32_t by = 0;
    };
    static constexpr unsigned pageShift = 8;
    static constexpr uint32_t pageSize = uint32_t { 1 } << pageShift;

    // Collects (key, id) pairs in order; reset(key) drops the ids added for
    // that key so far.
    class Builder
    {
    public:
        void reserve (size_t n) { entries.reserve (n); }
        // About how many distinct keys there will be (else one per pair is
        // assumed), so the index is sized once and no larger than needed.
        void expectKeys (size_t n) { expectedKeys = n; }
        void add (int32_t key, int32_t id) { entries.push_back ({ key, id }); }
        void reset (int32_t key)
        {
            lastReset[key] = static_cast<uint32_t> (entries.size() + 1);
        }
        // reset (key) as called when `at` pairs had been added (pairs written
        // through extend): called in the order those resets would come.
        void resetAt (size_t at, int32_t key) { lastReset[key] = static_cast<uint32_t> (at + 1); }
        void reserveResets (size_t n) { lastReset.reserve (n); }
        IdGroups build();

    private:
        struct Entry
        {
            Entry() noexcept {} // left unwritten: extend() makes room that is written over
            Entry (int32_t k, int32_t i) noexcept : key (k), id (i) {}
            int32_t key, id;
        };
        std::vector<Entry> entries;

    public:
        // Room for n more pairs after those added, each written once through
        // the pointer (any thread) before the next call: the pairs of a
        // known count made in chunks at once.
        Entry* extend (size_t n)
        {
            const auto at = entries.size();
            entries.resize (at + n);
            return entries.data() + at;
        }

    private:
        size_t expectedKeys = 0;
        IdHashMap<int32_t, uint32_t> lastReset; // key -> entry count + 1 at its last reset

    public:
        // build(), its work shared out between the chunks of run (chunks,
        // work) (work (chunk) for each chunk, any thread): the same groups,
        // index tables and pages. Pairs that do not come in one run per
        // key take build() itself. Defined in model/IdGroupsChunkedBuild.h.
        template <typename Run>
        IdGroups buildInChunks (size_t chunks, Run&& run);

        // What adding the pairs run by run and buildInChunks give, told the
        // runs instead of the pairs (made in chunks by their maker): run r is
        // key keys[r] with ids[offsets[r]] up to ids[offsets[r + 1]]
        // (offsets: keys.size() + 1). Only on a builder with no pair added
        // and no reset; expectKeys and reserveIndexFor count as for
        // buildInChunks. A key in more than one run takes build() on the
        // pairs. Defined in model/IdGroupsChunkedBuild.h.
        template <typename Run>
        IdGroups buildRunsInChunks (const std::vector<int32_t>& keys, const std::vector<uint32_t>& offsets,
                                    const std::vector<int32_t>& ids, size_t chunks, Run&& run);

        // Makes room in the index buildInChunks fills for `keys` keys (what
        // expectKeys will be told), so that work can be done beside the
        // pairs' adding: it may run on another thread while add and reset
        // are called, never beside another call.
        void reserveIndexFor (size_t keys)
        {
            presizedIndex = {};
            presizedIndex.reserve (keys);
            presizedFor = keys;
        }

    private:
        // The index made room for by reserveIndexFor when it was for as
        // many keys as expected (else as many as `pairs`), left unmade.
        SharedIdMap<uint32_t> takeIndexFor (size_t pairs);
        // The index and the pages side by side on run, as keys, offsets and
        // ids give them (one run per key); false: a key in more than one run.
        template <typename Run>
        bool indexBesidePages (SharedIdMap<uint32_t>& index, IdGroups& made, const std::vector<int32_t>& keys,
                               const std::vector<uint32_t>& offsets, const std::vector<int32_t>& ids, size_t chunks,
                               Run& run);

        SharedIdMap<uint32_t> presizedIndex;
        size_t presizedFor = SIZE_MAX;
    };

    struct Entry
    {
        int32_t first;
        Ids second;
    };

    // Holds the entry it points at, so `it->second` lives as long as `it`.
    class const_iterator
    {
    public:
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;

        const_iterator() = default;
        const_iterator (const IdGroups* g, size_t p, uint32_t s) noexcept : groups (g), page (p), slot (s) { load(); }
        const Entry& operator*() const noexcept { return current; }
        const Entry* operator->() const noexcept { return &current; }
        const_iterator& operator++() noexcept
        {
            ++slot;
            load();
            return *this;
        }
        const_iterator operator++ (int) noexcept
        {
            auto copy = *this;
            ++*this;
            return copy;
        }
        bool operator== (const const_iterator& other) const noexcept { return page == other.page && slot == other.slot; }

    private:
        friend class IdGroups;
        // The next live slot from here on, and its entry.
        void load() noexcept
        {
            if (groups == nullptr)
                return;
            while (page < groups->pages.size())
            {
                const auto& at = groups->pages[page];
                const auto& slots = *at.page->slots;
                while (slot < slots.keys.size() && slots.dead[slot] != 0)
                    ++slot;
                if (slot < slots.keys.size())
                {
                    current = { slots.keys[slot], at.idsOf (slot) };
                    return;
                }
                ++page;
                slot = 0;
            }
        }
        const IdGroups* groups = nullptr;
        size_t page = 0;
        uint32_t slot = 0;
        Entry current {};
    };

    IdGroups() = default;
    // Small groups written out (snapshots made by hand).
    IdGroups (std::initializer_list<std::pair<int32_t, std::vector<int32_t>>> lists)
    {
        Builder b;
        for (const auto& [key, ids] : lists)
        {
            b.reset (key);
            for (const auto id : ids)
                b.add (key, id);
        }
        *this = b.build();
    }

    size_t size() const noexcept { return live; }
    bool empty() const noexcept { return live == 0; }
    const_iterator begin() const noexcept { return { this, 0, 0 }; }
    const_iterator end() const noexcept { return { this, pages.size(), 0 }; }

    const_iterator find (int32_t key) const noexcept
    {
        const auto* at = index.find (key);
        return at != nullptr ? const_iterator (this, *at >> pageShift, *at & (pageSize - 1)) : end();
    }
    size_t count (int32_t key) const noexcept { return index.find (key) != nullptr ? 1 : 0; }
    Ids at (int32_t key) const
    {
        const auto it = find (key);
        if (it == end())
            throw std::out_of_range ("IdGroups::at");
        return it->second;
    }

    // A copy with the groups of `removed` dropped (keys it has not are
    // ignored), every id in [lo, hi) moved by `shift`, and the `added`
    // groups (keys it has not) put last, in their order. With no shift only
    // the pages and index tables those groups reach are copied.
    IdGroups patched (const std::vector<int32_t>& removed, int32_t lo, int32_t hi, int32_t shift,
                      const std::vector<std::pair<int32_t, std::vector<int32_t>>>& added) const;

    // A copy with every id passed through `rename` (which gives `dropped`
    // for an id that is gone; a group left with no id is taken out) and the
    // `added` (key, id) pairs put in: each pair's id merged into its key's
    // list, whose ids must then be ascending, as the pairs of one key must
    // be; keys it has not come last, in the order the pairs first name them.
    // One pass over the lists; the kept keys are not hashed again.
    // `mayMove (id)` false says rename (id) is id without asking rename.
    template <typename Rename, typename MayMove = bool (*) (int32_t)>
    IdGroups renamed (Rename rename, int32_t dropped, const std::vector<std::pair<int32_t, int32_t>>& added,
                      MayMove mayMove = [] (int32_t) { return true; }) const
    {
        return renamedOver (rename, dropped, added, mayMove, INT32_MIN, int64_t { INT32_MAX } + 1,
                            [] (const PageRef&) { return PageStep {}; });
    }

    // Pages this copy shares with `other` (same storage, read the same).
    size_t sharedPagesWith (const IdGroups& other) const noexcept
    {
        size_t shared = 0;
        for (size_t p = 0; p < pages.size() && p < other.pages.size(); ++p)
            shared += pages[p].page == other.pages[p].page && pages[p].shift == other.pages[p].shift ? 1 : 0;
        return shared;
    }
    size_t pageCount() const noexcept { return pages.size(); }
    // Heap bytes of the pages and the index (shared ones counted in full): a
    // copy itself takes little, so measuring a copy says nothing.
    size_t bytes() const noexcept
    {
        size_t total = pages.capacity() * sizeof (pages[0]) + index.bytes();
        for (const auto& at : pages)
        {
            const auto& p = at.page;
            total += sizeof (Page) + sizeof (Slots) + p->slots->keys.capacity() * sizeof (int32_t)
                     + p->slots->offsets.capacity() * sizeof (uint32_t) + p->ids.capacity() * sizeof (int32_t) + p->slots->dead.capacity();
        }
        return total;
    }
    const SharedIdMap<uint32_t>& keyIndex() const noexcept { return index; }
    // visit (key, ids) for each live group on pages [firstPage, lastPage), in
    // the order iteration from firstPage's first slot visits them: a pass of
    // many groups with no step of an iterator between them.
    template <typename Visit>
    void forEachOnPages (size_t firstPage, size_t lastPage, Visit&& visit) const
    {
        for (size_t p = firstPage; p < lastPage && p < pages.size(); ++p)
        {
            const auto& at = pages[p];
            const auto& slots = *at.page->slots;
            const auto* ids = at.page->ids.data();
            const auto* offsets = slots.offsets.data();
            for (size_t s = 0, n = slots.keys.size(); s < n; ++s)
                if (slots.dead[s] == 0)
                    visit (slots.keys[s], Ids (ids + offsets[s], offsets[s + 1] - offsets[s], at.shift));
        }
    }

private:
    // A page's slots: what a rename that keeps every list's length leaves
    // as it is, so the copies of a page with only their ids changed share it.
    struct Slots
    {
        std::vector<int32_t> keys;           // every slot's, the dropped ones' too
        std::vector<uint32_t> offsets { 0 }; // keys.size() + 1
        std::vector<uint8_t> dead;           // 1: dropped
        uint32_t staleIds = 0;               // ids the dropped slots' lists still hold
    };
    struct Page
    {
        std::shared_ptr<Slots> slots; // read only once shared, as the page
        std::vector<int32_t> ids;
        Ids idsOf (uint32_t s, int32_t shift) const noexcept
        {
            const auto& offsets = slots->offsets;
            return Ids (ids.data() + offsets[s], offsets[s + 1] - offsets[s], shift);
        }
        // The slots, copied first when another page shares them (on a page only this copy holds).
        Slots& writableSlots()
        {
            if (slots.use_count() != 1)
                slots = std::make_shared<Slots> (*slots);
            return *slots;
        }
        // Every id in ids lies in [lowId, highId] (the whole range when not
        // known), so a rename that moves none of them passes the page by
        // without reading it.
        int32_t lowId = INT32_MIN, highId = INT32_MAX;
        void boundIds() noexcept
        {
            // Eight lanes, so the compares of one step do not wait on the
            // step before; in locals, as the ids could alias the members.
            constexpr size_t lanes = 8;
            int32_t low[lanes], high[lanes];
            std::fill (low, low + lanes, INT32_MAX);
            std::fill (high, high + lanes, INT32_MIN);
            const auto* in = ids.data();
            const auto n = ids.size();
            size_t i = 0;
            for (; i + lanes <= n; i += lanes)
                for (size_t k = 0; k < lanes; ++k)
                {
                    low[k] = std::min (low[k], in[i + k]);
                    high[k] = std::max (high[k], in[i + k]);
                }
            for (; i < n; ++i)
            {
                low[0] = std::min (low[0], in[i]);
                high[0] = std::max (high[0], in[i]);
            }
            lowId = *std::min_element (low, low + lanes);
            highId = *std::max_element (high, high + lanes);
        }
    };
    // A page as this copy reads it: its ids each moved by shift. A page with
    // a shift has known bounds and no id that the shift wraps, so its ids
    // as read lie in [lowId + shift, highId + shift].
    struct PageRef
    {
        std::shared_ptr<Page> page; // read only once shared
        int32_t shift = 0;
        Ids idsOf (uint32_t s) const noexcept { return page->idsOf (s, shift); }
        int64_t low() const noexcept { return int64_t { page->lowId } + shift; }
        int64_t high() const noexcept { return int64_t { page->highId } + shift; }
        bool mayHoldIdIn (int64_t from, int64_t to) const noexcept
        {
            return low() < to && high() >= from && page->lowId <= page->highId;
        }
        // Whether every id lies in [from, to) and moving them all by step
        // wraps none, so step may go into the shift.
        bool movesWhole (int64_t from, int64_t to, int64_t step) const noexcept
        {
            return page->lowId <= page->highId && low() >= from && high() < to && low() + step >= INT32_MIN
                   && high() + step <= INT32_MAX;
        }
        // The page with its shift written into its ids (itself when none).
        PageRef unshifted() const
        {
            if (shift == 0)
                return *this;
            auto made = std::make_shared<Page>();
            made->slots = page->slots;
            made->ids.resize (page->ids.size());
            for (size_t i = 0; i < page->ids.size(); ++i)
                made->ids[i] = moved (page->ids[i], shift);
            made->lowId = static_cast<int32_t> (low());
            made->highId = static_cast<int32_t> (high());
            return { std::move (made), 0 };
        }
    };

    // Page p with no shift, copied first when another copy shares it.
    Page& writablePage (size_t p)
    {
        auto& at = pages[p];
        if (at.shift != 0)
            at = at.unshifted();
        else if (at.page.use_count() != 1)
            at.page = std::make_shared<Page> (*at.page);
        return *at.page;
    }
    // The last page, or a fresh one after it when the last is full.
    size_t pageWithRoom()
    {
        if (pages.empty() || std::as_const (pages).back().page->slots->keys.size() >= pageSize)
        {
            auto fresh = std::make_shared<Page>();
            fresh->slots = std::make_shared<Slots>();
            fresh->boundIds();
            pages.push_back ({ std::move (fresh), 0 });
        }
        return pages.size() - 1;
    }
    void drop (int32_t key)
    {
        const auto* at = index.find (key);
        if (at == nullptr)
            return;
        const auto place = *at;
        index.erase (key);
        auto& slots = writablePage (place >> pageShift).writableSlots();
        const auto slot = place & (pageSize - 1);
        slots.dead[slot] = 1;
        slots.staleIds += slots.offsets[slot + 1] - slots.offsets[slot];
        --live;
    }
    // A group last, for a key it has not.
    void append (int32_t key, const int32_t* list, size_t n)
    {
        const auto p = pageWithRoom();
        auto& page = writablePage (p);
        auto& slots = page.writableSlots();
        const auto place = static_cast<uint32_t> ((p << pageShift) | slots.keys.size());
        slots.keys.push_back (key);
        for (size_t i = 0; i < n; ++i)
        {
            page.lowId = std::min (page.lowId, list[i]);
            page.highId = std::max (page.highId, list[i]);
        }
        page.ids.insert (page.ids.end(), list, list + n);
        slots.offsets.push_back (static_cast<uint32_t> (page.ids.size()));
        slots.dead.push_back (0);
        index.try_emplace (key, place);
        ++live;
    }
    // From keys in order, their lists' offsets (keys.size() + 1) and ids,
    // with the index giving each key its position in keys.
    static IdGroups fromFlat (const std::vector<int32_t>& keys, const std::vector<uint32_t>& offsets,
                              const std::vector<int32_t>& ids, SharedIdMap<uint32_t>&& index)
    {
        auto inTurn = [] (size_t chunks, auto&& work) {
            for (size_t c = 0; c < chunks; ++c)
                work (c);
        };
        return fromFlatInChunks (keys, offsets, ids, std::move (index), 1, inTurn);
    }

    SharedGroupVector<PageRef> pages; // groups of pages' refs that copies share
    SharedIdMap<uint32_t> index;              // key -> page << pageShift | slot, live groups only
    size_t live = 0;                          // groups not dropped

    // fromFlat with the pages made in the chunks of run (chunks, work).
    template <typename Run>
    static IdGroups fromFlatInChunks (const std::vector<int32_t>& keys, const std::vector<uint32_t>& offsets,
                                      const std::vector<int32_t>& ids, SharedIdMap<uint32_t>&& index, size_t chunks, Run& run)
    {
        IdGroups g;
        g.live = keys.size();
        g.index = std::move (index);
        const size_t pageCount = (keys.size() + pageSize - 1) / pageSize;
        g.pages.resize (pageCount);
        run (chunks, [&] (size_t c) {
            for (size_t p = pageCount * c / chunks; p < pageCount * (c + 1) / chunks; ++p)
            {
                const auto first = p * pageSize;
                const auto last = std::min<size_t> (first + pageSize, keys.size());
                auto page = std::make_shared<Page>();
                page->slots = std::make_shared<Slots>();
                auto& slots = *page->slots;
                slots.keys.assign (keys.begin() + static_cast<std::ptrdiff_t> (first), keys.begin() + static_cast<std::ptrdiff_t> (last));
                slots.dead.assign (last - first, 0);
                slots.offsets.resize (last - first + 1);
                const auto base = offsets[first];
                for (size_t k = first; k <= last; ++k)
                    slots.offsets[k - first] = offsets[k] - base;
                page->ids.assign (ids.begin() + base, ids.begin() + offsets[last]);
                page->boundIds();
                g.pages[p] = { std::move (page), 0 };
            }
        });
        return g;
    }

public:
    // A live group by its place (what keyIndex() gives its key): its list,
    // and the same list in this copy to be written where it lies (its page
    // copied first when another copy shares it, so no other copy changes).
    // A copy keeps every place.
    Ids idsAtPlace (uint32_t place) const noexcept { return pages[place >> pageShift].idsOf (place & (pageSize - 1)); }
    // Whether the live group of key lies at this place (any place asked).
    bool holdsAtPlace (uint32_t place, int32_t key) const noexcept
    {
        const auto p = static_cast<size_t> (place >> pageShift);
        const auto slot = place & (pageSize - 1);
        if (p >= pages.size())
            return false;
        const auto& slots = *pages[p].page->slots;
        return slot < slots.keys.size() && slots.keys[slot] == key && slots.dead[slot] == 0;
    }
    std::span<int32_t> writableIdsAtPlace (uint32_t place)
    {
        auto& page = writablePage (place >> pageShift);
        const auto slot = place & (pageSize - 1);
        page.lowId = INT32_MIN; // the caller writes any id there
        page.highId = INT32_MAX;
        const auto& offsets = page.slots->offsets;
        return { page.ids.data() + offsets[slot], offsets[slot + 1] - offsets[slot] };
    }

public:
    // What patched gives (the groups of `removed` dropped, every id in
    // [lo, hi) moved by `shift`, the `added` groups put last): a page whose
    // ids all lie in the range (by its bounds) takes the shift into its own,
    // its ids shared; one that may hold some has its ids moved in one pass
    // as they are copied (its slots shared, as every list keeps its
    // length); pages holding none, by their bounds or a compare per id,
    // stay shared.
    IdGroups withIdRangeShifted (const std::vector<int32_t>& removed, int32_t lo, int32_t hi, int32_t shift,
                                 const std::vector<std::pair<int32_t, std::vector<int32_t>>>& added) const;

    // What renamed gives when `rename` keeps every id below `from` and from
    // `to` on: a page whose ids all lie outside [from, to) is shared by its
    // id bounds alone, one that may hold some by a compare per id, without a
    // call of rename for the ids outside.
    template <typename Rename>
    IdGroups renamedWithin (int32_t from, int32_t to, Rename rename, int32_t dropped,
                            const std::vector<std::pair<int32_t, int32_t>>& added) const
    {
        return renamedOver (rename, dropped, added, [from, to] (int32_t id) { return id >= from && id < to; }, from, to,
                            [] (const PageRef&) { return PageStep {}; });
    }

    // What renamedWithin (from, to, rename, dropped, added) gives, told as
    // well the stretches rename moves: each of ids [begin, end) moved by
    // one step (`shift`), or dropped, ascending and apart, the ids of
    // [from, to) outside every stretch kept (FrequencyMap::KeyRun has these
    // members). A page no id joins, with no dropped group's ids, whose ids
    // all lie (by its bounds) in one moved stretch takes the step into its
    // shift, its ids shared; one whose bounds lie between stretches is
    // shared unread; the rest go as renamedWithin takes them.
    template <typename Stretches, typename Rename>
    IdGroups renamedByStretches (int32_t from, int32_t to, const Stretches& stretches, Rename rename, int32_t dropped,
                                 const std::vector<std::pair<int32_t, int32_t>>& added) const;

private:
    // What a rename does to a whole page no id joins, when known: every id
    // moved by step (0: kept).
    struct PageStep
    {
        bool known = false;
        int64_t step = 0;
    };

    // What renamed gives, told that rename keeps every id outside
    // [moveFrom, moveTo) (and mayMove false for those): a page whose ids all
    // lie outside is shared without reading its ids, as is one stepOf
    // (page) says is kept; one it says moves by a step takes the step into
    // its shift.
    template <typename Rename, typename MayMove, typename StepOf>
    IdGroups renamedOver (const Rename& rename, int32_t dropped, const std::vector<std::pair<int32_t, int32_t>>& added,
                          const MayMove& mayMove, int64_t moveFrom, int64_t moveTo, const StepOf& stepOf) const;

    // Added (key, id) pairs by key, in the order the keys first come: key
    // s's ids are ids[offsets[s]] up to ids[offsets[s + 1]], in the pairs' order.
    struct AddedLists;

    // The lists of `lists` not `skip`ped put last, in their order, the last
    // page filled first and the pages after it made at their size.
    void appendLists (const AddedLists& lists, const std::vector<uint8_t>& skip);

    // Pages at the end whose groups have all been dropped, taken off: no
    // place the index holds lies there, and the next groups added take
    // their places, so groups that come and go (a clip's passes looped
    // and unlooped) do not leave page after page of dropped slots.
    void dropDeadPagesAtEnd()
    {
        auto n = pages.size();
        while (n > 0)
        {
            const auto& slots = *std::as_const (pages)[n - 1].page->slots;
            if (std::find (slots.dead.begin(), slots.dead.end(), uint8_t { 0 }) != slots.dead.end())
                break;
            --n;
        }
        if (n != pages.size())
            pages.resize (n);
    }

    // A copy of the page, its shift written into its ids, with every id in
    // [lo, hi) from ids[first] on moved by shift (as an int64 sum taken back
    // to 32 bits), and its bounds.
    static std::shared_ptr<Page> shiftedPage (const PageRef& at, size_t first, int32_t lo, int32_t hi, int32_t shift);

    // Whether a live group of the page holds an id that rename changes.
    template <typename Rename, typename MayMove>
    static bool liveIdRenamed (const Page& page, const Rename& rename, const MayMove& mayMove);

    // Page p renamed: itself when no live id changes and no added id joins
    // it; joins from joins[nextJoin] on (which it moves past those it takes);
    // the groups it leaves with no id leave g's index.
    // A page with a shift is read with its shift written into its ids.
    template <typename Rename, typename MayMove>
    PageRef renamedPage (size_t p, const Rename& rename, int32_t dropped, const MayMove& mayMove,
                         const std::vector<std::pair<uint32_t, uint32_t>>& joins, size_t& nextJoin,
                         const AddedLists& lists, IdGroups& g) const;

public:
    // A stretch of ids [begin, end) a rename moves by one step (shift), or drops.
    struct Stretch
    {
        int32_t begin = 0, end = 0;
        int64_t shift = 0;
        bool dropped = false;
    };
    // The renames base + i -> newIds[i] (`dropped`: gone) of n ids as
    // stretches each moved by one step or dropped, ascending, those that
    // keep their ids left out: what renamedByStretches is told. Eight ids
    // at a time where the ids stay clear of the top of the range.
    static std::vector<Stretch> stretchesOfRenames (const int32_t* newIds, size_t n, int32_t base, int32_t dropped);
    // The same, told stretches [begin, end) of the n offsets (ascending,
    // apart; InStep's elements have these members) over which the new ids
    // run on by one with none dropped: each is read by its first id alone,
    // so a rename that moves long runs by one step costs what lies between them.
    template <typename InStep>
    static std::vector<Stretch> stretchesOfRenames (const int32_t* newIds, size_t n, int32_t base, int32_t dropped,
                                                    const InStep& inStep);

private:
    // The stretches of the renames of n ids from base on, put after those
    // of `stretches`.
    static void addStretchesOfRenames (const int32_t* newIds, size_t n, int32_t base, int32_t dropped, std::vector<Stretch>& stretches);
    // s put last, one with the last when they meet with the same step (or
    // are both dropped), as one scan of both would find them.
    static void addStretch (std::vector<Stretch>& stretches, const Stretch& s)
    {
        if (! stretches.empty())
            if (auto& last = stretches.back(); last.end == s.begin && last.dropped == s.dropped && (s.dropped || last.shift == s.shift))
            {
                last.end = s.end;
                return;
            }
        stretches.push_back (s);
    }

public:

    // Pages whose ids this copy shares with `other`, read the same or with
    // another shift.
    size_t pagesStoredWith (const IdGroups& other) const noexcept
    {
        size_t stored = 0;
        for (size_t p = 0; p < pages.size() && p < other.pages.size(); ++p)
            stored += pages[p].page == other.pages[p].page ? 1 : 0;
        return stored;
    }
};

} // namespace Sonvale

#include "model/IdGroupsRename.h"
