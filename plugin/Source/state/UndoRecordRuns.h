#pragma once

// A list of plain records (links) held by an undo entry in runs of a few
// hundred records. An entry captured one edit away from another holds the
// same block for every run the edit left alone, so fifty entries of a large
// project cost little more than one, and a capture allocates only the runs
// that changed. Runs need not be of one length: where records came or went,
// the runs after the change keep their blocks at their new places, and only
// the records around the change are cut anew (minRunLength to maxRunLength
// records where the change leaves room, the last run may be shorter). Blocks
// are never written once made. Records are compared bit for bit, so the
// record type must be trivially copyable with no padding.

#include "model/Chunked.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

// How many runs of one copy hold the same block as the run starting at the
// same place in another (starts ascending in both).
template <typename Block>
std::size_t runsAtTheSamePlaceShared (const std::vector<std::size_t>& starts, const std::vector<Block>& runs,
                                      const std::vector<std::size_t>& otherStarts, const std::vector<Block>& otherRuns) noexcept
{
    std::size_t shared = 0;
    for (std::size_t k = 0, o = 0; k < runs.size() && o < otherRuns.size();)
    {
        if (starts[k] < otherStarts[o])
            ++k;
        else if (otherStarts[o] < starts[k])
            ++o;
        else
            shared += runs[k++] == otherRuns[o++] ? 1 : 0;
    }
    return shared;
}

// What the holders (shared pointers) hold, in address order.
template <typename Holders>
std::vector<const void*> heldAddresses (const Holders& holders)
{
    std::vector<const void*> held;
    held.reserve (holders.size());
    for (const auto& h : holders)
        held.push_back (h.get());
    std::sort (held.begin(), held.end());
    return held;
}

// A set of addresses looked up in a table of twice their number or more:
// a byte count over thousands of runs costs a probe a run, not a sort of
// them and a search a run. Each address is told whether it was looked up.
class UndoAddressTable
{
public:
    explicit UndoAddressTable (std::size_t count)
    {
        std::size_t size = 16;
        int bits = 4;
        for (; size < 2 * count; size *= 2)
            ++bits;
        slots.assign (size, {});
        mask = size - 1;
        shift = 64 - bits;
    }
    void add (const void* address) noexcept { slots[slotOf (address)].address = address; }
    // Whether the address is in the table; it is marked as looked up.
    bool take (const void* address) noexcept
    {
        auto& slot = slots[slotOf (address)];
        if (slot.address != address)
            return false;
        slot.taken = true;
        return true;
    }
    // Whether the address (in the table) was taken.
    bool taken (const void* address) const noexcept { return slots[slotOf (address)].taken; }

private:
    struct Slot
    {
        const void* address = nullptr;
        bool taken = false;
    };
    // The slot holding the address, or the empty one it would go in.
    std::size_t slotOf (const void* address) const noexcept
    {
        // The top bits of the address times the golden ratio: spread even where addresses lie evenly apart.
        auto h = (std::size_t) (((std::uint64_t) (std::uintptr_t) address * 0x9E3779B97F4A7C15ull) >> shift);
        for (;; ++h)
        {
            const auto& slot = slots[h & mask];
            if (slot.address == address || slot.address == nullptr)
                return h & mask;
        }
    }
    std::vector<Slot> slots;
    std::size_t mask = 0;
    int shift = 60;
};

// The index of an undo copy's runs (each run's block and first position),
// in pages of a few dozen runs shared between copies: where a copy holds the
// same blocks in the same order as a page of the copy it was made like, it
// holds that page, so an edit costs the page it touched and not an index
// sized by the project. Positions in a page are relative to its start, so
// runs moved by records that came or went before them keep their page.
// Pages are never written once made.
template <typename Block, std::size_t PageRuns = 64>
class UndoRunIndex
{
public:
    static constexpr std::size_t pageRuns = PageRuns; // a page cut where no page is shared
    static constexpr std::size_t maxPageRuns = 2 * pageRuns;

    std::size_t size() const noexcept { return runs; }
    const Block& block (std::size_t k) const noexcept
    {
        const auto p = pageOfRun (k);
        return pages[p]->blocks[k - firstRuns[p]];
    }
    std::size_t start (std::size_t k) const noexcept
    {
        const auto p = pageOfRun (k);
        return pageStarts[p] + pages[p]->offsets[k - firstRuns[p]];
    }
    // The run holding position i (the last run starting at or before it; 0 when none).
    std::size_t runAt (std::size_t i) const noexcept
    {
        if (pages.empty())
            return 0;
        const auto p = (std::size_t) (std::upper_bound (pageStarts.begin(), pageStarts.end(), i) - pageStarts.begin());
        if (p == 0)
            return 0;
        const auto& offsets = pages[p - 1]->offsets;
        const auto r = std::upper_bound (offsets.begin(), offsets.end(), (std::uint32_t) (i - pageStarts[p - 1])) - offsets.begin();
        return firstRuns[p - 1] + (std::size_t) r - 1;
    }
    // The first run starting at or after position i (size() when none).
    std::size_t firstRunFrom (std::size_t i) const noexcept
    {
        auto p = (std::size_t) (std::upper_bound (pageStarts.begin(), pageStarts.end(), i) - pageStarts.begin());
        if (p == 0)
            return 0;
        --p;
        const auto& offsets = pages[p]->offsets;
        const auto r = std::lower_bound (offsets.begin(), offsets.end(), (std::uint32_t) (i - pageStarts[p])) - offsets.begin();
        return firstRuns[p] + (std::size_t) r;
    }

private:
    struct Page
    {
        std::vector<Block> blocks;
        std::vector<std::uint32_t> offsets; // of each run from the page's first position
    };
    using PagePtr = std::shared_ptr<const Page>;

public:
    // Makes an index piece by piece, in order: whole pages of another index
    // (moved to a new first position) and single runs. The runs between
    // whole pages hold each page of `like` or `also` (either may be null)
    // whose blocks they show in the same order, as assign does.
    class Maker
    {
    public:
        // The pages of `like` and `also` are looked at only when loose runs
        // are paged, and then by their first blocks alone.
        Maker (const UndoRunIndex* like, const UndoRunIndex* also) : sources { like, also }
        {
            const auto pagesOf = [] (const UndoRunIndex* from) { return from != nullptr ? from->pages.size() : std::size_t { 0 }; };
            cut = pagesOf (like) + pagesOf (also) == 0 ? pageRuns : maxPageRuns;
            // About the pages of the copy it is made like, and a page of loose runs, without regrowing.
            const auto pageCount = std::max (pagesOf (like), pagesOf (also)) + 2;
            madePages.reserve (pageCount);
            madeHeads.reserve (pageCount);
            madeStarts.reserve (pageCount);
            madeFirsts.reserve (pageCount);
        }
        void run (Block block, std::size_t start)
        {
            if (looseBlocks.capacity() == 0)
                reserve (maxPageRuns);
            looseBlocks.push_back (std::move (block));
            looseStarts.push_back (start);
        }
        // Page p of `from`, its first run now at `start`.
        void page (const UndoRunIndex& from, std::size_t p, std::size_t start)
        {
            flush();
            madeStarts.push_back (start);
            madeFirsts.push_back (runs);
            madePages.push_back (from.pages[p]);
            madeHeads.push_back (from.heads[p]);
            runs += from.pages[p]->blocks.size();
        }
        void finish (UndoRunIndex& into)
        {
            flush();
            into.pages = std::move (madePages);
            into.heads = std::move (madeHeads);
            into.pageStarts = std::move (madeStarts);
            into.firstRuns = std::move (madeFirsts);
            into.runs = runs;
        }
        void reserve (std::size_t runCount)
        {
            looseBlocks.reserve (runCount);
            looseStarts.reserve (runCount);
        }

    private:
        using Held = std::pair<const void*, const PagePtr*>;
        const PagePtr* pageAt (std::size_t j) const
        {
            const auto n = looseBlocks.size();
            auto it = std::lower_bound (candidates.begin(), candidates.end(), looseBlocks[j].get(),
                                        [] (const Held& h, const void* b) { return h.first < b; });
            for (; it != candidates.end() && it->first == looseBlocks[j].get(); ++it)
            {
                const auto& page = **it->second;
                if (page.blocks.size() <= n - j && std::equal (page.blocks.begin(), page.blocks.end(), looseBlocks.begin() + (std::ptrdiff_t) j))
                    return it->second;
            }
            return nullptr;
        }
        void findCandidates()
        {
            candidatesFound = true;
            for (const auto* from : sources)
                if (from != nullptr)
                    for (std::size_t p = 0; p < from->pages.size(); ++p)
                        candidates.emplace_back (from->heads[p], &from->pages[p]);
            std::sort (candidates.begin(), candidates.end(), [] (const Held& a, const Held& b) { return a.first < b.first; });
        }
        // Pages the loose runs.
        void flush()
        {
            const auto n = looseBlocks.size();
            if (n == 0)
                return;
            if (! candidatesFound)
                findCandidates();
            Page made;
            std::size_t madeFrom = 0;
            const auto close = [&] {
                if (made.blocks.empty())
                    return;
                madeStarts.push_back (looseStarts[madeFrom]);
                madeFirsts.push_back (runs + madeFrom);
                madeHeads.push_back (made.blocks.front().get());
                madePages.push_back (std::make_shared<const Page> (std::move (made)));
                made = {};
            };
            for (std::size_t j = 0; j < n;)
            {
                if (const auto* page = candidates.empty() ? nullptr : pageAt (j))
                {
                    close();
                    madeStarts.push_back (looseStarts[j]);
                    madeFirsts.push_back (runs + j);
                    madePages.push_back (*page);
                    madeHeads.push_back (looseBlocks[j].get());
                    j += (*page)->blocks.size();
                    continue;
                }
                if (made.blocks.empty())
                {
                    madeFrom = j;
                    made.blocks.reserve (std::min (cut, n - j));
                    made.offsets.reserve (made.blocks.capacity());
                }
                // Moved, not copied: only runs from j on are looked at again.
                made.blocks.push_back (std::move (looseBlocks[j]));
                made.offsets.push_back ((std::uint32_t) (looseStarts[j] - looseStarts[madeFrom]));
                ++j;
                if (made.blocks.size() == cut)
                    close();
            }
            close();
            runs += n;
            looseBlocks.clear();
            looseStarts.clear();
        }

        const UndoRunIndex* sources[2];
        bool candidatesFound = false;
        std::vector<Held> candidates;
        std::size_t cut = pageRuns;
        std::vector<Block> looseBlocks;
        std::vector<std::size_t> looseStarts;
        std::vector<PagePtr> madePages;
        std::vector<const void*> madeHeads;
        std::vector<std::size_t> madeStarts, madeFirsts;
        std::size_t runs = 0;
    };

    // Makes the index these runs (starts ascending, the first 0), holding
    // each page of `like` or `also` (either may be null) whose blocks it
    // finds in the same order.
    void assign (const std::vector<Block>& blocks, const std::vector<std::size_t>& starts, const UndoRunIndex* like,
                 const UndoRunIndex* also)
    {
        Maker maker (like, also);
        maker.reserve (blocks.size());
        for (std::size_t j = 0; j < blocks.size(); ++j)
            maker.run (blocks[j], starts[j]);
        maker.finish (*this);
    }

    // Whether page p of this index is page q of `other`.
    bool samePage (std::size_t p, const UndoRunIndex& other, std::size_t q) const noexcept { return pages[p] == other.pages[q]; }
    // The page holding run k (< size()).
    std::size_t pageOf (std::size_t k) const noexcept { return pageOfRun (k); }
    // Of page p (< pageCount()): its first run, its number of runs and its first position.
    std::size_t pageFirstRun (std::size_t p) const noexcept { return firstRuns[p]; }
    std::size_t pageRunCount (std::size_t p) const noexcept { return pages[p]->blocks.size(); }
    std::size_t pageStart (std::size_t p) const noexcept { return pageStarts[p]; }
    // Run r of page p: its block and its first position, read without a search.
    const Block& pageBlock (std::size_t p, std::size_t r) const noexcept { return pages[p]->blocks[r]; }
    std::size_t pageRunStart (std::size_t p, std::size_t r) const noexcept { return pageStarts[p] + pages[p]->offsets[r]; }
    // Runs [a, b) of page p in order, each told whether `changed` holds over
    // its positions moved by `shift` (a test of a stretch, true over a
    // stretch when true over any part of it): a stretch of runs it is false
    // over is told so after one test, halved until it is, so a page where
    // one run changed costs a few tests, not one a run.
    template <typename Changed, typename Visit>
    void forRunsOfPage (std::size_t p, std::size_t a, std::size_t b, std::ptrdiff_t shift, Changed&& changed, Visit&& visit) const
    {
        if (a >= b)
            return;
        const auto& page = *pages[p];
        const auto at = [&] (std::size_t r) { return (std::size_t) ((std::ptrdiff_t) (pageStarts[p] + page.offsets[r]) + shift); };
        const auto begin = at (a);
        const auto end = at (b - 1) + page.blocks[b - 1]->size();
        if (! changed (begin, end))
        {
            for (auto r = a; r < b; ++r)
                visit (page.blocks[r], at (r), false);
            return;
        }
        if (b - a == 1)
        {
            visit (page.blocks[a], begin, true);
            return;
        }
        const auto mid = a + (b - a) / 2;
        forRunsOfPage (p, a, mid, shift, changed, visit);
        forRunsOfPage (p, mid, b, shift, changed, visit);
    }
    // How many runs from the front hold the same blocks as `other`'s, and
    // then how many from the back (of the runs past the front ones): whole
    // pages where both hold the page, then a block at a time within pages.
    std::size_t sameRunsAtFront (const UndoRunIndex& other) const noexcept
    {
        std::size_t front = 0, p = 0;
        for (; p < pages.size() && p < other.pages.size() && pages[p] == other.pages[p]; ++p)
            front += pages[p]->blocks.size();
        // Both pages p start at run `front`; then one cursor a side.
        for (std::size_t q = p, r = 0, s = 0; p < pages.size() && q < other.pages.size();)
        {
            if (pages[p]->blocks[r] != other.pages[q]->blocks[s])
                break;
            ++front;
            if (++r == pages[p]->blocks.size())
                ++p, r = 0;
            if (++s == other.pages[q]->blocks.size())
                ++q, s = 0;
        }
        return front;
    }
    std::size_t sameRunsAtBack (const UndoRunIndex& other, std::size_t front) const noexcept
    {
        const auto n = runs, otherN = other.runs;
        std::size_t back = 0, p = pages.size(), q = other.pages.size();
        for (; p > 0 && q > 0 && pages[p - 1] == other.pages[q - 1]; --p, --q)
        {
            if (back + pages[p - 1]->blocks.size() > std::min (n, otherN) - front)
                break;
            back += pages[p - 1]->blocks.size();
        }
        if (p == 0 || q == 0)
            return back;
        // From the last run of page p - 1 and of page q - 1 backwards.
        std::size_t r = pages[p - 1]->blocks.size(), s = other.pages[q - 1]->blocks.size();
        while (back < n - front && back < otherN - front)
        {
            if (pages[p - 1]->blocks[r - 1] != other.pages[q - 1]->blocks[s - 1])
                break;
            ++back;
            if (--r == 0)
            {
                if (--p == 0)
                    break;
                r = pages[p - 1]->blocks.size();
            }
            if (--s == 0)
            {
                if (--q == 0)
                    break;
                s = other.pages[q - 1]->blocks.size();
            }
        }
        return back;
    }
    // Every run's block, and its first position, in order.
    template <typename Visit>
    void forEach (Visit&& visit) const
    {
        for (std::size_t p = 0; p < pages.size(); ++p)
            for (std::size_t r = 0; r < pages[p]->blocks.size(); ++r)
                visit (pages[p]->blocks[r], pageStarts[p] + pages[p]->offsets[r]);
    }
    std::vector<std::size_t> starts() const
    {
        std::vector<std::size_t> out;
        out.reserve (runs);
        forEach ([&out] (const Block&, std::size_t at) { out.push_back (at); });
        return out;
    }
    // Each run's block, by address (good while this index is).
    std::vector<const Block*> blockRefs() const
    {
        std::vector<const Block*> out;
        out.reserve (runs);
        forEach ([&out] (const Block& b, std::size_t) { out.push_back (&b); });
        return out;
    }
    std::vector<Block> blocks() const
    {
        std::vector<Block> out;
        out.reserve (runs);
        forEach ([&out] (const Block& b, std::size_t) { out.push_back (b); });
        return out;
    }

    // Heap bytes of this index that `other` does not hold (null: all of
    // them), and each block it holds that `other` holds nowhere. Only the
    // blocks of pages the two do not share are looked at, walked in position
    // order on both sides: a block at the same place in both is theirs, and
    // only the few others are looked up.
    template <typename UnsharedBlock>
    std::size_t bytesBeside (const UndoRunIndex* other, UnsharedBlock&& unshared) const
    {
        std::size_t bytes = pages.capacity() * sizeof (PagePtr) + heads.capacity() * sizeof (const void*)
                            + (pageStarts.capacity() + firstRuns.capacity()) * sizeof (std::size_t);
        const auto theirs = other != nullptr ? heldAddresses (other->pages) : std::vector<const void*> {};
        // The pages `other` does not hold, then their runs, counted first so the lists grow once.
        std::vector<std::size_t> minePages;
        minePages.reserve (pages.size());
        std::size_t mineRuns = 0;
        for (std::size_t p = 0; p < pages.size(); ++p)
            if (! std::binary_search (theirs.begin(), theirs.end(), (const void*) pages[p].get()))
            {
                minePages.push_back (p);
                mineRuns += pages[p]->blocks.size();
            }
        std::vector<std::pair<std::size_t, const Block*>> mine; // of pages `other` does not hold
        mine.reserve (mineRuns);
        for (const auto p : minePages)
        {
            const auto& page = pages[p];
            bytes += sizeof (Page) + page->blocks.capacity() * sizeof (Block) + page->offsets.capacity() * sizeof (std::uint32_t);
            for (std::size_t r = 0; r < page->blocks.size(); ++r)
                mine.emplace_back (pageStarts[p] + page->offsets[r], &page->blocks[r]);
        }
        if (other == nullptr || mine.empty())
        {
            for (const auto& m : mine)
                unshared (*m.second);
            return bytes;
        }
        const auto held = heldAddresses (pages);
        std::vector<std::size_t> otherPages;
        otherPages.reserve (other->pages.size());
        std::size_t otherRuns = 0;
        for (std::size_t q = 0; q < other->pages.size(); ++q)
            if (! std::binary_search (held.begin(), held.end(), (const void*) other->pages[q].get()))
            {
                otherPages.push_back (q);
                otherRuns += other->pages[q]->blocks.size();
            }
        std::vector<std::pair<std::size_t, const void*>> others; // theirs in pages this index does not hold
        others.reserve (otherRuns);
        for (const auto q : otherPages)
        {
            const auto& page = other->pages[q];
            for (std::size_t r = 0; r < page->blocks.size(); ++r)
                others.emplace_back (other->pageStarts[q] + page->offsets[r], page->blocks[r].get());
        }
        std::vector<const Block*> left;
        std::vector<std::uint8_t> matched (others.size(), 0);
        std::size_t j = 0;
        for (const auto& [start, block] : mine)
        {
            while (j < others.size() && others[j].first < start)
                ++j;
            if (j < others.size() && others[j].first == start && others[j].second == block->get())
                matched[j++] = 1;
            else
                left.push_back (block);
        }
        if (left.empty())
            return bytes;
        std::vector<const void*> rest;
        for (std::size_t k = 0; k < others.size(); ++k)
            if (! matched[k])
                rest.push_back (others[k].second);
        std::sort (rest.begin(), rest.end());
        for (const auto* block : left)
            if (! std::binary_search (rest.begin(), rest.end(), (const void*) block->get()))
                unshared (*block);
        return bytes;
    }

    // bytesBeside (&other, mine) and other.bytesBeside (this, theirs) at
    // once: the pages and runs of both are listed and matched one time.
    template <typename UnsharedMine, typename UnsharedTheirs>
    std::pair<std::size_t, std::size_t> bytesBesideBoth (const UndoRunIndex& other, UnsharedMine&& mine, UnsharedTheirs&& theirs) const
    {
        struct Side
        {
            const UndoRunIndex& index;
            std::size_t bytes = 0;
            std::vector<std::pair<std::size_t, const Block*>> runs; // of pages the other side does not hold
            std::vector<std::uint8_t> matched;
        };
        Side sides[2] { { *this }, { other } };
        const std::vector<const void*> held[2] { heldAddresses (pages), heldAddresses (other.pages) };
        for (int s = 0; s < 2; ++s)
        {
            auto& side = sides[s];
            const auto& ix = side.index;
            const auto& besides = held[1 - s];
            side.bytes = ix.pages.capacity() * sizeof (PagePtr) + ix.heads.capacity() * sizeof (const void*)
                         + (ix.pageStarts.capacity() + ix.firstRuns.capacity()) * sizeof (std::size_t);
            std::size_t count = 0;
            for (const auto& page : ix.pages)
                if (! std::binary_search (besides.begin(), besides.end(), (const void*) page.get()))
                    count += page->blocks.size();
            side.runs.reserve (count);
            for (std::size_t p = 0; p < ix.pages.size(); ++p)
                if (const auto& page = ix.pages[p]; ! std::binary_search (besides.begin(), besides.end(), (const void*) page.get()))
                {
                    side.bytes += sizeof (Page) + page->blocks.capacity() * sizeof (Block) + page->offsets.capacity() * sizeof (std::uint32_t);
                    for (std::size_t r = 0; r < page->blocks.size(); ++r)
                        side.runs.emplace_back (ix.pageStarts[p] + page->offsets[r], &page->blocks[r]);
                }
            side.matched.assign (side.runs.size(), 0);
        }
        // A block at the same place on both sides is held by both.
        auto& a = sides[0];
        auto& b = sides[1];
        for (std::size_t i = 0, j = 0; i < a.runs.size(); ++i)
        {
            while (j < b.runs.size() && b.runs[j].first < a.runs[i].first)
                ++j;
            if (j < b.runs.size() && b.runs[j].first == a.runs[i].first && b.runs[j].second->get() == a.runs[i].second->get())
            {
                a.matched[i] = 1;
                b.matched[j++] = 1;
            }
        }
        // The others, looked up among the other side's unmatched blocks:
        // one of theirs that none of mine took is theirs alone.
        std::size_t otherLeft = 0;
        for (const auto m : b.matched)
            otherLeft += m ? 0 : 1;
        UndoAddressTable rest (otherLeft);
        for (std::size_t k = 0; k < b.runs.size(); ++k)
            if (! b.matched[k])
                rest.add (b.runs[k].second->get());
        for (std::size_t k = 0; k < a.runs.size(); ++k)
            if (! a.matched[k] && ! rest.take (a.runs[k].second->get()))
                mine (*a.runs[k].second);
        for (std::size_t k = 0; k < b.runs.size(); ++k)
            if (! b.matched[k] && ! rest.taken (b.runs[k].second->get()))
                theirs (*b.runs[k].second);
        return { a.bytes, b.bytes };
    }
    std::size_t pageCount() const noexcept { return pages.size(); }
    std::size_t pagesSharedWith (const UndoRunIndex& other) const { return Sonvale::heldByBoth (pages, other.pages); }

private:
    std::size_t pageOfRun (std::size_t k) const noexcept
    {
        return (std::size_t) (std::upper_bound (firstRuns.begin(), firstRuns.end(), k) - firstRuns.begin()) - 1;
    }

    std::vector<PagePtr> pages;
    std::vector<const void*> heads;      // each page's first block, read without the page
    std::vector<std::size_t> pageStarts; // first position of each page
    std::vector<std::size_t> firstRuns;  // first run of each page
    std::size_t runs = 0;
};

// Walks the records of a run index in order, a run at a time.
template <typename Record, typename Index>
class UndoRunIterator
{
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Record;
    using difference_type = std::ptrdiff_t;
    using pointer = const Record*;
    using reference = const Record&;

    UndoRunIterator() = default;
    UndoRunIterator (const Index* runs, std::size_t count, std::size_t i) noexcept : index (runs), position (i)
    {
        if (runs != nullptr && i < count)
        {
            run = runs->runAt (i);
            offset = i - runs->start (run);
            block = runs->block (run).get();
        }
        else if (runs != nullptr)
            run = runs->size();
    }
    reference operator*() const noexcept { return (*block)[offset]; }
    pointer operator->() const noexcept { return &**this; }
    UndoRunIterator& operator++() noexcept
    {
        ++position;
        if (++offset == block->size())
        {
            ++run;
            offset = 0;
            block = run < index->size() ? index->block (run).get() : nullptr;
        }
        return *this;
    }
    UndoRunIterator operator++ (int) noexcept
    {
        auto copy = *this;
        ++*this;
        return copy;
    }
    bool operator== (const UndoRunIterator& other) const noexcept { return position == other.position; }
    bool operator!= (const UndoRunIterator& other) const noexcept { return position != other.position; }

private:
    const Index* index = nullptr;
    std::size_t position = 0;
    std::size_t run = 0;
    std::size_t offset = 0;
    const std::vector<Record>* block = nullptr;
};

template <typename Record, std::size_t RunLength = 256>
class UndoRecordRuns
{
    static_assert (std::is_trivially_copyable_v<Record> && std::has_unique_object_representations_v<Record>);
    using Block = std::shared_ptr<const std::vector<Record>>;
    // Pages of a few runs: a capture or a restore of one edit costs the page
    // it touched and one entry per page, not one per run.
    using Index = UndoRunIndex<Block, 16>;

public:
    static constexpr std::size_t runLength = RunLength; // a run cut anew aims at this
    static constexpr std::size_t minRunLength = RunLength / 2;
    static constexpr std::size_t maxRunLength = 2 * RunLength - 1;
    // How far a run of the earlier copy is looked for on either side of
    // where the runs before it put it (records that came or went before it).
    static constexpr std::size_t lookahead = 64;

    UndoRecordRuns() = default;
    UndoRecordRuns (const std::vector<Record>& records) { capture (records, nullptr); }
    UndoRecordRuns& operator= (const std::vector<Record>& records)
    {
        capture (records, nullptr);
        return *this;
    }
    operator std::vector<Record>() const { return toVector(); }

    // Takes a copy of the records, sharing each run of `similar` (null:
    // shares nothing) found whole among them, at its own place or moved by
    // records that came or went before it.
    template <typename Records>
    void capture (const Records& records, const UndoRecordRuns* similar)
    {
        capture (records, similar, 0, 0);
    }

    // capture, where `similar` is known to equal `records` in its first
    // `sameFront` records and in its last `sameBack` (at the end of both):
    // its runs inside those stretches are shared without a compare, a whole
    // page of its index at a time.
    // Records: a vector, or a list read by position and random-access iterators.
    template <typename Records>
    void capture (const Records& records, const UndoRecordRuns* similar, std::size_t sameFront, std::size_t sameBack)
    {
        capture (records, similar, sameFront, sameBack, SIZE_MAX, SIZE_MAX);
    }
    // capture, where the records outside the first `heldFront` and the last
    // `heldBack` may also differ, in place (written where they stand): the
    // runs of the stretches known the same that reach them are compared
    // where they lie.
    template <typename Records>
    void capture (const Records& records, const UndoRecordRuns* similar, std::size_t sameFront, std::size_t sameBack,
                  std::size_t heldFront, std::size_t heldBack)
    {
        const auto equalRecords = [&records] (std::size_t at, const Record* other, std::size_t length) {
            if constexpr (requires { records.data(); })
                return std::memcmp (records.data() + at, other, length * sizeof (Record)) == 0;
            else
                return std::equal (other, other + length, records.begin() + (std::ptrdiff_t) at,
                                   [] (const Record& x, const Record& y) { return std::memcmp (&x, &y, sizeof (Record)) == 0; });
        };
        const auto n = records.size();
        typename Index::Maker maker (similar != nullptr ? &similar->index : nullptr, nullptr);

        // Records [from, to) as new blocks of about runLength.
        const auto cut = [&] (std::size_t from, std::size_t to) {
            const auto length = to - from;
            if (length == 0)
                return;
            const auto pieces = length <= maxRunLength ? std::size_t { 1 } : (length + RunLength / 2) / RunLength;
            for (std::size_t j = 0; j < pieces; ++j)
            {
                const auto begin = from + length * j / pieces;
                const auto end = from + length * (j + 1) / pieces;
                maker.run (std::make_shared<const std::vector<Record>> (records.begin() + (std::ptrdiff_t) begin,
                                                                        records.begin() + (std::ptrdiff_t) end),
                           begin);
            }
        };

        std::size_t pos = 0; // records before it are taken
        if (similar != nullptr && similar->index.size() > 0)
        {
            const auto& si = similar->index;
            const auto m = similar->count;
            const auto runs = si.size();
            sameFront = std::min ({ sameFront, n, m });
            sameBack = std::min ({ sameBack, n, m });
            const auto backFrom = m - sameBack; // in similar
            const auto sizeOf = [&si] (std::size_t k) { return si.block (k)->size(); };
            const auto equalAt = [&] (const std::vector<Record>& run, std::size_t at) {
                return at + run.size() <= n && equalRecords (at, run.data(), run.size());
            };
            const auto heldTo = heldBack < n ? n - heldBack : 0; // [heldFront, heldTo) may differ in place
            const auto reachesHeld = [&] (std::size_t begin, std::size_t end) { return begin < heldTo && end > heldFront; };
            // Runs [a, b) of similar taken as they are, moved by `shift`:
            // whole pages where the stretch holds them.
            const auto keepRuns = [&] (std::size_t a, std::size_t b, std::ptrdiff_t shift) {
                const auto at = [shift] (std::size_t position) { return (std::size_t) ((std::ptrdiff_t) position + shift); };
                for (auto k = a; k < b;)
                {
                    const auto p = si.pageOf (k);
                    const auto first = si.pageFirstRun (p);
                    const auto last = first + si.pageRunCount (p);
                    if (first == k && last <= b
                        && ! reachesHeld (at (si.pageStart (p)), at (si.start (last - 1) + sizeOf (last - 1))))
                    {
                        maker.page (si, p, at (si.pageStart (p)));
                        k = last;
                        continue;
                    }
                    for (; k < std::min (b, last); ++k)
                    {
                        const auto begin = at (si.start (k));
                        if (reachesHeld (begin, begin + sizeOf (k)) && ! equalAt (*si.block (k), begin))
                            cut (begin, begin + sizeOf (k));
                        else
                            maker.run (si.block (k), begin);
                    }
                }
            };
            // The runs inside the front known the same.
            std::size_t frontRuns = sameFront >= m ? runs : si.runAt (sameFront);
            if (frontRuns < runs && si.start (frontRuns) + sizeOf (frontRuns) <= sameFront)
                ++frontRuns;
            keepRuns (0, frontRuns, 0);
            pos = frontRuns > 0 ? si.start (frontRuns - 1) + sizeOf (frontRuns - 1) : 0;
            // The first run inside the back known the same.
            const auto backRun = std::max (frontRuns, sameBack > 0 ? si.firstRunFrom (backFrom) : runs);
            std::ptrdiff_t shift = 0;           // a run of similar at s lies at s + shift in records
            int failedSearches = 0;             // searches in a row that found nothing
            std::size_t nextSearch = 0, searchGap = 1; // past two failures: the run the next search may start at
            for (std::size_t k = frontRuns; k < runs; ++k)
            {
                const auto& run = *si.block (k);
                const auto s = si.start (k);
                const auto length = run.size();
                std::size_t at = SIZE_MAX;
                if (k >= backRun)
                {
                    at = s - backFrom + (n - sameBack);
                    if (reachesHeld (at, at + length) && ! equalAt (run, at))
                        at = SIZE_MAX;
                }
                else
                {
                    const auto tryAt = [&] (std::ptrdiff_t d) {
                        const auto c = (std::ptrdiff_t) s + d;
                        if (c < (std::ptrdiff_t) pos || (std::size_t) c + length > n)
                            return false;
                        if (! equalRecords ((std::size_t) c, run.data(), 1) || ! equalAt (run, (std::size_t) c))
                            return false;
                        at = (std::size_t) c;
                        return true;
                    };
                    // Looked for around its place while such searches find
                    // runs, then at runs ever further apart: where most runs
                    // changed, a capture costs about one compare a run, and
                    // past a stretch that changed (a gap over two runs) the
                    // runs are found again.
                    if (! tryAt (shift) && ! tryAt ((std::ptrdiff_t) n - (std::ptrdiff_t) m) && (failedSearches < 2 || k >= nextSearch))
                    {
                        for (std::ptrdiff_t t = 1; t <= (std::ptrdiff_t) lookahead && at == SIZE_MAX; ++t)
                            if (tryAt (shift + t))
                                break;
                            else
                                tryAt (shift - t);
                        if (at != SIZE_MAX)
                        {
                            failedSearches = 0;
                            searchGap = 1;
                        }
                        else if (++failedSearches >= 2)
                        {
                            nextSearch = k + searchGap;
                            searchGap = std::min<std::size_t> (2 * searchGap, 64);
                        }
                    }
                    else if (at != SIZE_MAX)
                    {
                        failedSearches = 0;
                        searchGap = 1;
                    }
                }
                if (at == SIZE_MAX || at < pos)
                    continue;
                // A short stretch before the run goes into one new block with it.
                const auto gap = at - pos;
                if (gap > 0 && gap < minRunLength && gap + length <= maxRunLength)
                {
                    cut (pos, at + length);
                }
                else
                {
                    cut (pos, at);
                    maker.run (si.block (k), at);
                }
                pos = at + length;
                shift = (std::ptrdiff_t) at - (std::ptrdiff_t) s;
                if (k >= backRun)
                {
                    // Every run after it lies in the back known the same, one after another.
                    keepRuns (k + 1, runs, shift);
                    pos = n;
                    break;
                }
            }
        }
        cut (pos, n);
        maker.finish (index);
        count = n;
    }

    std::vector<Record> toVector() const
    {
        std::vector<Record> out;
        out.reserve (count);
        index.forEach ([&out] (const Block& run, std::size_t) { out.insert (out.end(), run->begin(), run->end()); });
        return out;
    }

    // The records as consecutive pieces, one per run.
    std::vector<std::span<const Record>> pieces() const
    {
        std::vector<std::span<const Record>> out;
        out.reserve (index.size());
        index.forEach ([&out] (const Block& run, std::size_t) { out.emplace_back (run->data(), run->size()); });
        return out;
    }

    // pieces() of the runs holding a record of [at, at + length) for each
    // (at, length) of `stretches` (ascending), each once, with its first
    // position: costs those runs, not the list.
    void piecesCovering (const std::vector<std::pair<std::size_t, std::size_t>>& stretches, std::vector<std::span<const Record>>& out,
                         std::vector<std::size_t>& outStarts) const
    {
        std::size_t next = 0; // runs before it are taken
        for (const auto& [at, length] : stretches)
        {
            if (length == 0 || at >= count)
                continue;
            for (auto k = std::max (next, index.runAt (at)); k < index.size() && index.start (k) < at + length; ++k)
            {
                const auto& run = index.block (k);
                out.emplace_back (run->data(), run->size());
                outStarts.push_back (index.start (k));
                next = k + 1;
            }
        }
    }

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    const Record& operator[] (std::size_t i) const noexcept
    {
        const auto k = index.runAt (i);
        return (*index.block (k))[i - index.start (k)];
    }
    // How many runs hold the same block as the run starting at the same place in `other`.
    std::size_t runsSharedWith (const UndoRecordRuns& other) const
    {
        return runsAtTheSamePlaceShared (index.starts(), index.blocks(), other.index.starts(), other.index.blocks());
    }
    // How many runs hold a block that `other` also holds, wherever it is there.
    std::size_t blocksSharedWith (const UndoRecordRuns& other) const { return Sonvale::heldByBoth (index.blocks(), other.index.blocks()); }
    // Pages of the index of runs, and how many this copy holds that `other` holds too.
    std::size_t indexPageCount() const noexcept { return index.pageCount(); }
    std::size_t indexPagesSharedWith (const UndoRecordRuns& other) const { return index.pagesSharedWith (other.index); }
    // Records [at, at + removed) of one copy that are [targetAt, targetAt + inserted) of another.
    struct Splice
    {
        std::size_t at = 0, removed = 0, targetAt = 0, inserted = 0;
    };
    // How the records of `from` become these, from the blocks alone: every
    // record outside the splices lies in a block both hold (in the same
    // order), so it is the same record; those inside may differ. Costs the
    // pages and the runs between those both hold, not the records.
    std::vector<Splice> splicesFrom (const UndoRecordRuns& from) const
    {
        // The runs both hold at the front and at the back (a copy holds a
        // block once) need no search, found a page at a time where both hold
        // the page; the blocks between are looked up.
        const auto& fi = from.index;
        const auto n = index.size(), fromN = fi.size();
        const auto front = index.sameRunsAtFront (fi);
        const auto back = index.sameRunsAtBack (fi, front);
        std::vector<std::pair<const void*, std::size_t>> theirs; // block, its run in `from`
        theirs.reserve (fromN - front - back);
        for (std::size_t j = front; j < fromN - back; ++j)
            theirs.emplace_back (fi.block (j).get(), j);
        std::sort (theirs.begin(), theirs.end());
        std::vector<Splice> out;
        // Ends of the last block both hold; the run of `from` after it.
        std::size_t fromPos = front > 0 ? fi.start (front - 1) + fi.block (front - 1)->size() : 0;
        std::size_t pos = front > 0 ? index.start (front - 1) + index.block (front - 1)->size() : 0;
        std::size_t next = front;
        const auto take = [&] (std::size_t k, std::size_t j) {
            const auto at = fi.start (j);
            const auto start = index.start (k);
            if (at != fromPos || start != pos)
                out.push_back ({ fromPos, at - fromPos, pos, start - pos });
            const auto size = index.block (k)->size();
            fromPos = at + size;
            pos = start + size;
            next = j + 1;
        };
        for (std::size_t k = front; k < n - back; ++k)
        {
            const auto it = std::lower_bound (theirs.begin(), theirs.end(), std::make_pair ((const void*) index.block (k).get(), std::size_t { 0 }));
            if (it == theirs.end() || it->first != index.block (k).get() || it->second < next)
                continue;
            take (k, it->second);
        }
        if (back > 0)
        {
            // The back runs lie one after another in both: only the first may start a splice.
            take (n - back, fromN - back);
            fromPos = from.count;
            pos = count;
        }
        if (fromPos != from.count || pos != count)
            out.push_back ({ fromPos, from.count - fromPos, pos, count - pos });
        return out;
    }
    std::size_t runCount() const noexcept { return index.size(); }
    std::size_t runSize (std::size_t k) const noexcept { return index.block (k)->size(); }
    // The first position of run k, and its block's records (their address
    // is the block's identity: copies that share the block share the address).
    std::size_t runStart (std::size_t k) const noexcept { return index.start (k); }
    const Record* runRecords (std::size_t k) const noexcept { return index.block (k)->data(); }
    // Heap bytes of the records this entry holds, shared blocks included.
    std::size_t recordBytes() const noexcept { return count * sizeof (Record); }
    // bytesBeside (&other) and other.bytesBeside (this), worked out together.
    std::pair<std::size_t, std::size_t> bytesBesideBoth (const UndoRecordRuns& other) const
    {
        std::size_t mine = 0, theirs = 0;
        const auto blockBytes = [] (const Block& run) { return sizeof (std::vector<Record>) + run->capacity() * sizeof (Record); };
        const auto indexBytes = index.bytesBesideBoth (
            other.index, [&] (const Block& run) { mine += blockBytes (run); }, [&] (const Block& run) { theirs += blockBytes (run); });
        return { indexBytes.first + mine, indexBytes.second + theirs };
    }
    // Heap bytes this copy holds that `other` does not (null: every byte it
    // holds): its blocks `other` lacks and its own index of the runs.
    std::size_t bytesBeside (const UndoRecordRuns* other) const
    {
        std::size_t blockBytes = 0;
        const auto indexBytes = index.bytesBeside (other != nullptr ? &other->index : nullptr, [&blockBytes] (const Block& run) {
            blockBytes += sizeof (std::vector<Record>) + run->capacity() * sizeof (Record);
        });
        return indexBytes + blockBytes;
    }

    using const_iterator = UndoRunIterator<Record, Index>;
    const_iterator begin() const noexcept { return { &index, count, 0 }; }
    const_iterator end() const noexcept { return { &index, count, count }; }

private:
    Index index;
    std::size_t count = 0;
};
