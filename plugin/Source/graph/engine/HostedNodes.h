#pragma once

// Graph nodes that run an external plug-in through a backend the processor
// loads and attaches. The nodes never own the backend; the payload of the node
// carries the plug-in's identity and settings (hostedplugin::Config).
//
// Threads: processAudio on the audio thread reads the backend pointer once per
// block; setBackend is called on the message thread after each bind and before
// the backend is released. toPayload, fromPayload and isHostedPluginKind run on
// the message thread.

#include "graph/GridNode.h"
#include "graph/NodeRegistry.h"

#include <atomic>
#include <cstring>

namespace Sonvale::grid
{
struct HostedMidiEvent
{
    std::int32_t type = 0; // 0 note-on, 1 note-off, 2 pitch bend
    std::int32_t note = 60;
    float velocity = 0.0f;
    std::int32_t value = 8192;
    std::int32_t channel = 1;
};

// Implemented by the plug-in hosting client (in process or the sandbox proxy).
class IHostedPluginBackend
{
public:
    virtual ~IHostedPluginBackend() = default;
    // Audio thread. False when no plug-in is ready.
    virtual bool process (const float* const* inputs, float* const* outputs, std::int32_t numChannels,
                          std::int32_t numSamples) noexcept = 0;
    virtual bool processInstrument (float* const* outputs, std::int32_t numChannels, std::int32_t numSamples,
                                    const HostedMidiEvent* events, std::int32_t numEvents) noexcept = 0;
    virtual std::int32_t latencySamples() const noexcept = 0;
};

namespace hostedplugin
{
struct Config
{
    juce::String pluginId;
    juce::String format;
    juce::String pluginPath;
    std::int32_t descIndex = 0;
    juce::String displayName;
    std::int32_t latency = 0;
    juce::MemoryBlock state;

    // Not defaulted: JUCE's MemoryBlock comparison hands memcmp a null pointer
    // for empty blocks.
    friend bool operator== (const Config& a, const Config& b) noexcept
    {
        return a.pluginId == b.pluginId && a.format == b.format && a.pluginPath == b.pluginPath
               && a.descIndex == b.descIndex && a.displayName == b.displayName && a.latency == b.latency
               && a.state.getSize() == b.state.getSize()
               && (a.state.getSize() == 0 || std::memcmp (a.state.getData(), b.state.getData(), a.state.getSize()) == 0);
    }
};

std::shared_ptr<juce::XmlElement> toPayload (const Config& config);
Config fromPayload (const juce::XmlElement* element);
} // namespace hostedplugin

bool isHostedPluginKind (const NodeKindId& kind) noexcept;

class HostedPluginNode : public GridNode
{
public:
    void setBackend (IHostedPluginBackend* b) noexcept { backend.store (b, std::memory_order_release); }
    IHostedPluginBackend* getBackend() const noexcept { return backend.load (std::memory_order_acquire); }
    void processAudio (ProcessContext& ctx) noexcept override;

private:
    std::atomic<IHostedPluginBackend*> backend { nullptr };
};

class HostedInstrumentNode final : public HostedPluginNode
{
public:
    std::int32_t lastNote = -1;
    void processAudio (ProcessContext& ctx) noexcept override;
};

namespace detail
{
// 14-bit bend that places frequency f on MIDI note m with a +-2 semitone range.
std::int32_t bendFor (double frequency, std::int32_t midiNote) noexcept;
} // namespace detail

// Processor construction: registers "fx.hosted" and "inst.hosted" when absent.
void installHostedNodeFactories (NodeRegistry& registry = NodeRegistry::instance());
} // namespace Sonvale::grid
