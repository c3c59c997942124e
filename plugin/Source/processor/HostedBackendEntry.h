#pragma once

// The backend of one hosted node of a node graph (a plug-in in the worker),
// and whether its worker is still starting.

#include <juce_core/juce_core.h>

#include <memory>

class HostedPluginBackend;

struct HostedBackendEntry
{
    std::shared_ptr<HostedPluginBackend> backend;
    juce::String pluginId;
    bool spawning = false;
    int embedsOutstanding = 0; // editor embeds asked whose size has not come back
};
