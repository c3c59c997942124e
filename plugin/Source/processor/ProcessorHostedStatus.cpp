// What the slots of sandboxed plug-ins show (loading, running, failed and
// why, missed blocks) and their restart: the instrument of each track and the
// entries of the effect chains. Message thread.

#include "processor/ProcessorFacets.h"
#include "processor/HostedSlotLoads.h"
#include "processor/PluginHosting.h"
#include "processor/TrackListReads.h"

#include "effects/EffectChain.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "hosting/HostedPluginBackend.h"
#include "hosting/LegacyTuningManager.h"
#include "hosting/ProxyPluginInstance.h"

namespace
{
using Status = PluginHosting::HostedSlotStatus;
using Phase = Status::Phase;

// Covers a slot that has no instance to ask yet. A record that is no longer loading counts as
// failed, so its failure text becomes the message. Restart is offered only then, because the
// restart functions below turn down a load that is still under way.
Status statusOfLoad (const PluginHosting::SlotLoads::Load& load)
{
    Status status;
    status.phase = load.loading ? Phase::loading : Phase::failed;
    status.message = load.loading ? juce::String ("loading") : load.failure;
    status.canRestart = ! load.loading;
    return status;
}

// Reads the state from the instance itself. Null gives the default status. An instance that is not
// a proxy runs in process, so it has no worker to report on and is simply running.
Status statusOfInstance (juce::AudioPluginInstance* instance)
{
    Status status;
    if (instance == nullptr)
        return status;
    status.phase = Phase::running;
    auto* proxy = dynamic_cast<ProxyPluginInstance*> (instance);
    if (proxy == nullptr)
        return status;
    auto& sandbox = proxy->getSandbox();
    status.missedBlocks = sandbox.getMissedBlocks();
    status.priorityNotice = sandbox.getPriorityNotice();
    // The order of the tests matters: a worker that failed before it became ready must show as
    // failed, with a restart, and not as loading. Waiting is asked only of a ready worker and
    // leaves the phase at running, so it is a note on a running slot, not a phase of its own.
    if (sandbox.getFailure() != PluginSandboxClient::Failure::none)
    {
        status.phase = Phase::failed;
        status.message = proxy->getName() + " " + sandbox.describeFailure();
        status.canRestart = true;
    }
    else if (! sandbox.isReady())
    {
        status.phase = Phase::loading;
        status.message = "loading";
    }
    else if (sandbox.isWaiting())
    {
        status.waiting = true;
        status.message = "waiting";
    }
    return status;
}

// Gives the order in which getTrackHostedStatus lets one slot speak for the whole track. With a
// running instrument (1) and a failed effect (3), the track shows the effect's failure.
int rank (Phase phase) noexcept
{
    switch (phase)
    {
        case Phase::failed: return 3;
        case Phase::loading: return 2;
        case Phase::running: return 1;
        case Phase::empty: return 0;
    }
    return 0;
}

// Null stands for three cases alike: no instance, an instance in process, and a worker without a
// failure. A caller may therefore restart whatever comes back non-null without further tests.
ProxyPluginInstance* failedProxy (juce::AudioPluginInstance* instance)
{
    auto* proxy = dynamic_cast<ProxyPluginInstance*> (instance);
    return proxy != nullptr && proxy->getSandbox().getFailure() != PluginSandboxClient::Failure::none ? proxy : nullptr;
}
} // namespace

// Per-track arrays are indexed by position, while load records are keyed by track id. The callers
// here check the result against 0 and maxTracks before they index with it.
int PluginHosting::trackPosition (int trackId) const noexcept { return TrackListReads::trackIndexForId (owner, trackId); }

// Asked of the client class and not of one worker, so it belongs to no single slot. An empty
// string means there is nothing to show.
juce::String PluginHosting::getHostingPriorityNotice()
{
    return PluginSandboxClient::realtimePriorityRefused()
               ? juce::String ("Real-time priority was refused for plug-in workers: they run at normal priority")
               : juce::String();
}

// Looks at three sources in turn: a recorded load failure, an entry still spawning, then the live
// instance. The failure comes first, so it is shown whatever the scope's table holds for that
// node. A scope, node or backend that is not found gives the default status.
PluginHosting::HostedSlotStatus PluginHosting::getGraphNodeStatus (juce::int64 scopeId, int nodeId) const
{
    if (const auto failures = hostedNodeFailures.find (scopeId); failures != hostedNodeFailures.end())
        if (const auto failed = failures->second.find (nodeId); failed != failures->second.end())
        {
            Status status;
            status.phase = Phase::failed;
            status.message = failed->second.message;
            status.canRestart = true;
            return status;
        }
    const auto table = hostedScopes.find (scopeId);
    if (table == hostedScopes.end())
        return {};
    const auto entry = table->second.find (nodeId);
    if (entry == table->second.end() || entry->second.backend == nullptr)
        return {};
    // Tested before the backend is asked for its instance, so a node that is still spawning
    // reports loading whatever that instance would say.
    if (entry->second.spawning)
    {
        Status status;
        status.phase = Phase::loading;
        status.message = "loading";
        return status;
    }
    auto status = statusOfInstance (entry->second.backend->getInstance());
    // Only a running status is changed here. A failed or loading one keeps its own message, which
    // tells the user more than "waiting" would.
    if (status.phase == Phase::running && entry->second.embedsOutstanding > 0)
    {
        // The worker has answered, but the embedding view has not had the size yet.
        status.waiting = true;
        status.message = "waiting";
    }
    return status;
}

PluginHosting::HostedSlotStatus PluginHosting::getGraphNodeStatus (const ChainEffect& effect, int nodeId) const
{
    if (effect.graphEngine == nullptr)
        return {};
    // The graph of a chain effect has its engine's address as scope id, so the id means something
    // only while that engine lives. The failure and scope tables must be keyed by the same
    // conversion for the lookup to match.
    return getGraphNodeStatus ((juce::int64) reinterpret_cast<std::uintptr_t> (effect.graphEngine.get()), nodeId);
}

PluginHosting::HostedSlotStatus PluginHosting::getHostedInstrumentStatus (int trackId) const
{
    // A load record hides whatever instance the slot holds: while a new plug-in loads, or after it
    // failed to, the status is about that load.
    if (const auto load = slotLoads->instruments.find (trackId); load != slotLoads->instruments.end())
        return statusOfLoad (load->second);
    const int position = trackPosition (trackId);
    if (position < 0 || position >= ProcessorLimits::maxTracks)
        return {};
    auto* instance = hostedInstruments[(size_t) position].get();
    auto status = statusOfInstance (instance);
    // The mute flag overrides running, loading and waiting, but not a failure already found, so a
    // worker's own failure text is kept. Missed blocks and the priority notice stay as
    // statusOfInstance set them.
    if (instance != nullptr && hostedInstrumentNonFinite[(size_t) position].load() && status.phase != Phase::failed)
    {
        status.phase = Phase::failed;
        status.message = instance->getName() + " gave a non-finite output (NaN or infinity) and was muted";
        status.canRestart = true;
        status.waiting = false;
    }
    return status;
}

PluginHosting::HostedSlotStatus PluginHosting::getChainEffectStatus (int chainId, int effectId) const
{
    // The chain lookup is not a const method, hence the cast. The chain is only read here.
    auto* chain = const_cast<PluginHosting*> (this)->findChainForId (chainId);
    auto* entry = chain != nullptr ? chain->getChainEffectById (effectId) : nullptr;
    if (entry == nullptr || entry->kind != ChainEffect::Type::hostedPlugin)
        return {};
    // Here the instance comes first and the load record is used only when there is none, the
    // reverse of the instrument's order.
    if (entry->hosted == nullptr)
        if (const auto load = slotLoads->chainEffects.find ({ chainId, effectId }); load != slotLoads->chainEffects.end())
            return statusOfLoad (load->second);
    return statusOfInstance (entry->hosted.get());
}

// Folds the instrument and each chain entry into one status. The phase and message come from the
// worst slot, missed blocks are summed and the first priority notice found is kept. The track's
// chain is looked up under the track's own id.
PluginHosting::HostedSlotStatus PluginHosting::getTrackHostedStatus (int trackId) const
{
    auto worst = getHostedInstrumentStatus (trackId);
    auto* chain = const_cast<PluginHosting*> (this)->findChainForId (trackId);
    for (int i = 0; chain != nullptr && i < chain->size(); ++i)
    {
        const auto* entry = chain->getChainEffect (i);
        if (entry == nullptr)
            continue;
        const auto status = getChainEffectStatus (trackId, entry->stableId);
        // The sum, the waiting flag and the notice are worked out before worst may be replaced, as
        // the assignment would overwrite them. A running instrument with 2 missed blocks and a
        // failed effect with 3 give a failed track with 5.
        const auto missed = worst.missedBlocks + status.missedBlocks;
        const bool waiting = (worst.phase == Phase::running && worst.waiting)
                             || (status.phase == Phase::running && status.waiting);
        const auto notice = worst.priorityNotice.isNotEmpty() ? worst.priorityNotice : status.priorityNotice;
        // The comparison is strict, so on a tie the earlier slot stays: of two failed effects, the
        // first in the chain gives the message.
        if (rank (status.phase) > rank (worst.phase))
            worst = status;
        worst.missedBlocks = missed;
        worst.priorityNotice = notice;
        // Waiting shows only while the result is still running. If one slot waits and another
        // loads, the track reads as loading.
        if (worst.phase == Phase::running && waiting)
        {
            worst.waiting = true;
            worst.message = "waiting";
        }
    }
    return worst;
}

// Handles three cases in order: a failed load is started again, an instrument muted for non-finite
// output is reset, and a failed worker is restarted. False means there was nothing to restart, or
// that a load is still under way.
bool PluginHosting::restartHostedInstrument (int trackId)
{
    if (const auto load = slotLoads->instruments.find (trackId); load != slotLoads->instruments.end())
    {
        if (load->second.loading)
            return false;
        // A copy, so the new load does not depend on this record staying unchanged in the map
        // while it runs.
        const auto description = load->second.description;
        loadVST3InstrumentSandboxed (trackId, description);
        return true;
    }
    const int position = trackPosition (trackId);
    if (position < 0 || position >= ProcessorLimits::maxTracks)
        return false;
    auto* instance = hostedInstruments[(size_t) position].get();
    // Tested before the plain worker failure, so a slot with both troubles is restarted once and
    // also loses its mute flag. The last branch would restart the worker but leave the slot muted.
    if (instance != nullptr && hostedInstrumentNonFinite[(size_t) position].load())
    {
        // Not ready since it was muted, so once the slot's lock is free no
        // block is inside it: its filters are cleared before it plays again.
        {
            // The lock is only waited for and let go at once. It is not held through the restart
            // or reset below, which would keep the slot locked for all that time.
            const juce::SpinLock::ScopedLockType held (hostedInstrumentLocks[(size_t) position]);
        }
        if (auto* proxy = dynamic_cast<ProxyPluginInstance*> (instance))
            proxy->getSandbox().restart();
        else
            instance->reset();
        {
            // Legacy tuning plays the copies: they start again from a reset too.
            const juce::SpinLock::ScopedLockType held (legacyTuningLocks[(size_t) position]);
            if (auto* copies = legacyTuningManagers[(size_t) position].get())
                copies->resetInstances();
        }
        // The flag is cleared before the slot is marked ready, both under the slot's lock, so the
        // slot is not opened to playing while it still counts as muted.
        const juce::SpinLock::ScopedLockType held (hostedInstrumentLocks[(size_t) position]);
        hostedInstrumentNonFinite[(size_t) position].store (false);
        hostedInstrumentReady[(size_t) position].store (true);
        return true;
    }
    if (auto* proxy = failedProxy (instance))
    {
        proxy->getSandbox().restart();
        return true;
    }
    return false;
}

bool PluginHosting::restartChainEffect (int chainId, int effectId)
{
    auto* chain = findChainForId (chainId);
    auto* entry = chain != nullptr ? chain->getChainEffectById (effectId) : nullptr;
    if (entry == nullptr || entry->kind != ChainEffect::Type::hostedPlugin)
        return false;
    // Without an instance, only a load that has failed can be repeated. With one, only a failed
    // worker can be restarted; an effect in process returns false.
    if (entry->hosted == nullptr)
    {
        const auto load = slotLoads->chainEffects.find ({ chainId, effectId });
        if (load == slotLoads->chainEffects.end() || load->second.loading)
            return false;
        const auto description = load->second.description;
        // The state kept with the failed load goes into the new one, so the retry starts from the
        // same settings. Both values are copied out of the record before the call.
        const auto state = load->second.state;
        loadChainVST3EffectSandboxed (chainId, effectId, description, state);
        return true;
    }
    if (auto* proxy = failedProxy (entry->hosted.get()))
    {
        proxy->getSandbox().restart();
        return true;
    }
    return false;
}

bool PluginHosting::restartGraphNode (juce::int64 scopeId, int nodeId)
{
    if (const auto failures = hostedNodeFailures.find (scopeId);
        failures != hostedNodeFailures.end() && failures->second.count (nodeId) > 0)
    {
        // Its plug-in did not load: the graph's sync loads it again.
        if (! syncHostedScope (scopeId))
            return false;
        // Looked up only after the sync, which may have changed the table. True means the node is
        // spawning again; if the sync left no spawning entry, the restart counts as refused.
        const auto table = hostedScopes.find (scopeId);
        if (table == hostedScopes.end())
            return false;
        const auto entry = table->second.find (nodeId);
        return entry != table->second.end() && entry->second.spawning;
    }
    const auto table = hostedScopes.find (scopeId);
    if (table == hostedScopes.end())
        return false;
    const auto entry = table->second.find (nodeId);
    // A spawning node is left alone, since its start is already under way.
    if (entry == table->second.end() || entry->second.backend == nullptr || entry->second.spawning)
        return false;
    if (auto* proxy = failedProxy (entry->second.backend->getInstance()))
    {
        proxy->getSandbox().restart();
        return true;
    }
    return false;
}
