// The per-track lists of note effects, hosted plug-ins that transform a
// track's MIDI before its instrument: created asynchronously on the message
// thread, placed and removed under the list's lock, and run by the audio
// thread, which only try-locks it.

#include "processor/ProcessorFacets.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorLimits.h"
#include "processor/NoteEffect.h"

#include "hosting/VST3PluginScanner.h"

#include <algorithm>
#include <limits>

namespace
{
// Inserts, removes, looks up and runs the effects held in one list per track position. An
// insertion goes from insertNoteEffect through an asynchronous creation callback to
// addNoteEffectInstance, while appendNoteEffectAt starts from a ready instance; both end in
// placeNoteEffect, which wraps the instance in a record and stores it. Taking an effect out moves
// its record clear of the list under that position's lock and disposes of the plug-in once the
// lock is free. runNoteEffectsAt passes one MIDI buffer through a track's list in order, so an
// effect reads what the one before it left.
bool validPosition (int position) noexcept { return position >= 0 && position < ProcessorLimits::maxTracks; }
} // namespace

void PluginHosting::insertNoteEffect (int trackId, int position, const juce::PluginDescription& description)
{
    if (! validPosition (trackPosition (trackId)))
        return;
    // A block size below 1 or a rate of 0 is replaced by 512 samples or 44100 Hz, so the plug-in
    // is never created with an empty block or no rate.
    const int block = owner.getBlockSize() >= 1 ? owner.getBlockSize() : 512;
    const double rate = owner.getSampleRate() > 0.0 ? owner.getSampleRate() : 44100.0;
    VST3PluginScanner::pinPluginLibrary (description);
    auto alive = owner.getAliveFlag();
    const auto pluginId = description.createIdentifierString();
    const auto name = description.name;
    const auto manufacturer = description.manufacturerName;
    getPluginFormatManager().createPluginInstanceAsync (
        description, rate, block,
        [this, alive, trackId, position, block, pluginId, name, manufacturer] (
            std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String&)
        {
            // The owner may be gone by the time creation finishes, so the flag, kept by the
            // lambda's own copy, is tested before anything is reached through this. A null
            // instance means the creation failed.
            if (! alive->load() || instance == nullptr)
                return;
            // Preparation comes before the effect is placed, because the audio thread can run it
            // as soon as it is in the list.
            instance->prepareToPlay (owner.getSampleRate() > 0.0 ? owner.getSampleRate() : 44100.0, block);
            addNoteEffectInstance (trackId, position, std::move (instance), pluginId, name, manufacturer);
        });
}

void PluginHosting::addNoteEffectInstance (int trackId, int position, std::unique_ptr<juce::AudioPluginInstance> instance,
                                              const juce::String& pluginId, const juce::String& name,
                                              const juce::String& manufacturer)
{
    const int index = trackPosition (trackId);
    // The track may have gone while the plug-in was being created. It is then passed on as slot
    // noteEffects.size(), which placeNoteEffect refuses, disposing of the instance. A negative
    // position means the front of the list.
    placeNoteEffect (validPosition (index) ? (std::size_t) index : noteEffects.size(),
                     position < 0 ? (std::size_t) 0 : (std::size_t) position, std::move (instance), pluginId, name,
                     manufacturer);
}

void PluginHosting::removeNoteEffect (int trackId, int index)
{
    const int position = trackPosition (trackId);
    if (! validPosition (position))
        return;
    auto& list = noteEffects[(size_t) position];
    if (index < 0 || index >= (int) list.size())
        return;
    // Declared outside the locked block so that the record and its plug-in outlive the lock; while
    // it is held, the audio thread skips this track's effects.
    std::unique_ptr<NoteEffect> gone;
    {
        const juce::SpinLock::ScopedLockType held (noteEffectLocks[(size_t) position]);
        gone = std::move (list[(size_t) index]);
        list.erase (list.begin() + index);
    }
    disposeHostedPlugin (std::move (gone->instance));
}

int PluginHosting::getNoteEffectCount (int trackId) const
{
    const int position = trackPosition (trackId);
    return validPosition (position) ? (int) noteEffects[(size_t) position].size() : 0;
}

const PluginHosting::NoteEffect* PluginHosting::getNoteEffect (int trackId, int index) const
{
    const int position = trackPosition (trackId);
    if (! validPosition (position) || index < 0 || index >= (int) noteEffects[(size_t) position].size())
        return nullptr;
    // The list holds pointers, so the record keeps its address while other effects come and go,
    // until it is removed itself.
    return noteEffects[(size_t) position][(size_t) index].get();
}

auto PluginHosting::getNoteEffectsAt (std::size_t position) const noexcept -> const std::vector<std::unique_ptr<NoteEffect>>*
{
    return position < noteEffects.size() ? &noteEffects[position] : nullptr;
}

void PluginHosting::clearNoteEffectsAt (std::size_t position)
{
    if (position >= noteEffects.size())
        return;
    std::vector<std::unique_ptr<NoteEffect>> gone;
    {
        const juce::SpinLock::ScopedLockType held (noteEffectLocks[position]);
        gone.swap (noteEffects[position]);
    }
    for (auto& fx : gone) // destroyed after the lock the audio thread tries
        if (fx != nullptr)
            disposeHostedPlugin (std::move (fx->instance));
}

void PluginHosting::appendNoteEffectAt (std::size_t position, std::unique_ptr<juce::AudioPluginInstance> instance,
                                        const juce::String& pluginId, const juce::String& name,
                                        const juce::String& manufacturer)
{
    // By position: the restored record may not be in the track list yet.
    placeNoteEffect (position, std::numeric_limits<std::size_t>::max(), std::move (instance), pluginId, name,
                     manufacturer);
}

void PluginHosting::placeNoteEffect (std::size_t slot, std::size_t at, std::unique_ptr<juce::AudioPluginInstance> instance,
                                     const juce::String& pluginId, const juce::String& name,
                                     const juce::String& manufacturer)
{
    if (slot >= noteEffects.size() || instance == nullptr)
    {
        disposeHostedPlugin (std::move (instance));
        return;
    }
    auto record = std::make_unique<NoteEffect>();
    record->instance = std::move (instance);
    record->pluginId = pluginId;
    record->name = name;
    record->manufacturer = manufacturer;
    auto& list = noteEffects[slot];
    list.reserve (list.size() + 1); // no allocation under the lock
    // An index past the end becomes an append: with 3 effects in the list, the largest size_t from
    // appendNoteEffectAt turns into 3.
    at = std::min (at, list.size());
    const juce::SpinLock::ScopedLockType held (noteEffectLocks[slot]);
    list.insert (list.begin() + (std::ptrdiff_t) at, std::move (record));
}

// Returns false, with the MIDI untouched, when the position is out of range or the lock is taken.
// True means the list was walked, even if it was empty or its effects were skipped.
bool PluginHosting::runNoteEffectsAt (int trackIndex, juce::AudioBuffer<float>& scratch, juce::MidiBuffer& midi) noexcept
{
    if (! validPosition (trackIndex))
        return false;
    const juce::SpinLock::ScopedTryLockType held (noteEffectLocks[(size_t) trackIndex]);
    if (! held.isLocked())
        return false;
    for (const auto& effect : noteEffects[(size_t) trackIndex])
    {
        // An entry whose plug-in is still being created has no instance yet.
        if (effect == nullptr || effect->instance == nullptr)
            continue;
        auto& plugin = *effect->instance;
        // processBlock shares one buffer between input and output, so the larger count is needed:
        // 2 in and 4 out take 4 channels. An effect that needs more than scratch has is passed
        // over and the MIDI goes on to the next one.
        const int channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        if (channels > scratch.getNumChannels())
            continue;
        // A view onto scratch's own memory, cleared for each effect so that none receives audio
        // left by the one before.
        juce::AudioBuffer<float> audio (scratch.getArrayOfWritePointers(), channels, scratch.getNumSamples());
        audio.clear();
        plugin.processBlock (audio, midi);
    }
    return true;
}
