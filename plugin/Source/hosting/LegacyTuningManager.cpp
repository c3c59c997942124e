/*
 * Loads up to eight copies of one plug-in and mixes their output into a stereo pair. Slot i of the
 * instance array, the alive flags and the MIDI streams all belong to the same copy, and slot 0 is
 * the primary whose state the others receive. Loading sizes the scratch buffer that rendering
 * depends on, so it has to come before any block. A copy that could not be created or that threw
 * is skipped, and the rest keep playing.
 */
#include "hosting/LegacyTuningManager.h"

#include "hosting/HostedPluginState.h"
#include "log/DebugLog.h"

#include <algorithm>
#include <cstdio>

namespace
{
// Blocks longer than the prepared size still render: the scratch is made
// for this many samples up front so a block never allocates.
constexpr int minScratchSamples = 8192;

// Only the first output bus is touched. A bus with no channels is enabled first, and the layout is
// set only when it is not stereo already.
void makeStereoOutput (juce::AudioPluginInstance& plugin)
{
    if (plugin.getBusCount (false) <= 0)
        return;
    auto* bus = plugin.getBus (false, 0);
    if (bus == nullptr)
        return;
    if (bus->getNumberOfChannels() == 0)
        bus->enable (true);
    if (bus->getCurrentLayout() != juce::AudioChannelSet::stereo())
        bus->setCurrentLayout (juce::AudioChannelSet::stereo());
}
} // namespace

LegacyTuningManager::~LegacyTuningManager() { unloadAll(); }

int LegacyTuningManager::loadInstances (const juce::PluginDescription& description, int wanted, double rate, int block,
                                        const juce::MemoryBlock& state, juce::AudioPluginFormatManager& formats)
{
    unloadAll();
    sampleRate = rate;
    blockSize = block;
    // A request for 0 loads one copy and a request for 12 loads eight.
    const int count = std::clamp (wanted, 1, maxInstances);
    allocator.setInstanceCount (count);

    int created = 0, widest = 2;
    for (int i = 0; i < count; ++i)
    {
        juce::String error;
        auto plugin = formats.createPluginInstance (description, rate, block, error);
        if (plugin == nullptr)
        {
            appendDebugLog ("[LegacyTuning] Failed to create instance " + juce::String (i) + ": " + error);
            // The slot stays null and later copies keep their own index: if the second of three
            // fails, slots 0 and 2 are filled and 2 is returned, while the allocator still counts
            // 3.
            continue;
        }
        makeStereoOutput (*plugin);
        plugin->prepareToPlay (rate, block);
        if (state.getSize() > 0)
            applyHostedPluginState (*plugin, state);
        // Inputs count too, because one buffer serves both directions: a plug-in with 2 inputs and
        // 6 outputs needs 6 scratch channels.
        widest = std::max ({ widest, plugin->getTotalNumOutputChannels(), plugin->getTotalNumInputChannels() });
        instances[(size_t) i] = std::move (plugin);
        alive[(size_t) i] = true;
        ++created;
    }

    // With a prepared block of 512 the scratch still holds 8192 samples; a prepared block of 16384
    // raises it to that.
    scratch.setSize (widest, std::max (block, minScratchSamples));
    // Emptied first, so the state of an earlier load does not remain when the primary failed to
    // load.
    primaryState.reset();
    if (instances[0] != nullptr)
        instances[0]->getStateInformation (primaryState);
    appendDebugLog ("[LegacyTuning] Loaded " + juce::String (created) + "/" + juce::String (count) + " instances");
    return created;
}

void LegacyTuningManager::unloadAll()
{
    for (size_t i = 0; i < (size_t) maxInstances; ++i)
    {
        alive[i] = false;
        if (instances[i] != nullptr)
        {
            instances[i]->releaseResources();
            instances[i].reset();
        }
    }
    // With a count of zero, processBlock visits no slot and isLoaded answers false.
    allocator.setInstanceCount (0);
    allocator.reset();
}

void LegacyTuningManager::syncStateFromPrimary()
{
    if (instances[0] == nullptr)
        return;
    try
    {
        juce::MemoryBlock state;
        instances[0]->getStateInformation (state);
        syncing = true;
        for (size_t i = 1; i < (size_t) maxInstances; ++i)
            if (instances[i] != nullptr)
                applyHostedPluginState (*instances[i], state);
        syncing = false;
    }
    catch (...)
    {
        syncing = false;
        appendDebugLog ("[LegacyTuning] syncStateFromPrimary failed (plugin crash?)");
    }
}

void LegacyTuningManager::resetInstances() noexcept
{
    // The alive flags are left as they are, so a copy disabled by an exception stays disabled
    // after a reset.
    for (auto& plugin : instances)
        if (plugin != nullptr)
            plugin->reset();
    allocator.reset();
}

void LegacyTuningManager::processBlock (float* left, float* right, MidiStreams& midi, int numSamples) noexcept
{
    // A block beyond the scratch length is not rendered at all; left, right and the MIDI streams
    // are left untouched.
    if (numSamples <= 0 || numSamples > scratch.getNumSamples())
        return;
    const int count = allocator.instanceCount();
    for (int i = 0; i < count; ++i)
    {
        auto* plugin = instances[(size_t) i].get();
        if (plugin == nullptr || ! alive[(size_t) i])
            continue;
        // At least two channels, since channel 1 is read below even for a mono plug-in.
        const int channels = std::max ({ 2, plugin->getTotalNumOutputChannels(), plugin->getTotalNumInputChannels() });
        if (channels > scratch.getNumChannels())
            continue;
        // This refers to the scratch's own memory, which every copy reuses in turn, so it must be
        // cleared before each one renders.
        juce::AudioBuffer<float> audio (scratch.getArrayOfWritePointers(), channels, numSamples);
        audio.clear();
        try
        {
            plugin->processBlock (audio, midi[(size_t) i]);
        }
        catch (...)
        {
            // From the next block on this copy is skipped; its output for the current block is not
            // mixed in.
            alive[(size_t) i] = false;
            char line[96];
            std::snprintf (line, sizeof (line), "[LegacyTuning] Instance %d crashed, disabled", i);
            appendDebugLogRT (line);
            midi[(size_t) i].clear();
            continue;
        }
        if (left != nullptr)
            juce::FloatVectorOperations::add (left, audio.getReadPointer (0), numSamples);
        if (right != nullptr)
            juce::FloatVectorOperations::add (right, audio.getReadPointer (1), numSamples);
        midi[(size_t) i].clear();
    }
}
