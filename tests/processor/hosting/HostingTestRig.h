#pragma once

// Shared by the processor hosting tests: fixture descriptions made known to a
// processor, the worker switch, and waiting on the message thread.

#include "processor/ProcessorFacets.h"
#include "support/KnownFixture.h"
#include "support/PlayingHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace hostingtest
{
using HostPlaying = zibrotest::PlayingHost;

inline ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

using zibrotest::knowFixture;

// Runs the message loop until the condition holds (true) or about a minute
// passes (false): a worker start on a loaded machine takes seconds.
inline bool pumpUntil (const std::function<bool()>& condition, int rounds = 1200)
{
    for (int i = 0; i < rounds && ! condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    return condition();
}

// The state letter of /proc/<pid>/stat ('T' stopped, 'Z' ended but not
// reaped); '?' once the process is gone.
inline char processState (int pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind (')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// Every background load has ended and its completion has run.
bool settleLoads();

// Points the worker lookup at a file for the scope.
struct ScopedWorker
{
    explicit ScopedWorker (const juce::String& path) { ::setenv ("ZIBRO_PLUGIN_HOST_BIN", path.toRawUTF8(), 1); }
    ~ScopedWorker() { ::unsetenv ("ZIBRO_PLUGIN_HOST_BIN"); }
    ScopedWorker (const ScopedWorker&) = delete;
    ScopedWorker& operator= (const ScopedWorker&) = delete;
};

inline float firstParameter (juce::AudioPluginInstance* instance)
{
    return instance != nullptr && ! instance->getParameters().isEmpty() ? instance->getParameters()[0]->getValue() : -1.0f;
}

// A state of the gain fixture with its first parameter at the value.
juce::MemoryBlock gainState (ProcessorFacets& p, const juce::PluginDescription& gain, float value);
} // namespace hostingtest
