// Hosted plug-ins in the effect chains: the format manager they are created
// with, the choice between in process and the sandbox worker, and the
// background load that puts a sandboxed plug-in into its waiting entry.

#include "processor/SonvaleProcessor.h"

#include "hosting/HostedPluginState.h"
#include "hosting/ProxyPluginInstance.h"
#include "log/DebugLog.h"

#include <cstdlib>
#include <thread>

juce::AudioPluginFormatManager& SonvaleProcessor::getPluginFormatManager()
{
    if (pluginFormats == nullptr)
    {
        pluginFormats = std::make_unique<juce::AudioPluginFormatManager>();
        pluginFormats->addFormat (new juce::VST3PluginFormat());
    }
    return *pluginFormats;
}

juce::File SonvaleProcessor::getPluginHostBinary()
{
    if (const char* env = std::getenv ("ZIBRO_PLUGIN_HOST_BIN"); env != nullptr && juce::File::isAbsolutePath (env))
        if (const juce::File f (juce::String::fromUTF8 (env)); f.existsAsFile())
            return f;
    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    const auto beside = folder.getChildFile ("ZibroPluginHost");
    if (beside.existsAsFile())
        return beside;
    auto dir = folder;
    for (int i = 0; i < 6 && dir.getParentDirectory() != dir; ++i, dir = dir.getParentDirectory())
    {
        const auto built = dir.getChildFile ("ZibroPluginHost_artefacts").getChildFile ("Release").getChildFile ("ZibroPluginHost");
        if (built.existsAsFile())
            return built;
    }
    return beside;
}

bool SonvaleProcessor::shouldSandboxChainEffect (int sidechainSourceTrackId)
{
    // Read once per process: a change of the variable applies to the next run.
    static const bool switchedOn = []
    {
        const char* env = std::getenv ("ZIBRO_SANDBOX_PLUGINS");
        return env != nullptr && juce::String (env).getIntValue() != 0;
    }();
    return switchedOn && sidechainSourceTrackId < 0 && getPluginHostBinary().existsAsFile();
}

AirwindowsEffectChain* SonvaleProcessor::findChainForId (int chainId) noexcept
{
    if (chainId == -1)
        return &busChainA;
    if (chainId == -3)
        return &busChainB;
    const int position = trackIndexForId (chainId);
    return position >= 0 && position < (int) trackChains.size() ? &trackChains[(size_t) position] : nullptr;
}

void SonvaleProcessor::loadChainVST3EffectSandboxed (int chainId, int effectId, const juce::PluginDescription& description,
                                                     const juce::MemoryBlock& state)
{
    const auto worker = getPluginHostBinary();
    if (! worker.existsAsFile())
    {
        appendDebugLog ("[Sandbox] worker binary not found: " + worker.getFullPathName());
        return;
    }
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    const int block = getBlockSize() >= 1 ? getBlockSize() : 512;
    auto proxy = std::make_shared<std::unique_ptr<ProxyPluginInstance>> (std::make_unique<ProxyPluginInstance> (
        worker, description.pluginFormatName, description.fileOrIdentifier, 0, description));
    (*proxy)->setPlayConfigDetails (2, 2, rate, block);

    const auto pluginId = description.createIdentifierString();
    const auto name = description.name;
    const auto workerName = worker.getFileName();
    auto alive = aliveFlag;
    // Launching waits for the worker (up to 15 s): never on the message thread.
    std::thread ([this, alive, proxy, chainId, effectId, pluginId, name, workerName, state, rate, block]
    {
        if (! alive->load())
            return;
        auto& instance = **proxy;
        instance.prepareToPlay (rate, block);
        const bool ok = instance.isSandboxReady() && instance.getSandbox().isReady();
        juce::MessageManager::callAsync ([this, alive, proxy, chainId, effectId, pluginId, name, workerName, state, ok]
        {
            if (! alive->load())
                return;
            auto* chain = findChainForId (chainId);
            if (chain == nullptr)
                return;
            if (! ok)
            {
                appendDebugLog ("[Sandbox] effect failed to load in worker: " + name);
                return;
            }
            auto& instance = **proxy;
            if (state.getSize() > 0)
                instance.setStateInformation (state.getData(), (int) state.getSize());
            instance.buildParameters();
            instance.setLatencySamples (instance.isSandboxReady() ? instance.sandboxReportedLatencySamples() : 0);
            if (! chain->adoptVST3Instance (effectId, std::move (*proxy), pluginId))
                return;
            recomputeEffectChainLatency();
            appendDebugLog ("[Sandbox] VST3 effect loaded sandboxed on track " + juce::String (chainId) + " ("
                            + name + ") via " + workerName);
            markStateDirty();
        });
    }).detach();
}
