// Hosted plug-ins inside node graphs: per graph (a scope, named by its
// engine's address) a table from node id to the backend that runs the node's
// plug-in in the sandbox worker. A sync brings the table in line with the
// document; loads run on detached threads and attach on the message thread;
// released backends are dropped by a posted message after the audio barrier
// and deleted on the plug-in reaper's thread.
//
// Threads: everything here runs on the message thread except the loading
// threads, which touch only their own backend. The audio thread reaches a
// backend only through a node's atomic pointer, which is set to ready
// backends only and cleared before a backend leaves its table. The nodes'
// editors are in ProcessorGraphHostedEditors.cpp, the launches of their
// backends in ProcessorGraphHostedLaunches.cpp.

#include "processor/ProcessorFacets.h"
#include "processor/TrackList.h"
#include "processor/TrackEffectChains.h"
#include "playback/SampleChainTable.h"
#include "processor/PluginHosting.h"
#include "processor/SessionGraphs.h"
#include "processor/GraphInstrument.h"

#include "graph/engine/HostedNodes.h"
#include "hosting/HostedPluginBackend.h"
#include "log/DebugLog.h"
#include "effects/EffectChain.h"
#include "graph/GraphDoc.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "processor/GraphHostedBackends.h"

#include <algorithm>

namespace grid = Sonvale::grid;

// The posted message holds the references, so the backends outlive the current call even when
// their entries are already erased. Callers detach them from their nodes first.
void graphhosted::releaseLater (BackendList backends)
{
    if (backends.empty())
        return;
    juce::MessageManager::callAsync ([held = std::move (backends)]() mutable { held.clear(); });
}

// A null engine gives null, and so does a node of another class, through the cast; callers test
// the result before they attach.
grid::HostedPluginNode* graphhosted::hostedNodeIn (grid::ZibroGraphEngine* engine, int nodeId)
{
    if (engine == nullptr)
        return nullptr;
    return dynamic_cast<grid::HostedPluginNode*> (engine->findNodeInstance (grid::NodeId (nodeId)));
}

namespace
{
using graphhosted::BackendList;
using graphhosted::hostedNodeIn;
using graphhosted::releaseLater;

// The editors' lookup makes its key from the engine's address in the same way; the two must agree,
// or it would miss the entries stored under this one.
juce::int64 scopeIdOf (const grid::ZibroGraphEngine* engine) noexcept
{
    return (juce::int64) reinterpret_cast<std::uintptr_t> (engine);
}
} // namespace

// Works in a fixed order: collect what the document wants, drop stale failures, release what no
// longer matches, attach or launch the rest, then prune empty entries. Running it again on an
// unchanged document relaunches nothing that holds a backend. A recorded failure doesn't block a
// launch: the failed node has no entry, so the next sync tries it again.
void PluginHosting::syncGraphHostedBackends (const GraphHostScope& scope)
{
    if (scope.engine == nullptr || scope.doc == nullptr)
        return;

    struct Wanted
    {
        int nodeId;
        grid::hostedplugin::Config config;
        bool isInstrument;
    };
    std::vector<Wanted> wanted;
    for (const auto& node : scope.doc->nodes)
    {
        if (! grid::isHostedPluginKind (node.kind))
            continue;
        auto config = grid::hostedplugin::fromPayload (node.payload.get());
        // A node that names neither an id nor a path isn't wanted, so a backend it had before is
        // released below.
        if (config.pluginId.isNotEmpty() || config.pluginPath.isNotEmpty())
            wanted.push_back ({ node.id.value, std::move (config), node.kind == "inst.hosted" });
    }

    // A failure is kept while its node still wants that plug-in.
    if (const auto failures = hostedNodeFailures.find (scope.id); failures != hostedNodeFailures.end())
    {
        for (auto it = failures->second.begin(); it != failures->second.end();)
        {
            // Both ids must match: if node 7 failed with plug-in A and now names B, the old
            // message is erased.
            const bool stillWanted = std::any_of (wanted.begin(), wanted.end(), [&] (const Wanted& w) {
                return w.nodeId == it->first && w.config.pluginId == it->second.pluginId;
            });
            it = stillWanted ? std::next (it) : failures->second.erase (it);
        }
        if (failures->second.empty())
            hostedNodeFailures.erase (failures);
    }

    // This creates the scope's table even when nothing is wanted; the last step removes it if it
    // is still empty.
    auto& table = hostedScopes[scope.id];
    BackendList released;
    for (auto it = table.begin(); it != table.end();)
    {
        const auto w = std::find_if (wanted.begin(), wanted.end(), [&] (const Wanted& x) { return x.nodeId == it->first; });
        // A node that switches from plug-in A to B fails this test, so A's entry goes here and the
        // loop further down launches B under the same node id.
        if (w != wanted.end() && w->config.pluginId == it->second.pluginId)
        {
            ++it;
            continue;
        }
        // The node's pointer is cleared while the entry still holds the backend, so no later block
        // can pick it up.
        if (auto* node = hostedNodeIn (scope.engine, it->first))
            node->setBackend (nullptr);
        if (it->second.backend != nullptr)
            released.push_back (std::move (it->second.backend));
        forgetHostedNodeFailure (scope.id, it->first);
        it = table.erase (it);
    }
    if (! released.empty())
    {
        // A block already running may have read the old pointer before it was cleared, so the
        // barrier has to come after the clearing and before the release. One wait serves all
        // backends released in this pass.
        if (scope.audioBarrier)
            scope.audioBarrier();
        releaseLater (std::move (released));
    }

    for (const auto& w : wanted)
    {
        // For a new node this makes an empty entry. The launch fills it, or leaves it empty when
        // it refuses, and the pruning below takes it out.
        auto& entry = hostedScopes[scope.id][w.nodeId];
        // A backend that isn't ready yet is left alone; the completion of its launch attaches it.
        if (entry.backend != nullptr)
        {
            // A recompile made new node objects without pointers: attach again.
            if (entry.backend->isReady())
                if (auto* node = hostedNodeIn (scope.engine, w.nodeId))
                    node->setBackend (entry.backend.get());
        }
        else if (! entry.spawning)
        {
            spawnHostedBackend (scope, w.nodeId, w.config, w.isInstrument);
        }
    }

    if (auto found = hostedScopes.find (scope.id); found != hostedScopes.end())
    {
        // Entries left empty (a refused plug-in, a missing worker) hold nothing.
        for (auto it = found->second.begin(); it != found->second.end();)
            it = it->second.backend == nullptr && ! it->second.spawning ? found->second.erase (it) : std::next (it);
        if (found->second.empty())
            hostedScopes.erase (found);
    }
}

// Writes the latency both into the payload and onto the node, in the shared document itself, then
// has the graph rebuilt so that it takes effect. A negative latency is ignored.
void PluginHosting::feedHostedLatency (const GraphHostScope& scope, int nodeId, int latencySamples)
{
    if (latencySamples < 0 || scope.doc == nullptr)
        return;
    auto node = std::find_if (scope.doc->nodes.begin(), scope.doc->nodes.end(),
                              [nodeId] (const grid::Node& n) { return n.id.value == nodeId; });
    // An unchanged value stops here: with 512 stored and 512 reported, there is no recompile and
    // no further sync.
    if (node == scope.doc->nodes.end() || node->latencySamples == latencySamples)
        return;
    auto config = grid::hostedplugin::fromPayload (node->payload.get());
    config.latency = latencySamples;
    node->payload = grid::hostedplugin::toPayload (config);
    node->latencySamples = latencySamples;
    if (scope.onPayloadChanged)
        scope.onPayloadChanged();
    // Runs after the rebuild, so the totals are taken from the graph that already has the new
    // value.
    owner.getPluginHosting().recomputeEffectChainLatency();
}

void PluginHosting::syncChainEffectHostedBackends (AirwindowsEffectChain& chain, ChainEffect& effect)
{
    if (effect.kind != ChainEffect::Type::nodeGraph || effect.graphEngine == nullptr || effect.graphDoc == nullptr)
        return;
    const auto id = scopeIdOf (effect.graphEngine.get());
    // Set once per effect; later syncs find it in place. It captures the id, not the effect, which
    // may have moved by then, and holds the flag weakly so that an effect outliving the processor
    // does nothing.
    if (! effect.onDestroy)
    {
        std::weak_ptr<std::atomic<bool>> lifetime = owner.getAliveFlag();
        effect.onDestroy = [this, lifetime, id] {
            if (auto alive = lifetime.lock(); alive != nullptr && alive->load())
                reapHostedScope (id);
        };
    }
    GraphHostScope scope;
    scope.engine = effect.graphEngine.get();
    scope.doc = effect.graphDoc;
    scope.id = id;
    scope.audioBarrier = [&chain] { chain.audioBarrier(); };
    // Entries move inside their chain, so the completion finds this one again by its engine.
    scope.onPayloadChanged = [this, &chain, id] {
        for (auto& e : chain.effects)
            if (scopeIdOf (e.graphEngine.get()) == id && e.graphEngine != nullptr)
            {
                chain.recompilePublished (e);
                // The recompile left the hosted nodes without backends, so the sync has to follow
                // it to attach them again.
                syncChainEffectHostedBackends (chain, e);
                return;
            }
    };
    syncGraphHostedBackends (scope);
}

void PluginHosting::syncTrackGraphInstrumentHostedBackends (int trackId)
{
    const auto* record = owner.getSessionGraphs().findTrackGraphInstrument (trackId);
    if (record == nullptr || record->engine == nullptr || record->doc == nullptr)
        return;
    GraphHostScope scope;
    scope.engine = record->engine.get();
    scope.doc = record->doc;
    // The id is the engine's address. A new patch is bound to the track's existing engine, so the
    // scope and its matching backends survive a change of document.
    scope.id = owner.getSessionGraphs().trackGraphInstrumentScope (trackId);
    scope.audioBarrier = [this] { owner.getSessionGraphs().waitForGraphInstrumentBlock(); };
    scope.onPayloadChanged = [this, trackId] {
        const auto* r = owner.getSessionGraphs().findTrackGraphInstrument (trackId);
        if (r == nullptr || r->doc == nullptr)
            return;
        // Installing the same document again compiles a fresh copy with the new latency; the sync
        // after it attaches the backends to the new nodes.
        owner.getSessionGraphs().setTrackGraphInstrumentDoc (trackId, r->doc, r->name);
        syncTrackGraphInstrumentHostedBackends (trackId);
    };
    syncGraphHostedBackends (scope);
}

void PluginHosting::syncAllHostedBackends()
{
    auto syncChain = [this] (AirwindowsEffectChain& chain) {
        for (auto& e : chain.effects)
            syncChainEffectHostedBackends (chain, e);
    };
    syncChain (owner.getTrackEffectChains().busChainA);
    syncChain (owner.getTrackEffectChains().busChainB);
    // Bounded by both sizes, so chains beyond the last track are left out and a track without a
    // chain isn't indexed.
    for (size_t i = 0; i < owner.getTrackList().getTracks().size() && i < owner.getTrackEffectChains().trackChains.size(); ++i)
        syncChain (owner.getTrackEffectChains().trackChains[i]);
    owner.getTrackEffectChains().sampleChains.forEach ([&syncChain] (const auto&, AirwindowsEffectChain& chain) { syncChain (chain); });
    auto ids = owner.getSessionGraphs().getGraphInstrumentTrackIds();
    // The ids come from an unordered map; sorting makes the order of launches repeatable.
    std::sort (ids.begin(), ids.end());
    for (const int id : ids)
        syncTrackGraphInstrumentHostedBackends (id);
}

// Finds the one graph with this id and syncs it, going through the buses, tracks, sample chains
// and then the instruments. True means that the graph was found, not that its plug-ins have
// loaded.
bool PluginHosting::syncHostedScope (juce::int64 scopeId)
{
    auto& chains = owner.getTrackEffectChains();
    bool found = false;
    auto syncIn = [this, scopeId, &found] (AirwindowsEffectChain& chain) {
        for (auto& e : chain.effects)
            if (! found && e.graphEngine != nullptr && scopeIdOf (e.graphEngine.get()) == scopeId)
            {
                found = true;
                syncChainEffectHostedBackends (chain, e);
            }
    };
    syncIn (chains.busChainA);
    syncIn (chains.busChainB);
    for (size_t i = 0; ! found && i < owner.getTrackList().getTracks().size() && i < chains.trackChains.size(); ++i)
        syncIn (chains.trackChains[i]);
    if (! found)
        chains.sampleChains.forEach ([&syncIn] (const auto&, AirwindowsEffectChain& chain) { syncIn (chain); });
    if (found)
        return true;
    for (const int id : owner.getSessionGraphs().getGraphInstrumentTrackIds())
        if (owner.getSessionGraphs().trackGraphInstrumentScope (id) == scopeId)
        {
            syncTrackGraphInstrumentHostedBackends (id);
            return true;
        }
    return false;
}

// The order matters: a sync before the recompile would attach the backends to nodes that are about
// to be replaced.
void PluginHosting::liveRecompileGraphEffect (AirwindowsEffectChain& chain, ChainEffect& effect)
{
    chain.recompilePublished (effect);
    syncChainEffectHostedBackends (chain, effect);
}

void PluginHosting::forgetHostedNodeFailure (juce::int64 scopeId, int nodeId)
{
    const auto table = hostedNodeFailures.find (scopeId);
    if (table == hostedNodeFailures.end())
        return;
    // The inner table goes with its last failure, so a scope without failures leaves nothing
    // behind.
    table->second.erase (nodeId);
    if (table->second.empty())
        hostedNodeFailures.erase (table);
}

// Unlike a sync, this neither clears node pointers nor runs a barrier, so the audio thread must be
// done with the scope's engine before the call. A launch still under way finds no entry when it
// completes and attaches nothing.
void PluginHosting::reapHostedScope (juce::int64 scopeId)
{
    const auto found = hostedScopes.find (scopeId);
    if (found == hostedScopes.end())
        return;
    BackendList released;
    for (auto& [nodeId, entry] : found->second)
        if (entry.backend != nullptr)
            released.push_back (std::move (entry.backend));
    hostedScopes.erase (found);
    hostedNodeFailures.erase (scopeId);
    releaseLater (std::move (released));
}
