#pragma once

// Link edits a table of rows by link index has not taken in yet. The rows
// were made for an earlier list of links; since then a few stretches of the
// list were replaced (links made, erased or rewritten). Each stretch holds
// today's links from `from` up to from + count, read by their ends instead,
// in place of the rows' links from `goneFrom` up to `goneEnd`: a row entry
// inside such a span names a link that is gone, one between two stretches
// names the link as far on as the stretches before it moved it. Once the
// stretches grow past a bound (or too many stay apart) the rows are made
// again.
//
// Plain value.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace Sonvale
{
struct LinkRowChanges
{
    static constexpr uint32_t gone = UINT32_MAX;
    // Stretches kept apart. Edits in a row far apart in the list (links
    // erased here and there) each keep one; a row read walks them all, which
    // costs far less than making the rows again.
    static constexpr size_t most = 32;

    struct Stretch
    {
        uint32_t from = 0;     // today's first link read by its ends
        uint32_t count = 0;    // today's links read by their ends
        uint32_t goneFrom = 0; // the rows' links they stand in for
        uint32_t goneEnd = 0;
        bool operator== (const Stretch&) const = default;
    };
    std::array<Stretch, most> stretches {}; // ascending, apart in both lists
    uint32_t size = 0;

    bool identity() const noexcept { return size == 0; }
    bool operator== (const LinkRowChanges& other) const noexcept
    {
        return size == other.size && std::equal (stretches.begin(), stretches.begin() + size, other.stretches.begin());
    }

    // The link today's list has where the rows name `entry` (gone: none).
    uint32_t operator() (uint32_t entry) const noexcept
    {
        // The last stretch that starts at or before entry in the rows' list.
        const auto* end = stretches.data() + size;
        const auto* after = std::upper_bound (stretches.data(), end, entry, [] (uint32_t e, const Stretch& s) { return e < s.goneFrom; });
        if (after == stretches.data())
            return entry;
        const auto& s = after[-1];
        if (entry < s.goneEnd)
            return gone;
        return entry - s.goneEnd + s.from + s.count;
    }

    // Whether today's link is one read by its ends.
    bool readByEnds (uint32_t link) const noexcept
    {
        const auto* end = stretches.data() + size;
        const auto* after = std::upper_bound (stretches.data(), end, link, [] (uint32_t l, const Stretch& s) { return l < s.from; });
        return after != stretches.data() && link - after[-1].from < after[-1].count;
    }
    size_t readByEndsCount() const noexcept
    {
        size_t n = 0;
        for (uint32_t i = 0; i < size; ++i)
            n += stretches[i].count;
        return n;
    }

    // One more edit of today's list of `before` links: its links from
    // `prefix` up to before - suffix replaced by after - before + (before -
    // prefix - suffix) others (the list now `after` long). False (left as it
    // was) when the links to read by ends would pass `bound`.
    bool then (size_t prefix, size_t suffix, size_t before, size_t after, size_t bound) noexcept
    {
        if (prefix + suffix > before || prefix + suffix > after || after > UINT32_MAX)
            return false;
        const auto editEnd = before - suffix; // in the list before the edit
        const auto delta = static_cast<int64_t> (after) - static_cast<int64_t> (before);
        // The stretches the edit touches or meets are one with it.
        uint32_t lo = 0;
        while (lo < size && static_cast<size_t> (stretches[lo].from) + stretches[lo].count < prefix)
            ++lo;
        auto hi = lo;
        while (hi < size && stretches[hi].from <= editEnd)
            ++hi;
        // Where a position of today's list outside every stretch, after
        // stretch `after` (none: before the first), stood in the rows' list.
        const auto rowsOf = [this] (size_t at, uint32_t afterStretch) -> size_t {
            if (afterStretch == UINT32_MAX)
                return at;
            const auto& s = stretches[afterStretch];
            return at - (static_cast<size_t> (s.from) + s.count) + s.goneEnd;
        };
        const auto previous = lo == 0 ? UINT32_MAX : lo - 1;
        size_t first = prefix, end = editEnd, goneFrom = 0, goneEnd = 0;
        if (lo < hi && stretches[lo].from <= prefix)
        {
            first = stretches[lo].from;
            goneFrom = stretches[lo].goneFrom;
        }
        else
            goneFrom = rowsOf (prefix, previous);
        if (lo < hi && static_cast<size_t> (stretches[hi - 1].from) + stretches[hi - 1].count >= editEnd)
        {
            end = static_cast<size_t> (stretches[hi - 1].from) + stretches[hi - 1].count;
            goneEnd = stretches[hi - 1].goneEnd;
        }
        else
            goneEnd = rowsOf (editEnd, lo < hi ? hi - 1 : previous);
        const auto count = static_cast<size_t> (static_cast<int64_t> (end) + delta) - first; // end + delta >= after - suffix >= prefix

        // Up to most + 1 stretches: held one over, then joined below. One
        // that stands for nothing (links made and erased again) goes.
        std::array<Stretch, most + 1> all {};
        uint32_t n = 0;
        for (uint32_t i = 0; i < lo; ++i)
            all[n++] = stretches[i];
        if (count > 0 || goneFrom != goneEnd)
            all[n++] = { static_cast<uint32_t> (first), static_cast<uint32_t> (count), static_cast<uint32_t> (goneFrom),
                         static_cast<uint32_t> (goneEnd) };
        for (auto i = hi; i < size; ++i)
        {
            auto s = stretches[i];
            s.from = static_cast<uint32_t> (static_cast<int64_t> (s.from) + delta);
            all[n++] = s;
        }
        // Too many apart: the two nearest in today's list are read as one.
        while (n > most)
        {
            uint32_t at = 0;
            for (uint32_t i = 1; i + 1 < n; ++i)
                if (all[i + 1].from - (all[i].from + all[i].count) < all[at + 1].from - (all[at].from + all[at].count))
                    at = i;
            all[at] = { all[at].from, all[at + 1].from + all[at + 1].count - all[at].from, all[at].goneFrom, all[at + 1].goneEnd };
            std::copy (all.begin() + at + 2, all.begin() + n, all.begin() + at + 1);
            --n;
        }
        size_t total = 0;
        for (uint32_t i = 0; i < n; ++i)
            total += all[i].count;
        if (total > bound)
            return false;
        size = n;
        std::copy (all.begin(), all.begin() + n, stretches.begin());
        return true;
    }
};
} // namespace Sonvale
