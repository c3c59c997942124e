#pragma once

// A table of values by position that an insert or erase changes in the
// chunk it lands in, not by moving every entry after it. The entries lie in
// chunks of minChunk up to maxChunk entries (only the last may be shorter),
// each held by a shared pointer: a copy of the table shares every chunk
// until one side writes to it (then that side copies that chunk alone).
//
// A read is two lookups in small tables: which chunk holds each grain's
// first position (a grain is minChunk positions, and no chunk but the last
// is shorter, so the chunk after that one is the only other candidate), and
// where each chunk begins. Writes go through writable(), set() or
// writeRange(), which copy a shared chunk first; reads never do.
//
// Plain value; one thread changes it at a time. Const reads may run on many
// threads, and so may writeRange on disjoint ranges of a table whose chunks
// no copy shares (a table just sized by resize() from empty).

#include <algorithm>
#include <cassert>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/Chunked.h"
#include "model/UninitialisedAllocator.h"

namespace Sonvale
{
template <typename T>
class ChunkedTable
{
public:
    static constexpr uint32_t grainShift = 10;
    static constexpr uint32_t minChunk = 1u << grainShift;
    static constexpr uint32_t nominalChunk = 2 * minChunk;
    static constexpr uint32_t maxChunk = 4 * minChunk;

private:
    // Entries made without a value are left as they come: a chunk sized to
    // be written whole is not first cleared (resize writes its values).
    using Chunk = std::vector<T, UninitialisedAllocator<T>>;
    using List = Chunked<ChunkPolicy<T, minChunk, maxChunk, true, true, Chunk>>;

public:

    ChunkedTable() = default;
    ChunkedTable (const ChunkedTable&) = default;
    ChunkedTable& operator= (const ChunkedTable&) = default;
    ChunkedTable (ChunkedTable&& other) noexcept : ChunkedTable() { swap (other); }
    ChunkedTable& operator= (ChunkedTable&& other) noexcept
    {
        if (this != &other)
        {
            clear();
            swap (other);
        }
        return *this;
    }
    explicit ChunkedTable (const std::vector<T>& values) : ChunkedTable() { assign (values.begin(), values.end()); }

    void swap (ChunkedTable& other) noexcept
    {
        list.chunks.swap (other.list.chunks);
        list.layout.entries.swap (other.list.layout.entries);
        list.layout.steps.swap (other.list.layout.steps);
    }
    friend void swap (ChunkedTable& a, ChunkedTable& b) noexcept { a.swap (b); }

    size_t size() const noexcept { return list.size(); }
    bool empty() const noexcept { return size() == 0; }
    size_t chunkCount() const noexcept { return list.chunkCount(); }

    const T& operator[] (size_t at) const noexcept { return list[at]; }
    const T& front() const noexcept { return (*this)[0]; }
    const T& back() const noexcept { return (*this)[size() - 1]; }

    // Reads by position that keep the chunk read last: a read in the same
    // chunk as the one before it costs a compare, not the two lookups.
    // Valid while the table is not changed.
    class Reader
    {
    public:
        explicit Reader (const ChunkedTable& t) noexcept : table (&t) {}
        const T& operator[] (size_t at) noexcept
        {
            const auto p = static_cast<uint32_t> (at);
            if (p - begin >= length)
                seek (p);
            return data[p - begin];
        }

    private:
        void seek (uint32_t at) noexcept
        {
            const auto& layout = table->list.layout;
            const auto c = layout.chunkOf (at);
            begin = layout.entries[c].start;
            length = layout.entries[c + 1].start - begin;
            data = layout.entries[c].first;
        }
        const ChunkedTable* table;
        uint32_t begin = 0, length = 0;
        const T* data = nullptr;
    };

    // The entry to write (its chunk copied first when a copy shares it).
    T& writable (size_t at)
    {
        const auto c = chunkOf (at);
        own (c);
        return spanData (c)[static_cast<uint32_t> (at) - spanBegin (c)];
    }
    void set (size_t at, const T& value) { writable (at) = value; }

    // f (const T* values, size_t count, size_t firstPosition) for each
    // contiguous piece of [first, last), in order.
    template <typename F>
    void readRange (size_t first, size_t last, F&& f) const
    {
        list.forEachSpan (first, last, f);
    }
    // The same with the pieces writable (shared chunks copied first).
    template <typename F>
    void writeRange (size_t first, size_t last, F&& f)
    {
        if (first >= last)
            return;
        auto c = chunkOf (first);
        for (auto at = first; at < last; ++c)
        {
            own (c);
            const auto end = std::min<size_t> (last, spanBegin (c + 1));
            f (spanData (c) + (at - spanBegin (c)), end - at, at);
            at = end;
        }
    }

    // f (const T* in, T* out, size_t count, size_t firstPosition) for each
    // contiguous piece of [first, last), in order: `out` is where the piece's
    // entries go, `in` what they hold now (the same place when this table
    // alone holds the chunk). A shared chunk's copy is written by f as it
    // reads, in one pass, rather than copied first and then rewritten.
    template <typename F>
    void transformRange (size_t first, size_t last, F&& f)
    {
        static_assert (std::is_trivially_copyable_v<T>);
        if (first >= last)
            return;
        auto c = chunkOf (first);
        for (auto at = first; at < last; ++c)
        {
            const size_t begin = spanBegin (c), end = std::min<size_t> (last, spanBegin (c + 1));
            const auto from = at - begin, n = end - at;
            if (! list.chunkShared (c))
                f (static_cast<const T*> (spanData (c) + from), spanData (c) + from, n, at);
            else
            {
                const auto& was = list.chunk (c);
                auto made = std::make_shared<Chunk> (was.size()); // each entry written below
                std::copy (was.begin(), was.begin() + static_cast<std::ptrdiff_t> (from), made->begin());
                std::copy (was.begin() + static_cast<std::ptrdiff_t> (from + n), was.end(),
                           made->begin() + static_cast<std::ptrdiff_t> (from + n));
                f (was.data() + from, made->data() + from, n, at);
                list.layout.entries[c].first = made->data();
                list.chunks[c] = std::move (made);
            }
            at = end;
        }
    }

    void clear() noexcept { list.clear(); }

    // Entries added at the end are value-initialised.
    void resize (size_t count)
    {
        const auto now = size();
        if (count == now)
            return;
        if (now == 0)
        {
            makeFresh (count, [] (T* out, size_t n, size_t) { std::fill_n (out, n, T {}); });
            return;
        }
        if (count < now)
            replace (count, now, static_cast<const T*> (nullptr), 0);
        else
        {
            const std::vector<T> added (count - now, T {});
            replace (now, now, added.data(), added.size());
        }
    }

    template <typename It>
    void assign (It first, It last)
    {
        const auto count = static_cast<size_t> (std::distance (first, last));
        makeFresh (count, [&first] (T* out, size_t n, size_t) {
            for (size_t i = 0; i < n; ++i, ++first)
                out[i] = *first;
        });
    }

    // The entries [first, last) replaced by with[0, count), those after moved
    // along: costs the chunks the range touches (and the two small tables).
    void replace (size_t first, size_t last, const T* with, size_t count)
    {
        assert (first <= last && last <= size());
        const auto total = static_cast<uint32_t> (size());
        if (list.chunks.empty())
        {
            makeFresh (count, [with] (T* out, size_t n, size_t at) { std::copy (with + at, with + at + n, out); });
            return;
        }
        const auto f = static_cast<uint32_t> (first), l = static_cast<uint32_t> (last), n = static_cast<uint32_t> (count);
        const size_t c0 = f < total ? chunkOf (f) : list.chunks.size() - 1;
        size_t c1 = l > f ? chunkOf (l - 1) : c0;
        const auto lastChunk = list.chunks.size() - 1;
        auto groupSize = [&] { return spanBegin (c1 + 1) - spanBegin (c0) - (l - f) + n; };
        if (c0 == c1 && ! list.chunkShared (c0) && groupSize() <= maxChunk
            && (groupSize() >= minChunk || (c0 == lastChunk && groupSize() > 0)))
        {
            // In place, within the one chunk.
            auto& v = list.own (c0);
            const auto a = static_cast<std::ptrdiff_t> (f - spanBegin (c0)), b = static_cast<std::ptrdiff_t> (l - spanBegin (c0));
            const auto was = b - a;
            const auto now = static_cast<std::ptrdiff_t> (n);
            if (now >= was)
            {
                std::copy (with, with + was, v.begin() + a);
                v.insert (v.begin() + b, with + was, with + now);
            }
            else
            {
                std::copy (with, with + now, v.begin() + a);
                v.erase (v.begin() + a + now, v.begin() + b);
            }
            list.relay (c0, c0 + 1);
            return;
        }
        // Chunks made again: the touched ones, with the next one while they
        // would come out too short.
        while (groupSize() < minChunk && c1 < lastChunk)
            ++c1;
        const auto size = groupSize();
        const auto groupBegin = spanBegin (c0), groupEnd = spanBegin (c1 + 1);
        const size_t pieces = size == 0 ? 0 : (size + nominalChunk - 1) / nominalChunk;
        // The group's new entries in order (kept, given, kept), then cut
        // into even pieces.
        std::vector<T> all;
        all.reserve (size);
        const auto append = [&all] (const T* values, size_t m, size_t) { all.insert (all.end(), values, values + m); };
        readRange (groupBegin, f, append);
        all.insert (all.end(), with, with + n);
        readRange (l, groupEnd, append);
        assert (all.size() == size);
        std::vector<std::shared_ptr<Chunk>> made (pieces);
        for (size_t p = 0, at = 0; p < pieces; ++p)
        {
            const auto length = size / pieces + (p < size % pieces ? 1 : 0);
            auto chunk = std::make_shared<Chunk>();
            chunk->reserve (std::max<size_t> (length, nominalChunk));
            chunk->assign (all.begin() + static_cast<std::ptrdiff_t> (at), all.begin() + static_cast<std::ptrdiff_t> (at + length));
            made[p] = std::move (chunk);
            at += length;
        }
        auto& chunks = list.chunks;
        chunks.erase (chunks.begin() + static_cast<std::ptrdiff_t> (c0), chunks.begin() + static_cast<std::ptrdiff_t> (c1 + 1));
        chunks.insert (chunks.begin() + static_cast<std::ptrdiff_t> (c0), made.begin(), made.end());
        // The chunks after the group keep their places (and only move) when
        // it is made again as many chunks as it was.
        list.relay (c0, pieces == c1 + 1 - c0 ? c0 + pieces : List::none);
    }
    void replace (size_t first, size_t last, const std::vector<T>& with) { replace (first, last, with.data(), with.size()); }
    void insert (size_t at, const T& value) { replace (at, at, &value, 1); }
    void erase (size_t first, size_t last) { replace (first, last, static_cast<const T*> (nullptr), 0); }
    void push_back (const T& value) { replace (size(), size(), &value, 1); }

    using const_iterator = typename List::const_iterator;
    const_iterator begin() const noexcept { return list.begin(); }
    const_iterator end() const noexcept { return list.end(); }

    std::vector<T> toVector() const
    {
        std::vector<T> out;
        out.reserve (size());
        readRange (0, size(), [&out] (const T* p, size_t n, size_t) { out.insert (out.end(), p, p + n); });
        return out;
    }
    // How many of this table's chunks other holds too (shared, not copied): for tests.
    size_t chunksSharedWith (const ChunkedTable& other) const { return list.chunksSharedWith (other.list); }

private:
    List list;

    size_t chunkOf (size_t at) const noexcept { return list.chunkOf (at); }
    size_t spanBegin (size_t c) const noexcept { return list.chunkStart (c); }
    T* spanData (size_t c) const noexcept { return list.layout.entries[c].first; }
    void own (size_t c) { list.own (c); }
    // Chunks of nominal size (the last the rest), each filled whole by fill (out, n, firstPosition).
    template <typename Fill>
    void makeFresh (size_t count, Fill&& fill)
    {
        clear();
        const size_t pieces = (count + nominalChunk - 1) / nominalChunk;
        list.chunks.reserve (pieces);
        for (size_t p = 0, at = 0; p < pieces; ++p)
        {
            const auto length = std::min<size_t> (nominalChunk, count - at);
            auto chunk = std::make_shared<Chunk> (length); // fill writes every entry
            fill (chunk->data(), length, at);
            list.chunks.push_back (std::move (chunk));
            at += length;
        }
        list.relay (0);
    }
};

// f (entry, position) for each entry of [first, last) of a chunked table
// (piece by piece) or of anything indexed, in order.
template <typename Table, typename F>
void forEachEntryIn (const Table& table, size_t first, size_t last, F&& f)
{
    if constexpr (requires { table.readRange (first, last, [] (const auto*, size_t, size_t) {}); })
        table.readRange (first, last, [&f] (const auto* values, size_t n, size_t at) {
            for (size_t i = 0; i < n; ++i)
                f (values[i], at + i);
        });
    else
        for (auto at = first; at < last; ++at)
            f (table[at], at);
}
} // namespace Sonvale
