#pragma once

// The largest timeline ids of a projection, kept so a change whose departed
// notes held the largest one need not look at every note again: every id at
// or above `floor` is listed (ascending), the ids below it are not.

#include "model/ChunkedTable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace Sonvale::harmony::snapshotbuilder
{
class TopTimelineIds
{
public:
    // How many a scan keeps, and how many the list may grow to before the
    // floor is raised again.
    static constexpr size_t kept = 32;
    static constexpr size_t most = 4 * kept;

    // Whether the list tells the largest id (none listed and none below the
    // floor: there are none), and the largest (0 for none, as the scan has it).
    bool tellsLargest() const noexcept { return ! ids.empty() || floor == std::numeric_limits<int64_t>::min(); }
    int64_t largestOrZero() const noexcept { return ids.empty() ? 0 : std::max<int64_t> (0, ids.back()); }

    // The list of keys' timeline ids, the positions departed (ascending,
    // distinct) left out: one pass, each id compared with the floor so far.
    // Those above it are gathered until there are twice as many as kept,
    // then the largest kept stay and the floor rises to the least of them:
    // ids that ascend along the notes (a clip's first pass) cost a store
    // each, not a heap's reordering.
    template <typename Keys>
    static TopTimelineIds ofKeys (const Keys& keys, const std::vector<uint32_t>& departed)
    {
        TopTimelineIds top;
        std::vector<int32_t> largest;
        largest.reserve (2 * kept);
        int64_t above = std::numeric_limits<int64_t>::min(); // every id above it is gathered
        const auto keepLargest = [&largest] {
            std::nth_element (largest.begin(), largest.begin() + static_cast<std::ptrdiff_t> (kept), largest.end(),
                              [] (int32_t a, int32_t b) { return a > b; });
            largest.resize (kept);
        };
        size_t d = 0;
        forEachEntryIn (keys, 0, keys.size(), [&] (const auto& key, size_t at) {
            if (d < departed.size() && departed[d] == at)
            {
                ++d;
                return;
            }
            const auto id = static_cast<int32_t> (key.timelineId);
            if (id > above)
            {
                largest.push_back (id);
                if (largest.size() == 2 * kept)
                {
                    keepLargest();
                    above = *std::min_element (largest.begin(), largest.end());
                }
            }
        });
        if (largest.size() > kept)
            keepLargest();
        top.ids = std::move (largest);
        std::sort (top.ids.begin(), top.ids.end());
        // Fewer than kept ids: every one is listed.
        top.floor = top.ids.size() < kept ? std::numeric_limits<int64_t>::min() : top.ids.front();
        return top;
    }

    // The list of ids already sorted ascending (a full build sorts them):
    // the largest kept of them, with no pass over the notes.
    static TopTimelineIds ofAscending (const std::vector<int32_t>& ascending)
    {
        TopTimelineIds top;
        const auto listed = std::min (ascending.size(), kept);
        top.ids.assign (ascending.end() - static_cast<std::ptrdiff_t> (listed), ascending.end());
        top.floor = listed < kept ? std::numeric_limits<int64_t>::min() : top.ids.front();
        return top;
    }

    // The same list with these ids gone (each listed once at most).
    template <typename Ids>
    TopTimelineIds without (const Ids& gone) const
    {
        TopTimelineIds left = *this;
        for (const auto id : gone)
            if (static_cast<int64_t> (id) >= floor)
                if (const auto it = std::lower_bound (left.ids.begin(), left.ids.end(), id);
                    it != left.ids.end() && *it == id)
                    left.ids.erase (it);
        return left;
    }

    // The same list with these ids come (those below the floor are not
    // listed); grown past `most`, only the largest `kept` stay.
    template <typename Ids>
    void add (const Ids& come)
    {
        for (const auto id : come)
            if (static_cast<int64_t> (id) >= floor)
                ids.insert (std::lower_bound (ids.begin(), ids.end(), id), id);
        if (ids.size() > most)
        {
            ids.erase (ids.begin(), ids.end() - static_cast<std::ptrdiff_t> (kept));
            floor = ids.front();
        }
    }

private:
    std::vector<int32_t> ids;
    int64_t floor = std::numeric_limits<int64_t>::min();
};
} // namespace Sonvale::harmony::snapshotbuilder
