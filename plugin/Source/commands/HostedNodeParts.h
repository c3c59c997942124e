#pragma once

// What the hosted plug-in node commands and the embedded editor commands
// share: the node-graph entry a request names and a node of its graph.
// Message thread (the chain's list changes only there).

#include <juce_core/juce_core.h>

class AirwindowsEffectChain;
struct ChainEffect;
namespace Sonvale::grid
{
struct GraphDoc;
struct Node;
}

namespace zibro::commands::hosted
{
// The reason given when a node has no ready backend in the plug-in host.
extern const juce::String noLiveBackend;

// The node-graph entry at chainIndex (with a document when needsDoc), or
// null for an index outside the chain or an entry of another kind.
ChainEffect* graphEntryAt (AirwindowsEffectChain& chain, int chainIndex, bool needsDoc);

// The top-level node with that id, or null.
Sonvale::grid::Node* topLevelNode (Sonvale::grid::GraphDoc& doc, int nodeId);
} // namespace zibro::commands::hosted
