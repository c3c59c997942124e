#include "model/ProjectedGraphNodes.h"
#include "model/ParallelChunks.h"
#include "model/ProjectedGraphLinkCarrier.h"
#include "model/ProjectedGraphTables.h"

#include <optional>
#include <vector>

namespace Sonvale
{
using namespace projectedgraph;

namespace
{
// The carry of runs of links at once. Each run is carried alone, its pairs
// deduped among themselves; a pair a run before it met was emitted there
// (or before it) in one pass, so it is dropped. What is left is the one-pass
// output in link order; each link's first copy keeps the link's id and the
// others number on from the first copy id in output order, as emit does.
void carryInChunks (const ProjectedGraphNodes::Tables& tables, const std::vector<HarmonicLink>& links, std::vector<HarmonicLink>& out,
                    std::vector<int64_t>* pairs, std::vector<uint32_t>* pairStart, size_t chunks)
{
    const int32_t firstCopyId = LinkCarrier::firstCopyIdOf (links);
    struct Run
    {
        std::vector<HarmonicLink> out;
        std::vector<int64_t> pairs;
        std::vector<uint32_t> starts; // each link's first copy in `out`, then out.size()
        std::optional<LinkCarrier> carrier; // kept for the pairs it met
        size_t numbered = 0; // copies that are not their link's first
    };
    std::vector<Run> runs (chunks);
    // Room for each run is taken here rather than on the run's thread, so
    // it goes back to this thread's heap once the runs are joined (a pool
    // worker's arena keeps the pages it frees).
    for (size_t c = 0; c < chunks; ++c)
    {
        const auto [first, last] = chunkRange (links.size(), chunks, c);
        runs[c].out.reserve (last - first);
        runs[c].pairs.reserve (last - first);
        runs[c].starts.reserve (last - first + 1);
    }
    runChunks (chunks, [&] (size_t c) {
        auto& run = runs[c];
        const auto [first, last] = chunkRange (links.size(), chunks, c);
        run.carrier.emplace (tables, links, run.out, nullptr, SIZE_MAX, firstCopyId);
        run.carrier->pairsOut = &run.pairs;
        for (size_t l = first; l < last; ++l)
        {
            run.starts.push_back (static_cast<uint32_t> (run.out.size()));
            run.carrier->carryOne (links[l]);
        }
        run.starts.push_back (static_cast<uint32_t> (run.out.size()));
    });
    // Each run drops what the runs before it met, in place; the sets it
    // reads are whole and no longer written.
    runChunks (chunks, [&] (size_t c) {
        auto& run = runs[c];
        const auto [first, last] = chunkRange (links.size(), chunks, c);
        const auto metBefore = [&] (int64_t pair) {
            for (size_t r = 0; r < c; ++r)
                if (runs[r].carrier->met (pair))
                    return true;
            return false;
        };
        size_t kept = 0;
        for (size_t l = 0; l < last - first; ++l)
        {
            const auto from = run.starts[l], to = run.starts[l + 1];
            run.starts[l] = static_cast<uint32_t> (kept);
            for (auto i = from; i < to; ++i)
            {
                if (c > 0 && metBefore (run.pairs[i]))
                    continue;
                if (kept != i)
                {
                    run.out[kept] = run.out[i];
                    run.pairs[kept] = run.pairs[i];
                }
                if (kept == run.starts[l])
                    run.out[kept].id = links[first + l].id;
                else
                    ++run.numbered;
                ++kept;
            }
        }
        run.starts[last - first] = static_cast<uint32_t> (kept);
        run.out.resize (kept);
        run.pairs.resize (kept);
    });
    // Each run's place in the output and its first numbered id.
    const size_t base = out.size();
    std::vector<size_t> at (chunks + 1, base);
    std::vector<int64_t> nextId (chunks, firstCopyId);
    for (size_t c = 0; c < chunks; ++c)
    {
        at[c + 1] = at[c] + runs[c].out.size();
        if (c + 1 < chunks)
            nextId[c + 1] = nextId[c] + static_cast<int64_t> (runs[c].numbered);
    }
    out.resize (at[chunks]);
    if (pairs != nullptr)
        pairs->resize (pairs->size() + (at[chunks] - base));
    const size_t pairsBase = pairs != nullptr ? pairs->size() - (at[chunks] - base) : 0;
    const size_t startsBase = pairStart != nullptr ? pairStart->size() : 0;
    if (pairStart != nullptr)
        pairStart->resize (startsBase + links.size() + 1);
    runChunks (chunks, [&] (size_t c) {
        const auto& run = runs[c];
        const auto [first, last] = chunkRange (links.size(), chunks, c);
        auto id = nextId[c];
        auto* to = out.data() + at[c];
        for (size_t l = 0; l < last - first; ++l)
            for (auto i = run.starts[l]; i < run.starts[l + 1]; ++i)
            {
                to[i] = run.out[i];
                if (i != run.starts[l])
                    to[i].id = static_cast<int32_t> (std::min<int64_t> (id++, INT32_MAX));
            }
        if (pairs != nullptr)
            std::copy (run.pairs.begin(), run.pairs.end(), pairs->begin() + static_cast<std::ptrdiff_t> (pairsBase + (at[c] - base)));
        if (pairStart != nullptr)
        {
            auto* starts = pairStart->data() + startsBase + first;
            for (size_t l = 0; l < last - first; ++l)
                starts[l] = static_cast<uint32_t> (at[c] + run.starts[l]);
        }
    });
    if (pairStart != nullptr)
        pairStart->back() = static_cast<uint32_t> (out.size());
}
} // namespace

void carryLinksOnto (const ProjectedGraphNodes::Tables& tables, const std::vector<HarmonicLink>& links,
                     std::vector<HarmonicLink>& out, std::vector<int64_t>* pairs, std::vector<uint32_t>* pairStart, size_t chunks)
{
    if (chunks > 1 && links.size() >= chunks)
    {
        carryInChunks (tables, links, out, pairs, pairStart, chunks);
        return;
    }
    LinkCarrier carrier (tables, links, out);
    if (pairs != nullptr)
    {
        pairs->reserve (out.capacity());
        pairStart->reserve (links.size() + 1);
    }
    carrier.pairsOut = pairs;
    carrier.carryLinks (pairStart);
}

std::vector<HarmonicLink> ProjectedGraphNodes::carry (const std::vector<HarmonicLink>& links, size_t expected) const
{
    std::vector<HarmonicLink> result;
    result.reserve (std::max (links.size(), expected));
    LinkCarrier carrier (base != nullptr ? *base->tables : *tables, links, result,
                         freeNotes != nullptr ? &freeNotes->ids : nullptr);
    carrier.carryLinks();
    return result;
}
} // namespace Sonvale
