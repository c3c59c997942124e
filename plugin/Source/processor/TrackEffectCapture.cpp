/*
 * Turns a live effect chain into a track's saved records and builds a chain back from such
 * records. Capture walks the entries in chain order and writes one record for each, by way of a
 * built-in or a hosted helper. Restore empties the target chain, gives it a rate and block size,
 * then appends an entry for each usable record in order. A hosted plug-in that cannot be created
 * stays in the chain as an entry without an instance, which carries its identity and state to the
 * next capture. For a track chain, restore ends by attaching effect recorders and copying the
 * first reverb's values into the track settings.
 */
#include "processor/TrackEffectCapture.h"

#include "hosting/HostedPluginState.h"
#include "log/DebugLog.h"
#include "processor/ProcessorFacets.h"
#include "processor/PluginHosting.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "effects/EffectChain.h"
#include "model/Track.h"

#include "hosting/VST3PluginScanner.h"

#include <cmath>
#include <optional>

namespace
{
// The registry name of a built-in entry, empty when it holds no effect.
juce::String builtInName (const AirwindowsEffectChain::Entry& entry)
{
    if (entry.kind != AirwindowsEffectChain::Kind::builtIn)
        return {};
    if (entry.airwindows != nullptr)
        return juce::String (entry.airwindows->name);
    return entry.builtIn != nullptr ? entry.builtIn->getName() : juce::String();
}

// Parameters are stored by index, so params[k] belongs to parameter k of the effect. An entry with
// neither kind of effect object leaves the name empty, and restoreBuiltIn drops such a record.
void captureBuiltIn (const AirwindowsEffectChain::Entry& entry, Sonvale::Track::SerializedEffect& r)
{
    if (entry.airwindows != nullptr)
    {
        r.name = entry.airwindows->name;
        r.nParams = entry.airwindows->nParams;
        for (int k = 0; k < r.nParams; ++k)
            r.params.push_back (entry.airwindows->getParameter (k)); // 0 without a processing object
    }
    else if (entry.builtIn != nullptr)
    {
        // The registry name, not the name getName gives, because restoreBuiltIn passes this text
        // to AirwindowsEffect::create.
        r.name = entry.builtInRegistryName();
        r.nParams = entry.builtIn->getNumParameters();
        for (int k = 0; k < r.nParams; ++k)
            r.params.push_back (entry.builtIn->getParameter (k));
    }
}

void captureHosted (const AirwindowsEffectChain::Entry& entry, Sonvale::Track::SerializedEffect& r)
{
    r.type = Sonvale::Track::SerializedEffect::typeVST3;
    r.name = entry.pluginName;
    r.pluginId = entry.pluginId;
    r.manufacturer = entry.manufacturer;
    r.sidechainSourceTrackId = entry.sidechainSourceTrackId;
    // The state has two sources: a live instance is asked for its present state, while an entry
    // without one hands back the bytes it was restored with. With neither, the record's state
    // stays empty.
    if (entry.kind == AirwindowsEffectChain::Kind::hostedPlugin && entry.hosted != nullptr)
    {
        if (r.pluginId.isEmpty())
        {
            // An entry handed in whole may carry only its instance.
            const auto d = entry.hosted->getPluginDescription();
            r.name = d.name;
            // The same identifier form that restoreHosted compares with the scanner's known types,
            // so the record can find its plug-in again.
            r.pluginId = d.createIdentifierString();
            r.manufacturer = d.manufacturerName;
        }
        // A sandboxed proxy asks its worker and leaves the block empty when it cannot answer.
        juce::MemoryBlock state;
        entry.hosted->getStateInformation (state);
        r.state.replaceAll (state.getData(), state.getSize());
    }
    else if (entry.pluginState.getSize() > 0)
        r.state.replaceAll (entry.pluginState.getData(), entry.pluginState.getSize()); // a placeholder saves again
}

// The chain's size under its lock: the audio thread may be reading it.
std::size_t lockedSize (AirwindowsEffectChain& chain)
{
    const juce::SpinLock::ScopedLockType held (chain.lock);
    return chain.effects.size();
}

// Appends a hosted entry prepared for the chain (instance or placeholder) with
// the record's sidechain source and bypass flag; returns its id.
int appendHosted (AirwindowsEffectChain& chain, std::unique_ptr<juce::AudioPluginInstance> instance,
                  const Sonvale::Track::SerializedEffect& r, bool keepState)
{
    AirwindowsEffectChain::Entry entry;
    entry.kind = AirwindowsEffectChain::Kind::hostedPlugin;
    entry.hosted = std::move (instance);
    entry.pluginId = r.pluginId;
    entry.pluginName = r.name;
    entry.manufacturer = r.manufacturer;
    // keepState is true when no instance is passed: the entry then holds the only copy of the
    // state, and captureHosted reads it from there. With a live instance the state has already
    // been applied, so a second copy is left out.
    if (keepState && r.state.getSize() > 0)
        entry.pluginState.replaceAll (r.state.getData(), r.state.getSize());
    entry.sidechainSourceTrackId = r.sidechainSourceTrackId;
    entry.bypassed = r.bypassed;
    return chain.addRestoredEffect (std::move (entry)); // prepares it and gives it a fresh id
}

// Ends in one of three ways: a sandboxed load, an instance created here, or an entry that only
// keeps the record's data. A record without a plug-in id adds nothing.
void restoreHosted (ProcessorFacets& processor, int trackId, AirwindowsEffectChain& chain,
                    const Sonvale::Track::SerializedEffect& r)
{
    if (r.pluginId.isEmpty())
        return;
    std::optional<juce::PluginDescription> description;
    for (const auto& d : processor.getPluginHosting().getVST3Scanner().getKnownTypes())
        if (d.createIdentifierString() == r.pluginId)
        {
            description = d;
            break;
        }
    const juce::MemoryBlock state (r.state.getData(), r.state.getSize());
    if (description && processor.getPluginHosting().shouldSandboxChainEffect (r.sidechainSourceTrackId))
    {
        // The entry goes in first because the sandboxed load is addressed by its id. It keeps the
        // state meanwhile, so a capture made while hosted is still null writes it back.
        const int id = appendHosted (chain, nullptr, r, true);
        processor.getPluginHosting().loadChainVST3EffectSandboxed (trackId, id, *description, state);
        return;
    }
    if (description)
    {
        juce::String error;
        auto instance = processor.getPluginHosting().getPluginFormatManager().createPluginInstance (
            *description, chain.getSampleRate(), chain.getBlockSize(), error);
        if (instance != nullptr)
        {
            // The buses are set up and the state applied before the instance joins the chain,
            // where the audio thread may reach it.
            configureHostedEffectAudioBuses (*instance);
            if (state.getSize() > 0)
                applyHostedPluginState (*instance, state);
            appendHosted (chain, std::move (instance), r, false);
            return;
        }
        appendDebugLog ("[Restore] " + r.name + " could not be created: " + error);
    }
    // Not installed or not created: the entry waits with its state, so the
    // next save writes it back unchanged.
    appendHosted (chain, nullptr, r, true);
}

void restoreBuiltIn (AirwindowsEffectChain& chain, const Sonvale::Track::SerializedEffect& r)
{
    if (r.name.isEmpty())
        return;
    auto effect = AirwindowsEffect::create (r.name.toStdString(), chain.getSampleRate());
    if (effect == nullptr)
        return; // not a registry name
    // A record with no parameter count falls back to the number of stored values. For example,
    // with nParams 5, three stored values and an effect of 4 parameters, k runs from 0 to 3: the
    // first three come from the record and the last keeps the effect's own value.
    const int count = r.nParams > 0 ? r.nParams : (int) r.params.size();
    for (int k = 0; k < count && k < effect->nParams; ++k)
    {
        const float value = k < (int) r.params.size() ? r.params[(size_t) k] : effect->getParameter (k);
        // A stored NaN or infinity becomes 0 instead of reaching the effect.
        effect->setParameter (k, std::isfinite (value) ? value : 0.0f); // clamped to 0..1
    }
    AirwindowsEffectChain::Entry entry;
    entry.kind = AirwindowsEffectChain::Kind::builtIn;
    entry.bypassed = r.bypassed;
    entry.airwindows = std::move (effect);
    chain.addEffect (std::move (entry));
}
} // namespace

void captureTrackEffectChain (const AirwindowsEffectChain& chain, Sonvale::Track& track)
{
    // lockedSize takes a non-const chain, hence the cast; the entries are only read here.
    auto& live = const_cast<AirwindowsEffectChain&> (chain);
    track.effectChain.clear();
    track.effectChain.reserve (lockedSize (live));
    // Entries change on this thread alone; only the count is read under the lock.
    for (std::size_t i = 0; i < lockedSize (live); ++i)
    {
        const auto& entry = chain.effects[i];
        Sonvale::Track::SerializedEffect r;
        r.bypassed = entry.bypassed;
        r.dryWet = 1.0f;
        if (entry.kind == AirwindowsEffectChain::Kind::builtIn)
            captureBuiltIn (entry, r);
        else
            captureHosted (entry, r); // a node-graph entry has empty hosted texts: its graph is not kept
        track.effectChain.push_back (std::move (r));
    }
}

// A trackId of -1 means the master chain. Any other id must belong to a track, otherwise the call
// returns before it touches a chain.
void restoreTrackEffectChain (ProcessorFacets& processor, int trackId,
                              const std::vector<Sonvale::Track::SerializedEffect>& records)
{
    const int position = trackId == -1 ? -1 : processor.getTrackSettings().trackIndexForId (trackId);
    if (trackId != -1 && position < 0)
        return;
    auto& chain = trackId == -1 ? processor.getTrackEffectChains().getMasterChain() : processor.getTrackEffectChains().getTrackEffectChain (position);

    processor.getPluginHosting().releaseChainPlugins (chain); // sandboxed ones stop off the message thread
    std::vector<AirwindowsEffectChain::Entry> gone;
    {
        // Only the swap happens under the lock, so it is held briefly however many entries the old
        // chain had.
        const juce::SpinLock::ScopedLockType held (chain.lock);
        gone.swap (chain.effects);
    }
    gone.clear(); // plug-in instances go after the lock

    const double rate = processor.getSampleRate() > 0.0 ? processor.getSampleRate() : 44100.0;
    const int block = processor.getBlockSize() >= 1 ? processor.getBlockSize() : 512;
    chain.setSampleRate ((float) rate, block);

    for (const auto& r : records)
    {
        // Records of any other type are skipped and later ones move up: if the second of three is
        // skipped, the third lands in slot 1.
        if (r.type == Sonvale::Track::SerializedEffect::typeVST3)
            restoreHosted (processor, trackId, chain, r);
        else if (r.type == Sonvale::Track::SerializedEffect::typeBuiltIn)
            restoreBuiltIn (chain, r);
    }
    processor.getPluginHosting().recomputeEffectChainLatency();

    if (trackId == -1)
        return;
    // Slots are positions in the rebuilt chain, and only the first 16 get a recorder. Entries
    // without an instance are passed over.
    for (int slot = 0; slot < 16 && slot < (int) lockedSize (chain); ++slot)
        if (auto* hosted = chain.effects[(size_t) slot].hosted.get())
            processor.getRecording().attachEffectRecorder (trackId, slot, hosted);
    for (std::size_t i = 0; i < lockedSize (chain); ++i)
    {
        const auto& entry = chain.effects[i];
        if (builtInName (entry) != "Reverb")
            continue;
        const auto* fx = entry.builtInEffect();
        const int n = entry.airwindows != nullptr ? entry.airwindows->nParams
                                                  : (fx != nullptr ? fx->getNumParameters() : 0);
        const auto param = [&] (int k) { return fx != nullptr ? fx->getParameter (k) : 0.0f; };
        // Parameter 0 goes to the track's reverb size and parameter 1 to its mix, each only if the
        // effect has that many parameters.
        if (n >= 1)
            processor.getTrackSettings().setTrackReverbSize (trackId, param (0));
        if (n >= 2)
            processor.getTrackSettings().setTrackReverbMix (trackId, param (1));
        // Stops at the first reverb, so a second one further down the chain does not overwrite the
        // track's values.
        return;
    }
}
