#include "model/ProjectedGraphNodes.h"
#include "model/ProjectedGraphLinkCarrier.h"
#include "model/ProjectedGraphTables.h"

#include <vector>

namespace Sonvale
{
using namespace projectedgraph;

void carryLinksOnto (const ProjectedGraphNodes::Tables& tables, const std::vector<HarmonicLink>& links,
                     std::vector<HarmonicLink>& out, std::vector<int64_t>* pairs, std::vector<uint32_t>* pairStart)
{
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
