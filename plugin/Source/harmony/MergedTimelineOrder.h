#pragma once

// The timeline order after some kept notes leave and new ones come, as the
// projection sorts it (by start, starts within the tolerance by timeline id).
// The whole order, and the same told as the windows of the kept order that
// change, found from the notes that came and went alone.
//
// Starts (kept, in kept order) must be in the projection's order: every start
// before a position is at most the tolerance above the start there.

#include "model/ChunkedTable.h"
#include "model/ToleranceSort.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <type_traits>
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

// Arrivals by start, equal starts by index: sorted as (start, index) keys
// packed in one integer each, not through the large arrivals. The orders
// made from it put equal starts in one tolerance run, ordered by key, so
// the order of ties here is not seen in them.
template <typename Arrivals>
std::vector<uint32_t> arrivalsByStart (const Arrivals& arrivals)
{
    std::vector<uint64_t> keyed (arrivals.size());
    for (uint32_t a = 0; a < keyed.size(); ++a)
    {
        // The start's bits turned so unsigned order is numeric order (-0 as +0).
        const float start = arrivals[a].note.startBeat == 0.0f ? 0.0f : arrivals[a].note.startBeat;
        const auto bits = std::bit_cast<uint32_t> (start);
        const auto ordered = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
        keyed[a] = (static_cast<uint64_t> (ordered) << 32) | a;
    }
    std::sort (keyed.begin(), keyed.end());
    std::vector<uint32_t> byStart (arrivals.size());
    for (size_t i = 0; i < keyed.size(); ++i)
        byStart[i] = static_cast<uint32_t> (keyed[i]);
    return byStart;
}

// Reads of a table of starts, a piece at a time: a chunked table's chunk is
// looked up when a read leaves the piece, not at every read.
template <typename Table>
class PieceReader
{
public:
    explicit PieceReader (const Table& t) : table (t) {}

    double operator() (size_t at)
    {
        if constexpr (requires { table.readRange (at, at, [] (const auto*, size_t, size_t) {}); })
        {
            if (at - begin >= size)
                load (at);
            return static_cast<double> (piece[at - begin]);
        }
        else
            return static_cast<double> (table[at]);
    }

private:
    using Value = std::remove_cvref_t<decltype (std::declval<const Table&>()[0])>;
    // The piece holding `at` is read this far on each side of it at most
    // (a chunk is no longer, so most often that is the whole chunk).
    static constexpr size_t span = 1u << 12;

    void load (size_t at)
    {
        table.readRange (at > span ? at - span : 0, std::min<size_t> (table.size(), at + span),
                         [this, at] (const Value* values, size_t n, size_t first) {
                             if (at >= first && at - first < n)
                             {
                                 piece = values;
                                 begin = first;
                                 size = n;
                             }
                         });
    }

    const Table& table;
    const Value* piece = nullptr;
    size_t begin = 0, size = 0;
};

// The kept entries of a window (in kept order) and the arrivals in it (by
// start) in the order sortKeysByStartWithinTolerance gives them all, into
// the front of `out` (grown as needed, never shrunk: the count is
// returned). The kept order is already by start but within each tolerance
// run, so the kept entries need sorting by start only where a run of
// theirs is not; the arrivals are merged in, and of the runs then only
// those not already by key are sorted. The order is the same as the
// sort's: runs are found from the starts alone, each ordered wholly by
// (key, index).
inline size_t mergeByStartWithinTolerance (std::span<ToleranceSortKey> kept, std::span<const ToleranceSortKey> arriving,
                                           float tolerance, std::vector<ToleranceSortKey>& out, ToleranceSortScratch& buffers)
{
    const auto byStart = [] (const ToleranceSortKey& a, const ToleranceSortKey& b) { return a.start < b.start; };
    const auto byKey = [] (const ToleranceSortKey& a, const ToleranceSortKey& b) {
        return a.key != b.key ? a.key < b.key : a.index < b.index;
    };
    const auto isNaN = [] (const ToleranceSortKey& k) { return std::isnan (k.start); };
    const auto count = kept.size() + arriving.size();
    if (! (tolerance >= 0.0f) || std::any_of (kept.begin(), kept.end(), isNaN) || std::any_of (arriving.begin(), arriving.end(), isNaN))
    {
        // No order to merge along: the sort as it is, given the entries
        // by index as ever (with a NaN its order hangs on that).
        std::vector<ToleranceSortKey> all (kept.begin(), kept.end());
        all.insert (all.end(), arriving.begin(), arriving.end());
        std::sort (all.begin() + static_cast<std::ptrdiff_t> (kept.size()), all.end(),
                   [] (const ToleranceSortKey& a, const ToleranceSortKey& b) { return a.index < b.index; });
        sortKeysByStartWithinTolerance (all, tolerance, buffers);
        if (out.size() < count)
            out.resize (count);
        std::copy (all.begin(), all.end(), out.begin());
        return count;
    }
    // Equal starts share a run, so their order is not seen. Kept neighbours
    // more than the reach apart have everything before them below everything
    // after, so only the stretches between such neighbours that are out of
    // order are sorted (a long window holds many stretches).
    if (! std::is_sorted (kept.begin(), kept.end(), byStart))
    {
        const double reach = reachOf (tolerance);
        for (size_t from = 0, to = 1; from < kept.size(); from = to++)
        {
            while (to < kept.size() && static_cast<double> (kept[to].start) - static_cast<double> (kept[to - 1].start) <= reach)
                ++to;
            const auto first = kept.begin() + static_cast<std::ptrdiff_t> (from), last = kept.begin() + static_cast<std::ptrdiff_t> (to);
            if (! std::is_sorted (first, last, byStart))
                std::sort (first, last, byStart);
        }
    }
    if (out.size() < count)
        out.resize (count);
    const auto first = out.begin(), last = first + static_cast<std::ptrdiff_t> (count);
    std::merge (kept.begin(), kept.end(), arriving.begin(), arriving.end(), first, byStart);
    auto runStart = first;
    while (runStart != last)
    {
        const float anchor = runStart->start;
        auto runEnd = runStart + 1;
        while (runEnd != last && std::abs (runEnd->start - anchor) <= tolerance)
            ++runEnd;
        if (runEnd - runStart > 16)
        {
            if (! std::is_sorted (runStart, runEnd, byKey))
                std::sort (runStart, runEnd, byKey);
        }
        else
            // Short runs, most of them in order already or nearly: put in
            // by hand.
            for (auto it = runStart + 1; it < runEnd; ++it)
                if (byKey (*it, *(it - 1)))
                {
                    const auto moving = *it;
                    auto to = it;
                    do
                    {
                        *to = *(to - 1);
                        --to;
                    } while (to != runStart && byKey (moving, *(to - 1)));
                    *to = moving;
                }
        runStart = runEnd;
    }
    return count;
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

namespace mergedorder
{
// The walk mergedOrderWindows makes: the stretches of the kept order and
// the arrivals by lowest start, gathered in groups, the groups with a
// change in them merged into windows.
template <typename Starts, typename Keys, typename Arrivals>
class WindowWalk
{
public:
    WindowWalk (const Starts& starts_, const Keys& keys_, const std::vector<uint32_t>& departed_, const Arrivals& arrivals_,
                float tolerance_, uint32_t joinGap_)
        : starts (starts_), keys (keys_), departed (departed_), arrivals (arrivals_), tolerance (tolerance_), joinGap (joinGap_),
          count (static_cast<uint32_t> (starts_.size())), reach (reachOf (tolerance_)),
          margin (2.0 * static_cast<double> (tolerance_)), startAt (starts_), byStart (arrivalsByStart (arrivals_))
    {
    }

    std::vector<OrderWindow> walk()
    {
        while (at < count || a < byStart.size())
        {
            while (d < departed.size() && departed[d] < at)
                ++d;
            if (! group.dirty)
            {
                if (d == departed.size() && a == byStart.size())
                    break; // the rest stays as it is
                if (d != checkedD || a != checkedA)
                    jumpToGroupBeforeNextChange();
            }
            takeNextStretchOrArrival();
        }
        flush();
        return std::move (windows);
    }

private:
    // Most reads walk forward (the stretches, and a window's entries); the
    // looks back and the searches read on their own.
    double startBackAt (uint32_t i) const { return static_cast<double> (starts[i]); }
    double arrivalStart (size_t i) const { return static_cast<double> (arrivals[byStart[i]].note.startBeat); }
    size_t firstDepartedFrom (uint32_t i) const
    {
        return static_cast<size_t> (std::lower_bound (departed.begin(), departed.end(), i) - departed.begin());
    }
    bool groupChanges() const noexcept { return group.dirty || group.firstArrival != group.arrivalEnd; }

    // The end of the stretch from `from` (below count), with its lowest and
    // highest start.
    uint32_t stretchFrom (uint32_t from, double& lo, double& hi)
    {
        double last = startAt (from);
        lo = hi = last;
        auto end = from + 1;
        for (; end < count; ++end)
        {
            const auto s = startAt (end);
            if (s - last > reach)
                break;
            lo = std::min (lo, s);
            hi = std::max (hi, s);
            last = s;
        }
        return end;
    }
    // The first position of the stretch holding i.
    uint32_t stretchStart (uint32_t i) const
    {
        while (i > 0 && startBackAt (i) - startBackAt (i - 1) <= reach)
            --i;
        return i;
    }
    // The highest start before `i`: every start before a position is at
    // most a tolerance above the start there.
    double highestBefore (uint32_t i) const
    {
        double highest = -std::numeric_limits<double>::infinity();
        while (i > 0)
        {
            --i;
            const auto s = startBackAt (i);
            if (s + margin < highest)
                break;
            highest = std::max (highest, s);
        }
        return highest;
    }
    // The first position from `from` to `to` whose start is not below s:
    // looked for close to `from` first (the next change is most often
    // near), then halved. Within a tolerance run starts need not ascend, so
    // where s falls inside one the position found may be another of that
    // run's: the look back from it finds the same stretch.
    uint32_t firstNotBelow (uint32_t from, uint32_t to, float s) const
    {
        uint32_t step = 1;
        while (from < to)
        {
            const auto probe = from + std::min (step, to - from) - 1;
            if (! (starts[probe] < s))
            {
                to = probe;
                break;
            }
            from = probe + 1;
            step *= 2;
        }
        while (from < to)
        {
            const auto mid = from + (to - from) / 2;
            if (starts[mid] < s)
                from = mid + 1;
            else
                to = mid;
        }
        return from;
    }
    // Where the next change's group begins at the latest: the next
    // departure, or the kept position the next arrival's start comes at
    // if that is before.
    uint32_t nextChangeSeed() const
    {
        uint32_t seed = d < departed.size() ? departed[d] : count;
        if (a < byStart.size())
            seed = firstNotBelow (at, seed, arrivals[byStart[a]].note.startBeat);
        return seed;
    }

    // A window the next change would be joined to takes in the kept
    // stretches up to it instead: they sort where they stand (each lies more
    // than the reach from the changes on both sides), so the window is the
    // one the join makes, merged once rather than once for every change.
    // The next change's group begins at or before the position found here,
    // as the jump below finds it.
    bool nextChangeJoins() const
    {
        if (joinGap == 0 || ! groupChanges())
            return false;
        const auto seed = nextChangeSeed();
        return (d < departed.size() || a < byStart.size()) && seed >= group.end && seed - group.end <= joinGap;
    }

    // Jump to the nearest stretch before the next change that surely
    // starts a group, when that lies ahead.
    void jumpToGroupBeforeNextChange()
    {
        checkedD = d;
        checkedA = a;
        const auto seed = std::min (nextChangeSeed(), count > 0 ? count - 1 : 0);
        for (uint32_t b = seed > at ? stretchStart (seed) : 0; b > at; b = stretchStart (b - 1))
        {
            double lo = 0.0, hi = 0.0;
            const auto end = stretchFrom (b, lo, hi);
            seen = { b, end, lo, hi };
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

    // The next stretch of kept positions, or the next arrival, by lowest
    // start, into the group (a new one when it lies beyond the reach).
    void takeNextStretchOrArrival()
    {
        double lo = 0.0, hi = 0.0;
        uint32_t end = at;
        bool dirty = false;
        if (at < count)
        {
            if (seen.end > at && seen.begin == at)
            {
                end = seen.end;
                lo = seen.lo;
                hi = seen.hi;
            }
            else
                end = stretchFrom (at, lo, hi);
            dirty = d < departed.size() && departed[d] < end;
        }
        const bool takeArrival = a < byStart.size() && (at >= count || arrivalStart (a) < lo);
        if (takeArrival)
        {
            lo = hi = arrivalStart (a);
            end = at;
        }
        if (group.open && lo - group.hi > reach && ! nextChangeJoins())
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

    // The group's kept entries into the front of keptHere, read a stretch
    // between departures at a time (the buffers only grow: their room
    // stays for the next window); their count.
    size_t readKeptEntries()
    {
        if (keptHere.size() < group.end - group.begin)
            keptHere.resize (group.end - group.begin);
        size_t kept = 0;
        for (auto dep = firstDepartedFrom (group.begin), from = static_cast<size_t> (group.begin); from < group.end; ++dep)
        {
            const size_t to = dep < departed.size() && departed[dep] < group.end ? departed[dep] : group.end;
            auto* const out = keptHere.data() + kept;
            forEachEntryIn (starts, from, to, [out, from] (const auto& start, size_t i) {
                out[i - from] = { static_cast<float> (start), 0, static_cast<uint32_t> (i) };
            });
            forEachEntryIn (keys, from, to, [out, from] (const auto& key, size_t i) { out[i - from].key = key.timelineId; });
            kept += to - from;
            from = to + 1;
        }
        return kept;
    }

    void readArrivingEntries()
    {
        arrivingHere.clear();
        for (auto i = group.firstArrival; i < group.arrivalEnd; ++i)
        {
            const auto& arrival = arrivals[byStart[i]];
            arrivingHere.push_back ({ arrival.note.startBeat, arrival.timelineId, count + byStart[i] });
        }
    }

    // The window the group's entries go to: the last one, joined across
    // the kept positions between when it ends close enough before the
    // group, else a new one.
    OrderWindow& windowForGroup (size_t entries)
    {
        if (joinGap > 0 && ! windows.empty() && group.begin >= windows.back().end && group.begin - windows.back().end <= joinGap)
        {
            auto& w = windows.back();
            const auto between = w.entries.size();
            w.entries.resize (between + (group.begin - w.end));
            std::iota (w.entries.begin() + static_cast<std::ptrdiff_t> (between), w.entries.end(), w.end);
            return w;
        }
        auto& w = windows.emplace_back();
        w.begin = group.begin;
        w.entries.reserve (entries);
        return w;
    }

    // A group with a change in it, merged into its window; the group closed.
    void flush()
    {
        if (group.open && groupChanges())
        {
            const auto kept = readKeptEntries();
            readArrivingEntries();
            const auto entries = mergeByStartWithinTolerance (std::span (keptHere.data(), kept), arrivingHere, tolerance, window, sortBuffers);
            auto& w = windowForGroup (entries);
            w.end = group.end;
            const auto from = w.entries.size();
            w.entries.resize (from + entries);
            std::transform (window.begin(), window.begin() + static_cast<std::ptrdiff_t> (entries),
                            w.entries.begin() + static_cast<std::ptrdiff_t> (from),
                            [] (const ToleranceSortKey& key) { return key.index; });
        }
        group = {};
    }

    const Starts& starts;
    const Keys& keys;
    const std::vector<uint32_t>& departed;
    const Arrivals& arrivals;
    const float tolerance;
    const uint32_t joinGap;
    const uint32_t count;
    const double reach;
    const double margin;
    PieceReader<Starts> startAt;
    const std::vector<uint32_t> byStart;

    struct Group
    {
        uint32_t begin = 0, end = 0;
        size_t firstArrival = 0, arrivalEnd = 0;
        double hi = 0.0;
        bool dirty = false;
        bool open = false;
    } group;
    std::vector<OrderWindow> windows;
    // Kept for every window: the kept entries, the arrivals, both in order.
    std::vector<ToleranceSortKey> keptHere, arrivingHere, window;
    ToleranceSortScratch sortBuffers;

    double highestArrival = -std::numeric_limits<double>::infinity(); // of those taken
    uint32_t at = 0;
    size_t a = 0;
    size_t d = 0; // the first departed at or after `at`
    size_t checkedD = SIZE_MAX, checkedA = SIZE_MAX;
    // The last stretch looked at ahead of the walk, which the walk then
    // most often takes.
    struct Seen
    {
        uint32_t begin = 0, end = 0;
        double lo = 0.0, hi = 0.0;
    } seen;
};
} // namespace mergedorder

// The same order as the windows where it differs from the kept one
// (ascending, apart), with departed the kept positions gone (ascending,
// distinct). The walk mergedOrderWhole makes runs here only near a
// departure or arrival: a group of stretches ends before a stretch whose
// lowest start lies more than the reach above every start before it (the
// group's highest is the highest so far), and that is found by looking
// back from the stretch, as far as starts can still be higher.
//
// joinGap: a window that begins at most this many kept positions after the
// one before it ends is joined to it (the kept positions between stand as
// themselves), so many small changes close together make one window.
template <typename Starts, typename Keys, typename Arrivals>
std::vector<OrderWindow> mergedOrderWindows (const Starts& starts, const Keys& keys,
                                             const std::vector<uint32_t>& departed, const Arrivals& arrivals,
                                             float tolerance, uint32_t joinGap = 0)
{
    return mergedorder::WindowWalk<Starts, Keys, Arrivals> (starts, keys, departed, arrivals, tolerance, joinGap).walk();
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
