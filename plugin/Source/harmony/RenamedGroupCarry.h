#pragma once

// Which linked groups a rename of note ids leaves as they were solved.
//
// The solver reads a linked group through its members in list order, its
// links in link order, each member's id, pitch, cents, start and root flag,
// and compares ids only with one another (the anchor's last tie-break). So a
// group whose members keep their fields, their order in the list and the
// order of their ids, under the same links, solves to the same frequency per
// member: each keeps its answer under its new id. A note no usable link
// names solves from its pitch and cents alone.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

namespace Sonvale::harmony::snapshotbuilder
{
// What the solver reads of a note, besides its id.
template <typename A, typename B>
bool sameSolveFields (const A& a, const B& b) noexcept
{
    return a.midiNote == b.midiNote && std::bit_cast<uint32_t> (a.centsOffset) == std::bit_cast<uint32_t> (b.centsOffset)
           && std::bit_cast<uint32_t> (a.startBeat) == std::bit_cast<uint32_t> (b.startBeat) && a.isRoot == b.isRoot;
}

// What a group of one reads.
template <typename A, typename B>
bool samePitch (const A& a, const B& b) noexcept
{
    return a.midiNote == b.midiNote && std::bit_cast<uint32_t> (a.centsOffset) == std::bit_cast<uint32_t> (b.centsOffset);
}

// Whether was (i) and now (i), i < n, are the same ids, each once.
template <typename Was, typename Now>
bool sameIdsOnceEach (size_t n, Was was, Now now)
{
    if (n == 0)
        return true;
    // Each read once (they may be lookups), then compared from here.
    std::vector<int32_t> a (n), b (n);
    for (size_t i = 0; i < n; ++i)
    {
        a[i] = was (i);
        b[i] = now (i);
    }
    int64_t lo = a[0], hi = lo;
    for (size_t i = 0; i < n; ++i)
    {
        lo = std::min<int64_t> ({ lo, a[i], b[i] });
        hi = std::max<int64_t> ({ hi, a[i], b[i] });
    }
    // A mark a byte per id costs a clear of the span (a few bytes an
    // instruction) where a sort costs a log factor per id: marks unless the
    // span is far wider than the ids (free notes' ids beside clip notes'
    // graph ids widen it often).
    const auto span = static_cast<uint64_t> (hi - lo) + 1;
    if (span > 64 * static_cast<uint64_t> (n) + 4096)
    {
        std::sort (a.begin(), a.end());
        std::sort (b.begin(), b.end());
        return a == b && std::adjacent_find (a.begin(), a.end()) == a.end();
    }
    // 1: an id there before, 2: found again now.
    std::vector<uint8_t> mark (static_cast<size_t> (span), 0);
    for (const auto id : a)
    {
        auto& m = mark[static_cast<size_t> (id - lo)];
        if (m != 0)
            return false;
        m = 1;
    }
    for (const auto id : b)
    {
        auto& m = mark[static_cast<size_t> (id - lo)];
        if (m != 1)
            return false;
        m = 2;
    }
    return true;
}

// Splits reached (ascending positions, every group whole, neighbours by
// position from rowStart[at] up to rowStart[at + 1]) into the groups to
// solve again and the members of groups that keep their answers. For a
// position now: wasAt (now) its position before, same (now) whether its
// solve fields stayed, oldId (now) and newId (now) its ids before and now.
template <typename WasAt, typename Same, typename OldId, typename NewId>
void splitRenamedGroups (const std::vector<uint32_t>& reached, const std::vector<uint32_t>& rowStart,
                         const std::vector<uint32_t>& neighbours, WasAt wasAt, Same same, OldId oldId, NewId newId,
                         std::vector<uint32_t>& solve, std::vector<uint32_t>& carry)
{
    constexpr uint32_t unseen = UINT32_MAX;
    const auto indexOf = [&reached] (uint32_t at) {
        const auto it = std::lower_bound (reached.begin(), reached.end(), at);
        return it != reached.end() && *it == at ? static_cast<uint32_t> (it - reached.begin()) : unseen;
    };
    std::vector<uint8_t> met (reached.size(), 0);
    std::vector<uint32_t> members, pending;
    std::vector<std::pair<int32_t, int32_t>> ids; // (old, new)
    for (uint32_t first = 0; first < reached.size(); ++first)
    {
        if (met[first] != 0)
            continue;
        members.clear();
        pending.assign (1, first);
        met[first] = 1;
        bool whole = true; // every neighbour among the reached
        while (! pending.empty())
        {
            const auto i = pending.back();
            pending.pop_back();
            members.push_back (reached[i]);
            const auto at = reached[i];
            for (auto e = rowStart[at]; e < rowStart[at + 1]; ++e)
            {
                const auto j = indexOf (neighbours[e]);
                if (j == unseen)
                {
                    whole = false;
                    continue;
                }
                if (met[j] == 0)
                {
                    met[j] = 1;
                    pending.push_back (j);
                }
            }
        }
        std::sort (members.begin(), members.end());
        bool keeps = whole;
        ids.clear();
        for (size_t m = 0; keeps && m < members.size(); ++m)
        {
            const auto at = members[m];
            keeps = same (at) && (m == 0 || wasAt (members[m - 1]) < wasAt (at));
            ids.emplace_back (oldId (at), newId (at));
        }
        if (keeps)
        {
            std::sort (ids.begin(), ids.end());
            for (size_t m = 1; keeps && m < ids.size(); ++m)
                keeps = ids[m - 1].first < ids[m].first && ids[m - 1].second < ids[m].second;
        }
        auto& into = keeps ? carry : solve;
        into.insert (into.end(), members.begin(), members.end());
    }
    std::sort (solve.begin(), solve.end());
    std::sort (carry.begin(), carry.end());
}
// The links whose ends (by position, ends[i] for links[i]) both lie among
// these positions (ascending, below count), in link order: a solve of the
// notes there uses no other, as every other link names a note it does not
// have (ids each once). False when the ends are not known.
template <typename Link>
bool linksAmong (const std::vector<Link>& links, const std::vector<std::pair<uint32_t, uint32_t>>& ends,
                 const std::vector<uint32_t>& positions, uint32_t count, std::vector<Link>& among)
{
    among.clear();
    if (ends.size() != links.size())
        return false;
    std::vector<uint8_t> in (count, 0);
    for (const auto at : positions)
        in[at] = 1;
    for (size_t i = 0; i < links.size(); ++i)
        if (const auto [slave, master] = ends[i]; slave < count && master < count && in[slave] != 0 && in[master] != 0)
            among.push_back (links[i]);
    return true;
}
} // namespace Sonvale::harmony::snapshotbuilder
