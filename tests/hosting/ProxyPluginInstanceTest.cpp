#include "hosting/ProxyPluginInstance.h"
#include "HostingTestSupport.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>

namespace
{
juce::PluginDescription effectDescription()
{
    juce::PluginDescription d;
    d.name = "Fake Gain";
    d.pluginFormatName = "VST3";
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    return d;
}

std::unique_ptr<ProxyPluginInstance> makeProxy (const juce::String& switches = {})
{
    return std::make_unique<ProxyPluginInstance> (hostingtest::fakeWorker(), "VST3", switches, 0, effectDescription());
}

struct CountingListener : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float v) override
    {
        ++calls;
        last = v;
    }
    void parameterGestureChanged (int, bool) override {}
    std::atomic<int> calls { 0 };
    std::atomic<float> last { -1.0f };
};
} // namespace

TEST (ProxyPluginInstance, DescribesItselfAndStaysSilentUntilPrepared)
{
    auto proxy = makeProxy();
    EXPECT_EQ (proxy->getName(), "Fake Gain");
    juce::PluginDescription copy;
    proxy->fillInPluginDescription (copy);
    EXPECT_TRUE (copy.isDuplicateOf (effectDescription()));
    EXPECT_FALSE (proxy->acceptsMidi());
    EXPECT_FALSE (proxy->hasEditor());
    EXPECT_EQ (proxy->getNumPrograms(), 1);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 3, 1.0f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    proxy->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 3), 0.0f);
    EXPECT_TRUE (midi.isEmpty());

    juce::MemoryBlock state ("keep", 4);
    juce::MemoryBlock untouched ("x", 1);
    proxy->getStateInformation (untouched);
    EXPECT_EQ (untouched.getSize(), 1u);
    proxy->setStateInformation (state.getData(), (int) state.getSize());
    juce::MemoryBlock pending;
    proxy->getStateInformation (pending); // a saver sees the state that waits for the worker
    EXPECT_EQ (pending, state);
}

TEST (ProxyPluginInstance, AStateSetBeforeReadyIsAppliedWhenReady)
{
    auto proxy = makeProxy ("latency=12");
    const char bytes[] = "saved-with-project";
    proxy->setStateInformation (bytes, (int) sizeof bytes);
    proxy->prepareToPlay (44100.0, 128);
    ASSERT_TRUE (proxy->isSandboxReady());
    EXPECT_EQ (proxy->getLatencySamples(), 12);
    juce::MemoryBlock state;
    proxy->getStateInformation (state);
    EXPECT_EQ (state, juce::MemoryBlock (bytes, sizeof bytes));

    // A new block size restarts the worker; the plug-in keeps its state.
    const int firstWorker = proxy->getSandbox().getWorkerProcessId();
    proxy->prepareToPlay (44100.0, 128);
    EXPECT_EQ (proxy->getSandbox().getWorkerProcessId(), firstWorker);
    proxy->prepareToPlay (44100.0, 256);
    ASSERT_TRUE (proxy->isSandboxReady());
    EXPECT_NE (proxy->getSandbox().getWorkerProcessId(), firstWorker);
    juce::MemoryBlock after;
    proxy->getStateInformation (after);
    EXPECT_EQ (after, state);

    proxy->releaseResources();
    EXPECT_FALSE (proxy->isSandboxReady());
    EXPECT_FALSE (proxy->getSandbox().isRegionMapped());
}

TEST (ProxyPluginInstance, BuildsParametersFromTheWorkersList)
{
    auto proxy = makeProxy();
    proxy->prepareToPlay (48000.0, 64);
    ASSERT_TRUE (proxy->isSandboxReady());
    proxy->buildParameters();
    proxy->buildParameters(); // once per proxy
    const auto& params = proxy->getProxyParameters();
    ASSERT_EQ (params.size(), 3u); // the element without an index is skipped
    EXPECT_EQ (params[0]->getName (100), "Gain");
    EXPECT_EQ (params[0]->getName (2), "Ga");
    EXPECT_EQ (params[0]->getLabel(), "dB");
    EXPECT_EQ (params[0]->getParameterID(), "0");
    EXPECT_EQ (params[0]->getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
    EXPECT_EQ (params[0]->getValue(), 0.5f);
    EXPECT_EQ (params[1]->getName (100), "");
    EXPECT_TRUE (params[1]->isBoolean());
    EXPECT_EQ (params[1]->getNumSteps(), 2);
    EXPECT_FALSE (params[2]->isAutomatable());
    EXPECT_FLOAT_EQ (params[2]->getValue(), 0.25f);
    EXPECT_EQ (params[0]->getText (0.5f, 2), "0.500");
    EXPECT_FLOAT_EQ (params[0]->getValueForText ("0.75"), 0.75f);
    // Text from the host: what JUCE's reader would overflow on, or beyond float, reads as 0.
    for (const char* hostile : { "1e99999999999", "-1e99999999999", "1e300", "99999999999999999999999e-5x", "abc" })
        EXPECT_EQ (params[0]->getValueForText (hostile), 0.0f) << hostile;
    EXPECT_EQ (proxy->getParameters().size(), 3);
}

TEST (ProxyPluginInstance, ClearsChannelsBeyondTheWorkersAndQueuesAtMostTheCapacity)
{
    auto proxy = makeProxy();
    proxy->prepareToPlay (48000.0, 64);
    ASSERT_TRUE (proxy->isSandboxReady());
    proxy->buildParameters();
    proxy->setNonRealtime (true); // a deadline a loaded machine always meets
    auto* gain = proxy->getProxyParameters()[0];
    CountingListener listener;
    gain->addListener (&listener);

    for (int i = 0; i < 5000; ++i)
        gain->setValue (i < 4095 ? 0.3f : 0.25f); // change 4096 is the last one queued

    juce::AudioBuffer<float> buffer (10, 64);
    for (int k = 0; k < 10; ++k)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (k, i, 1.0f);
    juce::MidiBuffer midi;
    const int before = listener.calls.load();
    proxy->processBlock (buffer, midi);
    // The worker echoes every change it applied; the block only takes them,
    // the listeners hear the latest one from the message thread.
    EXPECT_EQ (listener.calls.load(), before);
    EXPECT_EQ (gain->getValue(), 0.25f);
    EXPECT_TRUE (hostingtest::pumpUntil ([&] { return listener.calls.load() != before; }));
    EXPECT_EQ (listener.calls.load() - before, 1);
    EXPECT_EQ (listener.last.load(), 0.25f);
    // A stereo proxy configures a stereo worker: channels 2..7 come back
    // silent from the client, 8 and 9 are never sent.
    EXPECT_EQ (buffer.getSample (1, 10), 0.5f); // gain 2 x 0.25
    EXPECT_EQ (buffer.getSample (7, 10), 0.0f);
    EXPECT_EQ (buffer.getSample (8, 10), 0.0f);
    EXPECT_EQ (buffer.getSample (9, 63), 0.0f);
    gain->removeListener (&listener);
}

TEST (ProxyPluginInstance, AWorkerThatCannotLoadLeavesTheProxyNotReady)
{
    auto proxy = makeProxy ("load-fail");
    proxy->prepareToPlay (48000.0, 64);
    EXPECT_FALSE (proxy->isSandboxReady());
    EXPECT_EQ (proxy->getLatencySamples(), 0);
    proxy->buildParameters();
    EXPECT_TRUE (proxy->getProxyParameters().empty());
}

// Changes the worker reports while blocks run on an audio thread reach the
// listeners on the message thread only; the block neither allocates nor
// calls a listener.
TEST (ProxyParamConcurrency, WorkerChangesReachListenersOnTheMessageThreadOnly)
{
    auto proxy = makeProxy();
    proxy->prepareToPlay (48000.0, 64);
    ASSERT_TRUE (proxy->isSandboxReady());
    proxy->buildParameters();
    proxy->setNonRealtime (true);
    auto* gain = proxy->getProxyParameters()[0];

    struct ThreadListener : CountingListener
    {
        void parameterValueChanged (int i, float v) override
        {
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                offMessageThread = true;
            CountingListener::parameterValueChanged (i, v);
        }
        std::atomic<bool> offMessageThread { false };
    } listener;
    gain->addListener (&listener);

    std::atomic<bool> done { false };
    std::atomic<std::uint64_t> audioAllocations { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        zibrotest::ScopedAllocationCounter counter;
        for (int block = 0; block < 50; ++block)
        {
            gain->setValue (block == 49 ? 0.125f : 0.01f * (float) block);
            buffer.clear();
            proxy->processBlock (buffer, midi);
        }
        audioAllocations = counter.allocations();
        done = true;
    });
    while (! done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    audio.join();
    EXPECT_TRUE (hostingtest::pumpUntil ([&] { return listener.last.load() == 0.125f; }));

    EXPECT_FALSE (listener.offMessageThread.load());
    EXPECT_GE (listener.calls.load(), 1);
    EXPECT_EQ (listener.last.load(), 0.125f);
    EXPECT_EQ (audioAllocations.load(), 0u);
    gain->removeListener (&listener);
}

// While a restarted worker is held starting no block runs, however many
// edits come in; the worker gets the latest value of each parameter.
TEST (ProxyPluginInstance, EditsWhileTheWorkerStartsReachItWithTheirLatestValues)
{
    hostingtest::ScopedMarker release;
    ASSERT_TRUE (release.file.create());
    auto proxy = makeProxy ("ready-when=" + release.path());
    proxy->prepareToPlay (48000.0, 64);
    ASSERT_TRUE (proxy->isSandboxReady());
    proxy->buildParameters();
    proxy->setNonRealtime (true);
    auto* gain = proxy->getProxyParameters()[0];

    release.file.deleteFile();
    std::thread restart ([&] { proxy->prepareToPlay (48000.0, 128); }); // a new worker, held starting
    for (int i = 0; i < 6000; ++i)
        gain->setValue (i < 5999 ? 0.001f * (float) (i % 500) : 0.25f); // a long drag
    ASSERT_TRUE (release.file.create());
    restart.join();
    ASSERT_TRUE (proxy->isSandboxReady());

    // The new worker starts in the background; blocks pass silence until it answers.
    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    ASSERT_TRUE (hostingtest::pumpUntil ([&] {
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 128; ++i)
                buffer.setSample (k, i, 1.0f);
        proxy->processBlock (buffer, midi);
        return proxy->getSandbox().getProcessedBlocks() > 0;
    }));
    EXPECT_EQ (buffer.getSample (0, 10), 0.5f); // gain 2 x 0.25
    EXPECT_EQ (gain->getValue(), 0.25f);
}

// On the message thread the state calls never wait for the worker: a save
// hands back the last known state, a restore goes out from the sandbox's
// request thread, and preparing again carries the last known state over. The
// worker here never answers a state read, so the one read it gets (asked for
// in the background after the first load) keeps the sandbox waiting, and a
// read from any of these calls would show in its log.
TEST (ProxyPluginInstance, OnTheMessageThreadStateCallsNeverWaitForTheWorker)
{
    const hostingtest::RequestLog requestLog;
    const auto& log = requestLog.file;
    const auto count = [&log] (const char* wanted) {
        juce::StringArray methods;
        methods.addLines (log.loadFileAsString());
        int n = 0;
        for (const auto& method : methods)
            n += method == wanted ? 1 : 0;
        return n;
    };
    auto proxy = makeProxy ("no-reply=get_state,log=" + log.getFullPathName());
    proxy->setWorkerRequestTimeout (60.0);
    proxy->prepareToPlay (44100.0, 128);
    ASSERT_TRUE (proxy->isSandboxReady());
    ASSERT_TRUE (hostingtest::pumpUntil ([&] { return count ("get_state") == 1; }));
    EXPECT_TRUE (proxy->getSandbox().isWaiting());

    const char given[] = "given-on-the-message-thread";
    proxy->setStateInformation (given, (int) sizeof given);
    juce::MemoryBlock saved;
    proxy->getStateInformation (saved);
    EXPECT_EQ (saved, juce::MemoryBlock (given, sizeof given));
    EXPECT_TRUE (proxy->getSandbox().isWaiting());

    proxy->prepareToPlay (44100.0, 256); // the hung read is given up with its worker
    ASSERT_TRUE (proxy->isSandboxReady());
    ASSERT_TRUE (hostingtest::pumpUntil ([&] { return count ("set_state") == 1; })) << "the new worker gets the state";
    juce::MemoryBlock after;
    proxy->getStateInformation (after);
    EXPECT_EQ (after, juce::MemoryBlock (given, sizeof given));
    proxy->releaseResources();
    EXPECT_FALSE (proxy->getSandbox().isWaiting());
    EXPECT_EQ (count ("get_state"), 1) << "no call here read the state";
}

// Preparing again for a new block size replaces the worker without waiting
// for the new one (it may run on the message thread): the call returns while
// that worker is held starting, blocks pass silence meanwhile, and the latest
// state (the old worker's, or one given meanwhile) reaches the new one once
// it is ready.
TEST (ProxyPluginInstance, PreparingAgainDoesNotWaitForTheNewWorker)
{
    hostingtest::ScopedMarker release;
    ASSERT_TRUE (release.file.create());
    auto proxy = makeProxy ("ready-when=" + release.path());
    proxy->prepareToPlay (48000.0, 64);
    ASSERT_TRUE (proxy->isSandboxReady());
    const char preset[] = "before-the-swap";
    proxy->setStateInformation (preset, (int) sizeof preset);

    release.file.deleteFile();
    proxy->prepareToPlay (48000.0, 128);
    EXPECT_TRUE (proxy->isSandboxReady()) << "the proxy takes blocks at once";
    EXPECT_FALSE (proxy->getSandbox().isReady()) << "the new worker cannot be ready: it was not waited for";

    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    buffer.clear();
    buffer.setSample (0, 5, 1.0f);
    proxy->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 5), 0.0f);
    // A state given now waits for the new worker, and a save meanwhile keeps it.
    const char later[] = "given-while-it-starts";
    proxy->setStateInformation (later, (int) sizeof later);
    juce::MemoryBlock saved;
    proxy->getStateInformation (saved);
    EXPECT_EQ (saved, juce::MemoryBlock (later, sizeof later));

    ASSERT_TRUE (release.file.create());
    ASSERT_TRUE (hostingtest::pumpUntil ([&] {
        for (int i = 0; i < 128; ++i)
            buffer.setSample (0, i, 1.0f);
        proxy->processBlock (buffer, midi);
        return proxy->getSandbox().getProcessedBlocks() > 0;
    }));
    EXPECT_EQ (buffer.getSample (0, 127), 1.0f);
    juce::MemoryBlock state;
    proxy->getStateInformation (state);
    EXPECT_EQ (state, juce::MemoryBlock (later, sizeof later));
}

// Preparing again (a new block size) on the message thread stops the old
// worker; a frozen one ends only at SIGKILL after the stop's grace, which
// the call does not wait for. Deleting the proxy does not wait either.
TEST (ProxyPluginInstance, PreparingAgainDoesNotWaitForAFrozenWorkerToEnd)
{
    auto proxy = makeProxy();
    proxy->prepareToPlay (48000.0, 64);
    ASSERT_TRUE (proxy->isSandboxReady());
    const int frozen = proxy->getSandbox().getWorkerProcessId();
    ASSERT_GT (frozen, 0);
    ASSERT_EQ (::kill (frozen, SIGSTOP), 0);
    ASSERT_TRUE (hostingtest::pumpUntil ([&] { return hostingtest::processState (frozen) == 'T'; }));

    proxy->prepareToPlay (48000.0, 128);
    EXPECT_EQ (hostingtest::processState (frozen), 'T') << "the call waited for the old worker to end";
    EXPECT_TRUE (proxy->isSandboxReady());
    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    ASSERT_TRUE (hostingtest::pumpUntil ([&] {
        for (int i = 0; i < 128; ++i)
            buffer.setSample (0, i, 1.0f);
        proxy->processBlock (buffer, midi);
        return proxy->getSandbox().getProcessedBlocks() > 0;
    })) << "the new worker serves";
    EXPECT_EQ (buffer.getSample (0, 127), 1.0f);
    EXPECT_TRUE (hostingtest::pumpUntil ([&] { return hostingtest::processState (frozen) == '?'; }))
        << "the old worker was left running";

    const int second = proxy->getSandbox().getWorkerProcessId();
    ASSERT_EQ (::kill (second, SIGSTOP), 0);
    ASSERT_TRUE (hostingtest::pumpUntil ([&] { return hostingtest::processState (second) == 'T'; }));
    proxy.reset();
    EXPECT_EQ (hostingtest::processState (second), 'T') << "deleting the proxy waited for its worker to end";
    EXPECT_TRUE (hostingtest::pumpUntil ([&] { return hostingtest::processState (second) == '?'; }));
}

// A replacement that could not start (its program gone for a while) leaves
// the proxy silent; the next preparation, which may come from the message
// thread, starts a worker without waiting for it and hands it the state.
TEST (ProxyPluginInstance, PreparingAgainAfterAFailedStartDoesNotWaitForTheWorker)
{
    const juce::TemporaryFile copy;
    ASSERT_TRUE (hostingtest::fakeWorker().copyFileTo (copy.getFile()));
    ASSERT_TRUE (copy.getFile().setExecutePermission (true));
    hostingtest::ScopedMarker release;
    ASSERT_TRUE (release.file.create());
    ProxyPluginInstance proxy (copy.getFile(), "VST3", "ready-when=" + release.path(), 0, effectDescription());
    proxy.setWorkerStartTimeout (1.0); // a preparation that waited would give up and stay silent
    proxy.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (proxy.isSandboxReady());
    const char preset[] = "kept-across-the-gap";
    proxy.setStateInformation (preset, (int) sizeof preset);
    ASSERT_TRUE (hostingtest::pumpUntil ([&] { return ! proxy.getSandbox().isWaiting(); }));

    ASSERT_TRUE (copy.getFile().deleteFile());
    proxy.prepareToPlay (48000.0, 128);
    EXPECT_FALSE (proxy.isSandboxReady()) << "no worker could start";
    juce::MemoryBlock saved;
    proxy.getStateInformation (saved);
    EXPECT_EQ (saved, juce::MemoryBlock (preset, sizeof preset)) << "a save meanwhile keeps the state";

    ASSERT_TRUE (hostingtest::fakeWorker().copyFileTo (copy.getFile()));
    ASSERT_TRUE (copy.getFile().setExecutePermission (true));
    release.file.deleteFile();
    proxy.prepareToPlay (48000.0, 256);
    EXPECT_TRUE (proxy.isSandboxReady()) << "the call waited for the worker and gave up";
    EXPECT_FALSE (proxy.getSandbox().isReady());

    ASSERT_TRUE (release.file.create());
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    ASSERT_TRUE (hostingtest::pumpUntil ([&] {
        proxy.processBlock (buffer, midi);
        return proxy.getSandbox().getProcessedBlocks() > 0;
    }));
    juce::MemoryBlock state;
    proxy.getStateInformation (state);
    EXPECT_EQ (state, juce::MemoryBlock (preset, sizeof preset));
}

// A worker's change reaches the parameter of its index, whatever order the
// worker listed them in and however few it listed; a change for an index not
// listed reaches none. The list was read while preparing: building on the
// message thread sends the worker no request, so it cannot wait for one.
TEST (ProxyPluginInstance, WorkerChangesFindTheirParameterByIndexNotByPlace)
{
    struct Case
    {
        const char* name;
        const char* list;
        std::vector<int> listed; // the worker indices, in the list's order
    };
    const Case cases[] = {
        { "listed in reverse", "params=2/1/0", { 2, 1, 0 } },
        { "a short list of a high index", "params=7", { 7 } },
        { "shuffled with a gap", "params=5/0/3", { 5, 0, 3 } },
        { "empty", "params=", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const hostingtest::RequestLog requestLog;
        const auto& log = requestLog.file;
        auto proxy = makeProxy (juce::String (c.list) + ",log=" + log.getFullPathName());
        proxy->prepareToPlay (48000.0, 64);
        ASSERT_TRUE (proxy->isSandboxReady());
        proxy->setNonRealtime (true);
        proxy->buildParameters();
        juce::StringArray methods;
        methods.addLines (log.loadFileAsString());
        EXPECT_EQ (std::count (methods.begin(), methods.end(), juce::String ("get_params")), 1) << "the build asked the worker again";
        EXPECT_FALSE (proxy->isWaitingForParameters());
        const auto& params = proxy->getProxyParameters();
        ASSERT_EQ (params.size(), c.listed.size());
        for (std::size_t i = 0; i < params.size(); ++i)
            EXPECT_EQ (params[i]->getWorkerIndex(), c.listed[i]);

        // Indices 0..7 each changed to a value of their own, echoed by the worker.
        const auto valueOf = [] (int index) { return 0.05f * (float) (index + 1); };
        for (int index = 0; index < 8; ++index)
            proxy->enqueueParamChange (index, valueOf (index));
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        buffer.clear();
        proxy->processBlock (buffer, midi);
        ASSERT_GT (proxy->getSandbox().getProcessedBlocks(), 0u);
        for (auto* param : params)
            EXPECT_FLOAT_EQ (param->getValue(), valueOf (param->getWorkerIndex())) << param->getName (20);
    }
}

// Building on the message thread without a list read while preparing (the
// worker refused the first read) asks the worker and returns at once: the
// worker never answers here, or answers only after the call has returned.
// A late list builds the parameters on the message thread while the proxy
// lives, and touches nothing once it is gone.
TEST (ProxyPluginInstance, ParametersAskedOnTheMessageThreadNeverBlockIt)
{
    struct Case
    {
        const char* name;
        const char* switches;
        bool answered;
        bool goneBeforeDelivery;
        bool deletedElsewhere = false; // on another thread, as the reaper deletes
    };
    const Case cases[] = {
        { "never answered, proxy destroyed", "fail-first=get_params,no-reply=get_params", false, true },
        { "answered late, proxy alive", "fail-first=get_params,reply-after=get_params:1500", true, false },
        { "answered late, proxy gone first", "fail-first=get_params,reply-after=get_params:1500", true, true },
        { "answered late, proxy deleted on another thread first", "fail-first=get_params,reply-after=get_params:1500",
          true, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto proxy = makeProxy (c.switches);
        proxy->setWorkerRequestTimeout (60.0); // a call that waited would hold the test this long
        proxy->prepareToPlay (48000.0, 64);
        ASSERT_TRUE (proxy->isSandboxReady());
        ASSERT_TRUE (proxy->getSandbox().lastKnownParameters().isVoid());

        proxy->buildParameters();
        EXPECT_TRUE (proxy->getProxyParameters().empty());
        EXPECT_TRUE (proxy->isWaitingForParameters());
        EXPECT_TRUE (proxy->getSandbox().isWaiting()) << "the call returned only once the worker had answered";
        proxy->buildParameters(); // one request at a time
        if (c.answered)
        {
            // The list arrives while no message is handled: its delivery waits in the queue.
            for (int i = 0; i < 2000 && proxy->getSandbox().isWaiting(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            ASSERT_FALSE (proxy->getSandbox().isWaiting());
            EXPECT_TRUE (proxy->getProxyParameters().empty()) << "built off the message thread";
        }
        if (c.goneBeforeDelivery)
        {
            if (c.deletedElsewhere)
                std::thread ([gone = proxy.release()] { delete gone; }).join();
            proxy.reset();
            for (int i = 0; i < 20; ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            continue;
        }
        ASSERT_TRUE (hostingtest::pumpUntil ([&] { return ! proxy->isWaitingForParameters(); }));
        ASSERT_EQ (proxy->getProxyParameters().size(), 3u);
        EXPECT_EQ (proxy->getProxyParameters()[2]->getWorkerIndex(), 2);
        EXPECT_EQ (proxy->getParameters().size(), 3);
    }
}
