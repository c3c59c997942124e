#pragma once

// IdGroups::Builder::buildInChunks, apart from the groups themselves: only
// the projection builds groups large enough to share the work out.

#include "model/IdGroups.h"

#include <algorithm>
#include <vector>

namespace Sonvale
{
template <typename Run>
IdGroups IdGroups::Builder::buildInChunks (size_t chunks, Run&& run)
{
    const size_t n = entries.size();
    if (chunks <= 1 || n < chunks)
        return build();
    // The first pair of each run of one key: its key and where its list
    // begins, found in chunks of the pairs at once (a run heads the chunk it
    // begins in, read against the pair before it) and joined in chunk order.
    // A run a later reset cleared takes build(). The index is the one made
    // room for beside the adding when it was for as many keys.
    struct Heads
    {
        std::vector<int32_t> keys;
        std::vector<uint32_t> offsets;
        size_t resetHeads = 0; // heads of a key reset before them
        bool cleared = false;  // a head of a run a later reset cleared
    };
    std::vector<Heads> headsIn (chunks);
    std::vector<int32_t> ids (n);
    const auto& resets = lastReset;
    run (chunks, [&] (size_t c) {
        auto& mine = headsIn[c];
        const size_t first = n * c / chunks, last = n * (c + 1) / chunks;
        mine.keys.reserve ((std::max (expectedKeys, size_t { 1 }) + chunks - 1) / chunks);
        mine.offsets.reserve (mine.keys.capacity());
        for (size_t i = first; i < last; ++i)
        {
            ids[i] = entries[i].id;
            if (i != 0 && entries[i].key == entries[i - 1].key)
                continue;
            mine.keys.push_back (entries[i].key);
            mine.offsets.push_back (static_cast<uint32_t> (i));
            if (! resets.empty())
                if (const auto r = resets.find (entries[i].key); r != resets.end())
                {
                    if (i + 1 < r->second)
                    {
                        mine.cleared = true;
                        return;
                    }
                    ++mine.resetHeads;
                }
        }
    });
    size_t heads = 0, resetHeads = 0;
    for (const auto& each : headsIn)
    {
        if (each.cleared)
            return build();
        heads += each.keys.size();
        resetHeads += each.resetHeads;
    }
    std::vector<int32_t> keys (heads);
    std::vector<uint32_t> offsets (heads + 1);
    for (size_t c = 0, at = 0; c < chunks; ++c)
    {
        std::copy (headsIn[c].keys.begin(), headsIn[c].keys.end(), keys.begin() + static_cast<std::ptrdiff_t> (at));
        std::copy (headsIn[c].offsets.begin(), headsIn[c].offsets.end(), offsets.begin() + static_cast<std::ptrdiff_t> (at));
        at += headsIn[c].keys.size();
    }
    offsets[heads] = static_cast<uint32_t> (n);
    headsIn = {};
    SharedIdMap<uint32_t> index;
    const size_t indexFor = expectedKeys != 0 ? expectedKeys : n;
    if (presizedFor == indexFor)
        index = std::move (presizedIndex);
    else
        index.reserve (indexFor);
    presizedIndex = {};
    presizedFor = SIZE_MAX;
    // When every reset key heads a run (so none is added with an empty list
    // below), the pages are made beside the index: they do not depend on it.
    // A repeated key among the heads fails the index and takes build().
    const bool pagesBeside = resetHeads == lastReset.size();
    bool indexed = false;
    IdGroups made;
    const auto pagesInTurn = [] (size_t pageChunks, auto&& work) {
        for (size_t c = 0; c < pageChunks; ++c)
            work (c);
    };
    if (pagesBeside)
        run (2, [&] (size_t task) {
            if (task == 0)
                indexed = index.emplacePositionsInChunks (keys.data(), keys.size(), chunks, run);
            else
                made = IdGroups::fromFlatInChunks (keys, offsets, ids, SharedIdMap<uint32_t> {}, 1, pagesInTurn);
        });
    else
        indexed = index.emplacePositionsInChunks (keys.data(), keys.size(), chunks, run);
    if (! indexed)
        return build(); // a key in more than one run
    if (pagesBeside)
    {
        made.index = std::move (index);
        entries.clear();
        lastReset.clear();
        expectedKeys = 0;
        return made;
    }
    // A reset with no pair after it leaves its key with an empty list.
    for (const auto& [key, at] : lastReset)
        if (index.try_emplace (key, static_cast<uint32_t> (keys.size())).second)
            keys.push_back (key);
    offsets.resize (keys.size() + 1, offsets.back());
    entries.clear();
    lastReset.clear();
    expectedKeys = 0;
    return IdGroups::fromFlatInChunks (keys, offsets, ids, std::move (index), chunks, run);
}
} // namespace Sonvale
