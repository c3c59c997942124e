#pragma once

// Process-wide registry of the processor instances: their numbers, labels and
// colours, and the broadcast of settings shared between instances.
//
// Threads: any thread; every operation takes the registry's mutex. A listener
// is called with the mutex released.
// Only the registration and settings broadcast are here so far; the DAW bridge
// and the MTS-ESP master are added by the instance subsystem.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <mutex>
#include <vector>

class SettingsListener
{
public:
    virtual ~SettingsListener() = default;
    virtual void onSettingChanged (juce::String key, juce::var value) = 0;
};

class GlobalInstanceRegistry
{
public:
    struct InstanceInfo
    {
        const void* instance = nullptr;
        int number = -1; // registration order, from 0
        juce::String label;
        juce::Colour colour;
        bool zoda = false;
    };

    static void registerInstance (const void* instance);
    static void unregisterInstance (const void* instance);
    // The registry's number of this instance, -1 when unknown.
    static int findInstance (const void* instance);
    static bool updateInstanceInfo (const void* instance, const juce::String& label, juce::Colour colour, bool zoda);
    static InstanceInfo getInstanceInfo (const void* instance);
    static int getNumInstances();

    static void addSettingsListener (SettingsListener* listener);
    static void removeSettingsListener (SettingsListener* listener);
    // Sends key/value to every listener except the sender.
    static void broadcastSetting (SettingsListener* sender, const juce::String& key, const juce::var& value);
};
