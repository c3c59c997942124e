#pragma once

// The link store's list in chunks of at most `chunkLinks` links, so an erase
// or insert in the middle moves the rest of one chunk (and a table of chunk
// starts), not every later link. Reading by position finds the chunk by a
// binary search over the starts; a walk over the list goes chunk by chunk
// (the iterator does) at the cost of a plain vector's.
//
// For a bulk edit the list can be handed out as one vector (asVector); it
// stays one, read as a single chunk, until the next change through the list
// takes it back into chunks (settle).
//
// A copy of the list shares its chunks (SharedLinkList hands such copies to
// the render snapshots): a chunk another copy holds is copied by the list
// that next writes to it, so a copy keeps what it read and costs the table
// of chunks, not the links.
//
// LinkListView reads either such a list or one contiguous run, as a const
// std::vector<HarmonicLink> reads (and converts to one, copying).
//
// Plain value; no thread safety of its own. A chunk's count of holders is
// atomic, so copies may be read and let go on other threads while the list
// writes: none writes a chunk another holds.

#include "model/HarmonicLink.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace Sonvale
{
class ChunkedLinkList
{
public:
    static constexpr size_t chunkLinks = 256;

    size_t size() const noexcept { return asWhole ? whole.size() : count; }
    bool empty() const noexcept { return size() == 0; }
    size_t chunkCount() const noexcept { return asWhole ? (whole.empty() ? 0 : 1) : chunks.size(); }
    std::span<const HarmonicLink> chunk (size_t c) const noexcept
    {
        return asWhole ? std::span<const HarmonicLink> (whole) : std::span<const HarmonicLink> (*chunks[c]);
    }
    size_t chunkStart (size_t c) const noexcept { return asWhole ? 0 : starts[c]; }

    // The chunk holding position p (below size()).
    size_t chunkOf (size_t p) const noexcept
    {
        if (asWhole)
            return 0;
        // No chunk holds more than chunkLinks, so p's is at or after p / chunkLinks.
        const auto from = starts.begin() + static_cast<std::ptrdiff_t> (std::min (p / chunkLinks, chunks.size() - 1));
        return static_cast<size_t> (std::upper_bound (from, starts.end() - 1, p) - starts.begin()) - 1;
    }
    const HarmonicLink& operator[] (size_t p) const noexcept
    {
        if (asWhole)
            return whole[p];
        const auto c = chunkOf (p);
        return (*chunks[c])[p - starts[c]];
    }
    // For writing: the chunk is this list's own from here on.
    HarmonicLink& operator[] (size_t p)
    {
        if (asWhole)
            return whole[p];
        const auto c = chunkOf (p);
        return own (c)[p - starts[c]];
    }
    // For writing through a reference kept past other calls (a link handed
    // out): the chunk is lent, and copies get a copy of it rather than it,
    // so a write through the reference never reaches a copy nor moves the
    // chunk. It stays lent until the links move (an insert or erase: the
    // reference is stale then) or two shares and two periods (endPeriod)
    // have passed, the longest a handed-out link may be written after.
    HarmonicLink& lend (size_t p)
    {
        if (asWhole)
            return whole[p];
        const auto c = chunkOf (p);
        auto& chunk = own (c);
        const auto it = std::lower_bound (lent.begin(), lent.end(), &chunk, [] (const Lent& l, const Chunk* x) { return l.chunk < x; });
        if (it != lent.end() && it->chunk == &chunk)
            *it = { &chunk, 2, 2 };
        else
            lent.insert (it, { &chunk, 2, 2 });
        return chunk[p - starts[c]];
    }
    // A period of the store's change marks ended (see lend).
    void endPeriod() noexcept { age (&Lent::periods); }
    // Whether chunk c is held by another copy too (for tests).
    bool chunkShared (size_t c) const noexcept { return ! asWhole && chunks[c].use_count() > 1; }

    // The list as one vector to edit at will, until the next change through
    // the list (settle takes it back into chunks).
    std::vector<HarmonicLink>& asVector()
    {
        if (! asWhole)
        {
            auto all = toVector();
            clear();
            whole = std::move (all);
            asWhole = true;
        }
        return whole;
    }
    void settle()
    {
        if (! asWhole)
            return;
        auto all = std::move (whole);
        whole = {};
        asWhole = false;
        assign (all);
    }

    void clear() noexcept
    {
        lent.clear();
        whole = {};
        asWhole = false;
        chunks.clear();
        starts.assign (1, 0);
        count = 0;
    }
    void assign (std::span<const HarmonicLink> links)
    {
        clear();
        chunks.reserve ((links.size() + chunkLinks - 1) / chunkLinks);
        for (size_t at = 0; at < links.size(); at += chunkLinks)
        {
            const auto n = std::min (chunkLinks, links.size() - at);
            chunks.push_back (newChunk());
            chunks.back()->assign (links.begin() + static_cast<std::ptrdiff_t> (at), links.begin() + static_cast<std::ptrdiff_t> (at + n));
            starts.push_back (at + n);
        }
        count = links.size();
    }
    void push_back (const HarmonicLink& link)
    {
        settle();
        if (chunks.empty() || chunks.back()->size() == chunkLinks)
        {
            chunks.push_back (newChunk());
            starts.push_back (count);
        }
        own (chunks.size() - 1).push_back (link);
        starts.back() = ++count;
    }

    // Erases the links at the positions (ascending, no repeats, in range),
    // keeping the order of the rest: each chunk with one moves its own tail.
    void eraseAscending (const std::vector<size_t>& positions)
    {
        settle();
        if (positions.empty())
            return;
        lent.clear(); // links move: references handed out are stale
        const auto firstChunk = chunkOf (positions.front());
        size_t k = 0;
        auto lastChunk = firstChunk;
        for (auto c = firstChunk; k < positions.size(); ++c)
        {
            lastChunk = c;
            const auto begin = starts[c];
            const auto end = begin + chunks[c]->size();
            if (positions[k] >= end)
                continue;
            auto& chunk = own (c);
            auto out = chunk.begin() + static_cast<std::ptrdiff_t> (positions[k] - begin);
            while (k < positions.size() && positions[k] < end)
            {
                const auto runBegin = chunk.begin() + static_cast<std::ptrdiff_t> (positions[k] - begin + 1);
                const auto runEnd = k + 1 < positions.size() && positions[k + 1] < end
                                        ? chunk.begin() + static_cast<std::ptrdiff_t> (positions[k + 1] - begin)
                                        : chunk.end();
                out = std::move (runBegin, runEnd, out);
                ++k;
            }
            chunk.erase (out, chunk.end());
        }
        count -= positions.size();
        tidy (firstChunk, lastChunk);
    }
    // Erases [first, last).
    void erase (size_t first, size_t last)
    {
        std::vector<size_t> positions;
        positions.reserve (last - first);
        for (auto p = first; p < last; ++p)
            positions.push_back (p);
        eraseAscending (positions);
    }
    // Puts n copies of `fill` in at position `at` (at most size()).
    void insert (size_t at, size_t n, const HarmonicLink& fill)
    {
        settle();
        if (n == 0)
            return;
        lent.clear(); // links move: references handed out are stale
        if (at == count)
        {
            for (size_t j = 0; j < n; ++j)
                push_back (fill);
            return;
        }
        const auto c = chunkOf (at);
        auto& chunk = own (c);
        const auto offset = at - starts[c];
        if (chunk.size() + n <= chunkLinks)
            chunk.insert (chunk.begin() + static_cast<std::ptrdiff_t> (offset), n, fill);
        else
        {
            // The chunk's links from `offset` on, with the new ones before
            // them, go to chunks of their own after it.
            std::vector<HarmonicLink> rest (n, fill);
            rest.insert (rest.end(), chunk.begin() + static_cast<std::ptrdiff_t> (offset), chunk.end());
            chunk.erase (chunk.begin() + static_cast<std::ptrdiff_t> (offset), chunk.end());
            std::vector<std::shared_ptr<Chunk>> made;
            for (size_t from = 0; from < rest.size(); from += chunkLinks)
            {
                made.push_back (newChunk());
                made.back()->assign (rest.begin() + static_cast<std::ptrdiff_t> (from),
                                    rest.begin() + static_cast<std::ptrdiff_t> (std::min (rest.size(), from + chunkLinks)));
            }
            chunks.insert (chunks.begin() + static_cast<std::ptrdiff_t> (c + 1), std::make_move_iterator (made.begin()),
                           std::make_move_iterator (made.end()));
            starts.resize (chunks.size() + 1);
        }
        count += n;
        tidy (c, c + 1 + n / chunkLinks);
    }

    // A copy for a reader to keep: it shares every chunk but those lent
    // since the share before this one (it gets copies of those). Costs the
    // table of chunks.
    ChunkedLinkList share() const
    {
        ChunkedLinkList copy (*this);
        age (&Lent::shares);
        return copy;
    }

    ChunkedLinkList() = default;
    ChunkedLinkList (const ChunkedLinkList& other)
        : chunks (other.chunks), starts (other.starts), count (other.count), whole (other.whole), asWhole (other.asWhole)
    {
        for (auto& chunk : chunks)
            if (other.isLent (chunk.get()))
                chunk = std::make_shared<Chunk> (*chunk);
    }
    ChunkedLinkList& operator= (const ChunkedLinkList& other)
    {
        if (this != &other)
        {
            auto copy (other);
            *this = std::move (copy);
        }
        return *this;
    }
    // A list moved from is empty (its sizes go with its chunks).
    ChunkedLinkList (ChunkedLinkList&& other) noexcept
        : chunks (std::move (other.chunks)), starts (std::exchange (other.starts, { 0 })),
          count (std::exchange (other.count, 0)), whole (std::move (other.whole)),
          asWhole (std::exchange (other.asWhole, false)), lent (std::move (other.lent))
    {
        other.chunks.clear();
        other.whole.clear();
        other.lent.clear();
    }
    ChunkedLinkList& operator= (ChunkedLinkList&& other) noexcept
    {
        if (this != &other)
        {
            chunks = std::move (other.chunks);
            starts = std::exchange (other.starts, { 0 });
            count = std::exchange (other.count, 0);
            whole = std::move (other.whole);
            asWhole = std::exchange (other.asWhole, false);
            lent = std::move (other.lent);
            other.chunks.clear();
            other.whole.clear();
            other.lent.clear();
        }
        return *this;
    }

    std::vector<HarmonicLink> toVector() const
    {
        if (asWhole)
            return whole;
        std::vector<HarmonicLink> out;
        out.reserve (count);
        for (const auto& chunk : chunks)
            out.insert (out.end(), chunk->begin(), chunk->end());
        return out;
    }

private:
    using Chunk = std::vector<HarmonicLink>;
    std::vector<std::shared_ptr<Chunk>> chunks;    // none empty; shared with copies until written
    std::vector<size_t> starts { 0 };              // chunks.size() + 1: each chunk's first position, then size()
    size_t count = 0;
    std::vector<HarmonicLink> whole; // the list while handed out as one vector
    bool asWhole = false;
    // The chunks lent, by address, with the shares and periods left before
    // they are not (a chunk gone and another made at its address only
    // costs a copy).
    struct Lent
    {
        const Chunk* chunk;
        uint8_t shares, periods;
    };
    mutable std::vector<Lent> lent;

    bool isLent (const Chunk* chunk) const noexcept
    {
        const auto it = std::lower_bound (lent.begin(), lent.end(), chunk, [] (const Lent& l, const Chunk* x) { return l.chunk < x; });
        return it != lent.end() && it->chunk == chunk;
    }
    void age (uint8_t Lent::*left) const noexcept
    {
        for (auto& l : lent)
            if (l.*left > 0)
                --(l.*left);
        std::erase_if (lent, [] (const Lent& l) { return l.shares == 0 && l.periods == 0; });
    }

    static std::shared_ptr<Chunk> newChunk()
    {
        auto chunk = std::make_shared<Chunk>();
        chunk->reserve (chunkLinks);
        return chunk;
    }
    // Chunk c to write: a copy of its own first while another holds it.
    Chunk& own (size_t c)
    {
        if (chunks[c].use_count() > 1)
        {
            auto copy = newChunk();
            copy->assign (chunks[c]->begin(), chunks[c]->end());
            chunks[c] = std::move (copy);
        }
        return *chunks[c];
    }
    // After changes in chunks [first, last]: empty chunks go, and a short
    // chunk and its neighbour join where both fit (so chunks stay well
    // filled); the starts from there on are told again.
    void tidy (size_t first, size_t last)
    {
        const auto from = first > 0 ? first - 1 : 0;
        auto stopAt = last + 1;
        for (auto d = from; d < chunks.size() && d <= stopAt;)
        {
            if (chunks[d]->empty())
            {
                chunks.erase (chunks.begin() + static_cast<std::ptrdiff_t> (d));
                stopAt = stopAt > 0 ? stopAt - 1 : 0;
                continue;
            }
            if (d + 1 < chunks.size() && (chunks[d]->size() < chunkLinks / 4 || chunks[d + 1]->size() < chunkLinks / 4)
                && chunks[d]->size() + chunks[d + 1]->size() <= chunkLinks)
            {
                auto& joined = own (d);
                joined.insert (joined.end(), chunks[d + 1]->begin(), chunks[d + 1]->end());
                chunks.erase (chunks.begin() + static_cast<std::ptrdiff_t> (d + 1));
                stopAt = stopAt > 0 ? stopAt - 1 : 0;
                continue;
            }
            ++d;
        }
        starts.resize (chunks.size() + 1);
        for (auto d = std::min (from, chunks.size()); d < chunks.size(); ++d)
            starts[d + 1] = starts[d] + chunks[d]->size();
    }
};

// Reads the store's links: its chunks, or one contiguous run.
class LinkListView
{
public:
    using value_type = HarmonicLink;
    using size_type = size_t;

    class Iterator
    {
    public:
        using value_type = HarmonicLink;
        using reference = const HarmonicLink&;
        using pointer = const HarmonicLink*;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::random_access_iterator_tag;

        Iterator() = default;
        Iterator (const LinkListView& v, size_t p) noexcept : chunked (v.chunked), flat (v.flat), position (p) { place(); }

        reference operator*() const noexcept { return *at; }
        pointer operator->() const noexcept { return at; }
        reference operator[] (difference_type n) const noexcept { return *(*this + n); }
        Iterator& operator++() noexcept
        {
            ++position;
            if (++at == runEnd)
                place();
            return *this;
        }
        Iterator operator++ (int) noexcept
        {
            auto before = *this;
            ++*this;
            return before;
        }
        Iterator& operator--() noexcept { return *this -= 1; }
        Iterator operator-- (int) noexcept
        {
            auto before = *this;
            --*this;
            return before;
        }
        Iterator& operator+= (difference_type n) noexcept
        {
            position = static_cast<size_t> (static_cast<difference_type> (position) + n);
            place();
            return *this;
        }
        Iterator& operator-= (difference_type n) noexcept { return *this += -n; }
        friend Iterator operator+ (Iterator i, difference_type n) noexcept { return i += n; }
        friend Iterator operator+ (difference_type n, Iterator i) noexcept { return i += n; }
        friend Iterator operator- (Iterator i, difference_type n) noexcept { return i -= n; }
        friend difference_type operator- (const Iterator& a, const Iterator& b) noexcept
        {
            return static_cast<difference_type> (a.position) - static_cast<difference_type> (b.position);
        }
        friend bool operator== (const Iterator& a, const Iterator& b) noexcept { return a.position == b.position; }
        friend auto operator<=> (const Iterator& a, const Iterator& b) noexcept { return a.position <=> b.position; }

    private:
        const ChunkedLinkList* chunked = nullptr;
        std::span<const HarmonicLink> flat;
        size_t position = 0;
        const HarmonicLink* at = nullptr;
        const HarmonicLink* runEnd = nullptr;

        void place() noexcept
        {
            if (chunked == nullptr)
            {
                at = position < flat.size() ? flat.data() + position : nullptr;
                runEnd = flat.data() + flat.size();
                return;
            }
            if (position >= chunked->size())
            {
                at = runEnd = nullptr;
                return;
            }
            const auto c = chunked->chunkOf (position);
            const auto chunk = chunked->chunk (c);
            at = chunk.data() + (position - chunked->chunkStart (c));
            runEnd = chunk.data() + chunk.size();
        }
    };
    using const_iterator = Iterator;
    using iterator = Iterator;

    LinkListView() = default;
    LinkListView (const ChunkedLinkList& list) noexcept : chunked (&list) {}
    LinkListView (std::span<const HarmonicLink> links) noexcept : flat (links) {}
    LinkListView (const std::vector<HarmonicLink>& links) noexcept : flat (links) {}

    size_t size() const noexcept { return chunked != nullptr ? chunked->size() : flat.size(); }
    bool empty() const noexcept { return size() == 0; }
    const HarmonicLink& operator[] (size_t p) const noexcept { return chunked != nullptr ? (*chunked)[p] : flat[p]; }
    const HarmonicLink& front() const noexcept { return (*this)[0]; }
    const HarmonicLink& back() const noexcept { return (*this)[size() - 1]; }
    Iterator begin() const noexcept { return Iterator (*this, 0); }
    Iterator end() const noexcept { return Iterator (*this, size()); }

    // The list as contiguous runs, in order, for loops over every link.
    size_t runCount() const noexcept { return chunked != nullptr ? chunked->chunkCount() : flat.empty() ? 0 : 1; }
    std::span<const HarmonicLink> run (size_t r) const noexcept { return chunked != nullptr ? chunked->chunk (r) : flat; }
    template <typename F>
    void forEachRun (F&& f) const
    {
        for (size_t r = 0; r < runCount(); ++r)
            f (run (r));
    }

    std::vector<HarmonicLink> toVector() const
    {
        if (chunked != nullptr)
            return chunked->toVector();
        return { flat.begin(), flat.end() };
    }
    operator std::vector<HarmonicLink>() const { return toVector(); }

private:
    const ChunkedLinkList* chunked = nullptr;
    std::span<const HarmonicLink> flat;
};
} // namespace Sonvale
