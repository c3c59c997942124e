// Switching every hosted plug-in between live and offline rendering: the
// effects of the track, master and bus chains, the plug-ins inside node-graph
// patches, the hosted instruments and their note effects. The export flips
// them on entering its render state and back on leaving it.

#include "processor/ProcessorFacets.h"
#include "processor/ProcessorLimits.h"
#include "processor/TrackEffectChains.h"
#include "processor/FileExchange.h"
#include "processor/PluginHosting.h"

#include "hosting/HostedPluginBackend.h"
#include "effects/EffectChain.h"
#include "hosting/LegacyTuningManager.h"

#include "processor/NoteEffect.h"

#include <vector>

namespace
{
// Takes the chain's hosted instances under its spin lock; the calls happen
// after the lock is left, since a plug-in (or a worker round trip) may take
// its time.
void collectChainPlugins (AirwindowsEffectChain& chain, std::vector<juce::AudioPluginInstance*>& out)
{
    const juce::SpinLock::ScopedLockType held (chain.lock);
    for (size_t i = 0; i < chain.effects.size(); ++i)
    {
        const auto& entry = chain.effects[i];
        if (entry.kind == AirwindowsEffectChain::Kind::hostedPlugin && entry.hosted != nullptr)
            out.push_back (entry.hosted.get());
    }
}
} // namespace

// Each slot's instance and list are read under their locks.
void PluginHosting::collectTrackPlugins (std::vector<juce::AudioPluginInstance*>& plugins)
{
    for (size_t i = 0; i < (size_t) ProcessorLimits::maxTracks; ++i)
    {
        {
            const juce::SpinLock::ScopedLockType held (hostedInstrumentLocks[i]);
            if (hostedInstruments[i] != nullptr)
                plugins.push_back (hostedInstruments[i].get());
        }
        {
            const juce::SpinLock::ScopedLockType held (legacyTuningLocks[i]);
            if (const auto* copies = legacyTuningManagers[i].get())
                for (int c = 0; c < LegacyTuningManager::maxInstances; ++c)
                    if (auto* copy = copies->getInstance (c))
                        plugins.push_back (copy);
        }
        const juce::SpinLock::ScopedLockType held (noteEffectLocks[i]);
        for (const auto& effect : noteEffects[i])
            if (effect != nullptr && effect->instance != nullptr)
                plugins.push_back (effect->instance.get());
    }
}

void FileExchange::setHostedPluginsNonRealtime (bool nonRealtime)
{
    std::vector<juce::AudioPluginInstance*> plugins;
    plugins.reserve (64);
    for (auto& chain : owner.getTrackEffectChains().trackChains)
        collectChainPlugins (chain, plugins);
    collectChainPlugins (owner.getTrackEffectChains().busChainA, plugins);
    collectChainPlugins (owner.getTrackEffectChains().busChainB, plugins);

    owner.getPluginHosting().collectTrackPlugins (plugins);

    // Graph-hosted backends are shared: the copies keep them alive for the calls.
    std::vector<std::shared_ptr<HostedPluginBackend>> backends;
    for (const auto& [scope, nodes] : owner.getPluginHosting().getHostedScopes())
        for (const auto& [node, entry] : nodes)
            if (entry.backend != nullptr)
                backends.push_back (entry.backend);

    for (auto* plugin : plugins)
        plugin->setNonRealtime (nonRealtime);
    for (const auto& backend : backends)
        backend->setNonRealtime (nonRealtime);
}
