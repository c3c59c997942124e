/*
 * Runs 400 blocks of 64 samples on one thread while a second keeps setting the first parameter and
 * the test's own thread keeps fetching the state. The flag set after the last block ends the other
 * two loops, and both threads are joined before the proxy releases its resources.
 */
#include "hosting/ProxyPluginInstance.h"
#include "HostingTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

// The audio thread processes blocks while other threads queue parameter
// changes and read the state, as automation and an autosave would.
TEST (SandboxConcurrencyStress, BlocksRunWhileParametersAndStateAreUsedElsewhere)
{
    juce::PluginDescription d;
    d.name = "Fake";
    d.numInputChannels = 2;
    ProxyPluginInstance proxy (hostingtest::fakeWorker(), "VST3", {}, 0, d);
    proxy.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (proxy.isSandboxReady());
    proxy.buildParameters();
    ASSERT_FALSE (proxy.getProxyParameters().empty());
    proxy.setNonRealtime (true);
    auto* gain = proxy.getProxyParameters()[0];

    std::atomic<bool> done { false };
    std::atomic<int> answered { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        for (int block = 0; block < 400; ++block)
        {
            buffer.clear();
            midi.clear();
            proxy.processBlock (buffer, midi);
            ++answered;
        }
        done.store (true);
    });
    std::thread automation ([&] {
        // The value cycles through 0.00 to 0.99 and so stays within the normalised range: i = 250
        // gives 50 / 100 = 0.5.
        for (int i = 0; ! done.load(); ++i)
            gain->setValue ((float) (i % 100) / 100.0f);
    });
    while (! done.load())
    {
        juce::MemoryBlock state;
        proxy.getStateInformation (state);
    }
    audio.join();
    automation.join();
    EXPECT_EQ (answered.load(), 400);
    proxy.releaseResources();
}
