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
// backends only and cleared before a backend leaves its table.

#include "processor/ProcessorFacets.h"
#include "processor/TrackList.h"
#include "processor/TrackEffectChains.h"
#include "processor/HostedLoads.h"
#include "processor/PluginHosting.h"
#include "processor/SessionGraphs.h"

#include "graph/engine/HostedNodes.h"
#include "hosting/HostedPluginBackend.h"
#include "hosting/HostedPluginReaper.h"
#include "log/DebugLog.h"
#include "effects/EffectChain.h"
#include "graph/GraphDoc.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "hosting/VST3PluginScanner.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace grid = Sonvale::grid;

namespace
{
using BackendList = std::vector<std::shared_ptr<HostedPluginBackend>>;

// Destroying a backend stops its worker (on the reaper's thread, see
// spawnHostedBackend): never inside the caller's step.
void releaseLater (BackendList backends)
{
    if (backends.empty())
        return;
    juce::MessageManager::callAsync ([held = std::move (backends)]() mutable { held.clear(); });
}

grid::HostedPluginNode* hostedNodeIn (grid::ZibroGraphEngine* engine, int nodeId)
{
    if (engine == nullptr)
        return nullptr;
    return dynamic_cast<grid::HostedPluginNode*> (engine->findNodeInstance (grid::NodeId (nodeId)));
}

juce::int64 scopeIdOf (const grid::ZibroGraphEngine* engine) noexcept
{
    return (juce::int64) reinterpret_cast<std::uintptr_t> (engine);
}
} // namespace

std::optional<juce::PluginDescription>
    PluginHosting::findKnownPluginForHostedNode (const grid::hostedplugin::Config& config) const
{
    // The payload only names the plug-in: the file the worker loads is always
    // the scanned one, so a project or a command cannot make it load any library.
    // An id that names no scanned plug-in (the command server's own
    // "format|name|path|index" form) falls back to the path, which must be
    // a scanned file too.
    const auto known = owner.getPluginHosting().getVST3Scanner().getKnownTypes();
    if (config.pluginId.isNotEmpty())
        for (const auto& d : known)
            if (d.createIdentifierString() == config.pluginId)
                return d;
    if (config.pluginPath.isEmpty())
        return std::nullopt;
    for (const auto& d : known)
        if (d.fileOrIdentifier == config.pluginPath)
            return d;
    return std::nullopt;
}

juce::File PluginHosting::graphHostedWorkerBinary() const { return getPluginHostBinary(); }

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
        if (config.pluginId.isNotEmpty() || config.pluginPath.isNotEmpty())
            wanted.push_back ({ node.id.value, std::move (config), node.kind == "inst.hosted" });
    }

    // A failure is kept while its node still wants that plug-in.
    if (const auto failures = hostedNodeFailures.find (scope.id); failures != hostedNodeFailures.end())
    {
        for (auto it = failures->second.begin(); it != failures->second.end();)
        {
            const bool stillWanted = std::any_of (wanted.begin(), wanted.end(), [&] (const Wanted& w) {
                return w.nodeId == it->first && w.config.pluginId == it->second.pluginId;
            });
            it = stillWanted ? std::next (it) : failures->second.erase (it);
        }
        if (failures->second.empty())
            hostedNodeFailures.erase (failures);
    }

    auto& table = hostedScopes[scope.id];
    BackendList released;
    for (auto it = table.begin(); it != table.end();)
    {
        const auto w = std::find_if (wanted.begin(), wanted.end(), [&] (const Wanted& x) { return x.nodeId == it->first; });
        if (w != wanted.end() && w->config.pluginId == it->second.pluginId)
        {
            ++it;
            continue;
        }
        if (auto* node = hostedNodeIn (scope.engine, it->first))
            node->setBackend (nullptr);
        if (it->second.backend != nullptr)
            released.push_back (std::move (it->second.backend));
        forgetHostedNodeFailure (scope.id, it->first);
        it = table.erase (it);
    }
    if (! released.empty())
    {
        if (scope.audioBarrier)
            scope.audioBarrier();
        releaseLater (std::move (released));
    }

    for (const auto& w : wanted)
    {
        auto& entry = hostedScopes[scope.id][w.nodeId];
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

void PluginHosting::spawnHostedBackend (const GraphHostScope& scope, int nodeId, const grid::hostedplugin::Config& config,
                                           bool isInstrument)
{
    const auto known = findKnownPluginForHostedNode (config);
    if (! known.has_value())
    {
        appendDebugLog ("[Hosted] refused plug-in not in the scanned list (node " + juce::String (nodeId)
                        + "): " + (config.pluginId.isNotEmpty() ? config.pluginId : config.pluginPath));
        return;
    }
    const auto worker = graphHostedWorkerBinary();
    if (! worker.existsAsFile())
    {
        appendDebugLog ("[Hosted] worker binary not found: " + worker.getFullPathName());
        return;
    }

    juce::PluginDescription description;
    description.name = config.displayName.isNotEmpty() ? config.displayName : known->name;
    description.pluginFormatName = known->pluginFormatName.isNotEmpty() ? known->pluginFormatName : juce::String ("VST3");
    description.fileOrIdentifier = known->fileOrIdentifier;
    description.isInstrument = isInstrument;
    description.numInputChannels = 2;
    description.numOutputChannels = 2;

    const double rate = owner.getSampleRate() > 0.0 ? owner.getSampleRate() : 44100.0;
    const int block = std::max (1, owner.getBlockSize());
    // Deleting a backend stops its worker, which takes seconds when the worker
    // hangs: wherever its last holder lets go, that happens on the reaper's thread.
    std::shared_ptr<HostedPluginBackend> backend (
        new HostedPluginBackend (worker, description, config.descIndex, rate, block),
        [reaper = std::weak_ptr<HostedPluginReaper> (pluginReaper)] (HostedPluginBackend* gone) {
            if (const auto r = reaper.lock())
                r->tearDown ([gone] { delete gone; });
            else
                delete gone; // the program is closing
        });
    if (auto* instance = backend->getInstance())
    {
        instance->setWorkerMemoryLimit (workerMemoryLimitBytes());
        instance->setWorkerRequestTimeout (workerRequestTimeoutSeconds());
        instance->setWorkerStartTimeout (workerStartTimeoutSeconds());
        instance->setWorkerMaxStateBytes (workerMaxStateBytes());
    }
    hostedScopes[scope.id][nodeId] = { backend, config.pluginId, true };
    forgetHostedNodeFailure (scope.id, nodeId); // a new attempt

    auto alive = owner.getAliveFlag();
    // Counted as a load in flight, so the program (and a test) can let it end
    // before the process does: it runs JUCE code.
    auto counted = std::make_shared<zibro::hosting::LoadInFlight>();
    std::thread ([this, alive, backend, counted, state = config.state, scope, nodeId]() mutable
    {
        if (! alive->load())
            return;
        const bool ok = backend->launchBlocking (state);
        juce::MessageManager::callAsync ([this, alive, backend, scope, nodeId, ok]() mutable
        {
            if (! alive->load())
                return;
            const auto table = hostedScopes.find (scope.id);
            if (table == hostedScopes.end())
                return;
            const auto entry = table->second.find (nodeId);
            if (entry == table->second.end() || entry->second.backend != backend)
                return;
            entry->second.spawning = false;
            if (ok)
            {
                if (auto* node = hostedNodeIn (scope.engine, nodeId))
                    node->setBackend (backend.get());
                feedHostedLatency (scope, nodeId, backend->reportedLatency());
                return;
            }
            appendDebugLog ("[Hosted] plugin failed to load (node " + juce::String (nodeId) + ")");
            auto* instance = backend->getInstance();
            const auto why = instance != nullptr ? instance->getSandbox().describeFailure() : juce::String();
            hostedNodeFailures[scope.id][nodeId] = { entry->second.pluginId,
                                                     (instance != nullptr ? instance->getName() : juce::String ("plug-in")) + " "
                                                         + (why.isNotEmpty() ? why : juce::String ("failed to load in worker")) };
            entry->second.backend.reset();
            table->second.erase (entry);
            if (table->second.empty())
                hostedScopes.erase (table);
            releaseLater ({ std::move (backend) });
        });
    }).detach();
}

void PluginHosting::feedHostedLatency (const GraphHostScope& scope, int nodeId, int latencySamples)
{
    if (latencySamples < 0 || scope.doc == nullptr)
        return;
    auto node = std::find_if (scope.doc->nodes.begin(), scope.doc->nodes.end(),
                              [nodeId] (const grid::Node& n) { return n.id.value == nodeId; });
    if (node == scope.doc->nodes.end() || node->latencySamples == latencySamples)
        return;
    auto config = grid::hostedplugin::fromPayload (node->payload.get());
    config.latency = latencySamples;
    node->payload = grid::hostedplugin::toPayload (config);
    node->latencySamples = latencySamples;
    if (scope.onPayloadChanged)
        scope.onPayloadChanged();
    owner.getPluginHosting().recomputeEffectChainLatency();
}

void PluginHosting::syncChainEffectHostedBackends (AirwindowsEffectChain& chain, ChainEffect& effect)
{
    if (effect.kind != ChainEffect::Type::nodeGraph || effect.graphEngine == nullptr || effect.graphDoc == nullptr)
        return;
    const auto id = scopeIdOf (effect.graphEngine.get());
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
    scope.id = owner.getSessionGraphs().trackGraphInstrumentScope (trackId);
    scope.audioBarrier = [this] { owner.getSessionGraphs().waitForGraphInstrumentBlock(); };
    scope.onPayloadChanged = [this, trackId] {
        const auto* r = owner.getSessionGraphs().findTrackGraphInstrument (trackId);
        if (r == nullptr || r->doc == nullptr)
            return;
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
    for (size_t i = 0; i < owner.getTrackList().getTracks().size() && i < owner.getTrackEffectChains().trackChains.size(); ++i)
        syncChain (owner.getTrackEffectChains().trackChains[i]);
    owner.getTrackEffectChains().sampleChains.forEach ([&syncChain] (const auto&, AirwindowsEffectChain& chain) { syncChain (chain); });
    auto ids = owner.getSessionGraphs().getGraphInstrumentTrackIds();
    std::sort (ids.begin(), ids.end());
    for (const int id : ids)
        syncTrackGraphInstrumentHostedBackends (id);
}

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
    table->second.erase (nodeId);
    if (table->second.empty())
        hostedNodeFailures.erase (table);
}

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

std::shared_ptr<HostedPluginBackend>* PluginHosting::findReadyHostedEntry (juce::int64 scopeId, int nodeId)
{
    if (scopeId == 0)
        return nullptr;
    const auto table = hostedScopes.find (scopeId);
    if (table == hostedScopes.end())
        return nullptr;
    const auto entry = table->second.find (nodeId);
    // Until the launch's completion has run here, the node is not attached
    // and the loading thread may still be writing the backend's ready flag.
    if (entry == table->second.end() || entry->second.backend == nullptr || entry->second.spawning
        || ! entry->second.backend->isReady())
        return nullptr;
    return &entry->second.backend;
}

std::shared_ptr<HostedPluginBackend>* PluginHosting::findReadyHostedEntry (ChainEffect& effect, int nodeId)
{
    return effect.graphEngine != nullptr ? findReadyHostedEntry (scopeIdOf (effect.graphEngine.get()), nodeId) : nullptr;
}

bool PluginHosting::openHostedPluginEditor (ChainEffect& effect, int nodeId, bool open)
{
    auto* backend = findReadyHostedEntry (effect, nodeId);
    if (backend == nullptr)
        return false;
    if (open)
        (*backend)->openEditor();
    else
        (*backend)->closeEditor();
    return true;
}

bool PluginHosting::embedHostedPluginEditorByScope (juce::int64 scopeId, int nodeId, const juce::String& shmName,
                                                    bool parkOffscreen, EmbedSizeDone done)
{
    auto* backend = findReadyHostedEntry (scopeId, nodeId);
    if (backend == nullptr)
        return false;
    ++hostedScopes[scopeId][nodeId].embedsOutstanding;
    // Weak, so a pending answer neither keeps the backend nor mistakes a later one for it.
    const std::weak_ptr<HostedPluginBackend> asked = *backend;
    auto alive = owner.getAliveFlag();
    (*backend)->openEmbedAsync (shmName, parkOffscreen,
                                [this, alive, asked, scopeId, nodeId, done = std::move (done)] (juce::Point<int> size) mutable {
        juce::MessageManager::callAsync ([this, alive, asked, scopeId, nodeId, size, done = std::move (done)] {
            if (! alive->load())
                return;
            const auto table = hostedScopes.find (scopeId);
            if (table == hostedScopes.end())
                return;
            const auto entry = table->second.find (nodeId);
            if (entry == table->second.end() || asked.owner_before (entry->second.backend)
                || entry->second.backend.owner_before (asked) || asked.expired())
                return;
            entry->second.embedsOutstanding = std::max (0, entry->second.embedsOutstanding - 1);
            if (done)
                done (size);
        });
    });
    return true;
}

juce::Point<int> PluginHosting::embedHostedPluginEditorWaiting (ChainEffect& effect, int nodeId, const juce::String& shmName,
                                                                bool parkOffscreen, int timeoutMs)
{
    auto* backend = effect.graphEngine != nullptr ? findReadyHostedEntry (scopeIdOf (effect.graphEngine.get()), nodeId)
                                                  : nullptr;
    if (backend == nullptr)
        return {};
    // Shared, so an answer that comes after the time-out writes into nothing of the caller's.
    struct Wait
    {
        std::mutex mutex;
        std::condition_variable woken;
        bool finished = false;
        juce::Point<int> size;
    };
    auto wait = std::make_shared<Wait>();
    (*backend)->openEmbedAsync (shmName, parkOffscreen, [wait] (juce::Point<int> size) {
        const std::lock_guard<std::mutex> held (wait->mutex);
        wait->size = size;
        wait->finished = true;
        wait->woken.notify_all();
    });
    std::unique_lock<std::mutex> held (wait->mutex);
    if (! wait->woken.wait_for (held, std::chrono::milliseconds (std::max (0, timeoutMs)), [&] { return wait->finished; }))
        return {};
    return wait->size;
}

bool PluginHosting::embedHostedPluginEditor (ChainEffect& effect, int nodeId, const juce::String& shmName,
                                             bool parkOffscreen, EmbedSizeDone done)
{
    return effect.graphEngine != nullptr
           && embedHostedPluginEditorByScope (scopeIdOf (effect.graphEngine.get()), nodeId, shmName, parkOffscreen,
                                              std::move (done));
}

bool PluginHosting::isHostedPluginEmbedWaiting (juce::int64 scopeId, int nodeId) const
{
    const auto table = hostedScopes.find (scopeId);
    if (table == hostedScopes.end())
        return false;
    const auto entry = table->second.find (nodeId);
    return entry != table->second.end() && entry->second.backend != nullptr && entry->second.embedsOutstanding > 0;
}

bool PluginHosting::closeHostedPluginEmbedByScope (juce::int64 scopeId, int nodeId)
{
    auto* backend = findReadyHostedEntry (scopeId, nodeId);
    if (backend == nullptr)
        return false;
    (*backend)->closeEmbed();
    return true;
}

bool PluginHosting::closeHostedPluginEmbed (ChainEffect& effect, int nodeId)
{
    return effect.graphEngine != nullptr && closeHostedPluginEmbedByScope (scopeIdOf (effect.graphEngine.get()), nodeId);
}

bool PluginHosting::sendHostedPluginEmbedInputByScope (juce::int64 scopeId, int nodeId, const juce::String& type, int x,
                                                          int y, int button, int wheelDir, juce::int64 keysym, int modifiers)
{
    auto* backend = findReadyHostedEntry (scopeId, nodeId);
    if (backend == nullptr)
        return false;
    (*backend)->sendEmbedInput (type, x, y, button, wheelDir, keysym, modifiers);
    return true;
}

bool PluginHosting::sendHostedPluginEmbedInput (ChainEffect& effect, int nodeId, const juce::String& type, int x, int y,
                                                   int button, int wheelDir, juce::int64 keysym, int modifiers)
{
    return effect.graphEngine != nullptr
           && sendHostedPluginEmbedInputByScope (scopeIdOf (effect.graphEngine.get()), nodeId, type, x, y, button, wheelDir,
                                                 keysym, modifiers);
}

auto PluginHosting::getHostedScopes() const noexcept -> const std::map<juce::int64, std::map<int, HostedBackendEntry>>&
{
    return hostedScopes;
}

auto PluginHosting::getVST3Scanner() const noexcept -> const VST3PluginScanner&
{
    return *vst3Scanner;
}

auto PluginHosting::getVST3Scanner() noexcept -> VST3PluginScanner&
{
    return *vst3Scanner;
}

juce::KnownPluginList& PluginHosting::getKnownPluginList() noexcept
{
    return vst3Scanner->getKnownPluginList();
}

