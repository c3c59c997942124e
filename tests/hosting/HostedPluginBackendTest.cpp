/*
 * Checks how a hosted plug-in's backend turns node events into MIDI and how it behaves before a
 * launch, after a good one and after a failed one. The launching tests run against a fake worker
 * whose behaviour is chosen by switches in the plug-in description. A backend is built first, then
 * launched with a state, and only then do its process calls return true. Tests that process audio
 * also switch to non-realtime first, so a slow machine does not fail them.
 */
#include "hosting/HostedPluginBackend.h"
#include "HostingTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using Sonvale::grid::HostedMidiEvent;

namespace
{
// Cases pass "latency=5" or "load-fail" as switches, or an empty string for a worker with no
// switches.
juce::PluginDescription description (const juce::String& switches)
{
    juce::PluginDescription d;
    d.name = "Fake";
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = switches; // the stand-in worker reads its switches here
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    return d;
}
} // namespace

TEST (HostedPluginBackend, TranslatesNodeEventsToMidi)
{
    struct Case
    {
        HostedMidiEvent event;
        std::vector<juce::uint8> bytes; // empty: no message
    };
    // The first number picks the message: 0 is note on, 1 note off, 2 pitch bend, and 7 gives
    // none. Channels count from 1, so channel 2 yields 0x91. Velocity is scaled by 127 and held to
    // 1 to 127, so 1.3 gives 127; a note off always carries 0 here, whatever its velocity. Bend is
    // held to 14 bits: 20000 becomes 16383, sent as 0x7f 0x7f, and -5 becomes 0.
    const Case cases[] = {
        { { 0, 60, 0.0f, 8192, 1 }, { 0x90, 60, 1 } },   // velocity 0 would be a note off
        { { 0, 60, 0.5f, 8192, 1 }, { 0x90, 60, 64 } },  // 63.5 rounds up
        { { 0, 61, 1.3f, 8192, 2 }, { 0x91, 61, 127 } },
        { { 1, 62, 0.7f, 8192, 1 }, { 0x80, 62, 0 } },
        { { 2, 0, 0.0f, 20000, 1 }, { 0xe0, 0x7f, 0x7f } },
        { { 2, 0, 0.0f, -5, 1 }, { 0xe0, 0, 0 } },
        { { 7, 60, 1.0f, 0, 1 }, {} },
    };
    for (const auto& c : cases)
    {
        const auto message = HostedPluginBackend::toMidiMessage (c.event);
        if (c.bytes.empty())
        {
            EXPECT_FALSE (message.has_value());
            continue;
        }
        // Has to stop the test on failure, because the next statement dereferences the optional.
        ASSERT_TRUE (message.has_value());
        EXPECT_EQ (std::vector<juce::uint8> (message->getRawData(), message->getRawData() + message->getRawDataSize()),
                   c.bytes);
    }
}

TEST (HostedPluginBackend, DoesNothingUntilLaunched)
{
    // A sample rate of 0.0 and a block size of 0 are replaced by 44100 and 1, as the next two
    // checks show.
    HostedPluginBackend backend (hostingtest::fakeWorker(), description ({}), 0, 0.0, 0);
    EXPECT_EQ (backend.getSampleRate(), 44100.0);
    EXPECT_EQ (backend.getBlockSize(), 1);
    EXPECT_FALSE (backend.isReady());
    EXPECT_EQ (backend.latencySamples(), 0);
    std::vector<float> left (32, 3.0f), right (32, 3.0f);
    float* outs[] = { left.data(), right.data() };
    EXPECT_FALSE (backend.process (outs, outs, 2, 32));
    EXPECT_FALSE (backend.processInstrument (outs, 2, 32, nullptr, 0));
    // A refused call leaves the buffers as they were, so the caller has to act on the false result
    // if it wants silence.
    EXPECT_EQ (left[5], 3.0f);
}

TEST (HostedPluginBackend, ProcessesAtMostTwoChannelsThroughTheWorker)
{
    HostedPluginBackend backend (hostingtest::fakeWorker(), description ("latency=5"), 0, 48000.0, 64);
    const char state[] = "node-state";
    // sizeof counts the closing zero, so 11 bytes are sent; the comparison below uses the same
    // size.
    ASSERT_TRUE (backend.launchBlocking (juce::MemoryBlock (state, sizeof state)));
    EXPECT_TRUE (backend.isReady());
    backend.setNonRealtime (true); // a deadline a loaded machine always meets
    EXPECT_EQ (backend.latencySamples(), 5);
    EXPECT_EQ (backend.reportedLatency(), 5);
    EXPECT_EQ (backend.getInstance()->getProxyParameters().size(), 3u);
    juce::MemoryBlock applied;
    backend.getInstance()->getStateInformation (applied);
    EXPECT_EQ (applied, juce::MemoryBlock (state, sizeof state));

    // Inputs of 0.25 and outputs of 9.0 tell three results apart: 0.25 was passed through, 0.0 was
    // written as silence, and 9.0 was never touched.
    std::vector<std::vector<float>> in (6, std::vector<float> (64, 0.25f)), out (6, std::vector<float> (64, 9.0f));
    std::vector<const float*> ins;
    std::vector<float*> outs;
    for (int c = 0; c < 6; ++c)
    {
        ins.push_back (in[(std::size_t) c].data());
        outs.push_back (out[(std::size_t) c].data());
    }
    ins[1] = nullptr; // a missing input is silence, not stale memory
    EXPECT_TRUE (backend.process (ins.data(), outs.data(), 6, 64));
    EXPECT_EQ (out[0][10], 0.25f);
    EXPECT_EQ (out[1][10], 0.0f);
    EXPECT_EQ (out[2][10], 9.0f); // beyond the two channels a node gets

    EXPECT_TRUE (backend.process (ins.data(), outs.data(), 1, 64));
    EXPECT_EQ (out[0][63], 0.25f);

    const HostedMidiEvent note { 0, 60, 1.0f, 8192, 1 };
    EXPECT_TRUE (backend.processInstrument (outs.data(), 2, 64, &note, 1));
    // This sample held 0.25 from the call before, so 0.0 proves that the instrument call wrote the
    // buffer and did not take it as input.
    EXPECT_EQ (out[0][0], 0.0f);
    EXPECT_TRUE (backend.processInstrument (outs.data(), 2, 64, nullptr, 0));

    const auto size = backend.openEmbed ("frame", true);
    EXPECT_EQ (size, juce::Point<int> (320, 200));
    // The callback stores the size before it sets the flag, and the test reads the size only after
    // it has seen the flag. Swapping the two would let it read an unset size.
    std::atomic<bool> told { false };
    juce::Point<int> toldSize;
    backend.openEmbedAsync ("frame", true, [&] (juce::Point<int> s) {
        toldSize = s;
        told.store (true);
    });
    ASSERT_TRUE (hostingtest::pumpUntil ([&] { return told.load(); }));
    EXPECT_EQ (toldSize, juce::Point<int> (320, 200));
}

// A node's block with as many events as the worker takes, or more: the MIDI
// buffer reserved at construction holds them, so the audio thread allocates
// nothing.
TEST (HostedPluginBackend, AFullBlockOfNodeEventsAllocatesNothing)
{
    HostedPluginBackend backend (hostingtest::fakeWorker(), description ({}), 0, 48000.0, 64);
    ASSERT_TRUE (backend.launchBlocking ({}));
    backend.setNonRealtime (true);
    std::vector<float> left (64), right (64);
    float* outs[] = { left.data(), right.data() };
    std::vector<HostedMidiEvent> events;
    // Notes on and off alternate over keys 36 to 95 and channels 1 to 16. For example, i = 61 is a
    // note off for key 37 on channel 14. The 300 extra events go past what the worker takes.
    for (int i = 0; i < (int) pluginhostipc::midiCapacity + 300; ++i)
        events.push_back ({ i % 2, 36 + i % 60, 0.8f, 8192, 1 + i % 16 });
    // One event, exactly the capacity, and more than it. The last must still return true, so a
    // surplus of events does not fail the block.
    for (const int count : { 1, (int) pluginhostipc::midiCapacity, (int) events.size() })
    {
        // Created anew for each count and after the vectors are filled, so the test's own
        // allocations are not counted.
        zibrotest::ScopedAllocationCounter counter;
        EXPECT_TRUE (backend.processInstrument (outs, 2, 64, events.data(), count));
        EXPECT_TRUE (backend.process (outs, outs, 2, 64));
        EXPECT_EQ (counter.allocations(), 0u) << count << " events";
    }
}

TEST (HostedPluginBackend, AFailedLaunchStaysNotReady)
{
    HostedPluginBackend backend (hostingtest::fakeWorker(), description ("load-fail"), 0, 48000.0, 64);
    EXPECT_FALSE (backend.launchBlocking ({}));
    EXPECT_FALSE (backend.isReady());
    EXPECT_EQ (backend.openEmbed ("frame", false), juce::Point<int>());
    // A plain bool is enough here, unlike the atomic in the launched case, because the callback
    // must have run by the time openEmbedAsync returns.
    bool told = false;
    backend.openEmbedAsync ("frame", false, [&] (juce::Point<int> s) {
        told = true;
        EXPECT_EQ (s, juce::Point<int>());
    });
    EXPECT_TRUE (told) << "with no worker the answer comes at once";
}
