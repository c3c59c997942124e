#pragma once

// A graph instrument on a processor's first track holding one hosted effect
// node with the given config, its backends synced: the node's id and the
// graph's scope. Compiled once: the graph document and its engine stay out of
// the callers.

#include <juce_core/juce_core.h>

#include <utility>

class ProcessorFacets;

namespace Sonvale::grid::hostedplugin
{
struct Config;
}

namespace zibrotest
{
std::pair<int, juce::int64> installHostedGraphNode (ProcessorFacets& p, const Sonvale::grid::hostedplugin::Config& config);
} // namespace zibrotest
