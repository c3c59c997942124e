// Hosted plug-in instruments of the tracks: loading in
// process or in the worker, unloading with the state kept, assignment by
// plug-in id, the tuning mode, and the slots' shift on track removal (the
// per-track lists of note effects are in ProcessorNoteEffects.cpp).
// Every operation runs on the message thread; worker starts run on their own
// thread and post their completion back.

#include "processor/ProcessorFacets.h"
#include "processor/ProjectTrackRecords.h"
#include "processor/ProcessorLimits.h"
#include "processor/PluginHosting.h"
#include "processor/PluginHostingWindows.h"
#include "processor/HostedSlotLoads.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/TunedOutput.h"
#include "playback/output/OutputHost.h"
#include "playback/output/DawPlayback.h"

#include "effects/EffectChain.h"
#include "hosting/HostedPluginState.h"
#include "log/DebugLog.h"
#include "processor/HostedLoads.h"
#include "hosting/LegacyTuningManager.h"
#include "hosting/PluginCapabilities.h"
#include "hosting/VST3PluginScanner.h"
#include "model/Track.h"
#include "playback/output/ChannelPools.h"
#include "playback/output/OutputModes.h"
#include "processor/DirtyMarks.h"

#include "hosting/HostedPluginReaper.h"

#include "processor/NoteEffect.h"

#include <limits>
#include <algorithm>
#include <thread>

using Sonvale::editing::projectTracks;

namespace
{
// Keeps one hosted instrument slot per track position and moves instances in and out of it by
// taking and installing. A load empties the slot, creates the plug-in in process or in a worker,
// and installs it from a callback that looks the track up again by id, since positions shift when
// tracks are removed. Each slot's pointer is exchanged under its spin lock together with its
// ready, non-finite and tuning-reach values, and old instances are disposed of after the lock is
// left. Plug-in id, name and saved state live in the track model and so outlast the instance.
bool validPosition (int position) noexcept { return position >= 0 && position < ProcessorLimits::maxTracks; }

// A new plug-in id clears the saved state of the previous one.
void takeOverPluginFields (Sonvale::Track& track, const juce::PluginDescription& description)
{
    const auto id = description.createIdentifierString();
    // The comparison must come before the id is overwritten below. An unchanged id keeps the
    // state, so that a reload can restore it.
    if (id != track.vst3PluginId)
        track.vst3State.reset();
    track.vst3PluginId = id;
    track.vst3PluginName = description.name;
}

// Makes a separate copy of the bytes, so a worker start can carry the state to its thread without
// reaching into the track model.
juce::MemoryBlock toMemoryBlock (const juce::MemoryBlock& bytes)
{
    return bytes.getSize() > 0 ? juce::MemoryBlock (bytes.getData(), bytes.getSize()) : juce::MemoryBlock();
}
} // namespace

// Empties the slot and passes ownership to the caller, who must dispose of the instance; the
// result is null when nothing was loaded. Ready, non-finite and reach go back to their empty
// values under the same lock, so no flag describes an instance that has left.
std::unique_ptr<juce::AudioPluginInstance> PluginHosting::takeVST3Instrument (int position)
{
    owner.getRecording().replaceInstrumentRecorder (position, nullptr); // leaves the instance while it lives
    replaceLegacyTuningManager (position, nullptr); // the copies go with the instrument
    std::unique_ptr<juce::AudioPluginInstance> old;
    const juce::SpinLock::ScopedLockType held (hostedInstrumentLocks[(size_t) position]);
    hostedInstrumentReady[(size_t) position].store (false);
    hostedInstrumentNonFinite[(size_t) position].store (false);
    hostedTuningReaches[(size_t) position].store ((std::uint8_t) zibro::output::HostedTuningReach::unknown);
    old = std::move (hostedInstruments[(size_t) position]);
    return old;
}

// Puts an already prepared instance into the slot and disposes of the one it replaces. The
// instance may be heard as soon as the ready flag is set, so buses, preparation and state have to
// be finished before this call.
void PluginHosting::installVST3Instrument (int position, std::unique_ptr<juce::AudioPluginInstance> instance)
{
    owner.getRecording().replaceInstrumentRecorder (position, nullptr); // leaves the old instance while it lives
    // The raw pointer is kept because the instance is moved into the slot before the recorder can
    // be attached to it.
    auto* listened = instance.get();
    using Reach = zibro::output::HostedTuningReach;
    // The reach stays unknown for a null instance. setTrackHostedVST3TuningMode refuses a mode
    // only on neither, so an empty slot blocks no choice.
    auto reach = Reach::unknown;
    if (instance != nullptr)
    {
        const auto description = instance->getPluginDescription();
        reach = PluginCapabilities::detectFromDescription (description).tuningReach();
        const auto& tracks = projectTracks (model);
        const auto* track = position < (int) tracks.size() ? &tracks[(size_t) position] : nullptr;
        const auto flags = zibro::output::hostedTuningFlags (track, reach);
        // This only writes a log line: the plug-in is installed all the same, and the track's
        // tuning mode is left as it is.
        if (reach == Reach::neither && (flags.noteOnTuning || flags.noteExpression) && ! flags.memberChannelBend)
            appendDebugLog ("[VST3] " + description.name + " takes neither MTS nor MPE: its notes play untuned");
    }
    std::unique_ptr<juce::AudioPluginInstance> old;
    {
        const juce::SpinLock::ScopedLockType held (hostedInstrumentLocks[(size_t) position]);
        old = std::move (hostedInstruments[(size_t) position]);
        hostedInstruments[(size_t) position] = std::move (instance);
        // Readiness follows from the pointer just stored, so installing null leaves the slot not
        // ready.
        hostedInstrumentReady[(size_t) position].store (hostedInstruments[(size_t) position] != nullptr);
        hostedInstrumentNonFinite[(size_t) position].store (false);
        hostedTuningReaches[(size_t) position].store ((std::uint8_t) reach);
    }
    owner.getRecording().replaceInstrumentRecorder (position, listened);
    // The old instance goes last, after the lock is left and the recorder has moved on to the new
    // one.
    disposeHostedPlugin (std::move (old));
}

// Returns whatever occupies the slot, even if it was disabled after a failure;
// getReadyVST3InstrumentAt would give null then. The slot keeps ownership, and the lock covers
// only the reading of the pointer, not its later use.
juce::AudioPluginInstance* PluginHosting::getVST3InstrumentInSlot (std::size_t position)
{
    if (position >= hostedInstruments.size())
        return nullptr;
    const juce::SpinLock::ScopedLockType held (hostedInstrumentLocks[position]);
    return hostedInstruments[position].get();
}

// Takes no lock itself. getVST3Instrument calls it with the slot's lock held, and a juce::SpinLock
// is not re-entrant, so locking here as well would hang that call.
juce::AudioPluginInstance* PluginHosting::getReadyVST3InstrumentAt (int trackIndex) noexcept
{
    if (! validPosition (trackIndex) || ! hostedInstrumentReady[(size_t) trackIndex].load())
        return nullptr;
    return hostedInstruments[(size_t) trackIndex].get();
}

// Lowers the ready flag but leaves the instance in its slot, so nothing is destroyed here. The
// notes still sounding on the track's hosted route are then ended through the MIDI buffer.
void PluginHosting::disableFailedVST3Instrument (int trackIndex, juce::MidiBuffer& out,
                                                 zibro::output::HostedRouteState& hosted) noexcept
{
    if (! validPosition (trackIndex))
        return;
    hostedInstrumentReady[(size_t) trackIndex].store (false);
    owner.getTunedOutput().getDawPlayback().endHostedNotesOf (trackIndex, out, owner.getTunedOutput().getOutputRoutes (hosted), owner.getTunedOutput().getUseMPE());
}

void PluginHosting::muteNonFiniteVST3Instrument (int trackIndex, juce::MidiBuffer& out,
                                                 zibro::output::HostedRouteState& hosted) noexcept
{
    if (! validPosition (trackIndex))
        return;
    // Marks the cause separately from the ready flag, which falls for other failures too.
    // Installing or taking an instrument clears the mark.
    hostedInstrumentNonFinite[(size_t) trackIndex].store (true);
    disableFailedVST3Instrument (trackIndex, out, hosted);
}

void PluginHosting::loadVST3Instrument (int trackId, const juce::PluginDescription& description)
{
    const int index = trackPosition (trackId);
    if (! validPosition (index))
        return;
    // Drops the record of an earlier load, including a failure reason; the sandboxed path writes a
    // new one.
    slotLoads->instruments.erase (trackId);
    // Legacy multi-instance tuning always runs in process.
    if (sandboxHostingEnabled() && ! projectTracks (model)[(size_t) index].vst3LegacyTuning)
    {
        loadVST3InstrumentSandboxed (trackId, description);
        return;
    }
    // The editor belongs to the instance about to be taken, so it has to close first.
    closeVST3InstrumentEditor (trackId);
    disposeHostedPlugin (takeVST3Instrument (index));
    takeOverPluginFields (projectTracks (model)[(size_t) index], description);
    VST3PluginScanner::pinPluginLibrary (description);

    // The owner may have no rate or block size yet. A rate of 0 becomes 44100 and a block size of
    // 0 becomes 512, so the plug-in is created with usable values.
    const double rate = owner.getSampleRate() > 0.0 ? owner.getSampleRate() : 44100.0;
    const int block = owner.getBlockSize() >= 1 ? owner.getBlockSize() : 512;
    auto alive = owner.getAliveFlag();
    getPluginFormatManager().createPluginInstanceAsync (
        description, rate, block,
        [this, alive, trackId, description] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)
        {
            // This test has to come first, because the callback may arrive after the owner is gone
            // and everything below reads its members.
            if (! alive->load())
                return;
            // The index from the start of the load may be stale: if a track above was removed
            // meanwhile, a track that was at 3 is now at 2. The id still finds it, or shows that
            // it is gone.
            const int position = trackPosition (trackId);
            if (! validPosition (position))
                return;
            if (instance == nullptr)
            {
                appendDebugLog ("VST3 instrument load failed on track " + juce::String (position) + ": " + error);
                owner.getDirtyMarks().markStateDirty();
                return;
            }
            appendDebugLog ("[VST3] Plugin: " + instance->getName() + " inputs="
                            + juce::String (instance->getTotalNumInputChannels()) + " outputs="
                            + juce::String (instance->getTotalNumOutputChannels()) + " buses_in="
                            + juce::String (instance->getBusCount (true)) + " buses_out="
                            + juce::String (instance->getBusCount (false)));
            // The order matters: the bus layout is set before prepareToPlay, the saved state is
            // applied to the prepared plug-in, and only then does the slot receive it.
            configureHostedEffectAudioBuses (*instance);
            // The rate and block size are read again because they may have changed during the
            // load. One begun at the fallback 44100 is prepared at 48000 if the owner has that
            // rate by now.
            const double nowRate = owner.getSampleRate() > 0.0 ? owner.getSampleRate() : 44100.0;
            const int nowBlock = owner.getBlockSize() >= 1 ? owner.getBlockSize() : 512;
            instance->prepareToPlay (nowRate, nowBlock);
            appendDebugLog ("[VST3] After prepareToPlay: outputs=" + juce::String (instance->getTotalNumOutputChannels())
                            + " sampleRate=" + juce::String (nowRate) + " blockSize=" + juce::String (nowBlock));
            const auto& track = projectTracks (model)[(size_t) position];
            if (track.vst3State.getSize() > 0)
                applyHostedPluginState (*instance, toMemoryBlock (track.vst3State));
            installVST3Instrument (position, std::move (instance));
            // Taking the previous instrument also removed its tuning copies, so they are loaded
            // anew once the main instance is in place.
            loadLegacyTuningCopies (position, description);
            appendDebugLog ("VST3 instrument loaded on track " + juce::String (position));
            owner.getDirtyMarks().markStateDirty();
        });
}

// Clears the slot at once and fills it from the completion, so the track has no instrument while
// the worker starts. The record in slotLoads shows the load as running, and later holds the reason
// if it fails.
void PluginHosting::loadVST3InstrumentSandboxed (int trackId, const juce::PluginDescription& description)
{
    const int index = trackPosition (trackId);
    if (! validPosition (index))
        return;
    closeVST3InstrumentEditor (trackId);
    disposeHostedPlugin (takeVST3Instrument (index));
    auto& track = projectTracks (model)[(size_t) index];
    takeOverPluginFields (track, description);

    auto& load = slotLoads->instruments[trackId];
    load = { description, {}, true, {} };
    auto prepared = zibro::hosting::prepareSandboxedStart (getPluginHostBinary(), description, vst3Scanner->getKnownTypes(),
                                                           owner.getSampleRate(), owner.getBlockSize());
    // No thread is started in this case. The track keeps its new plug-in id and name, and the
    // record tells why the slot is empty.
    if (! prepared)
    {
        load.loading = false;
        load.failure = description.name + " failed to load in worker (no worker program)";
        owner.getDirtyMarks().markStateDirty();
        return;
    }
    auto start = std::move (*prepared);
    start.state = toMemoryBlock (track.vst3State);
    start.memoryLimitBytes = workerMemoryLimitBytes();
    start.requestTimeoutSeconds = workerRequestTimeoutSeconds();
    start.startTimeoutSeconds = workerStartTimeoutSeconds();
    start.maxStateBytes = workerMaxStateBytes();

    // The id is remembered so that the completion can tell whether the track still wants this
    // plug-in.
    const auto pluginId = track.vst3PluginId;
    const auto name = description.name;
    const auto workerName = start.worker.getFileName();
    auto alive = owner.getAliveFlag();
    auto reaper = pluginReaper;
    // The worker start, its state and its parameter list wait for the worker:
    // all on this thread, so restoring a project never holds up the interface.
    // Counted from here, so a load is seen in flight before its thread runs.
    auto counted = std::make_shared<zibro::hosting::LoadInFlight>();
    std::thread ([this, alive, reaper, counted, start = std::move (start), trackId, pluginId, name, workerName]
    {
        if (! alive->load())
            return;
        auto holder = std::make_shared<std::unique_ptr<juce::AudioPluginInstance>> (
            zibro::hosting::startSandboxedPlugin (start));
        // The cast relies on startSandboxedPlugin returning a ProxyPluginInstance even when the
        // worker failed; ok then tells the two outcomes apart.
        auto* proxy = static_cast<ProxyPluginInstance*> (holder->get());
        const bool ok = proxy->isSandboxReady() && proxy->getSandbox().isReady();
        const auto why = ok ? juce::String() : zibro::hosting::loadFailureOf (*proxy);
        const bool posted = juce::MessageManager::callAsync (
            [this, alive, reaper, holder, trackId, pluginId, name, workerName, ok, why]
            {
                if (! alive->load())
                {
                    reaper->dispose (std::move (*holder));
                    return;
                }
                const int position = trackPosition (trackId);
                // Gone, or another plug-in was assigned meanwhile.
                if (! validPosition (position) || projectTracks (model)[(size_t) position].vst3PluginId != pluginId)
                {
                    reaper->dispose (std::move (*holder));
                    return;
                }
                auto load = slotLoads->instruments.find (trackId);
                if (! ok)
                {
                    appendDebugLog ("[Sandbox] plugin failed to load in worker: " + why);
                    // The failed proxy never enters the slot. The track's id and saved state are
                    // not touched, so a later load can try again with them.
                    reaper->dispose (std::move (*holder));
                    if (load != slotLoads->instruments.end())
                    {
                        load->second.loading = false;
                        load->second.failure = why;
                    }
                    owner.getDirtyMarks().markStateDirty();
                    return;
                }
                if (load != slotLoads->instruments.end())
                    slotLoads->instruments.erase (load);
                installVST3Instrument (position, std::move (*holder));
                int params = 0;
                {
                    // The holder is empty after the install, so the parameter count is read from
                    // the slot, under its lock.
                    const juce::SpinLock::ScopedLockType held (hostedInstrumentLocks[(size_t) position]);
                    if (auto* instance = hostedInstruments[(size_t) position].get())
                        params = instance->getParameters().size();
                }
                appendDebugLog ("[Sandbox] VST3 instrument loaded sandboxed on track " + juce::String (position) + " ("
                                + name + ") via " + workerName + juce::String::fromUTF8 (" \xe2\x80\x94 ") + juce::String (params)
                                + " params bridged");
                owner.getDirtyMarks().markStateDirty();
            });
        // Without a posted message no completion will take the instance, so it is disposed of from
        // here.
        if (! posted)
            reaper->dispose (std::move (*holder));
    }).detach();
}

// Removes the instrument but keeps its state in the track. The plug-in id is not cleared here;
// setTrackVST3Plugin does that before calling when it gets an empty id.
void PluginHosting::unloadVST3Instrument (int trackId)
{
    const int index = trackPosition (trackId);
    if (! validPosition (index))
        return;
    closeVST3InstrumentEditor (trackId);
    slotLoads->instruments.erase (trackId);
    auto old = takeVST3Instrument (index);
    // With nothing loaded the saved state stays as it is, so unloading twice doesn't wipe what the
    // first call stored.
    if (old == nullptr)
        return;
    // Kept for the next load of the same plug-in (a proxy asks its worker).
    juce::MemoryBlock state;
    // The state is read after the instance has left the slot and before its disposal, and outside
    // the spin lock, since a worker may take time to answer.
    old->getStateInformation (state);
    auto& saved = projectTracks (model)[(size_t) index].vst3State;
    // An empty answer clears the saved state, so the track doesn't keep bytes from before this
    // instance's last settings.
    if (state.getSize() > 0)
        saved.replaceAll (state.getData(), state.getSize());
    else
        saved.reset();
    disposeHostedPlugin (std::move (old));
}

void PluginHosting::setTrackVST3Plugin (int trackId, const juce::String& pluginId)
{
    const int index = trackPosition (trackId);
    if (! validPosition (index))
        return;
    // Must be determined before the next line overwrites the id; it decides at the end whether a
    // plug-in that was not found counts as an edit.
    const bool idChanged = projectTracks (model)[(size_t) index].vst3PluginId != pluginId;
    projectTracks (model)[(size_t) index].vst3PluginId = pluginId;
    if (pluginId.isEmpty())
    {
        unloadVST3Instrument (trackId);
        owner.getDirtyMarks().markStateDirty();
        return;
    }
    const auto known = vst3Scanner->getKnownTypes();
    // Instruments are searched first, then the other plug-ins, so an id present in both lists
    // loads from its instrument description.
    for (const bool instruments : { true, false })
        for (const auto& d : VST3PluginScanner::deduplicatePlugins (known, instruments))
            if (d.createIdentifierString() == pluginId)
            {
                loadVST3Instrument (trackId, d);
                owner.getDirtyMarks().markStateDirty();
                return;
            }
    juce::String message = "VST3 plugin not found for track " + juce::String (index) + ": " + pluginId
                           + " | available instruments:";
    for (const auto& d : VST3PluginScanner::deduplicatePlugins (known, true))
        message << "\n  " << d.createIdentifierString();
    appendDebugLog (message);
    // A plug-in this machine lacks leaves the track as it was (a restored
    // session names it and keeps its state): no edit unless the id is new.
    if (idChanged)
        owner.getDirtyMarks().markStateDirty();
}

juce::String PluginHosting::getTrackVST3PluginId (int trackId) const
{
    const int index = trackPosition (trackId);
    return index >= 0 ? projectTracks (model)[(size_t) index].vst3PluginId : juce::String();
}

// Limits the stored value to -1 through 7, so a stored 9 reads as 7. An unknown track gives -1,
// the same answer as a track left at the default.
int PluginHosting::getTrackHostedVST3TuningMode (int trackId) const
{
    const int index = trackPosition (trackId);
    return index >= 0 ? juce::jlimit (-1, 7, (int) projectTracks (model)[(size_t) index].hostedVST3TuningMode) : -1;
}

// Returns false for an unknown track or a refused mode, and in both cases the model stays
// unchanged. The refusal text is optional and is written only when a mode is refused, so an
// unknown track leaves it untouched.
bool PluginHosting::setTrackHostedVST3TuningMode (int trackId, int mode, juce::String* refusal)
{
    const int index = trackPosition (trackId);
    if (index < 0)
        return false;
    const int clamped = juce::jlimit (-1, 7, mode);
    auto& track = projectTracks (model)[(size_t) index];
    // Only an explicit marker-only mode is refused; -1 stays a way back to the default.
    const auto asked = zibro::output::hostedTuningFlagsForMode (clamped);
    // A mode that asks for note expression but neither member-channel bend nor MTS retuning is
    // marker-only; adding either of these two makes it acceptable for every plug-in.
    const bool markerOnly = clamped >= 0 && ! asked.memberChannelBend && ! asked.mtsRetune
                            && (asked.noteOnTuning || asked.noteExpression);
    // The refusal needs a loaded plug-in known to take neither method. The position is tested
    // first because the reach array ends at maxTracks.
    if (markerOnly && validPosition (index)
        && hostedTuningReaches[(size_t) index].load() == (std::uint8_t) zibro::output::HostedTuningReach::neither)
    {
        auto* loaded = getVST3InstrumentInSlot ((std::size_t) index);
        const auto name = loaded != nullptr ? loaded->getName() : track.vst3PluginName;
        const auto why = name + " cannot be retuned per note: it takes neither MTS nor MPE, and no"
                                " NoteOn.tuning or note expression reaches a hosted plug-in";
        appendDebugLog ("[VST3] Tuning mode " + juce::String (clamped) + " refused: " + why);
        if (refusal != nullptr)
            *refusal = why;
        return false;
    }
    track.hostedVST3TuningMode = clamped;
    owner.getDirtyMarks().markStateDirty();
    return true;
}

// Gives null both for an empty slot and for an instrument disabled after a failure. The slot
// remains the owner, and the lock ends with this call.
juce::AudioPluginInstance* PluginHosting::getVST3Instrument (int trackId)
{
    const int index = trackPosition (trackId);
    if (! validPosition (index))
        return nullptr;
    const juce::SpinLock::ScopedLockType held (hostedInstrumentLocks[(size_t) index]);
    return owner.getPluginHosting().getReadyVST3InstrumentAt (index);
}

bool PluginHosting::isVST3InstrumentReady (int trackId) const
{
    const int index = trackPosition (trackId);
    return validPosition (index) && hostedInstrumentReady[(size_t) index].load();
}

// --- track removal ---

void PluginHosting::eraseHostedTrackSlots (std::size_t position)
{
    if (position >= (std::size_t) ProcessorLimits::maxTracks)
        return;
    // The recorders go first, while the instances they listen to are still in their slots.
    owner.getRecording().eraseTrackRecorders (position);
    // What is removed is gathered here and disposed of after the loop, so no plug-in is torn down
    // while a slot lock is held.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> gone;
    std::vector<std::unique_ptr<NoteEffect>> goneEffects;
    std::unique_ptr<LegacyTuningManager> goneCopies;
    // Each slot takes over its right neighbour and the last one is emptied. With four slots and
    // position 1 removed, slot 1 receives 2, slot 2 receives 3, and slot 3 becomes empty. Running
    // upwards is essential: downwards, the last slot's empty value would be copied through them
    // all.
    for (std::size_t i = position; i < (std::size_t) ProcessorLimits::maxTracks; ++i)
    {
        const bool last = i + 1 == (std::size_t) ProcessorLimits::maxTracks;
        {
            const juce::SpinLock::ScopedLockType held (legacyTuningLocks[i]);
            // Only the removed position has to be rescued; the contents of later slots have
            // already moved down one place when the loop reaches them.
            if (i == position)
                goneCopies = std::move (legacyTuningManagers[i]);
            legacyTuningManagers[i] = last ? nullptr : std::move (legacyTuningManagers[i + 1]);
        }
        {
            const juce::SpinLock::ScopedLockType held (hostedInstrumentLocks[i]);
            if (i == position)
                gone.push_back (std::move (hostedInstruments[i]));
            hostedInstruments[i] = last ? nullptr : std::move (hostedInstruments[i + 1]);
            // The flags move with the instance, so a disabled or muted instrument stays so in its
            // new slot, and the last slot ends up not ready.
            hostedInstrumentReady[i].store (! last && hostedInstrumentReady[i + 1].load());
            hostedInstrumentNonFinite[i].store (! last && hostedInstrumentNonFinite[i + 1].load());
            hostedTuningReaches[i].store (last ? (std::uint8_t) zibro::output::HostedTuningReach::unknown : hostedTuningReaches[i + 1].load());
        }
        const juce::SpinLock::ScopedLockType held (noteEffectLocks[i]);
        if (i == position)
            for (auto& e : noteEffects[i])
                goneEffects.push_back (std::move (e));
        noteEffects[i] = last ? std::vector<std::unique_ptr<NoteEffect>>() : std::move (noteEffects[i + 1]);
        // The window entry moves down too, so an open editor stays matched with its instrument.
        editorWindows->instruments[i] = last ? nullptr : editorWindows->instruments[i + 1];
    }
    // The list may hold a null when the removed track had no instrument; disposeHostedPlugin
    // ignores it.
    for (auto& instance : gone)
        disposeHostedPlugin (std::move (instance));
    for (auto& e : goneEffects)
        disposeHostedPlugin (std::move (e->instance));
}
