// The processor's effect chains and note effects as the state document sees
// them. Called with the state lock held: nothing here takes it, and what
// would reach the host (the latency) is posted to the message thread.

#include "processor/PluginHosting.h"
#include "processor/ProcessorStateSession.h"
#include "processor/SonvaleProcessor.h"

#include "hosting/VST3PluginScanner.h"
#include "effects/EffectChain.h"
#include "processor/TrackEffectChains.h"
#include "playback/SampleChainTable.h"
#include "state/StateSession.h"

#include "processor/NoteEffect.h"

// Chains are addressed by position in the track list of chains, not by track id. A position past
// the end gives null, which the caller must test; the two bus chains below always exist.
AirwindowsEffectChain* ProcessorStateSession::trackInsertChain (std::size_t position)
{
    return position < p.getTrackEffectChains().trackChains.size() ? &p.getTrackEffectChains().trackChains[position] : nullptr;
}

AirwindowsEffectChain* ProcessorStateSession::masterEffectChain() { return &p.getTrackEffectChains().busChainA; }

AirwindowsEffectChain* ProcessorStateSession::trackBusEffectChain() { return &p.getTrackEffectChains().busChainB; }

void ProcessorStateSession::forEachSampleEffectChain (
    const std::function<void (const juce::String&, AirwindowsEffectChain&)>& visit)
{
    p.getTrackEffectChains().sampleChains.forEach (visit);
}

// The sample chains are kept by path in a table that hands out a reference, so unlike
// trackInsertChain this does not return null.
AirwindowsEffectChain* ProcessorStateSession::sampleEffectChainFor (const juce::String& path)
{
    return &p.getTrackEffectChains().sampleChains.chainFor (path);
}

void ProcessorStateSession::emptyEffectChain (AirwindowsEffectChain& chain)
{
    // Sandboxed plug-ins stop off this thread; the rest go after the chain's lock.
    p.getPluginHosting().releaseChainPlugins (chain);
    // Must come after the release: once the entries are cleared there is nothing left from which
    // the hosted plug-ins could be taken.
    chain.clear();
}

// May be called once per restored chain, but only the first call posts. The flag belongs to this
// session object, and each load builds a new one, so the next load posts again.
void ProcessorStateSession::effectChainRestored (AirwindowsEffectChain&)
{
    if (latencyUpdatePosted)
        return;
    latencyUpdatePosted = true;
    // The callback may run after the processor is gone. It therefore keeps its own hold on the
    // shared flag, which shutDown sets to false, and reads that before using the raw processor
    // pointer.
    auto alive = p.aliveFlag;
    auto* processor = &p;
    juce::MessageManager::callAsync ([alive, processor] {
        if (alive->load())
            processor->getPluginHosting().recomputeEffectChainLatency();
    });
}

// Compares the full JUCE identifier string, not the plug-in's name. When nothing matches, found is
// left as it was, so use it only after a true result.
bool ProcessorStateSession::findKnownPlugin (const juce::String& pluginId, juce::PluginDescription& found)
{
    for (const auto& d : p.getPluginHosting().getVST3Scanner().getKnownTypes())
        if (d.createIdentifierString() == pluginId)
        {
            found = d;
            return true;
        }
    return false;
}

bool ProcessorStateSession::sandboxRestoredChainEffect (int sidechainSourceTrackId)
{
    return p.getPluginHosting().shouldSandboxChainEffect (sidechainSourceTrackId);
}

// On failure JUCE returns null and puts the reason in error.
std::unique_ptr<juce::AudioPluginInstance> ProcessorStateSession::createPluginInstance (
    const juce::PluginDescription& description, double sampleRate, int blockSize, juce::String& error)
{
    // Done before the instance is created, so that the library is already pinned when the
    // plug-in's code first runs.
    VST3PluginScanner::pinPluginLibrary (description);
    return p.getPluginHosting().getPluginFormatManager().createPluginInstance (description, sampleRate, blockSize, error);
}

// Hands back no instance: the load is addressed by chain id and effect id, and the plug-in's saved
// state travels with the request.
void ProcessorStateSession::startSandboxedChainEffectLoad (int chainId, int effectId,
                                                           const juce::PluginDescription& description,
                                                           const juce::MemoryBlock& state)
{
    p.getPluginHosting().loadChainVST3EffectSandboxed (chainId, effectId, description, state);
}

// JUCE reports 0 here until a rate has been set for the processor.
double ProcessorStateSession::currentSampleRate() { return p.getSampleRate(); }

int ProcessorStateSession::currentBlockSize() { return p.getBlockSize(); }

std::vector<zibro::state::StateSession::NoteEffectView> ProcessorStateSession::noteEffects (std::size_t position)
{
    // The views carry bare pointers while the list keeps ownership, so they hold only until the
    // note effects are cleared or changed. Empty slots are skipped, so a view's index can differ
    // from its slot: with slot 0 empty, slot 1 becomes view 0.
    std::vector<NoteEffectView> views;
    const auto* list = p.getPluginHosting().getNoteEffectsAt (position);
    if (list == nullptr)
        return views;
    for (const auto& fx : *list)
        if (fx != nullptr)
            views.push_back ({ fx->instance.get(), fx->pluginId, fx->name, fx->manufacturer });
    return views;
}

void ProcessorStateSession::clearNoteEffects (std::size_t position)
{
    p.getPluginHosting().clearNoteEffectsAt (position);
}

// Takes over the instance, which is moved into the processor's list; the caller's pointer is empty
// afterwards.
void ProcessorStateSession::appendNoteEffect (std::size_t position, std::unique_ptr<juce::AudioPluginInstance> instance,
                                              const juce::String& pluginId, const juce::String& name,
                                              const juce::String& manufacturer)
{
    p.getPluginHosting().appendNoteEffectAt (position, std::move (instance), pluginId, name, manufacturer);
}
