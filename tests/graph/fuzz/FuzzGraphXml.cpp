// Untrusted graph XML: parse, read, compile, and check that writing and
// reading again is stable.

#include "graph/Graph.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace
{
Sonvale::grid::GraphDoc stripPositions (Sonvale::grid::GraphDoc d)
{
    for (auto& n : d.nodes)
    {
        n.x = n.y = 0.0;
        if (n.subgraph != nullptr)
            n.subgraph = std::make_shared<const Sonvale::grid::GraphDoc> (stripPositions (*n.subgraph));
    }
    return d;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    namespace g = Sonvale::grid;

    g::GraphXmlLimits limits;
    limits.maxNodes = 2000;
    limits.maxEdges = 4000;
    limits.maxElementDepth = 256;

    // The raw bytes, as a file or a host hands them over: no juce::String is
    // built from them before the UTF-8 check.
    juce::String error;
    auto element = g::parseXmlBytes (std::string_view (reinterpret_cast<const char*> (data), size), limits, error);

    if (element == nullptr)
        return 0;

    auto doc = g::fromXml (*element, limits, &error);

    if (error.isNotEmpty())
        return 0;

    auto compiled = g::compile (std::make_shared<const g::GraphDoc> (doc));
    (void) compiled;

    // Positions pass through decimal text with limited precision; everything
    // else must survive a second write and read exactly.
    const auto withoutPositions = [] (const g::GraphDoc& d) { return g::toXml (stripPositions (d))->toString(); };

    const auto reread = g::fromXml (*g::toXml (doc), limits, &error);

    if (error.isNotEmpty() || withoutPositions (reread) != withoutPositions (doc))
        std::abort();

    return 0;
}
