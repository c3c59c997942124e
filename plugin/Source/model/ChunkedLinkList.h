#pragma once

// The link store's list in chunks of at most `chunkLinks` links, so an erase
// or insert in the middle moves the rest of one chunk (and a table of chunk
// starts), not every later link. Reading by position finds the chunk through
// the table's steps (a chunk short of a step's worth of links costs a step
// on); a walk over the list goes chunk by chunk (the iterator does) at the
// cost of a plain vector's.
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

#include "model/Chunked.h"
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
    using List = Chunked<ChunkPolicy<HarmonicLink, 64, 256, true, false>>;

public:
    static constexpr size_t chunkLinks = List::most;
    using Layout = List::Layout;

    size_t size() const noexcept { return asWhole() ? whole.values.size() : list.size(); }
    bool empty() const noexcept { return size() == 0; }
    size_t chunkCount() const noexcept { return asWhole() ? (whole.values.empty() ? 0 : 1) : list.chunkCount(); }
    std::span<const HarmonicLink> chunk (size_t c) const noexcept
    {
        return asWhole() ? std::span<const HarmonicLink> (whole.values) : list.span (c);
    }
    size_t chunkStart (size_t c) const noexcept { return asWhole() ? 0 : list.chunkStart (c); }
    // The table of chunks, to walk them (null while handed out as one vector).
    const Layout* layout() const noexcept { return asWhole() ? nullptr : &list.layout; }

    // The chunk holding position p (below size()).
    size_t chunkOf (size_t p) const noexcept { return asWhole() ? 0 : list.chunkOf (p); }
    const HarmonicLink& operator[] (size_t p) const noexcept { return asWhole() ? whole.values[p] : list[p]; }
    // For writing: the chunk is this list's own from here on.
    HarmonicLink& operator[] (size_t p)
    {
        if (asWhole())
            return whole.values[p];
        const auto c = list.chunkOf (p);
        return list.own (c)[p - list.chunkStart (c)];
    }
    // For writing through a reference kept past other calls (a link handed
    // out): the chunk is lent, and copies get a copy of it rather than it,
    // so a write through the reference never reaches a copy nor moves the
    // chunk. It stays lent until the links move (an insert or erase: the
    // reference is stale then) or two shares and two periods (endPeriod)
    // have passed, the longest a handed-out link may be written after.
    HarmonicLink& lend (size_t p)
    {
        if (asWhole())
            return whole.values[p];
        const auto c = list.chunkOf (p);
        auto& chunk = list.own (c);
        const auto it = std::lower_bound (lent.begin(), lent.end(), &chunk, [] (const Lent& l, const Chunk* x) { return l.chunk < x; });
        if (it != lent.end() && it->chunk == &chunk)
            *it = { &chunk, 2, 2 };
        else
            lent.insert (it, { &chunk, 2, 2 });
        return chunk[p - list.chunkStart (c)];
    }
    // A period of the store's change marks ended (see lend).
    void endPeriod() noexcept { age (&Lent::periods); }
    // Whether chunk c is held by another copy too (for tests).
    bool chunkShared (size_t c) const noexcept { return ! asWhole() && list.chunkShared (c); }

    // The list as one vector to edit at will, until the next change through
    // the list (settle takes it back into chunks).
    std::vector<HarmonicLink>& asVector()
    {
        return whole.take ([this] (std::vector<HarmonicLink>& all) {
            all = list.toVector();
            lent.clear();
            list.clear();
        });
    }
    void settle()
    {
        if (asWhole())
            assign (whole.release());
    }

    void clear() noexcept
    {
        lent.clear();
        whole.release();
        list.clear();
    }
    void assign (std::span<const HarmonicLink> links)
    {
        clear();
        list.chunks.reserve ((links.size() + chunkLinks - 1) / chunkLinks);
        for (size_t at = 0; at < links.size(); at += chunkLinks)
        {
            const auto n = std::min (chunkLinks, links.size() - at);
            list.chunks.push_back (List::made (chunkLinks));
            list.chunks.back()->assign (links.begin() + static_cast<std::ptrdiff_t> (at), links.begin() + static_cast<std::ptrdiff_t> (at + n));
        }
        list.relay (0);
    }
    void push_back (const HarmonicLink& link)
    {
        settle();
        if (list.chunks.empty() || list.chunk (list.chunks.size() - 1).size() == chunkLinks)
            list.chunks.push_back (List::made (chunkLinks));
        const auto last = list.chunks.size() - 1;
        list.own (last).push_back (link);
        list.relay (last, last + 1);
    }

    // Erases the links at the positions (ascending, no repeats, in range),
    // keeping the order of the rest: each chunk with one moves its own tail.
    void eraseAscending (const std::vector<size_t>& positions)
    {
        settle();
        if (positions.empty())
            return;
        lent.clear(); // links move: references handed out are stale
        const auto firstChunk = list.chunkOf (positions.front());
        size_t k = 0;
        auto lastChunk = firstChunk;
        for (auto c = firstChunk; k < positions.size(); ++c)
        {
            lastChunk = c;
            const auto begin = list.chunkStart (c);
            const auto end = list.chunkStart (c + 1);
            if (positions[k] >= end)
                continue;
            auto& chunk = list.own (c);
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
        if (at == list.size())
        {
            for (size_t j = 0; j < n; ++j)
                push_back (fill);
            return;
        }
        const auto c = list.chunkOf (at);
        auto& chunk = list.own (c);
        const auto offset = at - list.chunkStart (c);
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
                made.push_back (List::made (chunkLinks));
                made.back()->assign (rest.begin() + static_cast<std::ptrdiff_t> (from),
                                    rest.begin() + static_cast<std::ptrdiff_t> (std::min (rest.size(), from + chunkLinks)));
            }
            list.chunks.insert (list.chunks.begin() + static_cast<std::ptrdiff_t> (c + 1), std::make_move_iterator (made.begin()),
                                std::make_move_iterator (made.end()));
        }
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
    ChunkedLinkList (const ChunkedLinkList& other) : list (other.list), whole (other.whole)
    {
        for (size_t c = 0; c < list.chunks.size(); ++c)
            if (other.isLent (list.chunks[c].get()))
            {
                list.chunks[c] = std::make_shared<Chunk> (*list.chunks[c]);
                list.layout.entries[c].first = list.chunks[c]->data();
            }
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
        : list (std::exchange (other.list, {})), whole (std::exchange (other.whole, {})), lent (std::exchange (other.lent, {}))
    {
    }
    ChunkedLinkList& operator= (ChunkedLinkList&& other) noexcept
    {
        if (this != &other)
        {
            list = std::exchange (other.list, {});
            whole = std::exchange (other.whole, {});
            lent = std::exchange (other.lent, {});
        }
        return *this;
    }

    std::vector<HarmonicLink> toVector() const { return asWhole() ? whole.values : list.toVector(); }

private:
    using Chunk = List::Chunk;
    List list;                  // none empty; shared with copies until written
    FlatWhile<HarmonicLink> whole; // the list while handed out as one vector
    // The chunks lent, by address, with the shares and periods left before
    // they are not (a chunk gone and another made at its address only
    // costs a copy).
    struct Lent
    {
        const Chunk* chunk;
        uint8_t shares, periods;
    };
    mutable std::vector<Lent> lent;

    bool asWhole() const noexcept { return whole.now; }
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

    // After changes in chunks [first, last]: empty chunks go, and a short
    // chunk and its neighbour join where both fit (so chunks stay well
    // filled); the table from there on is told again.
    void tidy (size_t first, size_t last)
    {
        auto& chunks = list.chunks;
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
            if (d + 1 < chunks.size() && (chunks[d]->size() < List::least || chunks[d + 1]->size() < List::least)
                && chunks[d]->size() + chunks[d + 1]->size() <= chunkLinks)
            {
                auto& joined = list.own (d);
                joined.insert (joined.end(), chunks[d + 1]->begin(), chunks[d + 1]->end());
                chunks.erase (chunks.begin() + static_cast<std::ptrdiff_t> (d + 1));
                stopAt = stopAt > 0 ? stopAt - 1 : 0;
                continue;
            }
            ++d;
        }
        list.relay (std::min (from, chunks.size()));
    }
};

// Reads the store's links: its chunks, or one contiguous run.
class LinkListView
{
public:
    using value_type = HarmonicLink;
    using size_type = size_t;

    using Iterator = ChunkWalk<ChunkedLinkList::Layout, true>;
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
    Iterator begin() const noexcept { return at (0); }
    Iterator end() const noexcept { return at (size()); }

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

    Iterator at (size_t p) const noexcept
    {
        if (chunked == nullptr)
            return { flat.data(), flat.size(), p };
        if (const auto* layout = chunked->layout())
            return { layout, p };
        const auto whole = chunked->chunk (0);
        return { whole.data(), whole.size(), p };
    }
};
} // namespace Sonvale
