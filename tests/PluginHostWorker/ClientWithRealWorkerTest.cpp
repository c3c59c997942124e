// The application's sandbox client and proxy, run against the real worker and
// the fixture plug-ins instead of the stand-in worker: the same paths the
// application takes when a user loads a sandboxed VST3.
#include "WorkerTestSupport.h"
#include "hosting/ProxyPluginInstance.h"
#include "hosting/PluginSandboxClient.h"
#include "sidecar/ChildProcess.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pluginhostipc;

namespace
{
PluginSandboxClient::Options realWorker (const juce::String& plugin, int blockSize = 256)
{
    PluginSandboxClient::Options options;
    options.workerBinary = juce::File (workertest::workerPath());
    options.format = "VST3";
    options.pluginFile = plugin;
    options.sampleRate = 48000.0;
    options.blockSize = blockSize;
    options.numChannels = 2;
    options.blockTimeoutSeconds = 10.0; // behaviour, not speed, on a loaded machine
    return options;
}

struct Stereo
{
    explicit Stereo (int samples) : left ((std::size_t) samples), right ((std::size_t) samples) {}
    void fill (float value)
    {
        std::fill (left.begin(), left.end(), value);
        std::fill (right.begin(), right.end(), value);
    }
    std::vector<float> left, right;
    float* pointers[2] { left.data(), right.data() };
    int samples() const { return (int) left.size(); }
};

bool process (PluginSandboxClient& client, Stereo& in, Stereo& out, juce::MidiBuffer& midi,
              const ParamEvent* params = nullptr, std::uint32_t paramCount = 0, ParamEvent* changes = nullptr,
              std::uint32_t capacity = 0, std::uint32_t* changeCount = nullptr)
{
    return client.processAudio (in.pointers, out.pointers, 2, out.samples(), midi, &midi, params, paramCount, changes,
                                capacity, changeCount);
}
// Polls with the message loop running: the worker's exit is reported there.
bool pumpUntil (const std::function<bool()>& predicate)
{
    return workertest::eventually ([&] {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return predicate();
    }, 60.0);
}
} // namespace

TEST (ClientWithRealWorker, AudioParametersStateAndChanges)
{
    PluginSandboxClient client;
    ASSERT_TRUE (client.start (realWorker (ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH)));
    ASSERT_TRUE (client.waitUntilReady (60.0));
    EXPECT_EQ (client.reportedLatencySamples(), 0);

    Stereo in (256), out (256);
    for (int i = 0; i < 256; ++i)
        in.left[(std::size_t) i] = in.right[(std::size_t) i] = (float) i / 256.0f;
    juce::MidiBuffer midi;
    const ParamEvent halfGain { 0, 0.25f };
    ParamEvent changes[8] {};
    std::uint32_t changeCount = 99;
    ASSERT_TRUE (process (client, in, out, midi, &halfGain, 1, changes, 8, &changeCount));
    EXPECT_EQ (out.left[128], 0.25f);
    EXPECT_EQ (out.right[255], 0.5f * 255.0f / 256.0f);
    EXPECT_EQ (changeCount, 0u); // the application's own changes are not sent back

    const auto parameters = client.getParameters();
    ASSERT_GE (parameters.size(), 3);
    EXPECT_EQ (parameters[0]["name"].toString(), "Gain");
    EXPECT_EQ ((double) parameters[0]["value"], 0.25);
    EXPECT_EQ (parameters[2]["name"].toString(), "Mute");

    const auto state = client.getState(); // the VST3 host's wrapping of the plug-in's own bytes
    ASSERT_GT (state.getSize(), 9u);
    const ParamEvent fullGain { 0, 0.5f };
    ASSERT_TRUE (process (client, in, out, midi, &fullGain, 1));
    EXPECT_EQ (out.left[128], 0.5f);
    ASSERT_TRUE (client.setState (state.getData(), state.getSize()));
    ASSERT_TRUE (process (client, in, out, midi, nullptr, 0, changes, 8, &changeCount));
    EXPECT_EQ (out.left[128], 0.25f);
}

TEST (ClientWithRealWorker, LongBlocksAndMidiThroughTheEmitter)
{
    PluginSandboxClient client;
    ASSERT_TRUE (client.start (realWorker (ZIBRO_FIXTURE_ZIBRO_FIXTURE_EMITTER_PATH, 128)));
    ASSERT_TRUE (client.waitUntilReady (60.0));

    Stereo in (300), out (300);
    for (int i = 0; i < 300; ++i)
        in.left[(std::size_t) i] = in.right[(std::size_t) i] = 1.0f + (float) i;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 5);
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 200); // in the second chunk
    ASSERT_TRUE (process (client, in, out, midi));
    for (int i : { 0, 127, 128, 299 })
        EXPECT_EQ (out.left[(std::size_t) i], 1.0f + (float) i) << i;

    std::vector<std::pair<int, std::vector<juce::uint8>>> events;
    for (const auto meta : midi)
        events.push_back ({ meta.samplePosition, std::vector<juce::uint8> (meta.data, meta.data + meta.numBytes) });
    // The plug-in's SysEx after each note, cut to three bytes by the exchange,
    // is no whole message and never reaches the host.
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0], (std::pair<int, std::vector<juce::uint8>> { 5, { 0x90, 60, 100 } }));
    EXPECT_EQ (events[1], (std::pair<int, std::vector<juce::uint8>> { 200, { 0x90, 62, 90 } }));
}

TEST (ClientWithRealWorker, ProcessingAllocatesNothing)
{
    PluginSandboxClient client;
    ASSERT_TRUE (client.start (realWorker (ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH, 128)));
    ASSERT_TRUE (client.waitUntilReady (60.0));
    Stereo in (128), out (128);
    in.fill (0.5f);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    ASSERT_TRUE (process (client, in, out, midi));
    zibrotest::ScopedAllocationCounter counter;
    for (int block = 0; block < 20; ++block)
        process (client, in, out, midi);
    EXPECT_EQ (counter.allocations(), 0u);
}

TEST (ClientWithRealWorker, PlugInsThatCrashOrHangWhileLoadingNeverBecomeReady)
{
    for (const char* path : { ZIBRO_FIXTURE_ZIBRO_FIXTURE_CRASH_PATH, ZIBRO_FIXTURE_ZIBRO_FIXTURE_HANG_PATH })
    {
        PluginSandboxClient client;
        ASSERT_TRUE (client.start (realWorker (path)));
        EXPECT_FALSE (client.waitUntilReady (3.0)) << path;
        Stereo in (64), out (64);
        in.fill (1.0f);
        out.fill (9.0f);
        juce::MidiBuffer midi;
        EXPECT_FALSE (process (client, in, out, midi));
        EXPECT_EQ (out.left[0], 0.0f);
        client.stop();
    }
}

TEST (ClientWithRealWorker, AProxyListsTheRealParametersAndKeepsItsState)
{
    juce::PluginDescription description;
    description.name = "ZibroFixtureGain";
    description.pluginFormatName = "VST3";
    description.numInputChannels = description.numOutputChannels = 2;
    ProxyPluginInstance proxy (juce::File (workertest::workerPath()), "VST3", ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH, 0,
                               description);
    proxy.prepareToPlay (48000.0, 128);
    ASSERT_TRUE (proxy.isSandboxReady());
    proxy.buildParameters();
    const auto& parameters = proxy.getProxyParameters();
    ASSERT_EQ (parameters.size(), 4u); // the plug-in's three and the VST3 wrapper's bypass
    EXPECT_EQ (parameters[1]->getName (100), "Pan");
    EXPECT_EQ (parameters[2]->getName (100), "Mute");

    proxy.setNonRealtime (true);
    parameters[0]->setValue (0.125f);
    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    for (int i = 0; i < 128; ++i)
        buffer.setSample (0, i, 1.0f);
    juce::MidiBuffer midi;
    proxy.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 64), 0.25f);

    // On the message thread a save takes the last known state: the edit is
    // in it once the sandbox has read the state again.
    ASSERT_TRUE (pumpUntil ([&] { return proxy.getSandbox().isStateCurrent(); }));
    juce::MemoryBlock state;
    proxy.getStateInformation (state);
    ASSERT_GT (state.getSize(), 9u);
    proxy.prepareToPlay (48000.0, 256); // a new worker, the state carried over
    ASSERT_TRUE (proxy.isSandboxReady());
    juce::MemoryBlock after;
    proxy.getStateInformation (after);
    EXPECT_EQ (after, state);
    proxy.releaseResources();
}

// States far past what one reply line can carry are saved and restored
// exactly: the plug-in's random bytes are read from one worker, given to a
// fresh one and read back unchanged.
TEST (ClientWithRealWorker, LargeStatesRoundTripThroughAFreshWorker)
{
    struct Case
    {
        const char* label;
        std::size_t bytes;
    };
    const Case cases[] = { { "1 KB", 1024 }, { "1 MB", 1 << 20 }, { "64 MB", std::size_t (64) << 20 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
#if defined(__SANITIZE_ADDRESS__)
        // Instrumented, the worker needs longer than the 5 s a state reply may
        // take to wrap 64 MB; the plain build runs that case.
        if (c.bytes > (std::size_t (1) << 20))
            continue;
#endif
        auto options = realWorker (ZIBRO_FIXTURE_ZIBRO_FIXTURE_BLOB_PATH);
        juce::MemoryBlock saved;
        {
            ::setenv ("ZIBRO_FIXTURE_BLOB_BYTES", juce::String ((juce::int64) c.bytes).toRawUTF8(), 1);
            PluginSandboxClient first;
            ASSERT_TRUE (first.start (options));
            ASSERT_TRUE (first.waitUntilReady (60.0));
            saved = first.getState();
        }
        ASSERT_GT (saved.getSize(), c.bytes); // the plug-in's bytes in the host's wrapping

        ::setenv ("ZIBRO_FIXTURE_BLOB_BYTES", "16", 1); // a fresh worker starts with other bytes
        PluginSandboxClient second;
        ASSERT_TRUE (second.start (options));
        ASSERT_TRUE (second.waitUntilReady (60.0));
        const auto fresh = second.getState();
        ASSERT_NE (fresh, saved);
        ASSERT_TRUE (second.setState (saved.getData(), saved.getSize()));
        const auto restored = second.getState();
        EXPECT_EQ (restored.getSize(), saved.getSize());
        EXPECT_TRUE (restored == saved);
        ::unsetenv ("ZIBRO_FIXTURE_BLOB_BYTES");
    }
}

// The worker runs under the client's address-space limit: a plug-in that
// allocates without bound ends it with the out-of-memory report, not the
// machine; a plug-in whose loading never returns is stopped at the start
// deadline. Both are failures the client describes.
TEST (ClientWithRealWorker, APlugInThatEatsMemoryOrNeverLoadsIsAFailure)
{
    using Failure = PluginSandboxClient::Failure;
    if (zibro::sidecar::addressSpaceLimitApplies) // a sanitized worker runs without the limit
    {
        PluginSandboxClient client;
        auto options = realWorker (ZIBRO_FIXTURE_ZIBRO_FIXTURE_HOG_PATH, 64);
        options.addressSpaceLimitBytes = std::uint64_t (2) << 30;
        options.blockTimeoutSeconds = 0.5; // the block it dies on is missed
        ASSERT_TRUE (client.start (options));
        ASSERT_TRUE (client.waitUntilReady (60.0));
        Stereo in (64), out (64);
        juce::MidiBuffer midi;
        EXPECT_FALSE (process (client, in, out, midi)); // the plug-in allocates until the limit ends the worker
        ASSERT_TRUE (pumpUntil ([&] { return client.getFailure() != Failure::none; }));
        EXPECT_EQ (client.getFailure(), Failure::outOfMemory);
        EXPECT_EQ (client.describeFailure(), "ran out of memory (limit 2048 MB)");
    }
    {
        PluginSandboxClient client;
        auto options = realWorker (ZIBRO_FIXTURE_ZIBRO_FIXTURE_HANG_PATH);
        options.startTimeoutSeconds = 1.0;
        ASSERT_TRUE (client.start (options));
        EXPECT_FALSE (client.waitUntilReady (60.0));
        EXPECT_EQ (client.getFailure(), Failure::startTimedOut);
        ASSERT_TRUE (pumpUntil ([&] { return client.getWorkerProcessId() < 0; }));
    }
}

// Blocks from a real-time audio thread: the worker's block thread takes its
// class (one priority below) and answers every block, bound to the audio
// thread's CPU, whose own CPU set is left as it was; back at normal
// priority, it follows down and lets the CPU go. Where real-time priority is
// not permitted the test says so.
TEST (ClientWithRealWorker, TheBlockThreadTakesTheAudioThreadsRealtimeClass)
{
    PluginSandboxClient client;
    ASSERT_TRUE (client.start (realWorker (ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH, 128)));
    ASSERT_TRUE (client.waitUntilReady (60.0));

    bool permitted = true;
    int answered = 0, policyAfterRealtime = -1, policyAfterNormal = -1;
    int boundCpu = -1, postedCpu = -2, boundAfterNormal = -1, cpusBefore = 0, cpusAfter = 0;
    std::thread audio ([&] {
        Stereo in (128), out (128);
        in.fill (0.5f);
        juce::MidiBuffer midi;
        cpu_set_t mask;
        ::pthread_getaffinity_np (::pthread_self(), sizeof (mask), &mask);
        cpusBefore = CPU_COUNT (&mask);
        sched_param param {};
        param.sched_priority = 20;
        if (::pthread_setschedparam (::pthread_self(), SCHED_FIFO, &param) != 0)
        {
            permitted = false;
            return;
        }
        for (int i = 0; i < 64; ++i)
            answered += process (client, in, out, midi) && out.left[127] == 0.5f ? 1 : 0;
        policyAfterRealtime = client.header()->workerSchedPolicy.load();
        std::this_thread::sleep_for (std::chrono::milliseconds (50)); // the worker's look after its reply
        boundCpu = client.header()->workerCpu.load();
        postedCpu = client.header()->hostCpu.load();
        ::pthread_getaffinity_np (::pthread_self(), sizeof (mask), &mask);
        cpusAfter = CPU_COUNT (&mask);

        param.sched_priority = 0;
        ::pthread_setschedparam (::pthread_self(), SCHED_OTHER, &param);
        for (int i = 0; i < 300; ++i) // past the client's next look at its class
            process (client, in, out, midi);
        policyAfterNormal = client.header()->workerSchedPolicy.load();
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        boundAfterNormal = client.header()->workerCpu.load();
    });
    audio.join();
    if (! permitted)
        GTEST_SKIP() << "real-time priority is not permitted here";
    EXPECT_EQ (answered, 64);
    EXPECT_EQ (policyAfterRealtime, SCHED_FIFO);
    EXPECT_EQ (client.header()->workerSchedError.load(), 0);
    EXPECT_TRUE (client.getPriorityNotice().isEmpty());
    EXPECT_GT (boundCpu, 0);
    EXPECT_EQ (boundCpu, postedCpu);
    EXPECT_EQ (cpusAfter, cpusBefore);
    EXPECT_EQ (policyAfterNormal, SCHED_OTHER);
    EXPECT_EQ (boundAfterNormal, 0);
}
