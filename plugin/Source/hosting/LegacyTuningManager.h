#pragma once

// The copies of a hosted instrument that plays just intonation by being
// detuned as a whole (the track's legacy tuning switch): it loads 1..8
// in-process instances of the plug-in, gives each the primary's state,
// assigns notes to them (see LegacyInstanceAllocator) and renders them all
// into the track's two channels.
//
// Threads: loadInstances, unloadAll and syncStateFromPrimary on the message
// thread, while no block reaches the manager or while the owner's lock keeps
// the block out; allocateInstance, noteEnded and processBlock on the audio
// thread (no allocation, no lock; failures go to the real-time log queue).

#include "playback/output/LegacyInstances.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class LegacyTuningManager : public juce::AudioProcessorParameter::Listener
{
public:
    static constexpr int maxInstances = zibro::output::LegacyInstanceAllocator::maxInstances;
    using Allocation = zibro::output::LegacyInstanceAllocator::Allocation;
    using MidiStreams = std::array<juce::MidiBuffer, maxInstances>;

    LegacyTuningManager() = default;
    ~LegacyTuningManager() override;

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool) override {}

    // Replaces every instance by `wanted` (clamped to 1..8) new ones created
    // through the format manager, each prepared and given the state when it
    // is not empty; the primary's state is read back afterwards. Returns the
    // number created.
    int loadInstances (const juce::PluginDescription& description, int wanted, double sampleRate, int blockSize,
                       const juce::MemoryBlock& state, juce::AudioPluginFormatManager& formats);
    void unloadAll();
    // Gives the primary's current state to every other instance.
    void syncStateFromPrimary();
    // Resets every instance and frees every copy's note, as after a
    // non-finite block; while no block reaches the manager.
    void resetInstances() noexcept;

    Allocation allocateInstance (int cents, int sampleOffset) noexcept { return allocator.allocate (cents, sampleOffset); }
    void noteEnded (int instance) noexcept { allocator.noteEnded (instance); }

    // Adds every live instance's output into left and right and clears its
    // MIDI stream. An instance that throws is disabled until the next load.
    void processBlock (float* left, float* right, MidiStreams& midi, int numSamples) noexcept;

    int getInstanceCount() const noexcept { return allocator.instanceCount(); }
    bool isLoaded() const noexcept { return allocator.instanceCount() > 0 && instances[0] != nullptr; }
    bool isAlive (int i) const noexcept { return i >= 0 && i < maxInstances && alive[(size_t) i]; }
    juce::AudioPluginInstance* getInstance (int i) const noexcept
    {
        return i >= 0 && i < maxInstances ? instances[(size_t) i].get() : nullptr;
    }
    const juce::MemoryBlock& getPrimaryState() const noexcept { return primaryState; }
    const zibro::output::LegacyInstanceAllocator& getAllocator() const noexcept { return allocator; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

private:
    std::array<std::unique_ptr<juce::AudioPluginInstance>, maxInstances> instances;
    std::array<bool, maxInstances> alive {};
    zibro::output::LegacyInstanceAllocator allocator;
    double sampleRate = 44100.0;
    int blockSize = 512;
    juce::AudioBuffer<float> scratch; // stereo, sized at load; wide plug-ins use more channels
    juce::MemoryBlock primaryState;
    bool syncing = false;
};
