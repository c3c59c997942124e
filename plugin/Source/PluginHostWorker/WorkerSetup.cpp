#include "PluginHostWorker/WorkerSetup.h"

#include <cstdlib>

#include <dirent.h>
#include <dlfcn.h>

namespace zibrohost
{
bool parseWorkerArguments (int argc, const char* const* argv, WorkerArguments& out)
{
    if (argc < 4 || argv == nullptr)
        return false;
    out.shmBase = argv[1];
    out.format = argv[2];
    out.pluginFile = argv[3];
    out.descIndex = argc > 4 ? (int) std::strtol (argv[4], nullptr, 10) : 0;
    return true;
}

AudioSettings audioSettingsFrom (const pluginhostipc::SharedHeader& header)
{
    AudioSettings settings;
    if (header.sampleRate > 0.0)
        settings.sampleRate = header.sampleRate;
    // A negative size would reach the plug-in's own allocations; it is as
    // meaningless as 0 and gets the same default.
    if (header.blockSize > 0)
        settings.blockSize = header.blockSize;
    const auto requested = (std::uint32_t) header.numChannels.load();
    settings.channelCount = requested == 0 ? 2 : (int) std::min<std::uint32_t> (requested, pluginhostipc::maxChannels);
    return settings;
}

void preloadVst3Objects (const juce::File& pluginFile)
{
    const auto binaries = pluginFile.getChildFile ("Contents").getChildFile ("x86_64-linux");
    auto keepLoaded = [] (const juce::String& path) { ::dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_NODELETE); };
    if (binaries.isDirectory())
    {
        if (DIR* dir = ::opendir (binaries.getFullPathName().toRawUTF8()))
        {
            while (const dirent* entry = ::readdir (dir))
            {
                const juce::String name (entry->d_name);
                const auto file = binaries.getChildFile (name);
                if (name.endsWith (".so") && file.existsAsFile())
                    keepLoaded (file.getFullPathName());
            }
            ::closedir (dir);
        }
    }
    else if (pluginFile.hasFileExtension ("so"))
    {
        keepLoaded (pluginFile.getFullPathName());
    }
}

std::unique_ptr<juce::AudioPluginFormat> createPluginFormat (const std::string& formatName)
{
    if (formatName == "VST3")
        return std::make_unique<juce::VST3PluginFormat>();
    return nullptr;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const WorkerArguments& arguments, const AudioSettings& settings,
                                                       juce::String& errorText)
{
    auto format = createPluginFormat (arguments.format);
    if (format == nullptr)
    {
        errorText = "Unsupported format: " + juce::String (arguments.format);
        return nullptr;
    }
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format->findAllTypesForFile (descriptions, juce::String (arguments.pluginFile));
    if (descriptions.isEmpty())
    {
        errorText = "No plugin types in file";
        return nullptr;
    }
    const int index = arguments.descIndex >= 0 && arguments.descIndex < descriptions.size() ? arguments.descIndex : 0;
    juce::String formatError;
    auto instance = format->createInstanceFromDescription (*descriptions[index], settings.sampleRate,
                                                           settings.blockSize, formatError);
    if (instance == nullptr)
        errorText = formatError.isNotEmpty() ? formatError : juce::String ("Unable to load plugin");
    return instance;
}

void preparePlugin (juce::AudioPluginInstance& plugin, const AudioSettings& settings,
                    pluginhostipc::SharedHeader& header)
{
    plugin.setPlayConfigDetails (settings.channelCount, settings.channelCount, settings.sampleRate, settings.blockSize);
    plugin.prepareToPlay (settings.sampleRate, settings.blockSize);
    header.numChannels.store (settings.channelCount);
    header.latencySamples.store (plugin.getLatencySamples());
    header.workerPid.store ((std::int32_t) ::getpid());
    header.status.store (pluginhostipc::statusRunning);
}

void reportLoadFailure (pluginhostipc::SharedHeader& header) noexcept
{
    header.loadFailed.store (1);
    header.status.store (pluginhostipc::statusFailed);
}
} // namespace zibrohost
