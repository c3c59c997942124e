/*
 * Builds a default instrument graph, adds the hosted effect node to it and installs it on the
 * first track, which must exist.
 */
#include "support/HostedGraphNode.h"

#include "processor/ProcessorFacets.h"
#include "processor/PluginHosting.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackSettings.h"

#include "graph/GraphDoc.h"
#include "graph/NodeRegistry.h"
#include "graph/engine/HostedNodes.h"

namespace zibrotest
{
std::pair<int, juce::int64> installHostedGraphNode (ProcessorFacets& p, const Sonvale::grid::hostedplugin::Config& config)
{
    namespace grid = Sonvale::grid;
    const int track = p.getTrackSettings().getTracks()[0].id;
    auto doc = SessionGraphs::makeDefaultGraphInstrumentDoc();
    const int node = grid::addNodeOfKind (*doc, "fx.hosted", 700, 120).value;
    // Adding the node gives back only its id, so the node is looked up by it to receive the config
    // before the document is handed over.
    for (auto& n : doc->nodes)
        if (n.id.value == node)
            n.payload = grid::hostedplugin::toPayload (config);
    p.getSessionGraphs().setTrackGraphInstrumentDoc (track, doc, "Hosted");
    // Comes after the document is set, since the sync is given only the track's id.
    p.getPluginHosting().syncTrackGraphInstrumentHostedBackends (track);
    return { node, p.getSessionGraphs().trackGraphInstrumentScope (track) };
}
} // namespace zibrotest
