#pragma once

// Flat indexes keyed by note, link or graph ids. A project of 100k notes
// builds several id indexes on every snapshot rebuild and solve; node-based
// maps there cost one allocation per entry and a cache miss per lookup.
//
// IdHashMap: open addressing with linear probing in one slot array, with the
// subset of the std::unordered_map interface the program uses (find, count,
// at, operator[], emplace, erase, iteration in unspecified order). Erase moves
// later members of the probe run back, so there are no tombstones. The table
// grows at four fifths full: ids from a counter and hashed ids both spread
// evenly under the multiplicative hash, so probe runs stay a few slots long
// (within a cache line or two) while the slots take half the memory a half
// full table does.
// Iterators and references are invalidated by any insertion that grows the
// table and by erase.
//
// IdGroups: key -> list of ids in one compressed array, built once from
// (key, id) pairs; each list keeps the order its ids were added in, and
// iteration visits keys in the order they first appeared.
//
// Plain values; no thread safety of their own. Lookups never allocate.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace Sonvale
{
// The members of the std::unordered_map interface that follow from find,
// end, count, size and try_emplace, shared by the id maps (Derived).
template <typename Derived, typename Key, typename Value>
class IdMapInterface
{
public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = std::pair<Key, Value>;
    using size_type = std::size_t;

    bool empty() const noexcept { return self().size() == 0; }
    bool contains (Key key) const noexcept { return self().count (key) != 0; }

    Value& at (Key key)
    {
        const auto it = self().find (key);
        if (it == self().end())
            throw std::out_of_range ("id map: no such key");
        return it->second;
    }
    const Value& at (Key key) const
    {
        const auto it = self().find (key);
        if (it == self().end())
            throw std::out_of_range ("id map: no such key");
        return it->second;
    }

    template <typename V>
    auto emplace (Key key, V&& value)
    {
        return self().try_emplace (key, std::forward<V> (value));
    }
    auto insert (const value_type& entry) { return self().try_emplace (entry.first, entry.second); }
    template <typename V>
    auto insert_or_assign (Key key, V&& value)
    {
        auto result = self().try_emplace (key);
        result.first->second = std::forward<V> (value);
        return result;
    }
    Value& operator[] (Key key) { return self().try_emplace (key).first->second; }

    friend bool operator== (const Derived& a, const Derived& b)
    {
        if (a.size() != b.size())
            return false;
        for (const auto& [key, value] : a)
        {
            const auto it = b.find (key);
            if (it == b.end() || ! (it->second == value))
                return false;
        }
        return true;
    }

private:
    Derived& self() noexcept { return static_cast<Derived&> (*this); }
    const Derived& self() const noexcept { return static_cast<const Derived&> (*this); }
};

template <typename Key, typename Value>
class IdHashMap : public IdMapInterface<IdHashMap<Key, Value>, Key, Value>
{
    static_assert (std::is_integral_v<Key>);
    using Interface = IdMapInterface<IdHashMap<Key, Value>, Key, Value>;

public:
    using typename Interface::value_type;

    template <bool Const>
    class Iter
    {
    public:
        using value_type = std::pair<Key, Value>;
        using Owner = std::conditional_t<Const, const IdHashMap, IdHashMap>;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;

        Iter() = default;
        Iter (Owner* m, size_t s) noexcept : map (m), slot (s) { skip(); }
        operator Iter<true>() const noexcept { return Iter<true> (map, slot); }

        reference operator*() const noexcept { return map->slots[slot]; }
        pointer operator->() const noexcept { return &map->slots[slot]; }
        Iter& operator++() noexcept
        {
            ++slot;
            skip();
            return *this;
        }
        Iter operator++ (int) noexcept
        {
            auto copy = *this;
            ++*this;
            return copy;
        }
        bool operator== (const Iter& other) const noexcept { return slot == other.slot; }

    private:
        friend class IdHashMap;
        void skip() noexcept
        {
            while (slot < map->used.size() && ! map->used[slot])
                ++slot;
        }
        Owner* map = nullptr;
        size_t slot = 0;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    IdHashMap() = default;
    IdHashMap (std::initializer_list<value_type> entries)
    {
        reserve (entries.size());
        for (const auto& e : entries)
            this->insert_or_assign (e.first, e.second);
    }

    size_t size() const noexcept { return count_; }

    void clear() noexcept
    {
        std::fill (used.begin(), used.end(), uint8_t { 0 });
        for (auto& s : slots)
            s.second = Value {};
        count_ = 0;
    }

    // Room for n members without growing.
    void reserve (size_t n)
    {
        size_t capacity = 16;
        while (! fits (n, capacity))
            capacity *= 2;
        if (capacity > slots.size())
            rehash (capacity);
    }

    iterator begin() noexcept { return iterator (this, 0); }
    iterator end() noexcept { return iterator (this, slots.size()); }
    const_iterator begin() const noexcept { return const_iterator (this, 0); }
    const_iterator end() const noexcept { return const_iterator (this, slots.size()); }

    iterator find (Key key) noexcept { return iterator (this, findSlot (key)); }
    const_iterator find (Key key) const noexcept { return const_iterator (this, findSlot (key)); }
    size_t count (Key key) const noexcept { return findSlot (key) != slots.size() ? 1 : 0; }
    // Starts loading the slot a lookup of `key` reads first: a bulk build
    // calls it some keys ahead, so its random slots arrive in parallel.
    void prefetch (Key key) const noexcept
    {
        if (! slots.empty())
        {
            const auto s = hash (key);
            __builtin_prefetch (&slots[s]);
            __builtin_prefetch (&used[s]);
        }
    }
    template <typename... Args>
    std::pair<iterator, bool> try_emplace (Key key, Args&&... args)
    {
        if (const auto s = findSlot (key); s != slots.size())
            return { iterator (this, s), false };
        growForOneMore();
        const auto s = freeSlotFor (key);
        used[s] = 1;
        slots[s].first = key;
        slots[s].second = Value (std::forward<Args> (args)...);
        ++count_;
        return { iterator (this, s), true };
    }
    size_t erase (Key key) noexcept
    {
        auto s = findSlot (key);
        if (s == slots.size())
            return 0;
        // Backward-shift deletion: pull later members of the run into the hole.
        const size_t mask = slots.size() - 1;
        for (size_t next = (s + 1) & mask; used[next]; next = (next + 1) & mask)
        {
            const size_t home = hash (slots[next].first);
            // Move `next` into the hole unless its home lies cyclically in (s, next].
            const bool homeBetween = s <= next ? (s < home && home <= next) : (s < home || home <= next);
            if (! homeBetween)
            {
                slots[s] = std::move (slots[next]);
                s = next;
            }
        }
        used[s] = 0;
        slots[s].second = Value {};
        --count_;
        return 1;
    }
    // The same keys, each value passed through `f`, in one sequential copy
    // of the table (no rehashing).
    template <typename Other, typename F>
    IdHashMap<Key, Other> mapValues (F&& f) const
    {
        IdHashMap<Key, Other> out;
        out.slots.resize (slots.size());
        out.used = used;
        out.count_ = count_;
        out.shift = shift;
        for (size_t i = 0; i < slots.size(); ++i)
            if (used[i])
                out.slots[i] = { slots[i].first, f (slots[i].second) };
        return out;
    }

private:
    size_t hash (Key key) const noexcept
    {
        const auto k = static_cast<uint64_t> (static_cast<std::make_unsigned_t<Key>> (key));
        return static_cast<size_t> (((k ^ (k >> 32)) * 0x9E3779B97F4A7C15ull) >> shift);
    }

    size_t findSlot (Key key) const noexcept
    {
        if (count_ == 0)
            return slots.size();
        const size_t mask = slots.size() - 1;
        for (size_t s = hash (key);; s = (s + 1) & mask)
        {
            if (! used[s])
                return slots.size();
            if (slots[s].first == key)
                return s;
        }
    }

    size_t freeSlotFor (Key key) const noexcept
    {
        const size_t mask = slots.size() - 1;
        size_t s = hash (key);
        while (used[s])
            s = (s + 1) & mask;
        return s;
    }

    // At most four fifths of the slots in use.
    static constexpr bool fits (size_t members, size_t capacity) noexcept { return members * 5 <= capacity * 4; }

    void growForOneMore()
    {
        if (! fits (count_ + 1, slots.size()))
            rehash (std::max<size_t> (16, slots.size() * 2));
    }

    void rehash (size_t capacity)
    {
        std::vector<value_type> oldSlots (capacity);
        std::vector<uint8_t> oldUsed (capacity, 0);
        oldSlots.swap (slots);
        oldUsed.swap (used);
        shift = 64;
        for (size_t c = capacity; c > 1; c >>= 1)
            --shift;
        for (size_t i = 0; i < oldSlots.size(); ++i)
        {
            if (! oldUsed[i])
                continue;
            const auto s = freeSlotFor (oldSlots[i].first);
            used[s] = 1;
            slots[s] = std::move (oldSlots[i]);
        }
    }

    template <typename, typename>
    friend class IdHashMap;

    std::vector<value_type> slots;
    std::vector<uint8_t> used;
    size_t count_ = 0;
    unsigned shift = 64;
};

template <typename Key>
using IdHashSet = IdHashMap<Key, uint8_t>;

// Note id -> position in a list of notes.
using NoteIndexMap = IdHashMap<int32_t, size_t>;

class IdGroups
{
public:
    using Ids = std::span<const int32_t>;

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
        IdGroups build();

    private:
        struct Entry
        {
            int32_t key, id;
        };
        std::vector<Entry> entries;
        size_t expectedKeys = 0;
        IdHashMap<int32_t, uint32_t> lastReset; // key -> entry count + 1 at its last reset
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
        const_iterator (const IdGroups* g, size_t i) noexcept : groups (g), index (i) { load(); }
        const Entry& operator*() const noexcept { return current; }
        const Entry* operator->() const noexcept { return &current; }
        const_iterator& operator++() noexcept
        {
            ++index;
            load();
            return *this;
        }
        const_iterator operator++ (int) noexcept
        {
            auto copy = *this;
            ++*this;
            return copy;
        }
        bool operator== (const const_iterator& other) const noexcept { return index == other.index; }

    private:
        void load() noexcept
        {
            if (groups != nullptr && index < groups->keys.size())
                current = groups->entryAt (index);
        }
        const IdGroups* groups = nullptr;
        size_t index = 0;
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

    size_t size() const noexcept { return keys.size(); }
    bool empty() const noexcept { return keys.empty(); }
    const_iterator begin() const noexcept { return { this, 0 }; }
    const_iterator end() const noexcept { return { this, keys.size() }; }

    const_iterator find (int32_t key) const noexcept
    {
        const auto it = index.find (key);
        return { this, it != index.end() ? it->second : keys.size() };
    }
    size_t count (int32_t key) const noexcept { return find (key) != end() ? 1 : 0; }
    Ids at (int32_t key) const
    {
        const auto it = find (key);
        if (it == end())
            throw std::out_of_range ("IdGroups::at");
        return it->second;
    }

    // A copy with the groups of `removed` dropped (keys it has not are
    // ignored), every id in [lo, hi) moved by `shift`, and the `added`
    // groups (keys it has not) put last, in their order. One pass over the
    // lists; the kept keys are not hashed again.
    IdGroups patched (const std::vector<int32_t>& removed, int32_t lo, int32_t hi, int32_t shift,
                      const std::vector<std::pair<int32_t, std::vector<int32_t>>>& added) const
    {
        IdGroups g;
        g.index = index;
        std::vector<uint32_t> drop; // positions in keys
        for (const auto key : removed)
            if (const auto it = g.index.find (key); it != g.index.end())
            {
                drop.push_back (it->second);
                g.index.erase (key);
            }
        std::sort (drop.begin(), drop.end());
        g.keys = keys;
        g.offsets = offsets;
        g.ids = ids;
        if (! drop.empty())
        {
            // Take the dropped lists out (few), then move the later offsets
            // and key positions down by what went before them.
            for (auto d = drop.size(); d-- > 0;)
            {
                const auto k = drop[d];
                g.keys.erase (g.keys.begin() + k);
                g.ids.erase (g.ids.begin() + offsets[k], g.ids.begin() + offsets[k + 1]);
            }
            std::vector<uint32_t> newOffsets;
            newOffsets.reserve (offsets.size() - drop.size());
            uint32_t removedIds = 0;
            size_t d = 0;
            for (size_t k = 0; k < offsets.size(); ++k)
            {
                if (d < drop.size() && drop[d] == k)
                {
                    removedIds += offsets[k + 1] - offsets[k];
                    ++d;
                    continue;
                }
                newOffsets.push_back (offsets[k] - removedIds);
            }
            g.offsets = std::move (newOffsets);
            const auto first = drop.front();
            for (auto& entry : g.index)
                if (entry.second > first)
                    entry.second -= static_cast<uint32_t> (std::lower_bound (drop.begin(), drop.end(), entry.second) - drop.begin());
        }
        if (shift != 0)
            for (auto& id : g.ids)
                id = id >= lo && id < hi ? static_cast<int32_t> (static_cast<int64_t> (id) + shift) : id;
        if (g.offsets.empty())
            g.offsets.push_back (0);
        for (const auto& [key, list] : added)
        {
            if (! g.index.try_emplace (key, static_cast<uint32_t> (g.keys.size())).second)
                continue;
            g.keys.push_back (key);
            g.ids.insert (g.ids.end(), list.begin(), list.end());
            g.offsets.push_back (static_cast<uint32_t> (g.ids.size()));
        }
        return g;
    }

    // A copy with every id passed through `rename` (which gives `dropped`
    // for an id that is gone; a group left with no id is taken out) and the
    // `added` (key, id) pairs put in: each pair's id merged into its key's
    // list, whose ids must then be ascending, as the pairs of one key must
    // be; keys it has not come last, in the order the pairs first name them.
    // One pass over the lists; the kept keys are not hashed again.
    template <typename Rename>
    IdGroups renamed (Rename rename, int32_t dropped, const std::vector<std::pair<int32_t, int32_t>>& added) const
    {
        // The added ids by key, in the order the keys first come.
        IdHashMap<int32_t, uint32_t> slotOf;
        std::vector<int32_t> slotKeys;
        std::vector<std::vector<int32_t>> slotIds;
        for (const auto& [key, id] : added)
        {
            const auto [it, fresh] = slotOf.try_emplace (key, static_cast<uint32_t> (slotKeys.size()));
            if (fresh)
            {
                slotKeys.push_back (key);
                slotIds.emplace_back();
            }
            slotIds[it->second].push_back (id);
        }
        // (position in keys, slot) of the added keys it has, by position.
        std::vector<std::pair<uint32_t, uint32_t>> joins;
        std::vector<uint8_t> joined (slotKeys.size(), 0);
        for (uint32_t slot = 0; slot < slotKeys.size(); ++slot)
            if (const auto it = index.find (slotKeys[slot]); it != index.end())
            {
                joins.emplace_back (it->second, slot);
                joined[slot] = 1;
            }
        std::sort (joins.begin(), joins.end());

        IdGroups g;
        g.keys.reserve (keys.size() + slotKeys.size());
        g.offsets.reserve (offsets.size() + slotKeys.size());
        g.ids.reserve (ids.size() + added.size());
        g.offsets.push_back (0);
        std::vector<uint32_t> newAt;
        size_t nextJoin = 0;
        for (size_t k = 0; k < keys.size(); ++k)
        {
            const auto begin = g.ids.size();
            bool anyDropped = false;
            for (auto i = offsets[k]; i < offsets[k + 1]; ++i)
            {
                const auto id = rename (ids[i]);
                if (id == dropped)
                    anyDropped = true;
                else
                    g.ids.push_back (id);
            }
            if (nextJoin < joins.size() && joins[nextJoin].first == k)
            {
                const auto& extra = slotIds[joins[nextJoin++].second];
                const auto middle = g.ids.size();
                g.ids.insert (g.ids.end(), extra.begin(), extra.end());
                std::inplace_merge (g.ids.begin() + static_cast<std::ptrdiff_t> (begin),
                                    g.ids.begin() + static_cast<std::ptrdiff_t> (middle), g.ids.end());
            }
            if (anyDropped && g.ids.size() == begin)
            {
                if (newAt.empty())
                {
                    newAt.resize (keys.size());
                    for (size_t before = 0; before < k; ++before)
                        newAt[before] = static_cast<uint32_t> (before);
                }
                newAt[k] = UINT32_MAX;
                continue;
            }
            if (! newAt.empty())
                newAt[k] = static_cast<uint32_t> (g.keys.size());
            g.keys.push_back (keys[k]);
            g.offsets.push_back (static_cast<uint32_t> (g.ids.size()));
        }
        g.index = index;
        if (! newAt.empty())
        {
            for (size_t k = 0; k < keys.size(); ++k)
                if (newAt[k] == UINT32_MAX)
                    g.index.erase (keys[k]);
            for (auto& entry : g.index)
                entry.second = newAt[entry.second];
        }
        for (uint32_t slot = 0; slot < slotKeys.size(); ++slot)
        {
            if (joined[slot] != 0)
                continue;
            g.index.try_emplace (slotKeys[slot], static_cast<uint32_t> (g.keys.size()));
            g.keys.push_back (slotKeys[slot]);
            g.ids.insert (g.ids.end(), slotIds[slot].begin(), slotIds[slot].end());
            g.offsets.push_back (static_cast<uint32_t> (g.ids.size()));
        }
        return g;
    }

private:
    Entry entryAt (size_t i) const noexcept
    {
        return { keys[i], Ids (ids.data() + offsets[i], offsets[i + 1] - offsets[i]) };
    }

    std::vector<int32_t> keys;     // first-appearance order
    std::vector<uint32_t> offsets; // keys.size() + 1
    std::vector<int32_t> ids;
    IdHashMap<int32_t, uint32_t> index; // key -> position in keys
};

inline IdGroups IdGroups::Builder::build()
{
    // Drop what a later reset cleared; a reset with no id after it still
    // leaves its key with an empty list, as assigning an empty list would.
    const auto cleared = [this] (uint32_t i, int32_t key) {
        if (lastReset.empty())
            return false;
        const auto r = lastReset.find (key);
        return r != lastReset.end() && i + 1 < r->second;
    };
    const auto emptyListsOfResets = [this] (IdGroups& g, std::vector<uint32_t>& count) {
        for (const auto& [key, at] : lastReset)
            if (g.index.try_emplace (key, static_cast<uint32_t> (g.keys.size())).second)
            {
                g.keys.push_back (key);
                count.push_back (0);
            }
    };
    const auto done = [this] (IdGroups&& g) {
        entries.clear();
        lastReset.clear();
        expectedKeys = 0;
        return std::move (g);
    };
    constexpr uint32_t ahead = 16;
    {
        // Mostly each key's pairs come in one run: then the lists are the
        // entries as they stand and each key is looked up once. A key met
        // again after its run, or a run a later reset cleared, takes the
        // general way below.
        IdGroups g;
        g.index.reserve (expectedKeys != 0 ? expectedKeys : entries.size());
        g.keys.reserve (expectedKeys);
        g.offsets.reserve (expectedKeys + 1);
        bool runs = true;
        for (uint32_t i = 0; i < entries.size() && runs; ++i)
        {
            if (i + ahead < entries.size())
                g.index.prefetch (entries[i + ahead].key);
            const auto key = entries[i].key;
            if (i > 0 && key == entries[i - 1].key)
                continue;
            runs = g.index.try_emplace (key, static_cast<uint32_t> (g.keys.size())).second && ! cleared (i, key);
            g.keys.push_back (key);
            g.offsets.push_back (i);
        }
        if (runs)
        {
            g.offsets.push_back (static_cast<uint32_t> (entries.size()));
            g.ids.resize (entries.size());
            for (size_t i = 0; i < entries.size(); ++i)
                g.ids[i] = entries[i].id;
            std::vector<uint32_t> unused;
            emptyListsOfResets (g, unused);
            g.offsets.resize (g.keys.size() + 1, g.offsets.back());
            return done (std::move (g));
        }
    }
    IdGroups g;
    g.index.reserve (expectedKeys != 0 ? expectedKeys : entries.size());
    std::vector<uint32_t> count;
    std::vector<uint32_t> groupOfEntry (entries.size(), UINT32_MAX);
    for (uint32_t i = 0; i < entries.size(); ++i)
    {
        if (i + ahead < entries.size())
            g.index.prefetch (entries[i + ahead].key);
        const auto key = entries[i].key;
        const auto [it, added] = g.index.try_emplace (key, static_cast<uint32_t> (g.keys.size()));
        if (added)
        {
            g.keys.push_back (key);
            count.push_back (0);
        }
        if (cleared (i, key))
            continue;
        ++count[it->second];
        groupOfEntry[i] = it->second;
    }
    emptyListsOfResets (g, count);

    g.offsets.resize (g.keys.size() + 1);
    g.offsets[0] = 0;
    for (size_t k = 0; k < g.keys.size(); ++k)
        g.offsets[k + 1] = g.offsets[k] + count[k];
    g.ids.resize (g.offsets.back());
    std::vector<uint32_t> cursor (g.offsets.begin(), g.offsets.end() - 1);
    for (size_t i = 0; i < entries.size(); ++i)
        if (groupOfEntry[i] != UINT32_MAX)
            g.ids[cursor[groupOfEntry[i]]++] = entries[i].id;
    return done (std::move (g));
}
} // namespace Sonvale
