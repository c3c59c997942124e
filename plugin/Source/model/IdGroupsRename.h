/*
 * Each copy starts out sharing the source's pages and slots, and pages are given up for new ones
 * only as ids in them change, so the source stays as it was. patched and withIdRangeShifted drop
 * groups, shift one range of ids, then append lists. renamedByStretches takes a general rename:
 * renamedOver walks the pages once, passing a page by, changing only its shift, or handing it to
 * renamedPage, and appendLists then adds the keys that had no group. stretchesOfRenames turns a
 * table of new ids into the sorted stretches from which a page's step is read.
 */
#pragma once

// IdGroups' copies with groups dropped, ids renamed or shifted and groups
// added: the patch side, apart from the building and lookups.

#include "model/IdGroups.h"

namespace Sonvale
{
// List s is ids[offsets[s]] up to ids[offsets[s + 1]], so offsets has one entry more than keys.
// The pairs (7,1), (3,4), (7,9) give keys 7, 3, offsets 0, 2, 3 and ids 1, 9, 4.
struct IdGroups::AddedLists
{
    std::vector<int32_t> keys;
    std::vector<uint32_t> offsets;
    std::vector<int32_t> ids;

    // A view into ids, good only while these lists live unchanged; s must be below keys.size(), as
    // offsets[s + 1] is read.
    std::span<const int32_t> of (uint32_t s) const noexcept { return { ids.data() + offsets[s], offsets[s + 1] - offsets[s] }; }
    // A counting sort by key: slots are numbered by first appearance and pairs of one key keep
    // their order. renamedPage merges these lists by size of id, so a key's ids must already come
    // ascending in added.
    static AddedLists from (const std::vector<std::pair<int32_t, int32_t>>& added)
    {
        AddedLists lists;
        if (added.empty())
        {
            lists.offsets.assign (1, 0);
            return lists;
        }
        IdHashMap<int32_t, uint32_t> slotOf;
        slotOf.reserve (added.size());
        // The slot of each pair is kept so that the counting and the filling need no second hash
        // lookup.
        std::vector<uint32_t> slotOfPair (added.size());
        for (size_t i = 0; i < added.size(); ++i)
        {
            const auto [it, fresh] = slotOf.try_emplace (added[i].first, static_cast<uint32_t> (lists.keys.size()));
            if (fresh)
                lists.keys.push_back (added[i].first);
            slotOfPair[i] = it->second;
        }
        // Counts go in one place up, so the running sum leaves each list's start at its own slot:
        // counts 2 and 1 stand as 0, 2, 1 and become 0, 2, 3.
        lists.offsets.assign (lists.keys.size() + 1, 0);
        for (const auto s : slotOfPair)
            ++lists.offsets[s + 1];
        for (size_t s = 0; s < lists.keys.size(); ++s)
            lists.offsets[s + 1] += lists.offsets[s];
        // The next free place of each list; a copy, because offsets must still hold the starts
        // afterwards.
        std::vector<uint32_t> cursor (lists.offsets.begin(), lists.offsets.end() - 1);
        lists.ids.resize (added.size());
        for (size_t i = 0; i < added.size(); ++i)
            lists.ids[cursor[slotOfPair[i]]++] = added[i].second;
        return lists;
    }
};

// The range is half open and tested on the id before the shift: with lo 10, hi 20 and shift 5, 12
// becomes 17 and 20 stays. A key still in the index after the drops keeps its old list and its
// entry in added is passed over, so a list to be replaced must have its key in removed too.
inline IdGroups IdGroups::patched (const std::vector<int32_t>& removed, int32_t lo, int32_t hi, int32_t shift,
                                   const std::vector<std::pair<int32_t, std::vector<int32_t>>>& added) const
{
    IdGroups g = *this;
    for (const auto key : removed)
        g.drop (key);
    if (shift != 0)
        for (size_t p = 0; p < g.pages.size(); ++p)
        {
            auto& page = g.writablePage (p); // its shift written into its ids
            for (auto& id : page.ids)
                id = id >= lo && id < hi ? static_cast<int32_t> (static_cast<int64_t> (id) + shift) : id;
            // The bounds must follow the ids, since the other copies choose which pages to pass by
            // from them.
            page.boundIds();
        }
    // Only pages at the end can go: places in the index hold the page number, so taking out an
    // earlier page would leave later keys pointing at the wrong one.
    g.dropDeadPagesAtEnd();
    for (const auto& [key, list] : added)
        if (g.index.find (key) == nullptr)
            g.append (key, list.data(), list.size());
    return g;
}

// The steps of patched in the same order, but a shift copies ids only on pages where some move and
// others stay.
inline IdGroups IdGroups::withIdRangeShifted (const std::vector<int32_t>& removed, int32_t lo, int32_t hi, int32_t shift,
                                              const std::vector<std::pair<int32_t, std::vector<int32_t>>>& added) const
{
    IdGroups g = *this;
    for (const auto key : removed)
        g.drop (key);
    if (shift != 0)
        for (size_t p = 0; p < g.pages.size(); ++p)
        {
            // Read through the shared table; only a page that changes
            // takes its group of refs as this copy's own.
            const auto& at = std::as_const (g.pages)[p];
            if (! at.mayHoldIdIn (lo, hi))
                continue;
            // The stored ids stay shared and only the ref changes: a stored 5 under shift 10 reads
            // 15, and moving it by 3 makes the shift 13, so it reads 18.
            if (at.movesWhole (lo, hi, shift))
            {
                const auto newShift = moved (at.shift, shift);
                g.pages[p].shift = newShift;
                continue;
            }
            const auto& ids = at.page->ids;
            const auto by = at.shift;
            // Bounds that meet the range do not prove an id in it: ids 2 and 50 span the range 10
            // to 20 with none inside. Such a page stays shared.
            const auto first = std::find_if (ids.begin(), ids.end(), [lo, hi, by] (int32_t stored) {
                const auto id = moved (stored, by);
                return id >= lo && id < hi;
            });
            if (first != ids.end())
            {
                auto made = shiftedPage (at, static_cast<size_t> (first - ids.begin()), lo, hi, shift);
                // shiftedPage has written the old shift into the ids, so the new ref must start
                // from 0 or it would count twice.
                g.pages[p] = { std::move (made), 0 };
            }
        }
    g.dropDeadPagesAtEnd();
    for (const auto& [key, list] : added)
        if (g.index.find (key) == nullptr)
            g.append (key, list.data(), list.size());
    return g;
}

// The stretches must be ascending, apart from each other and in agreement with rename. Ids outside
// from..to must be renamed to themselves: pages are passed by on that ground, yet a page written
// anew calls rename for ids outside the range as well.
template <typename Stretches, typename Rename>
IdGroups IdGroups::renamedByStretches (int32_t from, int32_t to, const Stretches& stretches, Rename rename, int32_t dropped,
                                       const std::vector<std::pair<int32_t, int32_t>>& added) const
{
    // Tells from the bounds alone whether a whole page moves by one step. With stretches 10..20 by
    // +5 and 30..40 by -2, a page of 12..18 has step 5 and one of 21..28 step 0, while 18..22
    // crosses an end and must be read id by id.
    const auto stepOf = [&stretches] (const PageRef& at) {
        // Bounds can come from ids of dropped groups, as in shiftedPage, so with stale ids they do
        // not speak for the live ones. A low above the high means no ids at all.
        if (at.page->slots->staleIds != 0 || at.page->lowId > at.page->highId)
            return PageStep {};
        const auto low = at.low(), high = at.high();
        // The last stretch beginning at or below the page's lowest id, and the one after it.
        const auto after = std::upper_bound (stretches.begin(), stretches.end(), low,
                                             [] (int64_t id, const auto& s) { return id < int64_t { s.begin }; });
        const bool belowNext = after == stretches.end() || high < int64_t { after->begin };
        // The lowest id lies in a gap, where ids keep their value; the page is unchanged if its
        // highest id is in the same gap.
        if (after == stretches.begin() || low >= int64_t { std::prev (after)->end })
            return belowNext ? PageStep { true, 0 } : PageStep {};
        const auto& s = *std::prev (after);
        if (s.dropped || high >= int64_t { s.end } || ! at.movesWhole (s.begin, s.end, s.shift))
            return PageStep {};
        return PageStep { true, static_cast<int64_t> (s.shift) };
    };
    return renamedOver (rename, dropped, added, [from, to] (int32_t id) { return id >= from && id < to; }, from, to, stepOf);
}

// Pages and joins are walked together in ascending order, with nextJoin at the first join not yet
// merged. Added keys that have a group are merged into it on the way; the others are appended
// after the last page is done.
template <typename Rename, typename MayMove, typename StepOf>
IdGroups IdGroups::renamedOver (const Rename& rename, int32_t dropped, const std::vector<std::pair<int32_t, int32_t>>& added,
                                const MayMove& mayMove, int64_t moveFrom, int64_t moveTo, const StepOf& stepOf) const
{
    const auto lists = AddedLists::from (added);
    // (place in the pages, slot) of the added keys it has, by place.
    std::vector<std::pair<uint32_t, uint32_t>> joins;
    std::vector<uint8_t> joined (lists.keys.size(), 0);
    for (uint32_t slot = 0; slot < lists.keys.size(); ++slot)
        if (const auto* at = index.find (lists.keys[slot]); at != nullptr)
        {
            joins.emplace_back (*at, slot);
            joined[slot] = 1;
        }
    // A place is the page number above pageShift bits of slot number, so this order is by page,
    // then slot. Were pageShift 4, place 35 would be page 2, slot 3.
    std::sort (joins.begin(), joins.end());

    // The pages' refs shared, each written only where its page changes
    // (its group of refs copied then), so the pages the rename passes by
    // cost a look at their bounds.
    IdGroups g;
    g.index = index;
    g.live = live;
    g.pages = pages;
    size_t nextJoin = 0;
    for (size_t p = 0; p < pages.size(); ++p)
    {
        // A page with a join must be rewritten even when the rename cannot touch it, so this
        // overrides both shortcuts below.
        const bool joinsHere = nextJoin < joins.size() && (joins[nextJoin].first >> pageShift) == p;
        const auto& at = pages[p];
        if (! joinsHere && ! at.mayHoldIdIn (moveFrom, moveTo))
            continue;
        if (const auto whole = joinsHere ? PageStep {} : stepOf (at); whole.known)
        {
            if (whole.step != 0)
                g.pages[p].shift = moved (at.shift, static_cast<int32_t> (whole.step));
            continue;
        }
        // Besides returning the page, this moves nextJoin past the page's joins and takes groups
        // left empty out of g's index and live count.
        auto made = renamedPage (p, rename, dropped, mayMove, joins, nextJoin, lists, g);
        // An unchanged ref is not stored, as the mere write would copy its group of refs.
        if (made.page != at.page || made.shift != at.shift)
            g.pages[p] = std::move (made);
    }
    g.dropDeadPagesAtEnd();
    g.appendLists (lists, joined);
    return g;
}

// Each round of the outer loop fills one page. The keys not skipped must be absent from the index:
// try_emplace would leave an old place standing while the slot and live were still added.
inline void IdGroups::appendLists (const AddedLists& lists, const std::vector<uint8_t>& skip)
{
    const auto count = static_cast<uint32_t> (lists.keys.size());
    uint32_t s = 0;
    const auto nextTaken = [&] {
        while (s < count && skip[s] != 0)
            ++s;
    };
    nextTaken();
    while (s < count)
    {
        const auto p = pageWithRoom();
        // The page's shift is written into its ids here, so the added ids can go in as they are.
        auto& page = writablePage (p);
        auto& slots = page.writableSlots();
        // The keys that fit, and their ids, counted first so the page grows once.
        const auto room = pageSize - static_cast<uint32_t> (slots.keys.size());
        // Slots of dropped groups keep their keys and so count against the room. At least one key
        // must fit, or s would not advance.
        uint32_t keysHere = 0;
        size_t idsHere = 0;
        for (auto t = s; t < count && keysHere < room; ++t)
            if (skip[t] == 0)
            {
                ++keysHere;
                idsHere += lists.of (t).size();
            }
        slots.keys.reserve (slots.keys.size() + keysHere);
        slots.offsets.reserve (slots.offsets.size() + keysHere);
        slots.dead.reserve (slots.dead.size() + keysHere);
        page.ids.reserve (page.ids.size() + idsHere);
        for (uint32_t taken = 0; taken < keysHere; ++taken, ++s, nextTaken())
        {
            const auto key = lists.keys[s];
            const auto list = lists.of (s);
            // Taken before the key is pushed, while the size is still the new slot's number.
            const auto place = static_cast<uint32_t> ((p << pageShift) | slots.keys.size());
            slots.keys.push_back (key);
            for (const auto id : list)
            {
                page.lowId = std::min (page.lowId, id);
                page.highId = std::max (page.highId, id);
            }
            page.ids.insert (page.ids.end(), list.begin(), list.end());
            // The list's end, and so the start of the next; it must follow the insert.
            slots.offsets.push_back (static_cast<uint32_t> (page.ids.size()));
            slots.dead.push_back (0);
            index.try_emplace (key, place);
            ++live;
        }
    }
}

// first is the index of the first id in the range: those before it need only the ref's old shift
// and skip the range test. The page returned holds real ids, to be used with shift 0.
inline std::shared_ptr<IdGroups::Page> IdGroups::shiftedPage (const PageRef& at, size_t first, int32_t lo, int32_t hi, int32_t shift)
{
    const auto& from = *at.page;
    const auto by = at.shift;
    auto made = std::make_shared<Page>();
    made->slots = from.slots; // every list keeps its length
    made->ids.resize (from.ids.size());
    const auto* in = from.ids.data();
    auto* out = made->ids.data();
    int32_t low = INT32_MAX, high = INT32_MIN;
    for (size_t i = 0; i < first; ++i)
    {
        const auto id = moved (in[i], by);
        out[i] = id;
        low = std::min (low, id);
        high = std::max (high, id);
    }
    // Added as unsigned, where overflow wraps instead of being undefined: -3 is 4294967293, and 10
    // plus that wraps to 7.
    const auto step = static_cast<uint32_t> (shift);
    for (size_t i = first; i < from.ids.size(); ++i)
    {
        const auto id = moved (in[i], by);
        // From here to the end of the loop body this name hides the function moved, which the line
        // above still calls.
        const auto moved = id >= lo && id < hi ? static_cast<int32_t> (static_cast<uint32_t> (id) + step) : id;
        out[i] = moved;
        low = std::min (low, moved);
        high = std::max (high, moved);
    }
    made->lowId = low;
    made->highId = high;
    return made;
}

// Reads the ids as stored, so the page must be unshifted. mayMove comes first to spare the call of
// rename.
template <typename Rename, typename MayMove>
bool IdGroups::liveIdRenamed (const Page& page, const Rename& rename, const MayMove& mayMove)
{
    const auto& slots = *page.slots;
    for (uint32_t s = 0; s < slots.keys.size(); ++s)
        if (slots.dead[s] == 0)
            for (auto i = slots.offsets[s]; i < slots.offsets[s + 1]; ++i)
                if (mayMove (page.ids[i]) && rename (page.ids[i]) != page.ids[i])
                    return true;
    return false;
}

// Returns pages[p] itself when nothing changes, which is how renamedOver knows to leave the ref
// alone. The joins must be sorted by place and nextJoin must not lag behind page p, or the joins
// here would be missed.
template <typename Rename, typename MayMove>
IdGroups::PageRef IdGroups::renamedPage (size_t p, const Rename& rename, int32_t dropped, const MayMove& mayMove,
                                         const std::vector<std::pair<uint32_t, uint32_t>>& joins, size_t& nextJoin,
                                         const AddedLists& lists, IdGroups& g) const
{
    const auto unshifted = pages[p].unshifted();
    const auto& from = *unshifted.page;
    const bool joinsHere = nextJoin < joins.size() && (joins[nextJoin].first >> pageShift) == p;
    if (! joinsHere)
    {
        if (from.slots->staleIds == 0)
        {
            // No dropped group holds an id: the lists keep their lengths
            // unless an id goes, so the page is shared when no id is
            // renamed, else its ids are copied renamed beside the same slots.
            size_t i = 0;
            // The cheap range test runs up to the first id that may move; from there rename itself
            // is asked. The copy below can then start at i, as all ids before it keep their value.
            while (i < from.ids.size() && ! mayMove (from.ids[i]))
                ++i;
            while (i < from.ids.size() && rename (from.ids[i]) == from.ids[i])
                ++i;
            if (i == from.ids.size())
                return pages[p];
            auto page = std::make_shared<Page> (from);
            bool anyDropped = false;
            const auto local = rename; // its captures in registers: the stores below could alias them
            auto* ids = page->ids.data();
            // A dropped id takes the page to be written anew: no need to go on.
            for (const auto n = page->ids.size(); i < n && ! anyDropped; ++i)
            {
                const auto id = local (ids[i]);
                ids[i] = id;
                anyDropped = id == dropped;
            }
            // With an id dropped, the half-renamed copy is abandoned and the page is written anew
            // from the untouched ids.
            if (! anyDropped)
            {
                page->boundIds();
                return { std::move (page), 0 };
            }
        }
        else if (! liveIdRenamed (from, rename, mayMove))
        {
            // The dropped groups' lists are unseen, as written anew
            // without them: the page as it is.
            return pages[p];
        }
    }
    // Written anew: the dropped groups' slots keep their keys with no ids.
    const auto& was = *from.slots;
    auto page = std::make_shared<Page>();
    std::vector<uint32_t> offsets;
    offsets.reserve (was.offsets.size());
    offsets.push_back (0);
    std::vector<uint8_t> dead = was.dead;
    size_t joiningIds = 0;
    for (auto j = nextJoin; j < joins.size() && (joins[j].first >> pageShift) == p; ++j)
        joiningIds += lists.of (joins[j].second).size();
    // Room for every id first, each written where the one before left
    // off (a dropped one written over by the next).
    auto& ids = page->ids;
    ids.resize (from.ids.size() + joiningIds);
    const auto local = rename; // its captures in registers: the stores below could alias them
    const auto* in = from.ids.data();
    auto* out = ids.data();
    size_t end = 0;
    // Dead slots are walked too and get an empty list: places in the index name slot numbers, so
    // no slot may move up.
    for (uint32_t s = 0; s < was.keys.size(); ++s)
    {
        const auto begin = end;
        if (was.dead[s] == 0)
        {
            bool anyDropped = false;
            for (auto i = was.offsets[s]; i < was.offsets[s + 1]; ++i)
            {
                const auto id = local (in[i]);
                out[end] = id;
                // The id is written first and kept only by moving end: from 4, 5, 6 with 5
                // dropped, 6 lands on the 5 and end is 2.
                end += id != dropped ? 1 : 0;
                anyDropped = anyDropped || id == dropped;
            }
            const auto place = static_cast<uint32_t> ((p << pageShift) | s);
            if (nextJoin < joins.size() && joins[nextJoin].first == place)
            {
                // Both ascending: merged from the back, in place (an
                // id met in both keeps the list's before the added).
                const auto extra = lists.of (joins[nextJoin++].second);
                // The list 3, 8 with 5, 8 added becomes 3, 5, 8, 8: ids in both are kept twice.
                // Once b is 0 the rest of the list already stands in its place. The rename must
                // have kept the list ascending for this to hold.
                auto a = end, b = extra.size();
                end += b;
                for (auto at = end; b > 0;)
                    out[--at] = a > begin && out[a - 1] > extra[b - 1] ? out[--a] : extra[--b];
            }
            // Only a group emptied by dropping goes; one whose list was empty before stays live. A
            // joined group cannot end here, as each added key has at least one id.
            if (anyDropped && end == begin)
            {
                dead[s] = 1;
                g.index.erase (was.keys[s]);
                --g.live;
            }
        }
        offsets.push_back (static_cast<uint32_t> (end));
    }
    // Cuts off the room left by dropped ids and by the lists of dead slots.
    ids.resize (end);
    // The same slots as before (no list changed its length): shared.
    if (offsets == was.offsets && dead == was.dead)
        page->slots = from.slots;
    else
    {
        auto slots = std::make_shared<Slots>();
        slots->keys = was.keys;
        slots->offsets = std::move (offsets);
        slots->dead = std::move (dead);
        page->slots = std::move (slots);
    }
    page->boundIds();
    return { std::move (page), 0 };
}

// newIds[i] is the new id of base + i. The runs in inStep must be ascending and move all their ids
// by one step, since only the first id of a run is read; the ids between runs go to
// addStretchesOfRenames. With base 100, new ids 100, 101, 105, 106 and a run 2..4, the run gives
// the stretch 102..104 with step 3.
template <typename InStep>
std::vector<IdGroups::Stretch> IdGroups::stretchesOfRenames (const int32_t* newIds, size_t n, int32_t base, int32_t dropped,
                                                             const InStep& inStep)
{
    std::vector<Stretch> stretches;
    stretches.reserve (inStep.size() + 1);
    const auto idAt = [base] (size_t i) { return static_cast<int32_t> (base + static_cast<int64_t> (i)); };
    size_t at = 0;
    for (const auto& run : inStep)
    {
        // Cut to what is not yet covered and to n, so overlapping runs give no id twice and a run
        // past the end is skipped.
        const auto begin = std::max<size_t> (at, run.begin), end = std::min<size_t> (n, run.end);
        if (begin >= end)
            continue;
        addStretchesOfRenames (newIds + at, begin - at, idAt (at), dropped, stretches);
        // A run that stays in place gets no stretch, as renamedByStretches reads a gap as
        // unchanged.
        if (const auto step = int64_t { newIds[begin] } - (base + static_cast<int64_t> (begin)); step != 0)
            addStretch (stretches, { idAt (begin), idAt (end), step, false });
        at = end;
    }
    // The ids after the last run, or all of them when there are no runs.
    addStretchesOfRenames (newIds + at, n - at, idAt (at), dropped, stretches);
    return stretches;
}

} // namespace Sonvale
