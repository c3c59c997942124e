#pragma once

// The machinery of the model's chunked lists: values by position kept in
// chunks, so an insert or erase moves the values of the chunk it lands in
// (and a small table), not every later value.
//
// ChunkStarts is the table: each chunk's first value and first position, a
// closing entry holding the count, and per `grain` positions the chunk that
// holds the step's first position. Where every chunk but the last holds at
// least a grain (Bounded), that chunk or the one after it holds any position
// up to the next step, so a read is two lookups. The steps name chunks, not
// positions: an edit moves the starts of the later chunks (one number a
// chunk) and rewrites only the steps a chunk edge moved across.
//
// ChunkWalk walks such a list (or one contiguous run) as a pointer within a
// chunk, stepping to the next chunk at its end.
//
// Chunked holds the chunks themselves with their table, by the policies the
// lists differ in: the value, the chunk sizes, whether chunks are held by
// shared pointers and copied on write (a copy of the list then shares every
// chunk until one side writes to it), and the grain. Each list builds its
// own edits (where a chunk splits, which joins) on its chunk accessors.
//
// Plain values; no thread safety of their own. A shared chunk's count of
// holders is atomic, so copies may be read and let go on other threads: a
// chunk is written only by its sole holder, after a fence so the last other
// holder's reads come first.

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/IndexIterator.h"

namespace Sonvale
{
// How many of the holders in `mine` hold what one in `theirs` holds too
// (shared, not copied).
template <typename Mine, typename Theirs>
std::size_t heldByBoth (const Mine& mine, const Theirs& theirs)
{
    std::vector<const void*> held;
    held.reserve (theirs.size());
    for (const auto& h : theirs)
        held.push_back (h.get());
    std::sort (held.begin(), held.end());
    std::size_t n = 0;
    for (const auto& h : mine)
        n += std::binary_search (held.begin(), held.end(), static_cast<const void*> (h.get())) ? 1 : 0;
    return n;
}

template <typename T, std::size_t Grain, bool Bounded = true>
struct ChunkStarts
{
    using value_type = T;
    static constexpr std::size_t grain = Grain;
    static constexpr std::size_t none = SIZE_MAX;

    struct Entry
    {
        T* first = nullptr;      // the chunk's values (null in the closing entry)
        std::uint32_t start = 0; // position of its first value; the closing entry's is the count
    };
    std::vector<Entry> entries;       // one a chunk and a closing one
    std::vector<std::uint32_t> steps; // per grain: the chunk holding its first position

    // The table of no chunks.
    static ChunkStarts closed()
    {
        ChunkStarts l;
        l.entries.resize (1);
        return l;
    }

    std::size_t chunkCount() const noexcept { return entries.size() - 1; }
    std::size_t size() const noexcept { return entries.back().start; }
    std::size_t chunkLength (std::size_t c) const noexcept { return entries[c + 1].start - entries[c].start; }

    // The chunk holding position i (below size()).
    std::size_t chunkOf (std::size_t i) const noexcept
    {
        auto c = static_cast<std::size_t> (steps[i / grain]);
        if constexpr (Bounded)
            return c + (i >= entries[c + 1].start ? 1 : 0);
        else
        {
            while (i >= entries[c + 1].start)
                ++c;
            return c;
        }
    }
    T& operator[] (std::size_t i) const noexcept
    {
        const auto* e = entries.data() + steps[i / grain];
        const auto p = static_cast<std::uint32_t> (i);
        if constexpr (Bounded)
            // Both candidates read at once, the compare picking one: no load waits on it.
            return p < e[1].start ? e[0].first[p - e[0].start] : e[1].first[p - e[1].start];
        else
        {
            while (p >= e[1].start)
                ++e;
            return e->first[p - e->start];
        }
    }

    void clear() noexcept
    {
        entries.assign (1, {});
        steps.clear();
    }

    // The entries and steps from chunk `from` on, of `chunks` (each with
    // data() and size(), or a pointer to such). The chunks from `kept` on
    // (none: none) are the ones that were there before the edit, in the same
    // places with the same values, and their entries still hold the starts
    // from before it: only their starts move.
    template <typename Holder>
    void relay (std::vector<Holder>& chunks, std::size_t from, std::size_t kept = none)
    {
        const auto n = chunks.size();
        if (kept >= n || entries.size() != n + 1)
        {
            entries.resize (n + 1);
            kept = n;
        }
        from = std::min (from, n);
        std::uint32_t start = from == 0 ? 0 : entries[from - 1].start + static_cast<std::uint32_t> (lengthOf (chunks[from - 1]));
        for (auto c = from; c < kept; ++c)
        {
            entries[c] = { dataOf (chunks[c]), start };
            start += static_cast<std::uint32_t> (lengthOf (chunks[c]));
        }
        if (kept == n)
        {
            entries[n] = { nullptr, start };
            steps.resize (stepsFor (start));
            fill (from, n);
            return;
        }
        // The kept chunks (and the closing entry) move by the same count.
        const auto by = static_cast<std::int64_t> (start) - static_cast<std::int64_t> (entries[kept].start);
        const auto count = static_cast<std::uint32_t> (static_cast<std::int64_t> (entries[n].start) + by);
        const auto stepCount = stepsFor (count);
        if (stepCount > steps.size())
            steps.resize (stepCount);
        if (by > static_cast<std::int64_t> (grain) || by < -static_cast<std::int64_t> (grain))
        {
            for (auto c = kept; c <= n; ++c)
                entries[c].start = static_cast<std::uint32_t> (entries[c].start + by);
            fill (kept, n);
        }
        else if (by > 0)
            // Moved by at most a step, a kept chunk keeps the steps inside
            // its positions; only a step its start moved across changes
            // hands, to the chunk before the lowest edge that crossed it.
            for (auto c = n + 1; c-- > kept;)
            {
                const auto was = entries[c].start, now = static_cast<std::uint32_t> (was + by);
                entries[c].start = now;
                for (auto k = stepsFor (was); k < stepsFor (now); ++k)
                    steps[k] = static_cast<std::uint32_t> (c - 1);
            }
        else if (by < 0)
            // Moved earlier: to the highest chunk whose start crossed it.
            for (auto c = kept; c <= n; ++c)
            {
                const auto was = entries[c].start, now = static_cast<std::uint32_t> (was + by);
                entries[c].start = now;
                for (auto k = stepsFor (now); k < stepsFor (was); ++k)
                    steps[k] = static_cast<std::uint32_t> (c);
            }
        // The rewritten chunks last: the moves above may have named one of
        // them for a step only they hold.
        fill (from, kept);
        steps.resize (stepCount);
    }

private:
    static constexpr std::size_t stepsFor (std::size_t count) noexcept { return (count + grain - 1) / grain; }
    template <typename Holder>
    static auto& chunkIn (Holder& h) noexcept
    {
        if constexpr (requires { *h; h.get(); })
            return *h;
        else
            return h;
    }
    template <typename Holder>
    static std::size_t lengthOf (Holder& h) noexcept
    {
        return chunkIn (h).size();
    }
    template <typename Holder>
    static T* dataOf (Holder& h) noexcept
    {
        return chunkIn (h).data();
    }
    // The steps of the positions chunks [first, last) hold.
    void fill (std::size_t first, std::size_t last) noexcept
    {
        for (auto c = first; c < last; ++c)
        {
            const auto k1 = std::min (steps.size(), stepsFor (entries[c + 1].start));
            for (auto k = stepsFor (entries[c].start); k < k1; ++k)
                steps[k] = static_cast<std::uint32_t> (c);
        }
    }
};

// A random-access iterator over a list laid out by a ChunkStarts (or over
// one contiguous run): a pointer within the chunk, stepping to the next
// chunk at its end.
template <typename Layout, bool Const = true>
class ChunkWalk : public PositionSteps<ChunkWalk<Layout, Const>>
{
    using T = std::remove_const_t<typename Layout::value_type>;

public:
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Const, const T&, T&>;
    using pointer = std::conditional_t<Const, const T*, T*>;

    ChunkWalk() = default;
    template <bool C = Const, typename = std::enable_if_t<C>>
    ChunkWalk (const ChunkWalk<Layout, false>& other) noexcept
        : layout (other.layout), pos (other.pos), item (other.item), chunkEnd (other.chunkEnd), chunk (other.chunk)
    {
    }
    // The run [flat, flat + count), at position `at`.
    ChunkWalk (pointer flat, std::size_t count, std::size_t at) noexcept : pos (at), item (flat + at), chunkEnd (flat + count) {}
    // A chunked list (null: none), at position `at`.
    ChunkWalk (const Layout* l, std::size_t at) noexcept : layout (l), pos (at) { locate(); }

    reference operator*() const noexcept { return *item; }
    pointer operator->() const noexcept { return item; }
    reference operator[] (difference_type n) const noexcept { return *(*this + n); }

    using PositionSteps<ChunkWalk>::operator++;
    ChunkWalk& operator++() noexcept
    {
        ++pos;
        if (++item == chunkEnd && layout != nullptr)
            seat (chunk + 1);
        return *this;
    }
    ChunkWalk& operator+= (difference_type n) noexcept
    {
        pos = static_cast<std::size_t> (static_cast<difference_type> (pos) + n);
        if (layout == nullptr)
            item += n;
        else
            locate();
        return *this;
    }

    // The position in the list.
    std::size_t position() const noexcept { return pos; }

private:
    template <typename, bool>
    friend class ChunkWalk;

    void seat (std::size_t c) noexcept
    {
        chunk = c;
        if (c + 1 < layout->entries.size())
        {
            item = layout->entries[c].first;
            chunkEnd = item + layout->chunkLength (c);
        }
        else
            item = chunkEnd = nullptr;
    }
    void locate() noexcept
    {
        if (layout == nullptr || pos >= layout->size())
        {
            item = chunkEnd = nullptr;
            chunk = layout == nullptr ? 0 : layout->chunkCount();
            return;
        }
        const auto c = layout->chunkOf (pos);
        seat (c);
        item += pos - layout->entries[c].start;
    }

    const Layout* layout = nullptr; // null: one contiguous run
    std::size_t pos = 0;
    pointer item = nullptr;
    pointer chunkEnd = nullptr;
    std::size_t chunk = 0;
};

// The policies a chunked list is made by: its value, the fewest values a
// chunk but the last holds (the lookup grain when bounded), the most one
// holds, and whether copies share chunks until one of them writes.
// (The table may point at the values as const, for readers that must not write.)
template <typename T, std::size_t Least, std::size_t Most, bool Shared, bool Bounded = true, typename Chunk = std::vector<T>,
          typename Pointed = T>
struct ChunkPolicy
{
    using value_type = T;
    using ChunkType = Chunk;
    using PointedType = Pointed;
    static constexpr std::size_t least = Least, most = Most;
    static constexpr bool shared = Shared, bounded = Bounded;
};

template <typename Policy>
class Chunked
{
public:
    using value_type = typename Policy::value_type;
    using T = value_type;
    using Chunk = typename Policy::ChunkType;
    static constexpr std::size_t least = Policy::least, most = Policy::most;
    static constexpr bool shared = Policy::shared;
    using Holder = std::conditional_t<shared, std::shared_ptr<Chunk>, Chunk>;
    using Layout = ChunkStarts<typename Policy::PointedType, least, Policy::bounded>;
    using const_iterator = ChunkWalk<Layout, true>;
    using iterator = ChunkWalk<Layout, false>;
    static constexpr std::size_t none = Layout::none;

    Chunked() = default;
    // A copy of chunks not shared holds values of its own: its table points at them.
    Chunked (const Chunked& other) : chunks (other.chunks), layout (other.layout) { pointAtOwnChunks(); }
    Chunked& operator= (const Chunked& other)
    {
        if (this != &other)
        {
            chunks = other.chunks;
            layout = other.layout;
            pointAtOwnChunks();
        }
        return *this;
    }
    // A list moved from is empty.
    Chunked (Chunked&& other) noexcept : chunks (std::move (other.chunks)), layout (std::exchange (other.layout, Layout::closed()))
    {
        other.chunks.clear();
    }
    Chunked& operator= (Chunked&& other) noexcept
    {
        if (this != &other)
        {
            chunks = std::move (other.chunks);
            layout = std::exchange (other.layout, Layout::closed());
            other.chunks.clear();
        }
        return *this;
    }

    std::size_t size() const noexcept { return layout.size(); }
    bool empty() const noexcept { return size() == 0; }
    std::size_t chunkCount() const noexcept { return chunks.size(); }
    const T& operator[] (std::size_t i) const noexcept { return layout[i]; }
    std::size_t chunkOf (std::size_t i) const noexcept { return layout.chunkOf (i); }
    std::size_t chunkStart (std::size_t c) const noexcept { return layout.entries[c].start; }
    std::span<const T> span (std::size_t c) const noexcept { return { layout.entries[c].first, layout.chunkLength (c) }; }
    const_iterator begin() const noexcept { return { &layout, 0 }; }
    const_iterator end() const noexcept { return { &layout, size() }; }

    static Chunk& of (Holder& h) noexcept
    {
        if constexpr (shared)
            return *h;
        else
            return h;
    }
    static const Chunk& of (const Holder& h) noexcept
    {
        if constexpr (shared)
            return *h;
        else
            return h;
    }
    const Chunk& chunk (std::size_t c) const noexcept { return of (chunks[c]); }
    // Chunk c without making it this list's own: only where it is already
    // (or the chunks are not shared).
    Chunk& chunkHeld (std::size_t c) noexcept { return of (chunks[c]); }
    // Whether chunk c is held by another copy too.
    bool chunkShared (std::size_t c) const noexcept
    {
        if constexpr (shared)
            return chunks[c].use_count() > 1;
        else
            return false;
    }
    // Chunk c to write: a copy of its own first while another holds it.
    Chunk& own (std::size_t c)
    {
        if constexpr (shared)
        {
            auto& h = chunks[c];
            if (h.use_count() != 1)
            {
                h = std::make_shared<Chunk> (*h);
                layout.entries[c].first = h->data();
            }
            else
            {
                // ThreadSanitizer does not model fences (gcc warns so under it);
                // the fence orders the last other holder's reads before our writes.
#if defined(__SANITIZE_THREAD__) && defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wtsan"
#endif
                std::atomic_thread_fence (std::memory_order_acquire);
#if defined(__SANITIZE_THREAD__) && defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic pop
#endif
            }
        }
        return of (chunks[c]);
    }
    // A new chunk with room for `room` values.
    static Holder made (std::size_t room)
    {
        Holder h {};
        if constexpr (shared)
            h = std::make_shared<Chunk>();
        of (h).reserve (room);
        return h;
    }

    // The table from chunk `from` on (see ChunkStarts::relay).
    void relay (std::size_t from, std::size_t kept = none) { layout.relay (chunks, from, kept); }
    void clear() noexcept
    {
        chunks.clear();
        layout.clear();
    }

    // f (values, count, firstPosition) for each chunk's values in [first, last), in order.
    template <typename F>
    void forEachSpan (std::size_t first, std::size_t last, F&& f) const
    {
        if (first >= last)
            return;
        for (auto c = chunkOf (first); c < chunks.size() && layout.entries[c].start < last; ++c)
        {
            const auto& e = layout.entries[c];
            const std::size_t from = std::max<std::size_t> (first, e.start), to = std::min<std::size_t> (last, layout.entries[c + 1].start);
            f (static_cast<const T*> (e.first + (from - e.start)), to - from, from);
        }
    }
    std::vector<T> toVector() const
    {
        std::vector<T> out;
        out.reserve (size());
        forEachSpan (0, size(), [&out] (const T* p, std::size_t n, std::size_t) { out.insert (out.end(), p, p + n); });
        return out;
    }
    // How many of these chunks `other` holds too (shared, not copied).
    std::size_t chunksSharedWith (const Chunked& other) const
    {
        if constexpr (shared)
            return heldByBoth (chunks, other.chunks);
        else
            return 0;
    }

    std::vector<Holder> chunks; // none empty
    Layout layout = Layout::closed();

private:
    void pointAtOwnChunks() noexcept
    {
        if constexpr (! shared)
            for (std::size_t c = 0; c < chunks.size(); ++c)
                layout.entries[c].first = chunks[c].data();
    }
};

// A chunked list that a writer may take as one vector for a bulk edit: the
// values stay there, read through the same accessors, until the owner cuts
// them into chunks again.
template <typename T>
struct FlatWhile
{
    std::vector<T> values;
    bool now = false;

    // The values gathered into one vector by gather (into), kept so from
    // here on.
    template <typename Gather>
    std::vector<T>& take (Gather&& gather)
    {
        if (! now)
        {
            std::vector<T> all;
            gather (all);
            values = std::move (all);
            now = true;
        }
        return values;
    }
    // The vector given back (empty when not flat), the list chunked again.
    std::vector<T> release() noexcept
    {
        auto all = std::move (values);
        values = {};
        now = false;
        return all;
    }
};
} // namespace Sonvale
