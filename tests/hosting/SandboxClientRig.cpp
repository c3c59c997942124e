#include "SandboxClientRig.h"

#include "HostingTestSupport.h"

namespace sandboxtest
{
PluginSandboxClient::Options optionsFor (const juce::String& switches, int blockSize, int channels)
{
    PluginSandboxClient::Options options;
    options.workerBinary = hostingtest::fakeWorker();
    options.format = "VST3";
    options.pluginFile = switches;
    options.sampleRate = 44100.0;
    options.blockSize = blockSize;
    options.numChannels = channels;
    options.blockTimeoutSeconds = relaxedTimeout;
    return options;
}

bool process (PluginSandboxClient& client, Audio& in, Audio& out, const pluginhostipc::ParamEvent* params,
              std::uint32_t paramCount)
{
    juce::MidiBuffer midi;
    // Channel and sample counts both come from out, so in must be at least as large.
    return client.processAudio (in.pointers.data(), out.pointers.data(), (int) out.pointers.size(), out.samples(),
                                midi, nullptr, params, paramCount, nullptr, 0, nullptr);
}

int countRequests (const juce::File& log, const juce::String& method)
{
    juce::StringArray methods;
    methods.addLines (log.loadFileAsString());
    int n = 0;
    // Whole lines are compared, and an absent log reads as empty and counts as 0.
    for (const auto& logged : methods)
        n += logged == method ? 1 : 0;
    return n;
}

bool processUntilAnswered (PluginSandboxClient& client, Audio& in, Audio& out, int timeoutMs)
{
    return hostingtest::pumpUntil ([&] { return process (client, in, out); }, timeoutMs);
}
} // namespace sandboxtest
