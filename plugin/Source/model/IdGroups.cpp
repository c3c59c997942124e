#include "model/IdGroups.h"

namespace Sonvale
{
IdGroups IdGroups::Builder::build()
{
    // Drop what a later reset cleared; a reset with no id after it still
    // leaves its key with an empty list, as assigning an empty list would.
    // Keys take positions in first-appearance order, which are their places
    // in the pages (full pages of pageSize).
    const auto cleared = [this] (uint32_t i, int32_t key) {
        if (lastReset.empty())
            return false;
        const auto r = lastReset.find (key);
        return r != lastReset.end() && i + 1 < r->second;
    };
    struct Flat
    {
        std::vector<int32_t> keys;
        std::vector<uint32_t> offsets;
        std::vector<int32_t> ids;
        SharedIdMap<uint32_t> index;
    };
    const auto emptyListsOfResets = [this] (Flat& g, std::vector<uint32_t>& count) {
        for (const auto& [key, at] : lastReset)
            if (g.index.try_emplace (key, static_cast<uint32_t> (g.keys.size())).second)
            {
                g.keys.push_back (key);
                count.push_back (0);
            }
    };
    const auto done = [this] (Flat&& g) {
        entries.clear();
        lastReset.clear();
        expectedKeys = 0;
        presizedIndex = {};
        presizedFor = SIZE_MAX;
        return IdGroups::fromFlat (g.keys, g.offsets, g.ids, std::move (g.index));
    };
    constexpr uint32_t ahead = 16;
    {
        // Mostly each key's pairs come in one run: then the lists are the
        // entries as they stand and each key is looked up once. A key met
        // again after its run, or a run a later reset cleared, takes the
        // general way below.
        Flat g;
        g.index.reserve (expectedKeys != 0 ? expectedKeys : entries.size());
        g.keys.reserve (expectedKeys);
        g.offsets.reserve (expectedKeys + 1);
        bool runs = true;
        for (uint32_t i = 0; i < entries.size() && runs; ++i)
        {
            if (i + ahead < entries.size())
                g.index.prefetch (entries[i + ahead].key);
            const auto key = entries[i].key;
            if (i > 0 && key == entries[i - 1].key)
                continue;
            runs = g.index.try_emplace (key, static_cast<uint32_t> (g.keys.size())).second && ! cleared (i, key);
            g.keys.push_back (key);
            g.offsets.push_back (i);
        }
        if (runs)
        {
            g.offsets.push_back (static_cast<uint32_t> (entries.size()));
            g.ids.resize (entries.size());
            for (size_t i = 0; i < entries.size(); ++i)
                g.ids[i] = entries[i].id;
            std::vector<uint32_t> unused;
            emptyListsOfResets (g, unused);
            g.offsets.resize (g.keys.size() + 1, g.offsets.back());
            return done (std::move (g));
        }
    }
    Flat g;
    g.index.reserve (expectedKeys != 0 ? expectedKeys : entries.size());
    std::vector<uint32_t> count;
    std::vector<uint32_t> groupOfEntry (entries.size(), UINT32_MAX);
    for (uint32_t i = 0; i < entries.size(); ++i)
    {
        if (i + ahead < entries.size())
            g.index.prefetch (entries[i + ahead].key);
        const auto key = entries[i].key;
        const auto [at, added] = g.index.try_emplace (key, static_cast<uint32_t> (g.keys.size()));
        if (added)
        {
            g.keys.push_back (key);
            count.push_back (0);
        }
        if (cleared (i, key))
            continue;
        ++count[*at];
        groupOfEntry[i] = *at;
    }
    emptyListsOfResets (g, count);

    g.offsets.resize (g.keys.size() + 1);
    g.offsets[0] = 0;
    for (size_t k = 0; k < g.keys.size(); ++k)
        g.offsets[k + 1] = g.offsets[k] + count[k];
    g.ids.resize (g.offsets.back());
    std::vector<uint32_t> cursor (g.offsets.begin(), g.offsets.end() - 1);
    for (size_t i = 0; i < entries.size(); ++i)
        if (groupOfEntry[i] != UINT32_MAX)
            g.ids[cursor[groupOfEntry[i]]++] = entries[i].id;
    return done (std::move (g));
}


std::vector<IdGroups::Stretch> IdGroups::stretchesOfRenames (const int32_t* newIds, size_t n, int32_t base, int32_t dropped)
{
    std::vector<Stretch> stretches;
    addStretchesOfRenames (newIds, n, base, dropped, stretches);
    return stretches;
}

void IdGroups::addStretchesOfRenames (const int32_t* newIds, size_t n, int32_t base, int32_t dropped, std::vector<Stretch>& stretches)
{
    const auto idAt = [base] (size_t i) { return static_cast<int32_t> (base + static_cast<int64_t> (i)); };
    for (size_t i = 0; i < n;)
    {
        auto j = i + 1;
        if (newIds[i] == dropped)
        {
            while (j < n && newIds[j] == dropped)
                ++j;
            addStretch (stretches, { idAt (i), idAt (j), 0, true });
            i = j;
            continue;
        }
        const auto first = newIds[i];
        // newIds[j] == first + (j - i) with no sum past INT32_MAX, so the
        // 32-bit compares are the 64-bit ones, and none of those sums
        // `dropped`, so an id that matches is no dropped one.
        const auto reach = int64_t { first } + static_cast<int64_t> (n - i);
        if (reach <= INT32_MAX && ! (dropped >= first && dropped < reach))
        {
            const auto start = static_cast<uint32_t> (first) - static_cast<uint32_t> (i);
            constexpr size_t lanes = 8;
            for (; j + lanes <= n; j += lanes)
            {
                uint32_t off = 0;
                for (size_t k = 0; k < lanes; ++k)
                    off |= static_cast<uint32_t> (newIds[j + k]) ^ (start + static_cast<uint32_t> (j + k));
                if (off != 0)
                    break;
            }
        }
        const auto step = int64_t { first } - (base + static_cast<int64_t> (i));
        while (j < n && newIds[j] != dropped && int64_t { newIds[j] } - (base + static_cast<int64_t> (j)) == step)
            ++j;
        if (step != 0)
            addStretch (stretches, { idAt (i), idAt (j), step, false });
        i = j;
    }
}
} // namespace Sonvale
