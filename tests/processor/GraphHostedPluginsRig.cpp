/*
 * Reaches hosted plug-in backends by two routes: the hosting side's entries, keyed by scope and
 * node id, and the node objects in the first track's compiled graph. Both reduce a backend to one
 * plain address, so a test can check whether an entry and a node share the same object. Changes go
 * through the graph's document, which is set again to recompile it.
 */
#include "GraphHostedPluginsRig.h"

#include "graph/engine/HostedNodes.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "hosting/HostedPluginBackend.h"
#include "processor/GraphInstrument.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace grid = Sonvale::grid;

namespace graphhostedtest
{
namespace
{
// The cast to const void* gives the start of the most derived object, so a backend reached through
// different base classes still compares equal.
const void* whole (const grid::IHostedPluginBackend* backend) { return backend != nullptr ? dynamic_cast<const void*> (backend) : nullptr; }

int firstTrackId (const ProcessorFacets& p) { return p.getTrackSettings().getTracks()[0].id; }

// The first track must already have a graph instrument with an engine. The result is null when the
// node is missing or is not a hosted plug-in node.
grid::HostedPluginNode* nodeObject (ProcessorFacets& p, int nodeId)
{
    const auto* record = p.getSessionGraphs().findTrackGraphInstrument (firstTrackId (p));
    return dynamic_cast<grid::HostedPluginNode*> (record->engine->findNodeInstance (grid::NodeId (nodeId)));
}
} // namespace

std::size_t scopeEntries (const ProcessorFacets& p, juce::int64 scope) { return p.getPluginHosting().getHostedScopes().count (scope); }

bool entrySpawning (const ProcessorFacets& p, juce::int64 scope, int nodeId)
{
    return p.getPluginHosting().getHostedScopes().at (scope).at (nodeId).spawning;
}

const void* entryBackend (const ProcessorFacets& p, juce::int64 scope, int nodeId)
{
    return whole (p.getPluginHosting().getHostedScopes().at (scope).at (nodeId).backend.get());
}

const void* readyBackend (ProcessorFacets& p, juce::int64 scope, int nodeId)
{
    auto* ready = p.getPluginHosting().findReadyHostedEntry (scope, nodeId);
    return ready != nullptr ? whole (ready->get()) : nullptr;
}

juce::String readyFileOrIdentifier (ProcessorFacets& p, juce::int64 scope, int nodeId)
{
    auto* ready = p.getPluginHosting().findReadyHostedEntry (scope, nodeId);
    if (ready == nullptr)
        return {};
    // Filled in by the running instance, so it names the plug-in actually loaded.
    juce::PluginDescription used;
    (*ready)->getInstance()->fillInPluginDescription (used);
    return used.fileOrIdentifier;
}

bool hasNodeObject (ProcessorFacets& p, int nodeId) { return nodeObject (p, nodeId) != nullptr; }

const void* nodeBackend (ProcessorFacets& p, int nodeId)
{
    auto* node = nodeObject (p, nodeId);
    return node != nullptr ? whole (node->getBackend()) : nullptr;
}

void recompileGraph (ProcessorFacets& p)
{
    const int trackId = firstTrackId (p);
    p.getSessionGraphs().setTrackGraphInstrumentDoc (trackId, p.getSessionGraphs().findTrackGraphInstrument (trackId)->doc, "Hosted");
}

void removeGraphNode (ProcessorFacets& p, int nodeId)
{
    const int trackId = firstTrackId (p);
    auto doc = p.getSessionGraphs().findTrackGraphInstrument (trackId)->doc;
    // The node must leave the document before the document is set, or the recompiled graph would
    // still contain it.
    doc->removeNode (grid::NodeId (nodeId));
    p.getSessionGraphs().setTrackGraphInstrumentDoc (trackId, doc, "Hosted");
}
} // namespace graphhostedtest
