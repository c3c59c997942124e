// Hosted plug-ins in the effect chains: the format manager they are created
// with, the choice between in process and the sandbox worker, and the
// background load that puts a sandboxed plug-in into its waiting entry.

#include "processor/ProcessorFacets.h"
#include "processor/BlockRenderContext.h"
#include "processor/PluginHosting.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"

#include "hosting/ProxyPluginInstance.h"
#include "log/DebugLog.h"
#include "processor/HostedLoads.h"
#include "processor/HostedSlotLoads.h"
#include "processor/TrackList.h"
#include "processor/TrackEffectChains.h"
#include "effects/EffectChain.h"
#include "processor/DirtyMarks.h"

#include "hosting/HostedPluginReaper.h"

#include <cstdlib>
#include <thread>

// Starts a sandboxed effect on a detached thread, posts the result to the message thread, and
// there either moves it into the chain entry waiting for it or gives it to the reaper. Until then
// slotLoads holds a record per chain and effect id, which stays behind with a reason when the load
// fails. Adoption is followed by a new latency sum, because the chains' delays are reported to the
// host as one total. The format manager is created on first use, and VST3 is the one format added
// to it.
juce::AudioPluginFormatManager& PluginHosting::getPluginFormatManager()
{
    if (pluginFormats == nullptr)
    {
        pluginFormats = std::make_unique<juce::AudioPluginFormatManager>();
        pluginFormats->addFormat (new juce::VST3PluginFormat());
    }
    return *pluginFormats;
}

// Id -1 means busChainA and -3 means busChainB; other ids are looked up as track ids. The result
// is null when the track has no position or lies past trackChains, so callers that run late, such
// as the load completion, must test it.
AirwindowsEffectChain* PluginHosting::findChainForId (int chainId) noexcept
{
    if (chainId == -1)
        return &owner.getTrackEffectChains().busChainA;
    if (chainId == -3)
        return &owner.getTrackEffectChains().busChainB;
    const int position = trackPosition (chainId);
    return position >= 0 && position < (int) owner.getTrackEffectChains().trackChains.size() ? &owner.getTrackEffectChains().trackChains[(size_t) position] : nullptr;
}

void PluginHosting::loadChainVST3EffectSandboxed (int chainId, int effectId, const juce::PluginDescription& description,
                                                     const juce::MemoryBlock& state)
{
    auto& load = slotLoads->chainEffects[{ chainId, effectId }];
    // The whole record is replaced, so a failure left by an earlier load of the same effect
    // disappears and loading becomes true.
    load = { description, state, true, {} };
    auto prepared = zibro::hosting::prepareSandboxedStart (getPluginHostBinary(), description, vst3Scanner->getKnownTypes(),
                                                           owner.getSampleRate(), owner.getBlockSize());
    // Without a prepared start no thread runs and no completion will come, so the record has to be
    // closed here.
    if (! prepared)
    {
        load.loading = false;
        load.failure = description.name + " failed to load in worker (no worker program)";
        return;
    }
    auto start = std::move (*prepared);
    if (state.getSize() > 0)
        start.state.replaceAll (state.getData(), state.getSize());
    start.memoryLimitBytes = workerMemoryLimitBytes();
    start.requestTimeoutSeconds = workerRequestTimeoutSeconds();
    start.startTimeoutSeconds = workerStartTimeoutSeconds();
    start.maxStateBytes = workerMaxStateBytes();

    const auto pluginId = description.createIdentifierString();
    const auto name = description.name;
    const auto workerName = start.worker.getFileName();
    // The flag and the reaper are captured by value because both are needed when the owner is
    // already gone; the lambdas test the flag before they touch this.
    auto alive = owner.getAliveFlag();
    auto reaper = pluginReaper;
    // Starting the worker, its state and its parameter list all wait for the
    // worker: on this thread, never on the message thread.
    // Counted from here, so a load is seen in flight before its thread runs.
    auto counted = std::make_shared<zibro::hosting::LoadInFlight>();
    std::thread ([this, alive, reaper, counted, start = std::move (start), chainId, effectId, pluginId, name, workerName]
    {
        if (! alive->load())
            return;
        // The unique_ptr sits in a shared_ptr because callAsync stores its callback in a
        // std::function, which needs a copyable callable.
        auto holder = std::make_shared<std::unique_ptr<juce::AudioPluginInstance>> (
            zibro::hosting::startSandboxedPlugin (start));
        auto* proxy = static_cast<ProxyPluginInstance*> (holder->get());
        const bool ok = proxy->isSandboxReady() && proxy->getSandbox().isReady();
        // The reason is worked out on this thread and passed on as text, so the message thread
        // doesn't have to question the proxy.
        const auto why = ok ? juce::String() : zibro::hosting::loadFailureOf (*proxy);
        const bool posted = juce::MessageManager::callAsync (
            [this, alive, reaper, holder, chainId, effectId, pluginId, name, workerName, ok, why]
            {
                // Whatever is not installed goes to the reaper: its worker may take a while to stop.
                if (! alive->load())
                {
                    reaper->dispose (std::move (*holder));
                    return;
                }
                // The record is looked up again by key, since it may have been erased while the
                // worker started.
                const auto load = slotLoads->chainEffects.find ({ chainId, effectId });
                auto* chain = findChainForId (chainId);
                if (chain == nullptr)
                {
                    reaper->dispose (std::move (*holder));
                    if (load != slotLoads->chainEffects.end())
                        slotLoads->chainEffects.erase (load);
                    return;
                }
                if (! ok)
                {
                    appendDebugLog ("[Sandbox] effect failed to load in worker: " + why);
                    reaper->dispose (std::move (*holder));
                    if (load != slotLoads->chainEffects.end())
                    {
                        // The failed record stays, with loading off and the reason filled in; the
                        // chain entry itself is not changed.
                        load->second.loading = false;
                        load->second.failure = why;
                    }
                    return;
                }
                if (load != slotLoads->chainEffects.end())
                    slotLoads->chainEffects.erase (load);
                // Entries change on this thread alone: when the waiting entry
                // is gone (removed or refilled meanwhile) nothing adopts it.
                const auto* waiting = chain->getChainEffectById (effectId);
                // The tests run left to right, so adoptVST3Instance is reached only for an entry
                // that still exists, is a hosted plug-in, is empty and names the same plug-in id.
                if (waiting == nullptr || waiting->kind != AirwindowsEffectChain::Kind::hostedPlugin
                    || waiting->hosted != nullptr || waiting->pluginId != pluginId
                    || ! chain->adoptVST3Instance (effectId, std::move (*holder), pluginId))
                {
                    reaper->dispose (std::move (*holder));
                    return;
                }
                owner.getPluginHosting().recomputeEffectChainLatency();
                // The slot is derived from the effect id only now, because effects may have
                // changed places during the load, while the recorder is attached by slot.
                if (const int slot = chain->indexForEffectId (effectId); slot >= 0)
                    if (auto* adopted = chain->getChainEffect (slot); adopted != nullptr && adopted->hosted != nullptr)
                        owner.getRecording().attachEffectRecorder (chainId, slot, adopted->hosted.get());
                appendDebugLog ("[Sandbox] VST3 effect loaded sandboxed on track " + juce::String (chainId) + " ("
                                + name + ") via " + workerName);
                owner.getDirtyMarks().markStateDirty();
            });
        // When the message could not be posted the callback never runs, so this thread still has
        // the instance and must dispose of it.
        if (! posted)
            reaper->dispose (std::move (*holder));
    }).detach();
}

// Takes just the sandboxed instances out of the chain; in-process ones stay in their entries.
// Recorders are dropped first, while the instances they listen to still exist.
void PluginHosting::releaseChainPlugins (AirwindowsEffectChain& chain)
{
    owner.getRecording().dropChainRecorders (chain);
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> sandboxed;
    {
        // Under the spin lock the pointers are only moved; disposal waits until the lock is left,
        // so nobody spins on it meanwhile.
        const juce::SpinLock::ScopedLockType held (chain.lock);
        for (auto& entry : chain.effects)
            if (dynamic_cast<ProxyPluginInstance*> (entry.hosted.get()) != nullptr)
                sandboxed.push_back (std::move (entry.hosted));
    }
    for (auto& instance : sandboxed)
        disposeHostedPlugin (std::move (instance));
}

// Takes ownership and accepts null. A proxy goes to the reaper because stopping its worker may
// take a while; an in-process instance is released and destroyed before this returns.
void PluginHosting::disposeHostedPlugin (std::unique_ptr<juce::AudioPluginInstance> instance)
{
    if (instance == nullptr)
        return;
    if (dynamic_cast<ProxyPluginInstance*> (instance.get()) != nullptr)
    {
        pluginReaper->dispose (std::move (instance));
        return;
    }
    instance->releaseResources();
    instance.reset();
}

// Adds the track side to the sum of both bus chains and reports the total. With 128 samples from
// the tracks, 64 from busChainA and 32 from busChainB, busSideLatency becomes 96 and the host is
// told 224.
void PluginHosting::recomputeEffectChainLatency()
{
    const int trackSide = owner.getRenderContext().updateTrackChainLatencies();
    busSideLatency = owner.getTrackEffectChains().busChainB.getLatencySamples() + owner.getTrackEffectChains().busChainA.getLatencySamples();
    owner.setLatencySamples (trackSide + busSideLatency);
}

void PluginHosting::refreshEffectChainLatency()
{
    auto& chains = owner.getTrackEffectChains();
    const auto& context = owner.getRenderContext();
    // Only the sum of the buses is compared: a shift from 64 + 32 to 32 + 64 leaves the reported
    // total alone, so it needs no recomputation.
    bool changed = chains.busChainA.peekLatencySamples() + chains.busChainB.peekLatencySamples() != busSideLatency;
    const int count = juce::jmin ((int) owner.getTrackList().getTracks().size(), ProcessorLimits::maxTracks);
    // The loop stops at the first track whose chain differs from its stored latency, as one
    // difference is enough to recompute everything.
    for (int i = 0; i < count && ! changed; ++i)
        changed = chains.trackChains[(size_t) i].peekLatencySamples() != context.getTrackChainLatency (i);
    if (changed)
        recomputeEffectChainLatency();
}
