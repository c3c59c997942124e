#pragma once

// Stable keys for the records of an ordered list (the project's notes, its
// links), so an index can name a record by key and stay valid when records
// before it are erased or put in. Keys ascend along the list. A renumber may
// leave room between keys (a spacing of 2^shift), so that records put in
// between others take keys of their own without a renumber.
//
// The keys are kept in blocks of at most blockKeys, each with its first key
// and its first position, so erasing or putting in a key moves the keys of
// its block and the start of each later block, not every later key. A key's
// position is a search of the blocks' first keys and then of its block; from
// a renumber until the first erasure or record put in, every key is its
// position times the spacing, found without a search.
//
// The list itself lives with its owner, which calls append, erase and
// renumber alongside its own changes. Plain value; no thread safety of its own.

#include "model/Chunked.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Sonvale
{
// Erases the records at the positions (ascending, no repeats, in range)
// keeping the order of the rest: each run between erased records moves down
// once (a memmove for plain records).
template <typename Record>
void eraseAscendingPositions (std::vector<Record>& records, const std::vector<std::size_t>& positions)
{
    if (positions.empty())
        return;
    auto out = records.begin() + (std::ptrdiff_t) positions.front();
    for (std::size_t k = 0; k < positions.size(); ++k)
    {
        const auto runBegin = records.begin() + (std::ptrdiff_t) positions[k] + 1;
        const auto runEnd = k + 1 < positions.size() ? records.begin() + (std::ptrdiff_t) positions[k + 1] : records.end();
        out = std::move (runBegin, runEnd, out);
    }
    records.erase (out, records.end());
}

template <std::size_t BlockKeys>
class BlockedStablePositions
{
public:
    static constexpr std::size_t none = SIZE_MAX;
    static constexpr std::size_t blockKeys = BlockKeys;
    static_assert (blockKeys >= 8);

    std::size_t size() const noexcept { return count; }

    std::uint64_t keyAt (std::size_t position) const noexcept
    {
        if (regular)
            return (std::uint64_t) position << spacingShift;
        return list[position];
    }

    // Keys 0, s, 2s .. (count-1)s with s = 2^shift: positions and keys agree
    // again (a key's position is key / s).
    void renumber (std::size_t newCount, unsigned shift = 0)
    {
        spacingShift = shift;
        list.clear();
        firstKeys.clear();
        const auto n = (newCount + blockKeys - 1) / blockKeys;
        list.chunks.reserve (n);
        for (std::size_t b = 0, p = 0; b < n; ++b)
        {
            auto& block = list.chunks.emplace_back (std::min (blockKeys, newCount - p));
            for (auto& key : block)
                key = (std::uint64_t) p++ << shift;
        }
        count = newCount;
        relayFrom (0);
        nextKey = (std::uint64_t) newCount << shift;
        regular = true;
    }

    // Key of a record appended at the end.
    std::uint64_t append()
    {
        // Never below the place a renumber would give it, as before: the
        // keys handed out do not depend on how they are kept.
        const auto key = std::max (nextKey, (std::uint64_t) count << spacingShift);
        regular = regular && key == ((std::uint64_t) count << spacingShift);
        if (list.chunks.empty() || list.chunks.back().size() >= blockKeys)
        {
            list.chunks.emplace_back().reserve (blockKeys);
            firstKeys.push_back (key);
        }
        list.chunks.back().push_back (key);
        ++count;
        list.relay (list.chunks.size() - 1, list.chunks.size());
        nextKey = key + (std::uint64_t { 1 } << spacingShift);
        return key;
    }

    // Keys for `n` records put in at `position` (the records there and
    // after it move up), spread over the room between the neighbours' keys;
    // false, with nothing changed, when there is not room for them.
    bool insert (std::size_t position, std::size_t n)
    {
        if (n == 0)
            return true;
        if (position >= count)
        {
            for (std::size_t i = 0; i < n; ++i)
                append();
            return true;
        }
        const std::uint64_t low = position == 0 ? 0 : keyAt (position - 1) + 1;
        const auto room = keyAt (position) - low; // keys in [low, keyAt (position))
        if (room < n)
            return false;
        const auto step = room / (n + 1) > 0 ? room / (n + 1) : 1;
        const auto first = room / (n + 1) > 0 ? low + step : low;
        const auto b = blockAt (position);
        auto& block = list.chunks[b];
        const auto local = (std::ptrdiff_t) (position - starts (b));
        block.insert (block.begin() + local, n, 0);
        for (std::size_t i = 0; i < n; ++i)
            block[(std::size_t) local + i] = first + step * i;
        count += n;
        regular = false;
        if (block.size() > blockKeys)
        {
            // Halves, each within a block again for the few put in at once
            // (more than a block's worth cut into blocks of blockKeys / 2 keys).
            auto all = std::move (block);
            std::vector<std::vector<std::uint64_t>> made;
            for (std::size_t at = 0; at < all.size();)
            {
                const auto take = std::min (blockKeys / 2, all.size() - at);
                made.emplace_back (all.begin() + (std::ptrdiff_t) at, all.begin() + (std::ptrdiff_t) (at + take));
                at += take;
            }
            list.chunks.erase (list.chunks.begin() + (std::ptrdiff_t) b);
            list.chunks.insert (list.chunks.begin() + (std::ptrdiff_t) b, std::make_move_iterator (made.begin()), std::make_move_iterator (made.end()));
            relayFrom (b);
        }
        else
        {
            firstKeys[b] = block.front();
            list.relay (b, b + 1);
        }
        return true;
    }

    // Matches a list its owner changed without telling: records appended get
    // fresh keys, records cut from the end lose theirs.
    void follow (std::size_t newCount)
    {
        if (newCount < count)
        {
            auto b = list.chunks.size();
            while (b > 0 && starts (b - 1) >= newCount)
                --b;
            if (b > 0)
                list.chunks[b - 1].resize (newCount - starts (b - 1));
            list.chunks.resize (b);
            firstKeys.resize (b);
            count = newCount;
            list.relay (b > 0 ? b - 1 : 0);
        }
        while (count < newCount)
            append();
    }

    // Drops the keys at these positions (ascending, no repeats, in range).
    // The owner erases the same positions from its list.
    void erase (const std::vector<std::size_t>& positions)
    {
        if (positions.empty())
            return;
        regular = false;
        const auto firstBlock = blockAt (positions.front());
        auto lastBlock = firstBlock;
        std::vector<std::size_t> local;
        for (std::size_t i = 0; i < positions.size();)
        {
            const auto b = blockAt (positions[i]);
            local.clear();
            for (; i < positions.size() && positions[i] < starts (b + 1); ++i)
                local.push_back (positions[i] - starts (b));
            eraseAscendingPositions (list.chunks[b], local);
            lastBlock = b;
        }
        count -= positions.size();
        // Empty blocks go; a short block joins the one before it when both
        // fit in one, so the blocks stay few. The block before the first
        // touched one may take that one in, the one after the last touched
        // may join it.
        const auto from = firstBlock > 0 ? firstBlock - 1 : 0;
        const auto end = std::min (lastBlock + 2, list.chunks.size());
        auto kept = from;
        for (auto b = from; b < end; ++b)
        {
            auto& block = list.chunks[b];
            if (block.empty())
                continue;
            if (kept > from)
            {
                auto& before = list.chunks[kept - 1];
                if ((before.size() < blockKeys / 4 || block.size() < blockKeys / 4) && before.size() + block.size() <= blockKeys)
                {
                    before.insert (before.end(), block.begin(), block.end());
                    continue;
                }
            }
            if (kept != b)
                list.chunks[kept] = std::move (block);
            ++kept;
        }
        if (kept != end)
        {
            list.chunks.erase (list.chunks.begin() + (std::ptrdiff_t) kept, list.chunks.begin() + (std::ptrdiff_t) end);
            relayFrom (from);
            return;
        }
        for (auto b = from; b < end; ++b)
            firstKeys[b] = list.chunks[b].front();
        // The blocks after were not touched: each moved down by the number erased.
        list.relay (from, end);
    }

    // Position of the record with this key; none when it is gone.
    std::size_t positionOf (std::uint64_t key) const noexcept
    {
        if (regular)
        {
            const auto p = key >> spacingShift;
            return ((std::uint64_t) p << spacingShift) == key && p < count ? (std::size_t) p : none;
        }
        const auto it = std::upper_bound (firstKeys.begin(), firstKeys.end(), key);
        if (it == firstKeys.begin())
            return none;
        const auto b = (std::size_t) (it - firstKeys.begin()) - 1;
        const auto& block = list.chunks[b];
        const auto at = std::lower_bound (block.begin(), block.end(), key);
        return at != block.end() && *at == key ? starts (b) + (std::size_t) (at - block.begin()) : none;
    }

    // The key append would hand out next.
    std::uint64_t nextFreeKey() const noexcept { return std::max (nextKey, (std::uint64_t) count << spacingShift); }

    // Takes these keys (strictly ascending) for a list its owner rewrote in
    // place, each kept record keeping its key and each new one given an
    // unused key between its neighbours'. Keys past the last handed out move
    // the next one on. Without spacing from then on.
    void assign (std::vector<std::uint64_t> newKeys)
    {
        spacingShift = 0;
        regular = false;
        count = newKeys.size();
        if (! newKeys.empty())
            nextKey = std::max (nextKey, newKeys.back() + 1);
        list.chunks.clear();
        list.chunks.reserve ((count + blockKeys - 1) / blockKeys);
        for (std::size_t at = 0; at < count; at += blockKeys)
            list.chunks.emplace_back (newKeys.begin() + (std::ptrdiff_t) at, newKeys.begin() + (std::ptrdiff_t) std::min (count, at + blockKeys));
        relayFrom (0);
    }

private:
    // Blocks of keys, each but after an erasure at least a quarter full,
    // with a grain table over their starts.
    using Blocks = Chunked<ChunkPolicy<std::uint64_t, blockKeys / 4, blockKeys, false, false>>;
    Blocks list; // none empty
    std::vector<std::uint64_t> firstKeys;           // each block's first key
    std::size_t count = 0;
    std::uint64_t nextKey = 0;
    unsigned spacingShift = 0;
    bool regular = true; // the key at p is p << spacingShift

    // The block holding position p (< count).
    std::size_t blockAt (std::size_t p) const noexcept { return list.chunkOf (p); }
    // Block b's first position (the count for b = the number of blocks).
    std::size_t starts (std::size_t b) const noexcept { return list.chunkStart (b); }
    // First keys and table of the blocks from b on.
    void relayFrom (std::size_t b)
    {
        firstKeys.resize (list.chunks.size());
        for (auto k = std::min (b, list.chunks.size()); k < list.chunks.size(); ++k)
            firstKeys[k] = list.chunks[k].front();
        list.relay (b);
    }
};

using StablePositions = BlockedStablePositions<1024>;

} // namespace Sonvale
