#pragma once

// DenseIdMap: the IdHashMap interface over a table indexed by key offset for
// keys inside a chosen window, with an IdHashMap for the keys outside it.
// Ids come from a counter, so a solve's ids mostly fill one compact range:
// there each lookup is two indexed reads (chunk, slot) and neighbouring ids
// share cache lines. Without a window it is a plain IdHashMap.
//
// The window is held in chunks of chunkSlots slots that copies of a map share
// until one of them writes; the table of chunk pointers is itself held in
// shared groups of 32 (SharedGroupVector): a copy costs a pointer per group,
// and a write copies only the chunk it lands in and that chunk's group of
// pointers (when another map still holds them). So
// snapshots made from one kept map by a few writes share all the rest. The
// outliers are copied whole. A slot is present when it holds its own key
// (window base + offset); an absent one holds that key's complement.
//
// Iteration visits the window in ascending key order, then the outliers in
// unspecified order. Iterators and references are invalidated by any insertion
// of an outlier that grows its table, by erase and by useDenseRange, and a
// copy of the map takes from both maps' mutable iterators and references the
// right to write (they may point into a chunk the two now share).
//
// Plain value; no thread safety of its own, but maps sharing chunks may be
// used on different threads (a chunk is written only by its sole holder).
// Lookups never allocate; a mutable lookup (non-const find or begin) makes
// the chunks it reaches its own.
#include "model/FlatIdMap.h"
#include "model/SharedGroupVector.h"
#include "model/WideWords.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Sonvale
{
template <typename Key, typename Value>
class DenseIdMap : public IdMapInterface<DenseIdMap<Key, Value>, Key, Value>
{
    static_assert (std::is_integral_v<Key> && sizeof (Key) <= 4);
    using Interface = IdMapInterface<DenseIdMap<Key, Value>, Key, Value>;
    using Outliers = IdHashMap<Key, Value>;

public:
    using typename Interface::value_type;
    static constexpr size_t chunkShift = 10;
    static constexpr size_t chunkSlots = size_t { 1 } << chunkShift;

    template <bool Const>
    class Iter
    {
    public:
        using value_type = std::pair<Key, Value>;
        using Owner = std::conditional_t<Const, const DenseIdMap, DenseIdMap>;
        using OutlierIter = std::conditional_t<Const, typename Outliers::const_iterator, typename Outliers::iterator>;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;

        Iter() = default;
        Iter (Owner* m, size_t s, OutlierIter o) noexcept : map (m), slot (s), outlier (o) { skip(); }
        operator Iter<true>() const noexcept { return Iter<true> (map, slot, outlier); }

        reference operator*() const noexcept { return inWindow() ? map->slotAt (slot) : *outlier; }
        pointer operator->() const noexcept { return &**this; }
        Iter& operator++() noexcept
        {
            if (inWindow())
            {
                ++slot;
                skip();
            }
            else
                ++outlier;
            return *this;
        }
        Iter operator++ (int) noexcept
        {
            auto copy = *this;
            ++*this;
            return copy;
        }
        bool operator== (const Iter& other) const noexcept
        {
            return slot == other.slot && (inWindow() || outlier == other.outlier);
        }

    private:
        friend class DenseIdMap;
        bool inWindow() const noexcept { return slot < map->span; }
        void skip() noexcept
        {
            while (slot < map->span && ! map->presentAt (slot))
                ++slot;
        }
        Owner* map = nullptr;
        size_t slot = 0;
        OutlierIter outlier {};
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    DenseIdMap() = default;
    // Out of line: releasing or sharing the chunks is a loop over atomic
    // counts that would otherwise be inlined into every function holding a
    // map (and crowd its own loops out of the inliner's budget).
    [[gnu::noinline]] DenseIdMap (const DenseIdMap&) = default;
    [[gnu::noinline]] DenseIdMap& operator= (const DenseIdMap&) = default;
    DenseIdMap (DenseIdMap&&) noexcept = default;
    [[gnu::noinline]] DenseIdMap& operator= (DenseIdMap&&) noexcept = default;
    [[gnu::noinline]] ~DenseIdMap() = default;
    DenseIdMap (std::initializer_list<value_type> entries)
    {
        for (const auto& e : entries)
            this->insert_or_assign (e.first, e.second);
    }
    // Takes the entries of a hash map over, with no window.
    explicit DenseIdMap (Outliers hashed) : outliers (std::move (hashed)) {}

    // Keys lowest .. lowest + span - 1 are held by offset from now on; the
    // entries already held stay.
    void useDenseRange (Key lowest, size_t slots)
    {
        const auto& self = *this;
        std::vector<value_type> entries (self.begin(), self.end());
        chunks.clear();
        base = lowest;
        span = slots;
        chunks.reserve ((span + chunkSlots - 1) >> chunkShift);
        for (size_t c = 0; c << chunkShift < span; ++c)
            chunks.push_back (freshChunk (c));
        windowCount = 0;
        outliers = Outliers {};
        for (auto& e : entries)
            try_emplace (e.first, std::move (e.second));
    }

    // The map useDenseRange (lowest, slots) on an empty map and then
    // try_emplace of each key held, in ascending order, make: held (offset,
    // value) tells whether key lowest + offset is held and writes its value.
    // The window's chunks are made and filled in `chunks` chunks of
    // run (chunks, work) (work (chunk) for each, any thread), each chunk of
    // slots by one of them.
    template <typename Held, typename Run>
    static DenseIdMap windowFilledInChunks (Key lowest, size_t slots, size_t chunks, Run&& run, Held&& held)
    {
        DenseIdMap m;
        m.base = lowest;
        m.span = slots;
        const size_t count = (slots + chunkSlots - 1) >> chunkShift;
        chunks = std::clamp<size_t> (chunks, 1, std::max<size_t> (count, 1));
        std::vector<Chunk> made (count);
        std::vector<size_t> heldIn (chunks, 0);
        run (chunks, [&] (size_t part) {
            size_t n = 0;
            for (size_t c = count * part / chunks; c < count * (part + 1) / chunks; ++c)
            {
                auto chunk = std::make_shared<value_type[]> (m.lengthOf (c));
                auto* out = chunk.get();
                const auto first = c << chunkShift;
                for (size_t i = 0, length = m.lengthOf (c); i < length; ++i)
                {
                    Value value {};
                    if (held (first + i, value))
                    {
                        out[i] = { m.keyAt (first + i), std::move (value) };
                        ++n;
                    }
                    else
                        out[i] = { m.absentKey (first + i), Value {} };
                }
                made[c] = std::move (chunk);
            }
            heldIn[part] = n;
        });
        m.chunks.reserve (count);
        for (auto& chunk : made)
            m.chunks.push_back (std::move (chunk));
        for (const auto n : heldIn)
            m.windowCount += n;
        return m;
    }

    size_t size() const noexcept { return windowCount + outliers.size(); }

    void clear()
    {
        for (size_t c = 0; c < chunks.size(); ++c)
            if (chunks[c].use_count() == 1)
                markAbsent (chunks[c].get(), c);
            else
                chunks[c] = freshChunk (c);
        windowCount = 0;
        outliers.clear();
    }

    // Room for n outliers without growing; the window needs none.
    void reserve (size_t n)
    {
        if (span == 0)
            outliers.reserve (n);
    }

    // Mutable iteration may write anywhere, so every chunk becomes this map's own.
    iterator begin()
    {
        for (size_t c = 0; c < chunks.size(); ++c)
            writableChunk (c);
        return iterator (this, 0, outliers.begin());
    }
    iterator end() noexcept { return iterator (this, span, outliers.end()); }
    const_iterator begin() const noexcept { return const_iterator (this, 0, outliers.begin()); }
    const_iterator end() const noexcept { return const_iterator (this, span, outliers.end()); }

    iterator find (Key key)
    {
        if (const auto s = offsetOf (key); s < span)
        {
            if (! presentAt (s))
                return end();
            writableChunk (s >> chunkShift);
            return iterator (this, s, outliers.end());
        }
        return iterator (this, span, outliers.find (key));
    }
    const_iterator find (Key key) const noexcept
    {
        if (const auto s = offsetOf (key); s < span)
            return presentAt (s) ? const_iterator (this, s, outliers.end()) : end();
        return const_iterator (this, span, outliers.find (key));
    }
    // The value held for key, or null: find without building an iterator
    // (which walks on to the next present slot), for reads of many keys.
    const Value* valueOf (Key key) const noexcept
    {
        if (const auto s = offsetOf (key); s < span)
        {
            const auto& slot = slotAt (s);
            return slot.first == keyAt (s) ? &slot.second : nullptr;
        }
        const auto it = outliers.find (key);
        return it != outliers.end() ? &it->second : nullptr;
    }
    // IdHashMap::prefetch, for a key outside the window.
    void prefetch (Key key) const noexcept
    {
        if (offsetOf (key) >= span)
            outliers.prefetch (key);
    }
    size_t count (Key key) const noexcept
    {
        if (const auto s = offsetOf (key); s < span)
            return presentAt (s) ? 1 : 0;
        return outliers.count (key);
    }

    // The returned iterator may be written through (insert_or_assign does), so
    // the key's chunk becomes this map's own whether or not the key was held.
    template <typename... Args>
    std::pair<iterator, bool> try_emplace (Key key, Args&&... args)
    {
        if (const auto s = offsetOf (key); s < span)
        {
            auto& entry = writableChunk (s >> chunkShift)[s & chunkMask];
            if (entry.first == key)
                return { iterator (this, s, outliers.end()), false };
            entry.second = Value (std::forward<Args> (args)...);
            entry.first = key;
            ++windowCount;
            return { iterator (this, s, outliers.end()), true };
        }
        const auto [it, added] = outliers.try_emplace (key, std::forward<Args> (args)...);
        return { iterator (this, span, it), added };
    }
    // Writes to one map, many keys in a row: the window chunk last written
    // stays at hand, so keys in ascending order (a tree's notes retuned)
    // cost a compare and a store each, not a lookup through the chunk
    // table per read and write. Valid while nothing else uses the map.
    class Writer
    {
    public:
        explicit Writer (DenseIdMap& m) noexcept : map (m) {}
        // Puts `value` under key unless the map holds `same` one there
        // already (same (held, value)); true when it wrote. A key held
        // with the same value leaves its chunk shared.
        template <typename Same>
        bool assignUnlessSame (Key key, const Value& value, Same&& same)
        {
            const auto s = map.offsetOf (key);
            if (s >= map.span)
            {
                if (const auto it = std::as_const (map.outliers).find (key);
                    it != std::as_const (map.outliers).end() && same (it->second, value))
                    return false;
                map.outliers.insert_or_assign (key, value);
                return true;
            }
            const auto c = s >> chunkShift;
            if (c != chunk)
            {
                if (const auto& held = std::as_const (map).slotAt (s); held.first == key && same (held.second, value))
                    return false;
                slots = map.writableChunk (c);
                chunk = c;
            }
            auto& entry = slots[s & chunkMask];
            if (entry.first == key)
            {
                if (same (entry.second, value))
                    return false;
                entry.second = value;
                return true;
            }
            entry.first = key;
            entry.second = value;
            ++map.windowCount;
            return true;
        }

    private:
        DenseIdMap& map;
        size_t chunk = SIZE_MAX;
        value_type* slots = nullptr;
    };

    size_t erase (Key key)
    {
        if (const auto s = offsetOf (key); s < span)
        {
            if (! presentAt (s))
                return 0;
            auto& entry = writableChunk (s >> chunkShift)[s & chunkMask];
            entry.first = absentKey (s);
            entry.second = Value {};
            --windowCount;
            return 1;
        }
        return outliers.erase (key);
    }

    // A copy with every key from `from` up passed through `rename` (which
    // gives `dropped` for a key that is to go, and may not make two keys
    // one), the keys below `from` kept as they are (rename must keep them
    // too). The window keeps its base and reaches at least `through` (when
    // that lies above it, and within `most` slots); keys renamed out of it
    // are held as outliers. Window chunks wholly below `from` stay shared
    // (but one a key is renamed down into), the rest are written once, slot
    // by slot, with no lookup, so a rename by rank of the ids above one note
    // costs a pass over those slots.
    template <typename Rename>
    DenseIdMap renamedFrom (Key from, Rename rename, Key dropped, Key through, size_t most) const
    {
        DenseIdMap r;
        std::tie (r.base, r.span) = grownWindow (through, most);
        // The first slot whose key may be renamed.
        const auto d = static_cast<int64_t> (from) - static_cast<int64_t> (base);
        const size_t firstSlot = d <= 0 ? 0 : std::min<size_t> (static_cast<size_t> (d), span);
        const size_t newChunks = (r.span + chunkSlots - 1) >> chunkShift;
        r.chunks.reserve (newChunks);
        size_t keptChunks = 0;
        while (keptChunks < chunks.size() && ((keptChunks + 1) << chunkShift) <= firstSlot
               && r.lengthOf (keptChunks) == lengthOf (keptChunks))
        {
            r.chunks.push_back (chunks[keptChunks]);
            ++keptChunks;
        }
        for (size_t c = keptChunks; c < newChunks; ++c)
            r.chunks.push_back (r.freshChunk (c));
        // The shared chunks' entries stay: all but those met below.
        r.windowCount = windowCount;
        std::vector<value_type> out; // renamed out of the window
        for (size_t c = keptChunks; c < chunks.size(); ++c)
        {
            const auto* slots = chunks[c].get();
            const auto first = c << chunkShift;
            const auto key0 = static_cast<int64_t> (base) + static_cast<int64_t> (first);
            for (size_t i = 0, n = lengthOf (c); i < n; ++i)
            {
                const auto key = static_cast<Key> (key0 + static_cast<int64_t> (i));
                if (slots[i].first != key)
                    continue;
                const auto now = key < from ? key : rename (key);
                if (now == dropped)
                {
                    --r.windowCount;
                    continue;
                }
                if (const auto s = r.offsetOf (now); s < r.span)
                    r.slotFor (s, keptChunks) = { now, slots[i].second };
                else
                {
                    --r.windowCount;
                    out.emplace_back (now, slots[i].second);
                }
            }
        }
        r.placeOutliers (out, outliers, keptChunks, [&] (Key key) {
            const auto now = key < from ? key : rename (key);
            return std::pair { now != dropped, now };
        });
        return r;
    }

    // How many window chunks this map holds in common with another (tests and
    // benchmarks: what a copy shares).
    size_t chunksSharedWith (const DenseIdMap& other) const noexcept
    {
        size_t shared = 0;
        for (size_t c = 0; c < chunks.size() && c < other.chunks.size(); ++c)
            shared += chunks[c] == other.chunks[c] ? 1 : 0;
        return shared;
    }
    size_t chunkCount() const noexcept { return chunks.size(); }
    // Bytes of the window's slots, shared or not (a copy of the map allocates
    // only its chunk pointers and outliers).
    size_t chunkBytes() const noexcept { return span * sizeof (value_type); }

private:
    static constexpr size_t chunkMask = chunkSlots - 1;
    using Chunk = std::shared_ptr<value_type[]>;

    // span or more for keys outside the window.
    size_t offsetOf (Key key) const noexcept
    {
        const auto d = static_cast<int64_t> (key) - static_cast<int64_t> (base);
        return d < 0 || static_cast<uint64_t> (d) >= span ? span : static_cast<size_t> (d);
    }
    Key keyAt (size_t s) const noexcept { return static_cast<Key> (static_cast<int64_t> (base) + static_cast<int64_t> (s)); }
    Key absentKey (size_t s) const noexcept { return static_cast<Key> (~keyAt (s)); }
    const value_type& slotAt (size_t s) const noexcept { return chunks[s >> chunkShift][s & chunkMask]; }
    // Only where the chunk is this map's own already (a mutable find or begin
    // made it so), so the table is read, not written.
    value_type& slotAt (size_t s) noexcept { return std::as_const (chunks)[s >> chunkShift][s & chunkMask]; }
    bool presentAt (size_t s) const noexcept { return slotAt (s).first == keyAt (s); }

    size_t lengthOf (size_t c) const noexcept { return std::min (chunkSlots, span - (c << chunkShift)); }
    void markAbsent (value_type* slots, size_t c) const noexcept
    {
        const auto first = c << chunkShift;
        for (size_t i = 0, n = lengthOf (c); i < n; ++i)
        {
            slots[i].first = absentKey (first + i);
            slots[i].second = Value {};
        }
    }
    Chunk freshChunk (size_t c) const
    {
        auto chunk = std::make_shared<value_type[]> (lengthOf (c));
        markAbsent (chunk.get(), c);
        return chunk;
    }
    // Slot s of a map whose chunks from `fresh` on are its own: one below
    // (a key renamed down past the first renamed one) is copied first.
    value_type& slotFor (size_t s, size_t fresh)
    {
        const auto c = s >> chunkShift;
        return (c < fresh ? writableChunk (c) : std::as_const (chunks)[c].get())[s & chunkMask];
    }
    // Chunk c, copied first when another map holds it too.
    value_type* writableChunk (size_t c)
    {
        auto& chunk = chunks[c]; // its group of pointers made this map's own first
        if (chunk.use_count() != 1) [[unlikely]]
            return ownCopyOf (c);
        // The last other holder may have let go on another thread just now:
        // its reads come before this write.
        std::atomic_thread_fence (std::memory_order_acquire);
        return chunk.get();
    }
    // Out of line, so that a write stays small where it is inlined.
    [[gnu::noinline]] value_type* ownCopyOf (size_t c)
    {
        const auto n = lengthOf (c);
        // Every slot is copied over: none is set first (a retune of a
        // whole tree copies every chunk of its answers).
        auto own = chunkToOverwrite (n);
        std::copy_n (chunks[c].get(), n, own.get());
        chunks[c] = std::move (own);
        return chunks[c].get();
    }

    // A chunk of n slots that the caller writes every one of next: its
    // storage left as it comes (make_shared_for_overwrite would still
    // value-initialise each pair, as many writes again as the copy).
    static Chunk chunkToOverwrite (size_t n)
    {
        if constexpr (std::is_trivially_copy_constructible_v<value_type> && std::is_trivially_destructible_v<value_type>)
        {
            struct alignas (value_type) Bytes
            {
                unsigned char of[sizeof (value_type)];
            };
            auto storage = std::make_shared_for_overwrite<Bytes[]> (n);
            auto* slots = reinterpret_cast<value_type*> (storage.get());
            return Chunk (std::move (storage), slots);
        }
        else
            return std::make_shared<value_type[]> (n);
    }
    // Slots [0, n) of `in`, which stand for the keys from inKey on, written
    // to `out` for the keys from outKey on: each present entry with its
    // value, each absent slot absent. Where a slot is a 32-bit key and a
    // 32-bit number, two slots a step with no branch: a stretch of ids
    // moved costs a few instructions a slot, not a compare and a jump.
    static void copySlotsRekeyed (const value_type* in, value_type* out, size_t n, Key inKey, Key outKey) noexcept
    {
        size_t j = 0;
#if defined(__SSE2__)
        if constexpr (sizeof (Key) == 4 && sizeof (Value) == 4 && std::is_arithmetic_v<Value> && sizeof (value_type) == 8)
        {
#if defined(__x86_64__)
            if (n >= 8 && hasWideWords())
            {
                j = copyKeyedWordsRekeyedWide (in, out, n, static_cast<uint32_t> (inKey), static_cast<uint32_t> (outKey) - static_cast<uint32_t> (inKey));
                inKey = static_cast<Key> (static_cast<uint32_t> (inKey) + static_cast<uint32_t> (j));
                outKey = static_cast<Key> (static_cast<uint32_t> (outKey) + static_cast<uint32_t> (j));
                in += j;
                out += j;
                n -= j;
                j = 0;
            }
#endif
            const auto keyLane = [] (uint32_t k0, uint32_t k1) {
                return _mm_setr_epi32 (static_cast<int32_t> (k0), 0, static_cast<int32_t> (k1), 0);
            };
            // A present key moves by the step; an absent slot's complement
            // (~key) by minus the step, so it is the complement of its new
            // key, and its value (Value {}) stays. A complement never lands
            // on its slot's new key (~k - s == k + s has no solution modulo
            // 2^32), so a slot is present after exactly when it was before.
            const auto inK = static_cast<uint32_t> (inKey), step = static_cast<uint32_t> (outKey) - inK;
            __m128i expected = keyLane (inK, inK + 1);
            const __m128i two = keyLane (2, 2), twoSteps = keyLane (2 * step, 2 * step), back = keyLane (0u - step, 0u - step);
            // Four slots a step (two words, their compares apart), then two.
            const __m128i four = keyLane (4, 4);
            for (; j + 4 <= n; j += 4)
            {
                const __m128i x = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (in + j));
                const __m128i y = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (in + j + 2));
                const __m128i presentX = _mm_cmpeq_epi32 (x, expected);
                const __m128i presentY = _mm_cmpeq_epi32 (y, _mm_add_epi32 (expected, two));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + j), _mm_add_epi32 (x, _mm_add_epi32 (_mm_and_si128 (presentX, twoSteps), back)));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + j + 2),
                                  _mm_add_epi32 (y, _mm_add_epi32 (_mm_and_si128 (presentY, twoSteps), back)));
                expected = _mm_add_epi32 (expected, four);
            }
            for (; j + 2 <= n; j += 2)
            {
                const __m128i x = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (in + j));
                // The key lanes all ones where the slot holds its own key
                // (the value lanes' compare is masked out by twoSteps).
                const __m128i present = _mm_cmpeq_epi32 (x, expected);
                const __m128i move = _mm_add_epi32 (_mm_and_si128 (present, twoSteps), back);
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + j), _mm_add_epi32 (x, move));
                expected = _mm_add_epi32 (expected, two);
            }
        }
#endif
        for (; j < n; ++j)
        {
            const auto now = static_cast<Key> (outKey + static_cast<Key> (j));
            out[j] = in[j].first == static_cast<Key> (inKey + static_cast<Key> (j)) ? value_type { now, in[j].second }
                                                                                   : value_type { static_cast<Key> (~now), Value {} };
        }
    }

    Key base {};
    size_t span = 0;           // window slots; chunk c holds offsets c * chunkSlots ..
    SharedGroupVector<Chunk> chunks; // each chunkSlots long, the last one what is left
    size_t windowCount = 0;
    Outliers outliers;

public:
    // A copy with every key in [lo, hi) moved by `shift` and every other key
    // kept; no moved key may land on a kept one. The window keeps its base
    // and grows to reach `through` as renamedFrom grows it (when that lies
    // above it, and within `most` slots); keys moved out of it are held as
    // outliers. Window chunks that neither range reaches stay shared; the
    // others are written once, slot by slot, with no lookup, so moving a
    // block of ids by a step costs a pass over their slots alone.
    DenseIdMap withKeyRangeShifted (Key lo, Key hi, int64_t shift, Key through, size_t most) const
    {
        DenseIdMap r;
        std::tie (r.base, r.span) = grownWindow (through, most);
        const auto from = static_cast<int64_t> (lo), to = static_cast<int64_t> (hi);
        const auto movedFrom = from + shift, movedTo = to + shift;
        const auto moves = [from, to] (int64_t key) { return key >= from && key < to; };
        const auto arrives = [movedFrom, movedTo] (int64_t key) { return key >= movedFrom && key < movedTo; };
        const auto b = static_cast<int64_t> (base);
        const size_t newChunks = (r.span + chunkSlots - 1) >> chunkShift;
        r.chunks.reserve (newChunks);
        r.windowCount = windowCount;
        for (size_t c = 0; c < newChunks; ++c)
        {
            const auto first = static_cast<int64_t> (c << chunkShift);
            const auto length = r.lengthOf (c);
            const auto key0 = b + first, key1 = key0 + static_cast<int64_t> (length); // [key0, key1)
            const bool reached = (key0 < to && key1 > from) || (key0 < movedTo && key1 > movedFrom);
            if (! reached && c < chunks.size() && lengthOf (c) == length)
            {
                r.chunks.push_back (chunks[c]);
                continue;
            }
            // In runs of keys alike: a key that arrives takes the entry moved
            // to it (from a slot of the old window, else from the outliers
            // below), a key that moves away leaves its slot, any other keeps
            // its own.
            auto chunk = chunkToOverwrite (length);
            auto* slots = chunk.get();
            for (auto key = key0; key < key1;)
            {
                auto end = key1;
                for (const auto bound : { from, to, movedFrom, movedTo })
                    if (bound > key && bound < end)
                        end = bound;
                const bool arrive = arrives (key);
                auto* out = slots + (key - key0);
                if (! arrive && moves (key))
                    for (auto k = key; k < end; ++k, ++out)
                        *out = { static_cast<Key> (~static_cast<Key> (k)), Value {} };
                else
                    copyRekeyedInto (out, key, arrive ? key - shift : key, end - key);
                key = end;
            }
            r.chunks.push_back (std::move (chunk));
        }
        // The window's moved keys that leave the new window (only the old
        // slots whose keys land below its base or past its end are read
        // again), and the outliers, each where it now belongs.
        std::vector<value_type> out;
        const auto firstMoved = std::max<int64_t> (from - b, 0);
        const auto endMoved = std::min<int64_t> (to - b, static_cast<int64_t> (span));
        const auto leave = [&] (int64_t first, int64_t end) {
            for (auto s = first; s < end; ++s)
            {
                const auto& entry = slotAt (static_cast<size_t> (s));
                if (entry.first != keyAt (static_cast<size_t> (s)))
                    continue;
                --r.windowCount;
                out.emplace_back (static_cast<Key> (static_cast<int64_t> (entry.first) + shift), entry.second);
            }
        };
        leave (firstMoved, std::min (endMoved, -shift));
        leave (std::max (firstMoved, static_cast<int64_t> (r.span) - shift), endMoved);
        r.placeOutliers (out, outliers, r.chunks.size(), [&] (Key key) {
            return std::pair { true, moves (key) ? static_cast<Key> (static_cast<int64_t> (key) + shift) : key };
        });
        return r;
    }

    // A stretch of keys [begin, end) that moves by `shift`, or goes.
    struct KeyRun
    {
        Key begin {}, end {};
        int64_t shift = 0;
        bool dropped = false;
    };
    // The window renamedFrom and withKeyRangeShifted give a copy: this one's
    // base, grown to reach `through` when that lies above it within `most`
    // slots. (first: base, second: slots.)
    std::pair<Key, size_t> grownWindow (Key through, size_t most) const noexcept
    {
        auto slots = span;
        if (span > 0)
        {
            const auto reach = static_cast<int64_t> (through) - static_cast<int64_t> (base) + 1;
            if (reach > static_cast<int64_t> (span) && static_cast<uint64_t> (reach) <= most)
                slots = static_cast<size_t> (reach);
        }
        return { base, slots };
    }
    // The window for a copy whose block of `count` keys [first, through]
    // was moved there: the grown window (grownWindow) when it reaches the
    // block; when the block left its reach, one moved to take it (from the
    // lower of its base and `first` when that spans at most `most` slots,
    // else the block alone), so the block is not held key by key as
    // outliers. `moved` tells which.
    std::pair<Key, size_t> windowForBlock (Key first, Key through, size_t count, size_t most, bool& moved) const noexcept
    {
        const auto [grownBase, grownSlots] = grownWindow (through, most);
        moved = grownSlots > 0 && count > 0
                && (first < grownBase || static_cast<int64_t> (through) >= static_cast<int64_t> (grownBase) + static_cast<int64_t> (grownSlots));
        if (! moved)
            return { grownBase, grownSlots };
        const auto lowest = std::min (grownBase, first);
        const auto reach = static_cast<uint64_t> (static_cast<int64_t> (through) - static_cast<int64_t> (lowest) + 1);
        return reach <= most ? std::pair<Key, size_t> { lowest, static_cast<size_t> (reach) } : std::pair<Key, size_t> { first, count };
    }
    // A copy with each stretch of `runs` moved by its step (or dropped):
    // runs ascending and apart, the stretches that move landing ascending
    // and apart too (an order-keeping rename), every key in no run kept,
    // and no moved key landing on a kept one. The copy's window is
    // [windowBase, windowBase + windowSlots); the keys outside it are held
    // as outliers. With the window grownWindow gives, the copy holds the
    // same entries, window count and outliers (inserted in the same order)
    // as renamedFrom gives for the same rename, and the window chunks no
    // run leaves or reaches stay shared; the others are written once, a
    // stretch of slots at a time, with no per-key call. A window moved
    // elsewhere (a block of keys moved far) costs one pass over its slots
    // where the kept window would hold the block as outliers.
    DenseIdMap withKeyRunsMoved (const std::vector<KeyRun>& runs, Key windowBase, size_t windowSlots) const
    {
        DenseIdMap r;
        r.base = windowBase;
        r.span = windowSlots;
        const auto moves = RunMoves::of (runs);
        const size_t newChunks = (r.span + chunkSlots - 1) >> chunkShift;
        r.chunks.resize (newChunks);
        for (size_t c = 0; c < newChunks; ++c)
            r.chunks[c] = chunkWithRunsMoved (r, c, moves);
        // The old window's entries that go, and those that land outside the
        // new window, in ascending old key order (as renamedFrom meets them).
        std::vector<value_type> out;
        r.windowCount = windowCount - leavingWindow (r, moves, out);
        r.placeOutliers (out, outliers, r.chunks.size(), [&moves] (Key key) {
            auto now = static_cast<int64_t> (key);
            if (const auto* run = moves.fromRunHolding (now))
            {
                if (run->dropped)
                    return std::pair { false, key };
                now += run->shift;
            }
            return std::pair { true, static_cast<Key> (now) };
        });
        return r;
    }

private:
    // The runs of a withKeyRunsMoved that change anything, where they were
    // (from) and where the moved ones land (to), each ascending.
    struct Stretch
    {
        int64_t begin, end, shift;
        bool dropped;
    };
    struct RunMoves
    {
        std::vector<Stretch> from, to;
        int64_t lowestLanding = INT64_MAX, highestLanding = INT64_MIN; // the moved keys' new ones span these

        static RunMoves of (const std::vector<KeyRun>& runs)
        {
            RunMoves m;
            m.from.reserve (runs.size());
            m.to.reserve (runs.size());
            for (const auto& run : runs)
            {
                if (run.begin >= run.end || (run.shift == 0 && ! run.dropped))
                    continue;
                m.from.push_back ({ run.begin, run.end, run.shift, run.dropped });
                if (! run.dropped)
                {
                    m.to.push_back ({ run.begin + run.shift, run.end + run.shift, run.shift, false });
                    m.lowestLanding = std::min (m.lowestLanding, m.to.back().begin);
                    m.highestLanding = std::max (m.highestLanding, m.to.back().end);
                }
            }
            return m;
        }
        static size_t firstEndingAfter (const std::vector<Stretch>& stretches, int64_t key)
        {
            return static_cast<size_t> (std::partition_point (stretches.begin(), stretches.end(),
                                                              [key] (const Stretch& s) { return s.end <= key; })
                                        - stretches.begin());
        }
        // The run that held key (null: none).
        const Stretch* fromRunHolding (int64_t key) const
        {
            const auto i = firstEndingAfter (from, key);
            return i < from.size() && from[i].begin <= key ? &from[i] : nullptr;
        }
    };

    // The old entries of keys [source, source + n) written to out under the
    // keys from `now` on (each absent where the old window holds none).
    void copyRekeyedInto (value_type* out, int64_t now, int64_t source, int64_t n) const noexcept
    {
        const auto b = static_cast<int64_t> (base);
        for (int64_t done = 0; done < n;)
        {
            const auto s = source + done - b;
            auto step = n - done;
            if (s < 0 || s >= static_cast<int64_t> (span))
            {
                if (s < 0)
                    step = std::min (step, -s);
                for (const auto stop = done + step; done < stop; ++done)
                    out[done] = { static_cast<Key> (~static_cast<Key> (now + done)), Value {} };
                continue;
            }
            // Old slots from here on, within one old chunk.
            const auto at = static_cast<size_t> (s);
            step = std::min<int64_t> (step, static_cast<int64_t> (lengthOf (at >> chunkShift) - (at & chunkMask)));
            const auto* in = chunks[at >> chunkShift].get() + (at & chunkMask);
            copySlotsRekeyed (in, out + done, static_cast<size_t> (step), static_cast<Key> (source + done), static_cast<Key> (now + done));
            done += step;
        }
    }

    // Chunk c of r (the copy withKeyRunsMoved makes): this map's own when no
    // run leaves or reaches it and the window stands, else written once, a
    // stretch of slots at a time.
    Chunk chunkWithRunsMoved (const DenseIdMap& r, size_t c, const RunMoves& moves) const
    {
        const auto& from = moves.from;
        const auto& to = moves.to;
        const auto length = r.lengthOf (c);
        const auto key0 = static_cast<int64_t> (r.base) + static_cast<int64_t> (c << chunkShift), key1 = key0 + static_cast<int64_t> (length);
        auto si = RunMoves::firstEndingAfter (from, key0), ti = RunMoves::firstEndingAfter (to, key0);
        const bool reached = (si < from.size() && from[si].begin < key1) || (ti < to.size() && to[ti].begin < key1);
        if (! reached && r.base == base && c < chunks.size() && lengthOf (c) == length)
            return chunks[c];
        auto chunk = chunkToOverwrite (length);
        auto* slots = chunk.get();
        for (auto k = key0; k < key1;)
        {
            const bool inFrom = si < from.size() && from[si].begin <= k;
            const bool inTo = ti < to.size() && to[ti].begin <= k;
            auto end = key1;
            if (si < from.size())
                end = std::min (end, inFrom ? from[si].end : from[si].begin);
            if (ti < to.size())
                end = std::min (end, inTo ? to[ti].end : to[ti].begin);
            auto* out = slots + (k - key0);
            if (inTo)
            {
                copyRekeyedInto (out, k, k - to[ti].shift, end - k);
                // A kept key here (none, when nothing meets) keeps its entry.
                if (! inFrom)
                    keepHeldEntries (out, k, end);
            }
            else if (inFrom)
                for (auto key = k; key < end; ++key, ++out)
                    *out = { static_cast<Key> (~static_cast<Key> (key)), Value {} };
            else
                copyRekeyedInto (out, k, k, end - k);
            k = end;
            while (si < from.size() && from[si].end <= k)
                ++si;
            while (ti < to.size() && to[ti].end <= k)
                ++ti;
        }
        return chunk;
    }
    // Where out (the slots of keys [k, end)) holds no entry but this map
    // holds one for the key, that entry.
    void keepHeldEntries (value_type* out, int64_t k, int64_t end) const noexcept
    {
        // Only keys inside the old window can be held; the bounds are locals
        // because the writes through out could otherwise alias them.
        const auto b = static_cast<int64_t> (base);
        const auto first = std::max (k, b), last = std::min (end, b + static_cast<int64_t> (span));
        for (auto key = first; key < last; ++key)
            if (const auto& held = slotAt (static_cast<size_t> (key - b));
                out[key - k].first != static_cast<Key> (key) && held.first == static_cast<Key> (key))
                out[key - k] = held;
    }
    // The entries of this map's window that withKeyRunsMoved's copy r holds
    // as outliers (put in out, under their new keys, in ascending old key
    // order) or drops: returns how many of its window's entries it loses.
    size_t leavingWindow (const DenseIdMap& r, const RunMoves& moves, std::vector<value_type>& out) const
    {
        const auto b = static_cast<int64_t> (base);
        const auto oldEnd = b + static_cast<int64_t> (span);
        const auto newBegin = static_cast<int64_t> (r.base), newEnd = newBegin + static_cast<int64_t> (r.span);
        size_t lost = 0;
        const auto heldIn = [&] (int64_t lo, int64_t hi) {
            size_t n = 0;
            for (auto key = lo; key < hi; ++key)
                n += slotAt (static_cast<size_t> (key - b)).first == static_cast<Key> (key) ? 1 : 0;
            return n;
        };
        // Keys [lo, hi) of the old window moved by `shift`: those landing outside.
        const auto leaveOutside = [&] (int64_t lo, int64_t hi, int64_t shift) {
            const auto leave = [&] (int64_t first, int64_t last) {
                for (auto key = first; key < last; ++key)
                    if (const auto& entry = slotAt (static_cast<size_t> (key - b)); entry.first == static_cast<Key> (key))
                    {
                        ++lost;
                        out.emplace_back (static_cast<Key> (key + shift), entry.second);
                    }
            };
            leave (lo, std::min (hi, newBegin - shift));
            leave (std::max (lo, newEnd - shift), hi);
        };
        // With the old window inside the new one and every moved key landing
        // there, none leaves: only the dropped ones are counted out.
        const bool noneLeaves = newBegin <= b && oldEnd <= newEnd
                                && (moves.to.empty() || (moves.lowestLanding >= newBegin && moves.highestLanding <= newEnd));
        auto kept = b; // the old window's keys from here to the next run are kept
        for (const auto& run : moves.from)
        {
            const auto first = std::clamp (run.begin, b, oldEnd), last = std::clamp (run.end, b, oldEnd);
            if (! noneLeaves)
            {
                leaveOutside (kept, std::max (kept, first), 0);
                kept = std::max (kept, last);
            }
            if (run.dropped)
                lost += heldIn (first, last);
            else if (! noneLeaves)
                leaveOutside (first, last, run.shift);
        }
        if (! noneLeaves)
            leaveOutside (kept, oldEnd, 0);
        return lost;
    }
    // Puts into this map (a copy being made, whose chunks from `fresh` on
    // are its own) the entries `out` as outliers, then each of the source's
    // outliers under newKey (key) (first: whether it stays, second: its key)
    // in the window or among the outliers.
    template <typename NewKey>
    void placeOutliers (const std::vector<value_type>& out, const Outliers& sourceOutliers, size_t fresh, NewKey&& newKey)
    {
        if (! sourceOutliers.empty() || ! out.empty())
            outliers.reserve (sourceOutliers.size() + out.size());
        for (const auto& [key, value] : out)
            outliers.insert_or_assign (key, value);
        for (const auto& [key, value] : sourceOutliers)
        {
            const auto [stays, now] = newKey (key);
            if (! stays)
                continue;
            if (const auto s = offsetOf (now); s < span)
            {
                slotFor (s, fresh) = { now, value };
                ++windowCount;
            }
            else
                outliers.insert_or_assign (now, value);
        }
    }
};
} // namespace Sonvale
