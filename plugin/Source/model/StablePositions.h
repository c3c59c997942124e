#pragma once

// Stable keys for the records of an ordered list (the project's notes, its
// links), so an index can name a record by key and stay valid when records
// before it are erased or put in. Keys ascend along the list; a key's
// position is found by a binary search bounded by the number of records
// erased and put in since the last renumber (a direct hit while none were).
// A renumber may leave room between keys (a spacing of 2^shift), so that
// records put in between others take keys of their own without a renumber.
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

    // Keys 0, s, 2s .. (count-1)s with s = 2^shift: positions and keys agree
    // again (a key's position is key / s).
    void renumber (std::size_t count, unsigned shift = 0)
    {
        spacingShift = shift;
        keys.resize (count);
        for (std::size_t p = 0; p < count; ++p)
            keys[p] = (std::uint64_t) p << shift;
        nextKey = (std::uint64_t) count << shift;
        erased = 0;
        putIn = 0;
    }

    // Key of a record appended at the end.
    std::uint64_t append()
    {
        // Never below the place a renumber would give it, so the search
        // window of positionOf holds; with no spacing this is nextKey.
        const auto key = std::max (nextKey, (std::uint64_t) keys.size() << spacingShift);
        keys.push_back (key);
        nextKey = key + (std::uint64_t { 1 } << spacingShift);
        return key;
    }

    // Keys for `count` records put in at `position` (the records there and
    // after it move up), spread over the room between the neighbours' keys;
    // false, with nothing changed, when there is not room for them.
    bool insert (std::size_t position, std::size_t count)
    {
        if (count == 0)
            return true;
        if (position >= keys.size())
        {
            for (std::size_t i = 0; i < count; ++i)
                append();
            return true;
        }
        const std::uint64_t low = position == 0 ? 0 : keys[position - 1] + 1;
        const auto room = keys[position] - low; // keys in [low, keys[position])
        if (room < count)
            return false;
        const auto step = room / (count + 1) > 0 ? room / (count + 1) : 1;
        const auto first = room / (count + 1) > 0 ? low + step : low;
        keys.insert (keys.begin() + (std::ptrdiff_t) position, count, 0);
        for (std::size_t i = 0; i < count; ++i)
            keys[position + i] = first + step * i;
        putIn += count;
        return true;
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
        // A record sits at key / spacing but for the records erased before
        // it (each moved it down one place) and put in (each moved it up one;
        // a record put in took a key between its neighbours', up to one place
        // below theirs).
        if (keys.empty())
            return none;
        const auto nominal = key >> spacingShift;
        const auto highest = std::min<std::uint64_t> (nominal + putIn, keys.size() - 1);
        const auto lowest = nominal > erased + putIn ? nominal - erased - putIn : 0;
        if (lowest > highest)
            return none;
        const auto guess = std::min<std::uint64_t> (nominal, highest);
        if (guess >= lowest && keys[(std::size_t) guess] == key)
            return (std::size_t) guess;
        const auto first = keys.begin() + (std::ptrdiff_t) lowest;
        const auto last = keys.begin() + (std::ptrdiff_t) highest + 1;
        const auto it = std::lower_bound (first, last, key);
        return it != last && *it == key ? (std::size_t) (it - keys.begin()) : none;
    }

    // The key append would hand out next.
    std::uint64_t nextFreeKey() const noexcept { return std::max (nextKey, (std::uint64_t) keys.size() << spacingShift); }

    // Takes these keys (strictly ascending) for a list its owner rewrote in
    // place, each kept record keeping its key and each new one given an
    // unused key between its neighbours'. Keys past the last handed out move
    // the next one on. Without spacing from then on: a key's position is at
    // most the key, and below it by at most the unused keys under nextKey.
    void assign (std::vector<std::uint64_t> newKeys)
    {
        keys = std::move (newKeys);
        spacingShift = 0;
        putIn = 0;
        if (! keys.empty())
            nextKey = std::max (nextKey, keys.back() + 1);
        erased = nextKey - keys.size();
    }

private:
    std::vector<std::uint64_t> keys;
    std::uint64_t nextKey = 0;
    std::uint64_t erased = 0; // records erased since the renumber
    std::uint64_t putIn = 0;  // records put in between others since the renumber
    unsigned spacingShift = 0;
};

} // namespace Sonvale
