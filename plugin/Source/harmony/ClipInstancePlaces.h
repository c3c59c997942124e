#pragma once

// Where each projected clip's instances stand, read through a step per clip:
// an entry holds its position less its clip's step (modulo 2^32). An edit
// moves every position past it by one step; a clip whose instances all lie
// past it takes that step whole, its entries left as they are, and one
// wholly before it is left too, so only the clips the edit reaches are
// written. Each clip's positions lie within [lowest, highest] (positions
// now, kept wide enough by every write), which tells those apart.
//
// Empty after a full build: every entry is its position. Plain value; one
// thread at a time.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Sonvale::harmony
{
class ClipInstancePlaces
{
public:
    using Entry = std::pair<uint32_t, uint32_t>; // (position held, pass)

    bool held() const noexcept { return ! clips.empty(); }
    size_t size() const noexcept { return clips.size(); }
    uint32_t stepOf (size_t c) const noexcept { return c < clips.size() ? clips[c].step : 0u; }
    // The position an entry of clip c stands at.
    uint32_t positionOf (size_t c, const Entry& entry) const noexcept { return entry.first + stepOf (c); }
    // An entry of clip c set to stand at `at`.
    void place (size_t c, Entry& entry, uint32_t at) noexcept
    {
        entry.first = at - stepOf (c);
        if (c < clips.size())
            clips[c].widen (at);
    }

    // Every clip's step none and its range that of its entries (clip c's
    // are entriesOf (c): a pointer and a count), for `count` clips. Once
    // after a full build, over every entry: positions lie below 2^31, so
    // the range is a signed minimum and maximum, in a loop that vectorises.
    template <typename EntriesOf>
    void hold (size_t count, EntriesOf&& entriesOf)
    {
        clips.assign (count, {});
        for (size_t c = 0; c < count; ++c)
        {
            const auto [entries, n] = entriesOf (c);
            int32_t lowest = INT32_MAX, highest = -1;
            for (size_t i = 0; i < n; ++i)
            {
                const auto at = static_cast<int32_t> (entries[i].first);
                lowest = at < lowest ? at : lowest;
                highest = at > highest ? at : highest;
            }
            if (n > 0)
                clips[c] = { 0, static_cast<uint32_t> (lowest), static_cast<uint32_t> (highest) };
        }
    }
    // Clips [begin, removedEnd) gave way to [begin, addedEnd), whose entries
    // are their positions (and are set next through settle).
    void replace (size_t begin, size_t removedEnd, size_t addedEnd)
    {
        const auto at = clips.begin() + static_cast<std::ptrdiff_t> (begin);
        clips.erase (at, clips.begin() + static_cast<std::ptrdiff_t> (removedEnd));
        clips.insert (clips.begin() + static_cast<std::ptrdiff_t> (begin), addedEnd - begin, Clip {});
    }
    // Clip c's entries written as their positions: its step none, its range theirs.
    void settle (size_t c, const Entry* entries, size_t n) noexcept
    {
        clips[c] = {};
        for (size_t i = 0; i < n; ++i)
            clips[c].widen (entries[i].first);
    }

    // Clip c's n entries moved as an edit moves positions: those below
    // `from` stay, those from `end` on move by `tail` (modulo 2^32), those
    // between go to now (position).
    template <typename Now>
    void move (size_t c, Entry* entries, size_t n, uint32_t from, uint32_t end, uint32_t tail, const Now& now)
    {
        auto& clip = clips[c];
        if (n == 0 || clip.lowest > clip.highest || clip.highest < from)
            return;
        if (clip.lowest >= end)
        {
            clip.step += tail;
            clip.lowest += tail;
            clip.highest += tail;
            return;
        }
        Clip moved;
        for (size_t i = 0; i < n; ++i)
        {
            const auto at = now (entries[i].first + clip.step);
            entries[i].first = at;
            moved.widen (at);
        }
        clip = moved;
    }

private:
    struct Clip
    {
        uint32_t step = 0;
        uint32_t lowest = UINT32_MAX, highest = 0;
        void widen (uint32_t at) noexcept
        {
            lowest = std::min (lowest, at);
            highest = std::max (highest, at);
        }
    };
    std::vector<Clip> clips;
};
} // namespace Sonvale::harmony
