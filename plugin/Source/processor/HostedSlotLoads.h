#pragma once

// The sandboxed loads the slots show, apart from the area's header so that
// its users need no plug-in classes: one record per instrument slot (by track
// id) and per chain entry (by chain id and entry id) whose load is running or
// failed. A load that ends with the plug-in in its slot drops its record.
// Message thread.

#include "processor/PluginHosting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <utility>

struct PluginHosting::SlotLoads
{
    struct Load
    {
        juce::PluginDescription description; // loaded again by a restart
        juce::MemoryBlock state;             // chain entries: the state the load hands over
        bool loading = true;
        juce::String failure;                // why it failed; empty while loading
    };
    std::map<int, Load> instruments;
    std::map<std::pair<int, int>, Load> chainEffects;
};
