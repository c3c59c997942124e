#pragma once

// Serves the graph engine's hosted-plug-in nodes: owns one sandboxed plug-in
// (a ProxyPluginInstance) and turns the nodes' audio-thread calls into its
// processBlock calls. Hosted nodes always run their plug-in in the worker.
//
// Lifecycle: constructed on the message thread (nothing starts), launched on a
// loading thread with launchBlocking, attached to a node only once ready, and
// detached before it is released (the processor deletes it on the plug-in
// reaper's thread). ready is written once, before the backend is published
// to the audio thread, and never cleared while attached.
//
// Threads: process, processInstrument and latencySamples on the audio thread;
// the rest off it.

#include "graph/engine/HostedNodes.h"
#include "hosting/ProxyPluginInstance.h"

#include <functional>
#include <memory>
#include <optional>

class HostedPluginBackend : public Sonvale::grid::IHostedPluginBackend
{
public:
    HostedPluginBackend (const juce::File& workerBinary, const juce::PluginDescription& description, int descIndex,
                         double sampleRate, int blockSize);
    ~HostedPluginBackend() override;

    // Loading thread: starts the worker, applies the state, builds the parameters.
    bool launchBlocking (const juce::MemoryBlock& state);

    bool isReady() const;
    int reportedLatency() const;
    void setNonRealtime (bool isNonRealtime);

    // The editor calls return at once; openEmbed waits for the editor's size
    // (not on the message thread), openEmbedAsync gives it to `done` on the
    // worker client's request thread: empty when the editor did not open.
    void openEditor();
    void closeEditor();
    juce::Point<int> openEmbed (const juce::String& shmName, bool parkOffscreen);
    void openEmbedAsync (const juce::String& shmName, bool parkOffscreen, std::function<void (juce::Point<int>)> done);
    void closeEmbed();
    void sendEmbedInput (const juce::String& type, int x, int y, int button, int wheelDir, juce::int64 keysym,
                         int modifiers);

    bool process (const float* const* inputs, float* const* outputs, std::int32_t numChannels,
                  std::int32_t numSamples) noexcept override;
    bool processInstrument (float* const* outputs, std::int32_t numChannels, std::int32_t numSamples,
                            const Sonvale::grid::HostedMidiEvent* events, std::int32_t numEvents) noexcept override;
    std::int32_t latencySamples() const noexcept override;

    ProxyPluginInstance* getInstance() const noexcept { return instance.get(); }
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

    // The message a node event becomes; none for an unknown event type.
    static std::optional<juce::MidiMessage> toMidiMessage (const Sonvale::grid::HostedMidiEvent& event);

    // What the MIDI buffer reserves: midiCapacity events of up to three bytes
    // with their position and size.
    static constexpr std::size_t midiBufferBytes
        = pluginhostipc::midiCapacity * (sizeof (std::int32_t) + sizeof (std::uint16_t) + 3);

private:
    std::unique_ptr<ProxyPluginInstance> instance;
    bool ready = false;
    double sampleRate = 44100.0;
    int blockSize = 1;
    juce::MidiBuffer midi;
};
