#pragma once

// Shared by the background loads of hosted instruments and chain effects:
// the count of loads in flight and the worker start done on the loading
// thread, so the message thread never waits for the worker.

#include "hosting/PluginDescriptionIndex.h"
#include "hosting/ProxyPluginInstance.h"
#include "hosting/VST3PluginScanner.h"
#include "log/DebugLog.h"

#include <memory>
#include <optional>

namespace zibro::hosting
{
void countLoad (int delta) noexcept;

// Held by a loading thread from its start to its end.
struct LoadInFlight
{
    LoadInFlight() noexcept { countLoad (1); }
    ~LoadInFlight() { countLoad (-1); }
    LoadInFlight (const LoadInFlight&) = delete;
    LoadInFlight& operator= (const LoadInFlight&) = delete;
};

// What a loading thread needs to start one sandboxed plug-in.
struct SandboxedStart
{
    juce::File worker;
    juce::PluginDescription description;
    int knownClassesInFile = 1;
    double sampleRate = 44100.0;
    int blockSize = 512;
    juce::MemoryBlock state;
    std::uint64_t memoryLimitBytes = PluginSandboxClient::defaultAddressSpaceLimitBytes;
    double requestTimeoutSeconds = PluginSandboxClient::defaultRequestTimeoutSeconds;
    double startTimeoutSeconds = PluginSandboxClient::defaultStartTimeoutSeconds;
    std::size_t maxStateBytes = pluginhostipc::maxStateBytes;
};

// Why a sandboxed load left its proxy not ready, as the slot shows it.
inline juce::String loadFailureOf (ProxyPluginInstance& proxy)
{
    const auto why = proxy.getSandbox().describeFailure();
    return proxy.getName() + " " + (why.isNotEmpty() ? why : juce::String ("failed to load in worker"));
}

// Message thread: the start record of one sandboxed load, or nothing (logged)
// when the worker program is missing. The caller adds the plug-in's state.
inline std::optional<SandboxedStart> prepareSandboxedStart (const juce::File& worker,
                                                           const juce::PluginDescription& description,
                                                           const juce::Array<juce::PluginDescription>& knownTypes,
                                                           double sampleRate, int blockSize)
{
    if (! worker.existsAsFile())
    {
        appendDebugLog ("[Sandbox] worker binary not found: " + worker.getFullPathName());
        return std::nullopt;
    }
    SandboxedStart start;
    start.worker = worker;
    start.description = description;
    start.knownClassesInFile = countKnownClassesInFile (description, knownTypes);
    start.sampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    start.blockSize = blockSize >= 1 ? blockSize : 512;
    return start;
}

// Loading thread: creates the proxy for the right class of the file, starts
// the worker, hands it the state and reads its parameters (the requests that
// wait for the worker, at most the sandbox's start time-out). When the worker
// does not run, the proxy is returned not ready and its sandbox says why.
inline std::unique_ptr<ProxyPluginInstance> startSandboxedPlugin (const SandboxedStart& start)
{
    const int index = findDescriptionIndexInFile (start.description, start.knownClassesInFile,
                                                  VST3PluginScanner::getScannerHelperFile());
    auto proxy = std::make_unique<ProxyPluginInstance> (start.worker, start.description.pluginFormatName,
                                                        start.description.fileOrIdentifier, index, start.description);
    proxy->setPlayConfigDetails (2, 2, start.sampleRate, start.blockSize);
    proxy->setWorkerMemoryLimit (start.memoryLimitBytes);
    proxy->setWorkerRequestTimeout (start.requestTimeoutSeconds);
    proxy->setWorkerStartTimeout (start.startTimeoutSeconds);
    proxy->setWorkerMaxStateBytes (start.maxStateBytes);
    appendDebugLog ("[Sandbox] starting " + start.worker.getFullPathName() + " for " + start.description.name);
    proxy->prepareToPlay (start.sampleRate, start.blockSize);
    if (! proxy->isSandboxReady() || ! proxy->getSandbox().isReady())
        return proxy; // the caller sees it is not ready
    if (start.state.getSize() > 0)
        proxy->setStateInformation (start.state.getData(), (int) start.state.getSize());
    proxy->buildParameters();
    proxy->setLatencySamples (proxy->sandboxReportedLatencySamples());
    return proxy;
}
} // namespace zibro::hosting
