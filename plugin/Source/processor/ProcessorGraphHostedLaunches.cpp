// Launches of the backends of hosted plug-ins inside node graphs: only a
// scanned plug-in is started, in the sandbox worker, on a detached thread
// counted as a load in flight; the completion attaches the backend to its
// node on the message thread, or records the failure and releases it.

#include "processor/ProcessorFacets.h"
#include "processor/HostedLoads.h"
#include "processor/PluginHosting.h"

#include "graph/engine/HostedNodes.h"
#include "hosting/HostedPluginBackend.h"
#include "hosting/HostedPluginReaper.h"
#include "log/DebugLog.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "hosting/VST3PluginScanner.h"
#include "processor/GraphHostedBackends.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

namespace grid = Sonvale::grid;

namespace
{
using graphhosted::BackendList;
using graphhosted::hostedNodeIn;
using graphhosted::releaseLater;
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
