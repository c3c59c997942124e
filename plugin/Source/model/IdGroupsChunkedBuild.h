#pragma once

// IdGroups::Builder::buildInChunks, apart from the groups themselves: only
// the projection builds groups large enough to share the work out.

#include "model/IdGroups.h"

namespace Sonvale
{
template <typename Run>
IdGroups IdGroups::Builder::buildInChunks (size_t chunks, Run&& run)
{
    const size_t n = entries.size();
    if (chunks <= 1 || n < chunks)
        return build();
    // The first pair of each run of one key: its key and where its list
    // begins, in one pass (more rounds of threads cost more than they save
    // on a busy machine). A run a later reset cleared takes build(). The
    // index is the one made room for beside the adding when it was for as
    // many keys.
    std::vector<int32_t> keys (std::max (expectedKeys, size_t { 1 }));
    std::vector<uint32_t> offsets (keys.size() + 1);
    std::vector<int32_t> ids (n);
    size_t heads = 0, resetHeads = 0; // resetHeads: heads of a key reset before them
    for (size_t i = 0; i < n; ++i)
    {
        ids[i] = entries[i].id;
        if (i != 0 && entries[i].key == entries[i - 1].key)
            continue;
        if (heads == keys.size())
        {
            keys.resize (2 * heads);
            offsets.resize (2 * heads + 1);
        }
        keys[heads] = entries[i].key;
        offsets[heads++] = static_cast<uint32_t> (i);
        if (! lastReset.empty())
            if (const auto r = lastReset.find (entries[i].key); r != lastReset.end())
            {
                if (i + 1 < r->second)
                    return build();
                ++resetHeads;
            }
    }
    keys.resize (heads);
    offsets.resize (heads + 1);
    offsets[heads] = static_cast<uint32_t> (n);
    auto index = takeIndexFor (n);
    // When every reset key heads a run (so none is added with an empty list
    // below), the pages are made beside the index: they do not depend on it.
    // A repeated key among the heads fails the index and takes build().
    const bool pagesBeside = resetHeads == lastReset.size();
    IdGroups made;
    const bool indexed = pagesBeside ? indexBesidePages (index, made, keys, offsets, ids, chunks, run)
                                     : index.emplacePositionsInChunks (keys.data(), keys.size(), chunks, run);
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

template <typename Run>
IdGroups IdGroups::Builder::buildRunsInChunks (const std::vector<int32_t>& keys, const std::vector<uint32_t>& offsets,
                                               const std::vector<int32_t>& ids, size_t chunks, Run&& run)
{
    const auto asPairs = [&] {
        entries.clear();
        entries.reserve (ids.size());
        for (size_t r = 0; r < keys.size(); ++r)
            for (auto i = offsets[r]; i < offsets[r + 1]; ++i)
                entries.push_back ({ keys[r], ids[i] });
    };
    if (chunks <= 1 || ids.size() < chunks || ! entries.empty() || ! lastReset.empty())
    {
        asPairs();
        return build();
    }
    // As buildInChunks makes them when every run is headed by its own key:
    // the index beside the pages, the index the one made room for when it
    // was for as many keys.
    auto index = takeIndexFor (ids.size());
    IdGroups made;
    if (! indexBesidePages (index, made, keys, offsets, ids, chunks, run))
    {
        asPairs(); // a key in more than one run: build() joins them
        return build();
    }
    made.index = std::move (index);
    expectedKeys = 0;
    return made;
}
inline SharedIdMap<uint32_t> IdGroups::Builder::takeIndexFor (size_t pairs)
{
    SharedIdMap<uint32_t> index;
    const size_t indexFor = expectedKeys != 0 ? expectedKeys : pairs;
    if (presizedFor == indexFor)
        index = std::move (presizedIndex);
    else
        index.reserve (indexFor);
    presizedIndex = {};
    presizedFor = SIZE_MAX;
    return index;
}

template <typename Run>
bool IdGroups::Builder::indexBesidePages (SharedIdMap<uint32_t>& index, IdGroups& made, const std::vector<int32_t>& keys,
                                          const std::vector<uint32_t>& offsets, const std::vector<int32_t>& ids,
                                          size_t chunks, Run& run)
{
    bool indexed = false;
    // The pages too in chunks: made one after another they took longer than the index.
    run (2, [&] (size_t task) {
        if (task == 0)
            indexed = index.emplacePositionsInChunks (keys.data(), keys.size(), chunks, run);
        else
            made = IdGroups::fromFlatInChunks (keys, offsets, ids, SharedIdMap<uint32_t> {}, chunks, run);
    });
    return indexed;
}
} // namespace Sonvale
