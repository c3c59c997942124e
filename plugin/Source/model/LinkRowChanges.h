#pragma once

// Link edits a table of rows by link index has not taken in yet. The rows
// were made for an earlier list of links; since then one stretch of the
// list was replaced (links made, erased or rewritten), so a row entry below
// `from` still names the same link, one from `goneEnd` on names the link
// `count - (goneEnd - from)` further on, and one between names a link that
// is gone. The links from `from` up to from + count of today's list are
// read by their ends instead, until the stretch grows past a bound and the
// rows are made again.
//
// Plain value.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Sonvale
{
struct LinkRowChanges
{
    static constexpr uint32_t gone = UINT32_MAX;

    uint32_t from = 0;    // today's first link read by its ends
    uint32_t goneEnd = 0; // the rows' first link after the stretch
    uint32_t count = 0;   // today's links read by their ends

    bool identity() const noexcept { return count == 0 && goneEnd == from; }

    // The link today's list has where the rows name `entry` (gone: none).
    uint32_t operator() (uint32_t entry) const noexcept
    {
        if (entry < from)
            return entry;
        if (entry < goneEnd)
            return gone;
        return entry - goneEnd + from + count;
    }

    // One more edit of today's list of `before` links: its links from
    // `prefix` up to before - suffix replaced by after - before + (before -
    // prefix - suffix) others (the list now `after` long). False (left as it
    // was) when the stretch to read by ends would pass `bound` links.
    bool then (size_t prefix, size_t suffix, size_t before, size_t after, size_t bound) noexcept
    {
        if (prefix + suffix > before || prefix + suffix > after || after > UINT32_MAX)
            return false;
        const auto editEnd = before - suffix; // in the list before the edit
        if (identity())
        {
            if (after - suffix - prefix > bound)
                return false;
            from = static_cast<uint32_t> (prefix);
            goneEnd = static_cast<uint32_t> (editEnd);
            count = static_cast<uint32_t> (after - suffix - prefix);
            return true;
        }
        // The stretch before the edit and the edit's, joined.
        const size_t end = from + static_cast<size_t> (count);
        const auto joinedEnd = std::max (end, editEnd);
        const auto first = std::min<size_t> (from, prefix);
        const auto nowEnd = joinedEnd + after - before; // joinedEnd >= editEnd: past the edit
        if (nowEnd - first > bound)
            return false;
        goneEnd = static_cast<uint32_t> (goneEnd + (joinedEnd - end));
        from = static_cast<uint32_t> (first);
        count = static_cast<uint32_t> (nowEnd - first);
        return true;
    }
};
} // namespace Sonvale
