#include "instances/GlobalInstanceRegistry.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace
{
struct Registry
{
    std::mutex mutex;
    std::vector<GlobalInstanceRegistry::InstanceInfo> instances;
    std::vector<std::pair<const void*, NoteSnapshot>> snapshots; // one per instance, storage reserved
    SharedTuningTable sharedTuning;
    std::atomic<const void*> master { nullptr };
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
    NoteSnapshot empty;
    empty.notes.reserve (NoteSnapshot::reservedNotes);
    r.snapshots.emplace_back (instance, std::move (empty));
    r.master.store (r.instances.front().instance);
}

void GlobalInstanceRegistry::unregisterInstance (const void* instance)
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    r.instances.erase (std::remove_if (r.instances.begin(), r.instances.end(),
                                       [instance] (auto& i) { return i.instance == instance; }),
                       r.instances.end());
    r.snapshots.erase (std::remove_if (r.snapshots.begin(), r.snapshots.end(),
                                       [instance] (auto& s) { return s.first == instance; }),
                       r.snapshots.end());
    r.master.store (r.instances.empty() ? nullptr : r.instances.front().instance);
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

void SharedTuningTable::setName (const char* text) noexcept
{
    name.fill ('\0');
    if (text != nullptr)
        std::strncpy (name.data(), text, maxNameLength);
}

SharedTuningTable SharedTuningTable::twelveTet() noexcept
{
    SharedTuningTable t;
    for (int n = 0; n < 128; ++n)
        t.frequencies[(size_t) n] = 440.0 * std::pow (2.0, (n - 69) / 12.0);
    return t;
}

bool GlobalInstanceRegistry::isMasterInstance (const void* instance) noexcept
{
    return instance != nullptr && registry().master.load() == instance;
}

std::vector<NoteSnapshot> GlobalInstanceRegistry::getNoteSnapshots()
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    std::vector<NoteSnapshot> out;
    out.reserve (r.snapshots.size());
    for (auto& s : r.snapshots)
        out.push_back (s.second);
    return out;
}

namespace
{
void storeSnapshot (Registry& r, const void* instance, const NoteSnapshot& snapshot, bool mayGrow) noexcept
{
    for (auto& s : r.snapshots)
    {
        if (s.first != instance)
            continue;
        auto& dst = s.second.notes;
        const size_t n = mayGrow ? snapshot.notes.size() : std::min (snapshot.notes.size(), dst.capacity());
        dst.assign (snapshot.notes.begin(), snapshot.notes.begin() + (std::ptrdiff_t) n);
        s.second.timeSeconds = snapshot.timeSeconds;
        return;
    }
}
} // namespace

void GlobalInstanceRegistry::updateNoteSnapshot (const void* instance, const NoteSnapshot& snapshot)
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    storeSnapshot (r, instance, snapshot, true);
}

bool GlobalInstanceRegistry::tryUpdateNoteSnapshot (const void* instance, const NoteSnapshot& snapshot) noexcept
{
    auto& r = registry();
    std::unique_lock lock (r.mutex, std::try_to_lock);
    if (! lock.owns_lock())
        return false;
    const bool known = std::any_of (r.snapshots.begin(), r.snapshots.end(), [instance] (auto& s) { return s.first == instance; });
    if (known)
        storeSnapshot (r, instance, snapshot, false);
    return known;
}

SharedTuningTable GlobalInstanceRegistry::getSharedTuning()
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    return r.sharedTuning;
}

bool GlobalInstanceRegistry::hasSharedTuning()
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    return r.sharedTuning.valid;
}

void GlobalInstanceRegistry::setSharedTuning (const SharedTuningTable& table)
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    r.sharedTuning = table;
}

bool GlobalInstanceRegistry::trySetSharedTuning (const SharedTuningTable& table) noexcept
{
    auto& r = registry();
    std::unique_lock lock (r.mutex, std::try_to_lock);
    if (! lock.owns_lock())
        return false;
    r.sharedTuning = table;
    return true;
}

std::optional<bool> GlobalInstanceRegistry::tryHasSharedTuning() noexcept
{
    auto& r = registry();
    std::unique_lock lock (r.mutex, std::try_to_lock);
    if (! lock.owns_lock())
        return std::nullopt;
    return r.sharedTuning.valid;
}
