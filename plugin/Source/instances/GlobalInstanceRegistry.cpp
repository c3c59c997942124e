#include "instances/GlobalInstanceRegistry.h"

#include <algorithm>

namespace
{
struct Registry
{
    std::mutex mutex;
    std::vector<GlobalInstanceRegistry::InstanceInfo> instances;
    std::vector<SettingsListener*> listeners;
    int nextNumber = 0;
};

Registry& registry()
{
    static Registry r;
    return r;
}
} // namespace

void GlobalInstanceRegistry::registerInstance (const void* instance)
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    if (std::any_of (r.instances.begin(), r.instances.end(), [instance] (auto& i) { return i.instance == instance; }))
        return;
    InstanceInfo info;
    info.instance = instance;
    info.number = r.nextNumber++;
    r.instances.push_back (info);
}

void GlobalInstanceRegistry::unregisterInstance (const void* instance)
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    r.instances.erase (std::remove_if (r.instances.begin(), r.instances.end(),
                                       [instance] (auto& i) { return i.instance == instance; }),
                       r.instances.end());
    if (r.instances.empty())
        r.nextNumber = 0;
}

int GlobalInstanceRegistry::findInstance (const void* instance)
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    for (auto& i : r.instances)
        if (i.instance == instance)
            return i.number;
    return -1;
}

bool GlobalInstanceRegistry::updateInstanceInfo (const void* instance, const juce::String& label, juce::Colour colour,
                                                 bool zoda)
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    for (auto& i : r.instances)
    {
        if (i.instance == instance)
        {
            i.label = label;
            i.colour = colour;
            i.zoda = zoda;
            return true;
        }
    }
    return false;
}

GlobalInstanceRegistry::InstanceInfo GlobalInstanceRegistry::getInstanceInfo (const void* instance)
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    for (auto& i : r.instances)
        if (i.instance == instance)
            return i;
    return {};
}

int GlobalInstanceRegistry::getNumInstances()
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    return static_cast<int> (r.instances.size());
}

void GlobalInstanceRegistry::addSettingsListener (SettingsListener* listener)
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    if (std::find (r.listeners.begin(), r.listeners.end(), listener) == r.listeners.end())
        r.listeners.push_back (listener);
}

void GlobalInstanceRegistry::removeSettingsListener (SettingsListener* listener)
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    r.listeners.erase (std::remove (r.listeners.begin(), r.listeners.end(), listener), r.listeners.end());
}

void GlobalInstanceRegistry::broadcastSetting (SettingsListener* sender, const juce::String& key, const juce::var& value)
{
    std::vector<SettingsListener*> targets;
    {
        auto& r = registry();
        std::lock_guard lock (r.mutex);
        targets = r.listeners;
    }
    for (auto* l : targets)
        if (l != sender)
            l->onSettingChanged (key, value);
}
