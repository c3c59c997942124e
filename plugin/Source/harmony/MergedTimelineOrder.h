#pragma once

// The timeline order after some kept notes leave and new ones come, as the
// projection sorts it (by start, starts within the tolerance by timeline id).
// The whole order, and the same told as the windows of the kept order that
// change, found from the notes that came and went alone.
//
// Starts (kept, in kept order) must be in the projection's order: every start
// before a position is at most the tolerance above the start there.

#include "model/ToleranceSort.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

namespace Sonvale::harmony::snapshotbuilder
{
// Kept positions [begin, end) of the kept order (those gone among them)
// stand as entries now: kept positions (below the kept count) and arrivals
// (the kept count + index).
struct OrderWindow
{
    uint32_t begin = 0, end = 0;
    std::vector<uint32_t> entries;
};

namespace mergedorder
{
// Within a run every start lies within the tolerance of its first, so
// neighbours this far apart have everything before them at least two
// tolerances below everything after.
inline double reachOf (float tolerance) { return 4.0 * static_cast<double> (tolerance); }

// Arrivals by start, equal starts by index: sorted as (start, index) pairs
// beside one another, not through the large arrivals. The orders made from
// it put equal starts in one tolerance run, ordered by key, so the order of
// ties here is not seen in them.
template <typename Arrivals>
std::vector<uint32_t> arrivalsByStart (const Arrivals& arrivals)
{
    std::vector<std::pair<float, uint32_t>> keyed (arrivals.size());
    for (uint32_t a = 0; a < keyed.size(); ++a)
        keyed[a] = { arrivals[a].note.startBeat, a };
    std::sort (keyed.begin(), keyed.end(), [] (const std::pair<float, uint32_t>& x, const std::pair<float, uint32_t>& y) {
        return x.first < y.first || (! (y.first < x.first) && x.second < y.second);
    });
    std::vector<uint32_t> byStart (arrivals.size());
    for (size_t i = 0; i < keyed.size(); ++i)
        byStart[i] = keyed[i].second;
    return byStart;
}
} // namespace mergedorder

// The whole new order. A stretch of the kept order that no departure or
// arrival comes near stays as it is; only the others are sorted again.
template <typename Starts, typename Keys, typename Arrivals>
std::vector<uint32_t> mergedOrderWhole (const Starts& starts, const Keys& keys, const std::vector<uint8_t>& gone,
                                        const Arrivals& arrivals, float tolerance)
{
    const auto count = static_cast<uint32_t> (starts.size());
    const double reach = mergedorder::reachOf (tolerance);
    const auto startAt = [&starts] (uint32_t at) { return static_cast<double> (starts[at]); };
    const auto byStart = mergedorder::arrivalsByStart (arrivals);

    struct Group
    {
        uint32_t begin = 0, end = 0; // kept positions
        size_t firstArrival = 0, arrivalEnd = 0; // in byStart
        double hi = 0.0;
        bool dirty = false;
        bool open = false;
    } group;
    std::vector<uint32_t> result;
    result.reserve (count);
    std::vector<ToleranceSortKey> window;
    const auto flush = [&] {
        if (! group.open)
            return;
        if (! group.dirty && group.firstArrival == group.arrivalEnd)
        {
            // Most of the order: one stretch written at once (room reserved).
            const auto from = result.size();
            result.resize (from + (group.end - group.begin));
            std::iota (result.begin() + static_cast<std::ptrdiff_t> (from), result.end(), group.begin);
        }
        else
        {
            window.clear();
            for (auto at = group.begin; at < group.end; ++at)
                if (gone[at] == 0)
                    window.push_back ({ starts[at], keys[at].timelineId, at });
            for (auto i = group.firstArrival; i < group.arrivalEnd; ++i)
                window.push_back ({ arrivals[byStart[i]].note.startBeat, arrivals[byStart[i]].timelineId, count + byStart[i] });
            sortKeysByStartWithinTolerance (window, tolerance);
            for (const auto& key : window)
                result.push_back (key.index);
        }
        group = {};
    };
    uint32_t at = 0;
    size_t a = 0;
    while (at < count || a < byStart.size())
    {
        // The next stretch of kept positions, or the next arrival, by lowest start.
        double lo = 0.0, hi = 0.0;
        uint32_t end = at;
        bool dirty = false;
        if (at < count)
        {
            lo = hi = startAt (at);
            dirty = gone[at] != 0;
            for (end = at + 1; end < count && startAt (end) - startAt (end - 1) <= reach; ++end)
            {
                lo = std::min (lo, startAt (end));
                hi = std::max (hi, startAt (end));
                dirty = dirty || gone[end] != 0;
            }
        }
        const bool takeArrival = a < byStart.size()
                                 && (at >= count || static_cast<double> (arrivals[byStart[a]].note.startBeat) < lo);
        if (takeArrival)
        {
            lo = hi = static_cast<double> (arrivals[byStart[a]].note.startBeat);
            end = at;
        }
        if (group.open && lo - group.hi > reach)
            flush();
        if (! group.open)
        {
            group.open = true;
            group.begin = group.end = at;
            group.firstArrival = group.arrivalEnd = a;
            group.hi = hi;
        }
        group.hi = std::max (group.hi, hi);
        if (takeArrival)
        {
            group.arrivalEnd = ++a;
            group.dirty = true;
        }
        else
        {
            group.end = end;
            group.dirty = group.dirty || dirty;
            at = end;
        }
    }
    flush();
    return result;
}

// The same order as the windows where it differs from the kept one
// (ascending, apart), with departed the kept positions gone (ascending,
// distinct). The walk above runs only near a departure or arrival: a group
// of stretches ends before a stretch whose lowest start lies more than the
// reach above every start before it (the group's highest is the highest so
// far), and that is found by looking back from the stretch, as far as
// starts can still be higher.
//
// joinGap: a window that begins at most this many kept positions after the
// one before it ends is joined to it (the kept positions between stand as
// themselves), so many small changes close together make one window.
template <typename Starts, typename Keys, typename Arrivals>
std::vector<OrderWindow> mergedOrderWindows (const Starts& starts, const Keys& keys,
                                             const std::vector<uint32_t>& departed, const Arrivals& arrivals,
                                             float tolerance, uint32_t joinGap = 0)
{
    const auto count = static_cast<uint32_t> (starts.size());
    const double reach = mergedorder::reachOf (tolerance);
    const double margin = 2.0 * static_cast<double> (tolerance);
    const auto startAt = [&starts] (uint32_t at) { return static_cast<double> (starts[at]); };
    const auto byStart = mergedorder::arrivalsByStart (arrivals);
    const auto arrivalStart = [&] (size_t i) { return static_cast<double> (arrivals[byStart[i]].note.startBeat); };
    const auto firstDepartedFrom = [&departed] (uint32_t at) {
        return static_cast<size_t> (std::lower_bound (departed.begin(), departed.end(), at) - departed.begin());
    };
    // The first position of the stretch holding at.
    const auto stretchStart = [&] (uint32_t at) {
        while (at > 0 && startAt (at) - startAt (at - 1) <= reach)
            --at;
        return at;
    };
    // The highest start before `at`: every start before a position is at
    // most a tolerance above the start there.
    const auto highestBefore = [&] (uint32_t at) {
        double highest = -std::numeric_limits<double>::infinity();
        while (at > 0)
        {
            --at;
            const auto s = startAt (at);
            if (s + margin < highest)
                break;
            highest = std::max (highest, s);
        }
        return highest;
    };

    struct Group
    {
        uint32_t begin = 0, end = 0;
        size_t firstArrival = 0, arrivalEnd = 0;
        double hi = 0.0;
        bool dirty = false;
        bool open = false;
    } group;
    std::vector<OrderWindow> windows;
    std::vector<ToleranceSortKey> window;
    std::vector<uint32_t> arrivalsHere;
    ToleranceSortScratch sortBuffers; // one for every window
    const auto flush = [&] {
        if (group.open && (group.dirty || group.firstArrival != group.arrivalEnd))
        {
            window.clear();
            window.reserve (group.end - group.begin + group.arrivalEnd - group.firstArrival);
            auto d = firstDepartedFrom (group.begin);
            for (auto at = group.begin; at < group.end; ++at)
            {
                if (d < departed.size() && departed[d] == at)
                {
                    ++d;
                    continue;
                }
                window.push_back ({ starts[at], keys[at].timelineId, at });
            }
            // The arrivals by index, so every entry's index ascends and the
            // sort may count starts (its order does not hang on the order
            // it is given the entries in).
            arrivalsHere.assign (byStart.begin() + static_cast<std::ptrdiff_t> (group.firstArrival),
                                 byStart.begin() + static_cast<std::ptrdiff_t> (group.arrivalEnd));
            std::sort (arrivalsHere.begin(), arrivalsHere.end());
            for (const auto i : arrivalsHere)
                window.push_back ({ arrivals[i].note.startBeat, arrivals[i].timelineId, count + i });
            sortKeysByStartWithinTolerance (window, tolerance, sortBuffers);
            if (joinGap > 0 && ! windows.empty() && group.begin >= windows.back().end
                && group.begin - windows.back().end <= joinGap)
            {
                auto& w = windows.back();
                for (auto at = w.end; at < group.begin; ++at)
                    w.entries.push_back (at);
                w.end = group.end;
                for (const auto& key : window)
                    w.entries.push_back (key.index);
            }
            else
            {
                auto& w = windows.emplace_back();
                w.begin = group.begin;
                w.end = group.end;
                w.entries.reserve (window.size());
                for (const auto& key : window)
                    w.entries.push_back (key.index);
            }
        }
        group = {};
    };

    double highestArrival = -std::numeric_limits<double>::infinity(); // of those taken
    uint32_t at = 0;
    size_t a = 0;
    size_t d = 0; // the first departed at or after `at`
    size_t checkedD = SIZE_MAX, checkedA = SIZE_MAX;
    while (at < count || a < byStart.size())
    {
        while (d < departed.size() && departed[d] < at)
            ++d;
        if (! group.dirty)
        {
            if (d == departed.size() && a == byStart.size())
                break; // the rest stays as it is
            if (d != checkedD || a != checkedA)
            {
                // Jump to the nearest stretch before the next change that
                // surely starts a group, when that lies ahead.
                checkedD = d;
                checkedA = a;
                uint32_t seed = d < departed.size() ? departed[d] : count;
                if (a < byStart.size())
                {
                    const auto s = arrivals[byStart[a]].note.startBeat;
                    const auto it = std::partition_point (starts.begin() + at, starts.begin() + seed,
                                                          [s] (float x) { return x < s; });
                    seed = static_cast<uint32_t> (it - starts.begin());
                }
                seed = std::min (seed, count > 0 ? count - 1 : 0);
                for (uint32_t b = seed > at ? stretchStart (seed) : 0; b > at; b = stretchStart (b - 1))
                {
                    double lo = startAt (b);
                    for (auto e = b + 1; e < count && startAt (e) - startAt (e - 1) <= reach; ++e)
                        lo = std::min (lo, startAt (e));
                    if (a < byStart.size() && arrivalStart (a) < lo)
                        continue; // an arrival comes before it
                    if (lo - std::max (highestBefore (b), highestArrival) > reach)
                    {
                        group = {};
                        at = b;
                        break;
                    }
                }
            }
        }

        double lo = 0.0, hi = 0.0;
        uint32_t end = at;
        bool dirty = false;
        if (at < count)
        {
            lo = hi = startAt (at);
            for (end = at + 1; end < count && startAt (end) - startAt (end - 1) <= reach; ++end)
            {
                lo = std::min (lo, startAt (end));
                hi = std::max (hi, startAt (end));
            }
            dirty = d < departed.size() && departed[d] < end;
        }
        const bool takeArrival = a < byStart.size() && (at >= count || arrivalStart (a) < lo);
        if (takeArrival)
        {
            lo = hi = arrivalStart (a);
            end = at;
        }
        if (group.open && lo - group.hi > reach)
            flush();
        if (! group.open)
        {
            group.open = true;
            group.begin = group.end = at;
            group.firstArrival = group.arrivalEnd = a;
            group.hi = hi;
        }
        group.hi = std::max (group.hi, hi);
        if (takeArrival)
        {
            highestArrival = std::max (highestArrival, hi);
            group.arrivalEnd = ++a;
            group.dirty = true;
        }
        else
        {
            group.end = end;
            group.dirty = group.dirty || dirty;
            at = end;
        }
    }
    flush();
    return windows;
}

// The whole order the windows tell, for count kept positions.
inline std::vector<uint32_t> orderOfWindows (const std::vector<OrderWindow>& windows, uint32_t count)
{
    std::vector<uint32_t> order;
    size_t size = count;
    for (const auto& w : windows)
        size = size - (w.end - w.begin) + w.entries.size();
    order.resize (size);
    auto* out = order.data();
    uint32_t from = 0;
    for (const auto& w : windows)
    {
        for (; from < w.begin; ++from)
            *out++ = from;
        out = std::copy (w.entries.begin(), w.entries.end(), out);
        from = w.end;
    }
    for (; from < count; ++from)
        *out++ = from;
    return order;
}

// The new order's size.
inline size_t sizeOfWindows (const std::vector<OrderWindow>& windows, uint32_t count)
{
    size_t size = count;
    for (const auto& w : windows)
        size = size - (w.end - w.begin) + w.entries.size();
    return size;
}
} // namespace Sonvale::harmony::snapshotbuilder
