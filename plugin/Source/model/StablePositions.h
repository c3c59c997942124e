#pragma once

// Stable keys for the records of an ordered list (the project's notes, its
// links), so an index can name a record by key and stay valid when records
// before it are erased. Keys ascend along the list; a key's position is found
// by a binary search bounded by the number of records erased since the last
// renumber (a direct hit while nothing was erased).
//
// The list itself lives with its owner, which calls append, erase and
// renumber alongside its own changes. Plain value; no thread safety of its own.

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

class StablePositions
{
public:
    static constexpr std::size_t none = SIZE_MAX;

    std::size_t size() const noexcept { return keys.size(); }
    std::uint64_t keyAt (std::size_t position) const noexcept { return keys[position]; }

    // Keys 0 .. count-1: positions and keys agree again.
    void renumber (std::size_t count)
    {
        keys.resize (count);
        for (std::size_t p = 0; p < count; ++p)
            keys[p] = p;
        nextKey = count;
        erased = 0;
    }

    // Key of a record appended at the end.
    std::uint64_t append()
    {
        keys.push_back (nextKey);
        return nextKey++;
    }

    // Matches a list its owner changed without telling: records appended get
    // fresh keys, records cut from the end lose theirs.
    void follow (std::size_t count)
    {
        if (count < keys.size())
        {
            erased += keys.size() - count;
            keys.resize (count);
        }
        while (keys.size() < count)
            append();
    }

    // Drops the keys at these positions (ascending, no repeats, in range).
    // The owner erases the same positions from its list.
    void erase (const std::vector<std::size_t>& positions)
    {
        eraseAscendingPositions (keys, positions);
        erased += positions.size();
    }

    // Position of the record with this key; none when it is gone.
    std::size_t positionOf (std::uint64_t key) const noexcept
    {
        // Every erased key below this one moved its record down one place.
        if (keys.empty())
            return none;
        const auto highest = std::min<std::uint64_t> (key, keys.size() - 1);
        const auto lowest = key > erased ? key - erased : 0;
        if (lowest > highest)
            return none;
        if (keys[(std::size_t) highest] == key)
            return (std::size_t) highest;
        const auto first = keys.begin() + (std::ptrdiff_t) lowest;
        const auto last = keys.begin() + (std::ptrdiff_t) highest + 1;
        const auto it = std::lower_bound (first, last, key);
        return it != last && *it == key ? (std::size_t) (it - keys.begin()) : none;
    }

    // The key append would hand out next.
    std::uint64_t nextFreeKey() const noexcept { return nextKey; }

    // Takes these keys (strictly ascending) for a list its owner rewrote in
    // place, each kept record keeping its key and each new one given an
    // unused key between its neighbours'. Keys past the last handed out move
    // the next one on.
    void assign (std::vector<std::uint64_t> newKeys)
    {
        keys = std::move (newKeys);
        if (! keys.empty())
            nextKey = std::max (nextKey, keys.back() + 1);
        erased = nextKey - keys.size();
    }

private:
    std::vector<std::uint64_t> keys;
    std::uint64_t nextKey = 0;
    std::uint64_t erased = 0; // keys handed out minus keys held
};

} // namespace Sonvale
