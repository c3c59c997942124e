#pragma once

// The graph links after free notes came or went (and links changed in one
// stretch of the stored list), on nodes with no clip notes, found from the
// last carry's instead of a carry of every stored link.
//
// On such nodes a carry keeps each stored link whose two ends are free notes
// as it is, unless an earlier stored link joins the same pair, and drops the
// rest, so the graph's links are the stored links that pass, in stored order.
// Whether a link passes changes only where it names a note that came or
// went, lies in the changed stretch, or shares its pair with a link there
// (before or after): those links, found through the link store's indexes,
// are the only ones looked at again. With stored ids strictly ascending
// (as the store hands them out) the graph's links are too, so each one is
// found by its id.

#include "harmony/LinkStore.h"
#include "model/HarmonicLink.h"
#include "model/LinkChangeHint.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Sonvale::harmony::snapshotbuilder
{
// A stored link (position in today's list) whose place among the graph's
// links is worked out again, and whether no earlier stored link joins its pair.
struct AffectedLink
{
    uint32_t position = 0;
    bool firstOfPair = true;
};

inline bool idsAscending (LinkListView links, size_t first, size_t last) noexcept
{
    const auto from = std::max<size_t> (first, 1);
    if (from >= last)
        return true;
    // Walked on, not looked up by position: the links may be in chunks.
    auto it = links.begin() + static_cast<std::ptrdiff_t> (from - 1);
    int32_t previous = (it++)->id;
    for (auto i = from; i < last; ++i, ++it)
    {
        if (previous >= it->id)
            return false;
        previous = it->id;
    }
    return true;
}

// The stored links that may differ between two readings, as splices
// (LinkChangeHint::Splice: ascending, apart; outside them each link is the
// one at its place before).
using StoredSplices = std::vector<LinkChangeHint::Splice>;

// The splices of a window: today's [front, size - appended - back) and the
// last `appended` (new since; the `back` before them are the last `back` of
// the list before). None when the window does not fit the lists.
inline std::optional<StoredSplices> splicesOfWindow (size_t front, size_t back, size_t appended, size_t beforeSize,
                                                     size_t nowSize)
{
    if (front + back + appended > nowSize || front + back > beforeSize)
        return std::nullopt;
    StoredSplices splices;
    splices.push_back ({ front, beforeSize - back - front, front, nowSize - appended - back - front });
    if (appended > 0)
        splices.push_back ({ beforeSize, 0, nowSize - appended, appended });
    return splices;
}

// Whether a link now at p lies outside every splice.
inline bool outsideStoredSplices (size_t p, const StoredSplices& splices) noexcept
{
    for (const auto& s : splices)
    {
        if (p < s.nowAt)
            return true;
        if (p < s.nowAt + s.inserted)
            return false;
    }
    return true;
}

// Under the caller's note lock. `store` holds today's links; outside the
// splices they are those `before` holds at their places.
// `changedNotes`: the ids of the notes that came or went.
// Every link whose passing may have changed, ascending by position; none
// when more than `most` would be looked at.
inline std::optional<std::vector<AffectedLink>> linksAffectedByFreeNotes (const LinkStore& store, const StoredSplices& splices,
                                                                         LinkListView before,
                                                                         const std::vector<int32_t>& changedNotes, size_t most)
{
    const auto& now = store.links();
    if (now.size() > UINT32_MAX)
        return std::nullopt;
    size_t inserted = 0, removed = 0;
    for (const auto& s : splices)
    {
        if (s.nowAt + s.inserted > now.size() || s.beforeAt + s.removed > before.size())
            return std::nullopt;
        inserted += s.inserted;
        removed += s.removed;
    }
    if (inserted > most || removed > most)
        return std::nullopt;
    std::vector<uint32_t> positions;
    for (const auto& s : splices)
        for (auto p = s.nowAt; p < s.nowAt + s.inserted; ++p)
            positions.push_back (static_cast<uint32_t> (p));
    const auto add = [&] (const LinkPositions& found) {
        for (const auto p : found)
        {
            if (p >= now.size())
                return false; // an index entry naming no link: not trusted
            positions.push_back (static_cast<uint32_t> (p));
        }
        return positions.size() <= most;
    };
    for (const auto id : changedNotes)
        if (! add (store.linksWithSlave (id)) || ! add (store.linksWithMaster (id)))
            return std::nullopt;
    // Links sharing a pair with one of the splices, before and after: the
    // slave's links, those with the same master.
    const auto addPair = [&] (const HarmonicLink& link) {
        for (const auto p : store.linksWithSlave (link.slaveNoteId))
        {
            if (p >= now.size())
                return false;
            if (now[p].masterNoteId == link.masterNoteId)
                positions.push_back (static_cast<uint32_t> (p));
        }
        return positions.size() <= most;
    };
    for (const auto& s : splices)
        for (auto p = s.nowAt; p < s.nowAt + s.inserted; ++p)
            if (! addPair (now[p]))
                return std::nullopt;
    for (const auto& s : splices)
        for (auto p = s.beforeAt; p < s.beforeAt + s.removed; ++p)
            if (! addPair (before[p]))
                return std::nullopt;
    std::sort (positions.begin(), positions.end());
    positions.erase (std::unique (positions.begin(), positions.end()), positions.end());
    std::vector<AffectedLink> affected;
    affected.reserve (positions.size());
    for (const auto p : positions)
    {
        const auto& link = now[p];
        bool first = true;
        for (const auto q : store.linksWithSlave (link.slaveNoteId))
        {
            if (q >= now.size())
                return std::nullopt;
            if (q >= p)
                break; // ascending
            if (now[q].masterNoteId == link.masterNoteId)
            {
                first = false;
                break;
            }
        }
        affected.push_back ({ p, first });
    }
    return affected;
}

// The same for a window (splicesOfWindow).
inline std::optional<std::vector<AffectedLink>> linksAffectedByFreeNotes (const LinkStore& store, size_t front, size_t back,
                                                                         LinkListView before,
                                                                         const std::vector<int32_t>& changedNotes, size_t most,
                                                                         size_t appended = 0)
{
    const auto& now = store.links();
    const auto splices = splicesOfWindow (front, back, appended, before.size(), now.size());
    if (! splices || now.size() > UINT32_MAX)
        return std::nullopt;
    return linksAffectedByFreeNotes (store, *splices, before, changedNotes, most);
}

// The graph links a carry of `now` onto nodes with no clip notes gives,
// where `graph` is the carry of `before` onto the nodes before, the two
// stored lists agree outside the splices, both have strictly ascending
// ids, and `affected` (ascending) holds every link of `now` whose passing
// may differ from its passing before. isFree: whether an id is a free
// note's on the nodes now. stretch (when given) hears where the result may
// differ from `graph`: outside it both hold the same links.
struct GraphLinkStretch
{
    size_t prefix = 0, suffix = 0; // the links at the front and back both keep
    // Known when the result is `graph` less the links at these positions of
    // it (ascending) and none put in: a note's erasure, whose links lie far
    // apart, read link by link rather than over the stretch between.
    bool onlyErasedKnown = false;
    std::vector<size_t> onlyErased;
};

template <typename IsFree>
std::vector<HarmonicLink> patchedFreeNoteLinks (const std::vector<HarmonicLink>& graph, LinkListView before,
                                                LinkListView now, const StoredSplices& splices,
                                                const std::vector<AffectedLink>& affected, IsFree isFree,
                                                GraphLinkStretch* stretch = nullptr)
{
    const auto byId = [] (const HarmonicLink& link, int32_t id) { return link.id < id; };
    const auto graphAt = [&] (int32_t id) -> size_t {
        const auto it = std::lower_bound (graph.begin(), graph.end(), id, byId);
        return it != graph.end() && it->id == id ? static_cast<size_t> (it - graph.begin()) : SIZE_MAX;
    };
    // The graph links looked at again: those the splices took out, and the
    // affected ones outside them (the same links before and now).
    std::vector<size_t> gone;
    for (const auto& s : splices)
        for (auto p = s.beforeAt; p < s.beforeAt + s.removed; ++p)
            if (const auto at = graphAt (before[p].id); at != SIZE_MAX)
                gone.push_back (at);
    for (const auto& a : affected)
        if (outsideStoredSplices (a.position, splices))
            if (const auto at = graphAt (now[a.position].id); at != SIZE_MAX)
                gone.push_back (at);
    std::sort (gone.begin(), gone.end());
    gone.erase (std::unique (gone.begin(), gone.end()), gone.end());

    std::vector<HarmonicLink> result;
    result.reserve (graph.size() + affected.size());
    // The graph's links before the first one looked at again or put in, and
    // after the last, are copied as they are.
    size_t touchedFirst = gone.empty() ? graph.size() : gone.front();
    size_t touchedEnd = gone.empty() ? 0 : gone.back() + 1;
    size_t from = 0, nextGone = 0;
    // The graph's links up to `end`, less those looked at again.
    const auto keepUntil = [&] (size_t end) {
        while (from < end)
        {
            const auto stop = nextGone < gone.size() ? std::min (gone[nextGone], end) : end;
            result.insert (result.end(), graph.begin() + static_cast<std::ptrdiff_t> (from), graph.begin() + static_cast<std::ptrdiff_t> (stop));
            from = stop;
            if (nextGone < gone.size() && gone[nextGone] == from && from < end)
            {
                ++from;
                ++nextGone;
            }
        }
    };
    for (const auto& a : affected)
    {
        const auto& link = now[a.position];
        if (! a.firstOfPair || ! isFree (link.slaveNoteId) || ! isFree (link.masterNoteId))
            continue;
        const auto at = static_cast<size_t> (std::lower_bound (graph.begin(), graph.end(), link.id, byId) - graph.begin());
        touchedFirst = std::min (touchedFirst, at);
        touchedEnd = std::max (touchedEnd, at);
        keepUntil (at);
        result.push_back (link);
    }
    keepUntil (graph.size());
    if (stretch != nullptr)
    {
        stretch->prefix = std::min (touchedFirst, graph.size());
        stretch->suffix = graph.size() - std::max (touchedEnd, stretch->prefix);
        stretch->onlyErasedKnown = result.size() + gone.size() == graph.size();
        stretch->onlyErased = stretch->onlyErasedKnown ? std::move (gone) : std::vector<size_t> {};
    }
    return result;
}

// The same for a window ([front, size - back) of both lists, and the last
// `appended` of `now`), which the caller has checked fits them.
template <typename IsFree>
std::vector<HarmonicLink> patchedFreeNoteLinks (const std::vector<HarmonicLink>& graph, LinkListView before,
                                                LinkListView now, size_t front, size_t back,
                                                const std::vector<AffectedLink>& affected, IsFree isFree,
                                                GraphLinkStretch* stretch = nullptr, size_t appended = 0)
{
    const auto splices = splicesOfWindow (front, back, appended, before.size(), now.size());
    return patchedFreeNoteLinks (graph, before, now, splices ? *splices : StoredSplices {}, affected, isFree, stretch);
}

// Where `graph` is `before` itself (every stored link passed): whether every
// affected link of `now` passes too, so that patchedFreeNoteLinks would give
// `now` as it is. The stretch it would give, when so; none when one fails.
template <typename IsFree>
std::optional<GraphLinkStretch> stretchWhenAllPass (LinkListView graph, LinkListView now, const StoredSplices& splices,
                                                    const std::vector<AffectedLink>& affected, IsFree isFree)
{
    const auto byId = [] (const HarmonicLink& link, int32_t id) { return link.id < id; };
    const auto graphAt = [&] (int32_t id) -> size_t {
        const auto it = std::lower_bound (graph.begin(), graph.end(), id, byId);
        return it != graph.end() && it->id == id ? static_cast<size_t> (it - graph.begin()) : SIZE_MAX;
    };
    for (const auto& a : affected)
    {
        const auto& link = now[a.position];
        if (! a.firstOfPair || ! isFree (link.slaveNoteId) || ! isFree (link.masterNoteId))
            return std::nullopt;
    }
    // As the patch finds it: from the graph links looked at again (those the
    // splices took out, the affected ones outside them) and those put in.
    size_t goneFirst = SIZE_MAX, goneLast = 0;
    const auto gone = [&] (size_t at) {
        goneFirst = std::min (goneFirst, at);
        goneLast = std::max (goneLast, at);
    };
    for (const auto& s : splices)
        for (auto p = s.beforeAt; p < s.beforeAt + s.removed; ++p)
            if (const auto at = graphAt (graph[p].id); at != SIZE_MAX)
                gone (at);
    for (const auto& a : affected)
        if (outsideStoredSplices (a.position, splices))
            if (const auto at = graphAt (now[a.position].id); at != SIZE_MAX)
                gone (at);
    size_t touchedFirst = goneFirst == SIZE_MAX ? graph.size() : goneFirst;
    size_t touchedEnd = goneFirst == SIZE_MAX ? 0 : goneLast + 1;
    for (const auto& a : affected)
    {
        const auto at = static_cast<size_t> (std::lower_bound (graph.begin(), graph.end(), now[a.position].id, byId) - graph.begin());
        touchedFirst = std::min (touchedFirst, at);
        touchedEnd = std::max (touchedEnd, at);
    }
    GraphLinkStretch stretch;
    stretch.prefix = std::min (touchedFirst, graph.size());
    stretch.suffix = graph.size() - std::max (touchedEnd, stretch.prefix);
    // Only erasures: `now` is the graph less the splices' links.
    if (affected.empty() && std::all_of (splices.begin(), splices.end(), [] (const auto& s) { return s.inserted == 0; }))
    {
        size_t removed = 0;
        for (const auto& s : splices)
            removed += s.removed;
        if (graph.size() - std::min (graph.size(), removed) == now.size() && removed <= graph.size())
        {
            stretch.onlyErasedKnown = true;
            stretch.onlyErased.reserve (removed);
            for (const auto& s : splices)
                for (auto p = s.beforeAt; p < s.beforeAt + s.removed; ++p)
                    stretch.onlyErased.push_back (p);
        }
    }
    return stretch;
}

// The same for a window, which the caller has checked fits the lists.
template <typename IsFree>
std::optional<GraphLinkStretch> stretchWhenAllPass (LinkListView graph, LinkListView now,
                                                    size_t front, size_t back, const std::vector<AffectedLink>& affected,
                                                    IsFree isFree, size_t appended = 0)
{
    const auto splices = splicesOfWindow (front, back, appended, graph.size(), now.size());
    return stretchWhenAllPass (graph, now, splices ? *splices : StoredSplices {}, affected, isFree);
}
} // namespace Sonvale::harmony::snapshotbuilder
