#include "hosting/HostedPluginBackend.h"

#include <algorithm>
#include <cmath>

HostedPluginBackend::HostedPluginBackend (const juce::File& workerBinary, const juce::PluginDescription& description,
                                          int descIndex, double processorRate, int processorBlockSize)
    : sampleRate (processorRate > 0.0 ? processorRate : 44100.0), blockSize (std::max (1, processorBlockSize))
{
    const auto pluginFile = description.fileOrIdentifier;
    instance = std::make_unique<ProxyPluginInstance> (workerBinary, description.pluginFormatName, pluginFile,
                                                      descIndex, description);
    instance->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    // Room for a full block of events each way (at most three bytes each,
    // as the worker exchange carries them): the audio thread never grows it.
    midi.ensureSize (midiBufferBytes);
}

HostedPluginBackend::~HostedPluginBackend()
{
    if (instance != nullptr)
        instance->releaseResources();
    midi = {};
    instance.reset();
}

bool HostedPluginBackend::launchBlocking (const juce::MemoryBlock& state)
{
    if (instance == nullptr)
        return false;
    instance->prepareToPlay (sampleRate, blockSize);
    if (! (instance->isSandboxReady() && instance->getSandbox().isReady()))
        return false;
    if (state.getSize() > 0)
        instance->setStateInformation (state.getData(), (int) state.getSize());
    instance->buildParameters();
    ready = true;
    return true;
}

bool HostedPluginBackend::isReady() const
{
    return ready && instance != nullptr && instance->isSandboxReady() && instance->getSandbox().isReady();
}

int HostedPluginBackend::reportedLatency() const
{
    return instance != nullptr ? instance->sandboxReportedLatencySamples() : 0;
}

std::int32_t HostedPluginBackend::latencySamples() const noexcept
{
    return instance != nullptr ? instance->sandboxReportedLatencySamples() : 0;
}

void HostedPluginBackend::setNonRealtime (bool isNonRealtime)
{
    if (instance != nullptr)
        instance->setNonRealtime (isNonRealtime);
}

void HostedPluginBackend::openEditor()
{
    if (instance != nullptr && instance->isSandboxReady())
        instance->openWorkerEditor();
}

void HostedPluginBackend::closeEditor()
{
    if (instance != nullptr && instance->isSandboxReady())
        instance->closeWorkerEditor();
}

namespace
{
// The worker's figures, none unless both are whole and of a size a window can have.
juce::Point<int> embedSize (const juce::var& reply)
{
    constexpr juce::int64 largest = 1 << 15;
    juce::int64 w = 0, h = 0;
    if (! sandboxread::readCount (reply, "w", w) || ! sandboxread::readCount (reply, "h", h) || w > largest
        || h > largest)
        return {};
    return { (int) w, (int) h };
}
} // namespace

juce::Point<int> HostedPluginBackend::openEmbed (const juce::String& shmName, bool parkOffscreen)
{
    if (instance == nullptr || ! instance->isSandboxReady())
        return {};
    return embedSize (instance->openWorkerEmbed (shmName, parkOffscreen));
}

void HostedPluginBackend::openEmbedAsync (const juce::String& shmName, bool parkOffscreen,
                                          std::function<void (juce::Point<int>)> done)
{
    if (instance == nullptr || ! instance->isSandboxReady())
    {
        if (done)
            done ({});
        return;
    }
    instance->openWorkerEmbedAsync (shmName, parkOffscreen, [done = std::move (done)] (const juce::var& reply,
                                                                                        const juce::String&) {
        if (done)
            done (embedSize (reply));
    });
}

void HostedPluginBackend::closeEmbed()
{
    if (instance != nullptr)
        instance->closeWorkerEmbed();
}

void HostedPluginBackend::sendEmbedInput (const juce::String& type, int x, int y, int button, int wheelDir,
                                          juce::int64 keysym, int modifiers)
{
    if (instance != nullptr)
        instance->sendWorkerEmbedInput (type, x, y, button, wheelDir, keysym, modifiers);
}

std::optional<juce::MidiMessage> HostedPluginBackend::toMidiMessage (const Sonvale::grid::HostedMidiEvent& event)
{
    const int channel = std::clamp ((int) event.channel, 1, 16);
    const int note = std::clamp ((int) event.note, 0, 127);
    switch (event.type)
    {
        case 0:
        {
            // Rounded half away from zero and never 0, which would read as a note off.
            const int velocity = std::clamp ((int) std::lround (event.velocity * 127.0f), 1, 127);
            return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
        }
        case 1:
            return juce::MidiMessage::noteOff (channel, note);
        case 2:
            return juce::MidiMessage::pitchWheel (channel, std::clamp ((int) event.value, 0, 16383));
        default:
            return std::nullopt;
    }
}

bool HostedPluginBackend::process (const float* const* inputs, float* const* outputs, std::int32_t numChannels,
                                   std::int32_t numSamples) noexcept
{
    if (! ready || instance == nullptr || outputs == nullptr)
        return false;
    const int ch = std::clamp ((int) numChannels, 1, 2);
    const int samples = std::max (0, (int) numSamples);
    for (int c = 0; c < ch; ++c)
    {
        if (outputs[c] == nullptr)
            continue;
        if (inputs != nullptr && inputs[c] != nullptr)
        {
            if (inputs[c] != outputs[c])
                std::copy_n (inputs[c], samples, outputs[c]);
        }
        else
            std::fill_n (outputs[c], samples, 0.0f);
    }
    // A null output pointer cannot be wrapped: the plug-in gets only the
    // leading channels that exist.
    int usable = 0;
    while (usable < ch && outputs[usable] != nullptr)
        ++usable;
    if (usable == 0)
        return true;
    juce::AudioBuffer<float> buffer (outputs, usable, samples);
    midi.clear();
    instance->processBlock (buffer, midi);
    return true;
}

bool HostedPluginBackend::processInstrument (float* const* outputs, std::int32_t numChannels, std::int32_t numSamples,
                                             const Sonvale::grid::HostedMidiEvent* events,
                                             std::int32_t numEvents) noexcept
{
    if (! ready || instance == nullptr || outputs == nullptr)
        return false;
    const int ch = std::clamp ((int) numChannels, 1, 2);
    const int samples = std::max (0, (int) numSamples);
    if (outputs[0] != nullptr)
        std::fill_n (outputs[0], samples, 0.0f);
    if (numChannels > 1 && outputs[1] != nullptr)
        std::fill_n (outputs[1], samples, 0.0f);

    midi.clear();
    // The worker takes at most midiCapacity events a block; more would only
    // grow the buffer here.
    const int takenEvents = std::min ((int) numEvents, (int) pluginhostipc::midiCapacity);
    for (int i = 0; events != nullptr && i < takenEvents; ++i)
        if (const auto message = toMidiMessage (events[i]))
            midi.addEvent (*message, 0);

    int usable = 0;
    while (usable < ch && outputs[usable] != nullptr)
        ++usable;
    if (usable == 0)
        return true;
    juce::AudioBuffer<float> buffer (outputs, usable, samples);
    instance->processBlock (buffer, midi);
    return true;
}
