#pragma once

// The stored links by the keys of the notes their carried copies can join.
// A copy's ends are free notes or clip-note instances; give an end its key
// (a free note its id, an instance its source's id) and every copy of a
// stored link that names no repeat note has ends keyed by the link's own
// two ends. So the links a note's copies can join are found by its key,
// without a look at every link. A link naming a repeat note (a negative id)
// also reaches the instances of that note's source, which its ids do not
// tell: such links are listed apart, to be looked at whole. Links no solve
// uses (a harmonic of 0 or below) are left out.

#include "model/HarmonicLink.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace Sonvale::harmony::snapshotbuilder
{
class StoredLinkKeys
{
public:
    // Made again from these stored links (the storage is kept).
    void rebuild (const std::vector<HarmonicLink>& stored)
    {
        slaves.clear();
        masters.clear();
        unkeyedLinks.clear();
        for (size_t l = 0; l < stored.size(); ++l)
        {
            const auto& link = stored[l];
            if (link.slaveHarmonic <= 0 || link.masterHarmonic <= 0)
                continue;
            const auto index = static_cast<uint32_t> (l);
            if (link.slaveNoteId < 0 || link.masterNoteId < 0)
            {
                unkeyedLinks.push_back (index);
                continue;
            }
            slaves.push_back ({ link.slaveNoteId, index });
            if (link.masterNoteId != link.slaveNoteId)
                masters.push_back ({ link.masterNoteId, index });
        }
        // Each list is in link order, and stored links in note order leave it
        // in key order too: then one merge orders both, with no sort.
        const auto before = [] (const Pair& x, const Pair& y) { return x.key != y.key ? x.key < y.key : x.link < y.link; };
        if (! std::is_sorted (slaves.begin(), slaves.end(), before))
            std::sort (slaves.begin(), slaves.end(), before);
        if (! std::is_sorted (masters.begin(), masters.end(), before))
            std::sort (masters.begin(), masters.end(), before);
        keys.resize (slaves.size() + masters.size());
        links.resize (keys.size());
        size_t s = 0, m = 0;
        for (size_t i = 0; i < keys.size(); ++i)
        {
            const bool slaveFirst = m == masters.size() || (s < slaves.size() && before (slaves[s], masters[m]));
            const auto& pair = slaveFirst ? slaves[s++] : masters[m++];
            keys[i] = pair.key;
            links[i] = pair.link;
        }
    }

    // The stored links (ascending) whose copies can join a note of this key.
    std::span<const uint32_t> linksOf (int32_t key) const noexcept
    {
        const auto from = std::lower_bound (keys.begin(), keys.end(), key);
        const auto to = std::upper_bound (from, keys.end(), key);
        return { links.data() + (from - keys.begin()), static_cast<size_t> (to - from) };
    }
    // The usable stored links that name a repeat note.
    std::span<const uint32_t> unkeyed() const noexcept { return unkeyedLinks; }

private:
    struct Pair
    {
        int32_t key;
        uint32_t link;
    };
    std::vector<Pair> slaves, masters; // each link's two keys, only while made
    std::vector<int32_t> keys;
    std::vector<uint32_t> links;
    std::vector<uint32_t> unkeyedLinks;
};
} // namespace Sonvale::harmony::snapshotbuilder
