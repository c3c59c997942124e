/*
 * Checks how a saved state reaches a hosted plug-in: as a VST3 preset container when it starts
 * with those four letters and is longer, and as the plug-in's own format otherwise. A recording
 * plug-in without a VST3 client shows which states arrive through setStateInformation. The debug
 * log shows a container that could not be applied. A proxy with a fake worker then shows that an
 * empty state leaves the one already set in place.
 */
#include "hosting/HostedPluginState.h"

#include "hosting/ProxyPluginInstance.h"
#include "log/DebugLog.h"
#include "userdata/ZibroPaths.h"
#include "HostingTestSupport.h"
#include "support/NullProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Records what reaches setStateInformation; has no VST3 client extension.
class StateRecorder final : public zibrotest::NullProcessor<juce::AudioPluginInstance>
{
public:
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Recorder"; }
    const juce::String getName() const override { return "Recorder"; }
    void setStateInformation (const void* data, int size) override
    {
        // Counts empty and null calls too, so a test can tell an empty state that was passed on
        // from one that was never sent.
        ++calls;
        last.reset();
        if (data != nullptr && size > 0)
            last.replaceAll (data, (size_t) size);
    }
    int calls = 0;
    juce::MemoryBlock last;
};

// Counts occurrences of the text. Each search starts one character after the last hit, so the loop
// moves on and ends when indexOf returns a negative value.
int linesInDebugLog (const juce::String& line)
{
    const auto text = debuglog::writtenTextForTesting();
    int count = 0;
    for (int at = text.indexOf (line); at >= 0; at = text.indexOf (at + 1, line))
        ++count;
    return count;
}
} // namespace

TEST (HostedPluginState, ChoosesThePresetContainerOnlyForLongerStatesStartingVst3)
{
    struct Case
    {
        juce::MemoryBlock state;
        bool container;
    };
    const Case cases[] = {
        { juce::MemoryBlock ("VST3", 4), false },   // exactly four bytes: the plug-in's own format
        { juce::MemoryBlock ("VST3x", 5), true },
        { juce::MemoryBlock ("vst3xx", 6), false }, // case matters
        { juce::MemoryBlock ("own-state", 9), false },
        { juce::MemoryBlock(), false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (isVst3PresetContainer (c.state), c.container) << c.state.toString();
        StateRecorder plugin;
        applyHostedPluginState (plugin, c.state);
        // A container makes no call because this plug-in offers no VST3 client. Every other state
        // makes one, including the empty one.
        EXPECT_EQ (plugin.calls, c.container ? 0 : 1) << c.state.toString();
        if (! c.container && c.state.getSize() > 0)
        {
            EXPECT_EQ (plugin.last, c.state);
        }
        EXPECT_EQ (plugin.last.getSize(), c.container ? 0u : c.state.getSize());
    }
}

TEST (HostedPluginState, AContainerWithoutAVst3ClientIsLoggedAndChangesNothing)
{
    StateRecorder plugin;
    const juce::String line = "[plugin-state] .vstpreset container failed to apply to Recorder";
    // The log may already hold this line from earlier, so the test compares the count before and
    // after instead of expecting exactly one.
    const int before = linesInDebugLog (line);
    // The length is given because the data contains zeros: 4 letters, 3 zeros, a 1 and 14 more
    // characters make 22. Stopping at the first zero would leave 4 bytes, which is not a
    // container.
    juce::MemoryBlock preset ("VST3\0\0\0\1rest-of-preset", 22);
    applyHostedPluginState (plugin, preset);
    EXPECT_EQ (plugin.calls, 0);
    EXPECT_EQ (linesInDebugLog (line), before + 1);
}

TEST (HostedPluginState, AnEmptyStateSendsNothingToASandboxedPlugin)
{
    juce::PluginDescription d;
    d.name = "Fake Gain";
    d.pluginFormatName = "VST3";
    d.numInputChannels = d.numOutputChannels = 2;
    ProxyPluginInstance proxy (hostingtest::fakeWorker(), "VST3", {}, 0, d);
    const char bytes[] = "kept";
    // Set before prepareToPlay, so the proxy has a state to keep before the empty one arrives.
    proxy.setStateInformation (bytes, (int) sizeof bytes);
    proxy.prepareToPlay (44100.0, 128);
    ASSERT_TRUE (proxy.isSandboxReady());
    applyHostedPluginState (proxy, juce::MemoryBlock());
    juce::MemoryBlock state;
    proxy.getStateInformation (state);
    EXPECT_EQ (state, juce::MemoryBlock (bytes, sizeof bytes));
    // Shows that the proxy does take a new state through the same function, so the kept bytes
    // above are due to the empty state alone.
    applyHostedPluginState (proxy, juce::MemoryBlock ("new", 3));
    proxy.getStateInformation (state);
    EXPECT_EQ (state, juce::MemoryBlock ("new", 3));
    proxy.releaseResources();
}
