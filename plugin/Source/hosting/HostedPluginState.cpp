#include "hosting/HostedPluginState.h"

#include "log/DebugLog.h"

#include <cstring>

namespace
{
// Hands a preset container to the instance's VST3 client, if it has one.
class PresetSetter final : public juce::ExtensionsVisitor
{
public:
    explicit PresetSetter (const juce::MemoryBlock& s) : state (s) {}

    void visitVST3Client (const VST3Client& client) override
    {
        visited = true;
        applied = client.setPreset (state);
    }

    const juce::MemoryBlock& state;
    bool visited = false;
    bool applied = false;
};
} // namespace

bool isVst3PresetContainer (const juce::MemoryBlock& state) noexcept
{
    return state.getSize() > 4 && std::memcmp (state.getData(), "VST3", 4) == 0;
}

void applyHostedPluginState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
{
    if (isVst3PresetContainer (state))
    {
        // No second attempt through the plug-in's own format: a container is
        // never what that format expects.
        PresetSetter setter (state);
        instance.getExtensions (setter);
        if (! setter.visited || ! setter.applied)
            appendDebugLog ("[plugin-state] .vstpreset container failed to apply to " + instance.getName());
        return;
    }
    instance.setStateInformation (state.getData(), (int) state.getSize());
}
