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
// The note groups that page their lists over these maps: model/IdGroups.h.
//
// Plain values; no thread safety of their own. Lookups never allocate.

#include "model/ChunkedCounts.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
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
    size_t slotCount() const noexcept { return slots.size(); }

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

// Key -> value in a fixed number of hash tables, a mix of the key's run of
// eight (key >> 3) picking the table, so ids given out in a row (notes drawn
// one after another) share a table; hashed ids spread as before. Copies share the tables until one of them writes to
// one: the tables sit in shared groups of up to 32, so a copy costs the
// groups' pointers and a write copies the group it reaches (its pointers)
// and the table (a hundred or so members). A large index taken over from
// the last snapshot with a few keys changed costs what those keys touch,
// and about the square root of the table count in counts bumped and dropped.
// The number of tables follows the size it was made for, and grows (all
// tables made anew) only once the members outgrow it many times over.
// Lookups never allocate; a table is written in place only while this map
// alone holds it.
//
// A write that would copy a table another map shares goes instead into one
// of a few small recent tables (up to 64, each standing over a run of
// neighbouring tables), as the key's value or as gone: hashed keys (a
// clip's looped instances) reach a table each, and hundreds of them written
// to a copy then copy a few small tables, not hundreds of large ones. A
// recent table that fills is written into the tables it stands over (each
// copied once) and starts empty. Lookups read the key's recent table first.
template <typename Value>
class SharedIdMap
{
public:
    using Table = IdHashMap<int32_t, Value>;

    SharedIdMap() = default;

    size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    size_t tableCount() const noexcept { return groups.empty() ? 0 : size_t { 1 } << bits; }

    // Room for about n members, spread over tables of about perTable each.
    // Only on an empty map.
    void reserve (size_t n)
    {
        if (count_ != 0)
            return;
        shard (bitsFor (n));
        const auto each = (n >> bits) + (n >> bits) / 4 + 16;
        forEachTableOwned ([each] (Table& t) { t.reserve (each); });
    }

    const Value* find (int32_t key) const noexcept
    {
        if (count_ == 0)
            return nullptr;
        const auto t = tableOf (key);
        if (recentCount != 0)
            if (const auto* r = recentEntry (t, key); r != nullptr)
                return r->live != 0 ? &r->value : nullptr;
        const auto& table = tableAt (t);
        const auto it = table.find (key);
        return it != table.end() ? &it->second : nullptr;
    }
    void prefetch (int32_t key) const noexcept
    {
        if (groups.empty())
            return;
        const auto t = tableOf (key);
        tableAt (t).prefetch (key);
        if (recentCount != 0)
            if (const auto* r = recentTableOf (t); r != nullptr)
                r->prefetch (key);
    }
    // The value under key (added as `value` when it was not there) and
    // whether it was added.
    std::pair<Value*, bool> try_emplace (int32_t key, Value value)
    {
        if (groups.empty())
            shard (0);
        const auto t = tableOf (key);
        if (recentCount != 0 && recentEntry (t, key) != nullptr)
        {
            auto& r = writableRecent (t).find (key)->second;
            if (r.live != 0)
                return { &r.value, false };
            r.live = 1;
            r.value = value;
            return added (key, &r.value);
        }
        if (viaRecent (t))
        {
            // The caller may write through the value: a member the shared
            // table holds is answered from a recent copy of it.
            const auto& shared = tableAt (t);
            const auto it = shared.find (key);
            const bool held = it != shared.end();
            auto& r = addRecent (t, key, { held ? it->second : value, 1, static_cast<uint8_t> (held ? 1 : 0) });
            return held ? std::pair<Value*, bool> { &r.value, false } : added (key, &r.value);
        }
        const auto [it, fresh] = writable (t).try_emplace (key, value);
        return fresh ? added (key, &it->second) : std::pair<Value*, bool> { &it->second, false };
    }
    // Sets the value under key (adding it when it was not there).
    void assign (int32_t key, Value value) { *try_emplace (key, value).first = value; }
    size_t erase (int32_t key)
    {
        if (count_ == 0)
            return 0;
        const auto t = tableOf (key);
        if (recentCount != 0 && recentEntry (t, key) != nullptr)
        {
            auto& recentTable = writableRecent (t);
            const auto it = recentTable.find (key);
            if (it->second.live == 0)
                return 0;
            if (it->second.inTables != 0)
                it->second = { Value {}, 0, 1 };
            else
            {
                recentTable.erase (key);
                --recentCount;
            }
            --count_;
            return 1;
        }
        if (tableAt (t).count (key) == 0)
            return 0;
        if (viaRecent (t))
            addRecent (t, key, { Value {}, 0, 1 });
        else
            writable (t).erase (key);
        --count_;
        return 1;
    }
    // f (key, value) for every member, table by table, then the recent ones.
    template <typename F>
    void forEach (F&& f) const
    {
        for (size_t t = 0; t < tableCount(); ++t)
        {
            const auto* recentTable = recentCount != 0 ? recentTableOf (t) : nullptr;
            for (const auto& [key, value] : tableAt (t))
                if (recentTable == nullptr || recentTable->count (key) == 0)
                    f (key, value);
        }
        if (recentCount != 0)
            for (const auto& r : recent->tables)
                if (r != nullptr)
                    for (const auto& [key, entry] : *r)
                        if (entry.live != 0)
                            f (key, entry.value);
    }
    // Heap bytes of the tables (shared ones counted in full) and the tables of them.
    size_t bytes() const noexcept
    {
        size_t total = groups.capacity() * sizeof (groups[0]) + groups.size() * sizeof (Group);
        for (size_t t = 0; t < tableCount(); ++t)
            total += sizeof (Table) + tableAt (t).slotCount() * (sizeof (typename Table::value_type) + 1);
        if (recent != nullptr)
        {
            total += sizeof (RecentGroup);
            for (const auto& r : recent->tables)
                if (r != nullptr)
                    total += sizeof (RecentTable) + r->slotCount() * (sizeof (typename RecentTable::value_type) + 1);
        }
        return total;
    }
    // Whether the two share table t: the same storage, and no recent member
    // of its keys in either unless they share that too.
    bool sharesTable (const SharedIdMap& other, size_t t) const noexcept
    {
        if (! (t < tableCount() && t < other.tableCount() && tableRef (t) == other.tableRef (t)))
            return false;
        const auto* mine = recentTableOf (t);
        const auto* theirs = other.recentTableOf (t);
        return mine == theirs || (! recentHoldsKeyOf (mine, t) && ! other.recentHoldsKeyOf (theirs, t));
    }

private:
    static constexpr size_t perTable = 128;
    static constexpr unsigned regrowShift = 10; // tables made anew past 1024 members each
    static constexpr unsigned groupShift = 5;   // tables a group holds: 1 << groupShift
    static constexpr size_t groupMask = (size_t { 1 } << groupShift) - 1;
    static constexpr unsigned runShift = 3; // keys of one run of 1 << runShift share a table
    static constexpr unsigned recentShift = 6; // recent tables: at most 1 << recentShift
    static constexpr size_t recentFull = 128;  // members (gone ones too) a recent table takes

    // Tables t << groupShift on (the first 1 << bits of them when there are
    // fewer), shared between copies as a whole.
    struct Group
    {
        std::shared_ptr<Table> tables[size_t { 1 } << groupShift];
    };
    // A key's value as written since, or its being gone; inTables: the
    // tables hold the key (so a gone one stays to hide it).
    struct Recent
    {
        Value value {};
        uint8_t live = 0;
        uint8_t inTables = 0;
    };
    using RecentTable = IdHashMap<int32_t, Recent>;
    // Recent table r stands over tables r << (bits - recentShift) on (table
    // r alone when there are fewer tables); null while empty.
    struct RecentGroup
    {
        std::shared_ptr<RecentTable> tables[size_t { 1 } << recentShift];
    };

    static unsigned bitsFor (size_t n) noexcept
    {
        unsigned b = 0;
        while ((perTable << b) < n && b < 20)
            ++b;
        return b;
    }
    size_t tableOf (int32_t key) const noexcept
    {
        // A mix unlike the tables' own multiplicative hash, so the keys of
        // one table still spread over its slots.
        auto h = static_cast<uint32_t> (key) >> runShift;
        h ^= h >> 16;
        h *= 0x85ebca6bu;
        h ^= h >> 13;
        h *= 0xc2b2ae35u;
        h ^= h >> 16;
        return h & ((size_t { 1 } << bits) - 1);
    }
    static size_t recentOf (size_t t, unsigned tableBits) noexcept
    {
        return tableBits > recentShift ? t >> (tableBits - recentShift) : t;
    }
    const std::shared_ptr<Table>& tableRef (size_t t) const noexcept
    {
        return groups[t >> groupShift]->tables[t & groupMask];
    }
    const Table& tableAt (size_t t) const noexcept { return *tableRef (t); }
    // Table t, its group and itself copied first when another map shares them.
    Table& writable (size_t t)
    {
        auto& group = groups[t >> groupShift];
        if (group.use_count() != 1)
            group = std::make_shared<Group> (*group);
        auto& table = group->tables[t & groupMask];
        if (table.use_count() != 1)
            table = std::make_shared<Table> (*table);
        return *table;
    }
    bool ownsTable (size_t t) const noexcept
    {
        return groups[t >> groupShift].use_count() == 1 && tableRef (t).use_count() == 1;
    }
    const RecentTable* recentTableOf (size_t t) const noexcept
    {
        return recent != nullptr && t < tableCount() ? recent->tables[recentOf (t, bits)].get() : nullptr;
    }
    const Recent* recentEntry (size_t t, int32_t key) const noexcept
    {
        const auto* r = recentTableOf (t);
        if (r == nullptr)
            return nullptr;
        const auto it = r->find (key);
        return it != r->end() ? &it->second : nullptr;
    }
    bool recentHoldsKeyOf (const RecentTable* r, size_t t) const noexcept
    {
        if (r != nullptr)
            for (const auto& [key, entry] : *r)
                if (tableOf (key) == t)
                    return true;
        return false;
    }
    // The recent table over table t, made this map's own (and made, when empty).
    RecentTable& writableRecent (size_t t)
    {
        if (recent == nullptr)
            recent = std::make_shared<RecentGroup>();
        else if (recent.use_count() != 1)
            recent = std::make_shared<RecentGroup> (*recent);
        auto& r = recent->tables[recentOf (t, bits)];
        if (r == nullptr)
            r = std::make_shared<RecentTable>();
        else if (r.use_count() != 1)
            r = std::make_shared<RecentTable> (*r);
        return *r;
    }
    Recent& addRecent (size_t t, int32_t key, Recent entry)
    {
        ++recentCount;
        return writableRecent (t).try_emplace (key, entry).first->second;
    }
    // Whether a write to a key of table t that no recent table holds goes
    // into a recent one: while another map shares table t. A full recent
    // table is first written into its tables.
    bool viaRecent (size_t t)
    {
        if (ownsTable (t))
            return false;
        if (const auto* r = recentTableOf (t); r != nullptr && r->size() >= recentFull)
        {
            foldRecent (recentOf (t, bits));
            return ! ownsTable (t);
        }
        return true;
    }
    // Recent table r written into the tables its keys reach; it is then empty.
    void foldRecent (size_t r)
    {
        if (recent.use_count() != 1)
            recent = std::make_shared<RecentGroup> (*recent);
        const auto held = std::move (recent->tables[r]);
        recent->tables[r] = nullptr;
        recentCount -= held->size();
        for (const auto& [key, entry] : *held)
        {
            auto& table = writable (tableOf (key));
            if (entry.live != 0)
                table.insert_or_assign (key, entry.value);
            else
                table.erase (key);
        }
    }
    // One more member, now at `at`; past the regrowth size every table is
    // made anew (the recent ones written in) and the member found again.
    std::pair<Value*, bool> added (int32_t key, Value* at)
    {
        ++count_;
        if (count_ > (tableCount() << regrowShift))
        {
            shard (bitsFor (count_));
            return { &writable (tableOf (key)).find (key)->second, true };
        }
        return { at, true };
    }
    // f (table) for every table of a map whose groups and tables no other holds.
    template <typename F>
    void forEachTableOwned (F&& f)
    {
        for (size_t t = 0; t < tableCount(); ++t)
            f (ownedTable (t));
    }
    Table& ownedTable (size_t t) noexcept { return *groups[t >> groupShift]->tables[t & groupMask]; }
    // The groups made this map's own (their tables still shared).
    void ownGroups()
    {
        for (auto& group : groups)
            if (group.use_count() != 1)
                group = std::make_shared<Group> (*group);
    }
    // Every table made anew for 1 << newBits tables, the members put in
    // table by table (those the recent tables hide left out), then the
    // recent ones; no recent table after.
    void shard (unsigned newBits)
    {
        std::vector<std::shared_ptr<Group>> old;
        old.swap (groups);
        auto oldRecent = std::move (recent);
        recent = nullptr;
        const bool anyRecent = recentCount != 0;
        recentCount = 0;
        const auto oldBits = bits;
        const size_t oldTables = old.empty() ? 0 : size_t { 1 } << bits;
        bits = newBits;
        const size_t tables = size_t { 1 } << bits;
        groups.resize ((tables + groupMask) >> groupShift);
        for (auto& g : groups)
            g = std::make_shared<Group>();
        for (size_t t = 0; t < tables; ++t)
            groups[t >> groupShift]->tables[t & groupMask] = std::make_shared<Table>();
        for (size_t t = 0; t < oldTables; ++t)
        {
            const auto* hiding = anyRecent ? oldRecent->tables[recentOf (t, oldBits)].get() : nullptr;
            for (const auto& [key, value] : *old[t >> groupShift]->tables[t & groupMask])
                if (hiding == nullptr || hiding->count (key) == 0)
                    ownedTable (tableOf (key)).try_emplace (key, value);
        }
        if (anyRecent)
            for (const auto& r : oldRecent->tables)
                if (r != nullptr)
                    for (const auto& [key, entry] : *r)
                        if (entry.live != 0)
                            ownedTable (tableOf (key)).try_emplace (key, entry.value);
    }

    std::vector<std::shared_ptr<Group>> groups;
    unsigned bits = 0;
    size_t count_ = 0;
    std::shared_ptr<RecentGroup> recent;
    size_t recentCount = 0; // members of the recent tables, gone ones too

public:
    // try_emplace (keys[i], i) for every i in order, on an empty map
    // reserved for the keys, with the tables shared out between the chunks
    // of run (chunks, work) (work (chunk) for each chunk, any thread): each
    // table takes its keys in the same order as the loop gives them, so the
    // tables come out as the loop makes them. False when a key repeats or
    // the loop would have made the tables anew on the way; the map is then
    // to be dropped.
    template <typename Run>
    bool emplacePositionsInChunks (const int32_t* keys, size_t n, size_t chunks, Run&& run)
    {
        static_assert (std::is_integral_v<Value>);
        if (count_ == 0 && recentCount != 0)
            shard (bits); // only gone keys left: tables that hold none
        if (count_ != 0 || groups.empty() || chunks == 0 || n > (tableCount() << regrowShift))
            return false;
        ownGroups(); // the chunks below then copy only tables, each its own
        // The keys put in table order (in their order within each table),
        // so each table takes its keys one after another while it is in cache.
        const size_t tableCount = this->tableCount();
        std::vector<uint32_t> tableOfKey (n);
        std::vector<uint32_t> cursor (chunks * tableCount, 0); // chunk c's counts, then where its keys go
        run (chunks, [&] (size_t c) {
            auto* counts = cursor.data() + c * tableCount;
            for (size_t i = n * c / chunks; i < n * (c + 1) / chunks; ++i)
                ++counts[tableOfKey[i] = static_cast<uint32_t> (tableOf (keys[i]))];
        });
        const auto tableStart = bucketStartsFromChunkCounts (cursor, chunks, tableCount);
        std::vector<uint32_t> inTableOrder (n);
        run (chunks, [&] (size_t c) {
            auto* at = cursor.data() + c * tableCount;
            for (size_t i = n * c / chunks; i < n * (c + 1) / chunks; ++i)
                inTableOrder[at[tableOfKey[i]]++] = static_cast<uint32_t> (i);
        });
        std::vector<uint8_t> repeated (chunks, 0);
        run (chunks, [&] (size_t c) {
            for (size_t t = tableCount * c / chunks; t < tableCount * (c + 1) / chunks; ++t)
            {
                auto& table = writable (t);
                for (auto k = tableStart[t]; k < tableStart[t + 1]; ++k)
                    if (const auto i = inTableOrder[k]; ! table.try_emplace (keys[i], static_cast<Value> (i)).second)
                    {
                        repeated[c] = 1;
                        return;
                    }
            }
        });
        if (std::find (repeated.begin(), repeated.end(), uint8_t { 1 }) != repeated.end())
            return false;
        count_ = n;
        return true;
    }

    // Tables whose storage this map shares with `other`, whatever the recent
    // tables hold over them.
    size_t tablesStoredWith (const SharedIdMap& other) const noexcept
    {
        size_t stored = 0;
        for (size_t t = 0; t < tableCount() && t < other.tableCount(); ++t)
            stored += tableRef (t) == other.tableRef (t) ? 1 : 0;
        return stored;
    }
};

} // namespace Sonvale
