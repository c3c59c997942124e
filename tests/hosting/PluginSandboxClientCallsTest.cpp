// The sandbox client's editor and state calls, misses and fades, failed and
// frozen workers, and the worker's thread priority.

#include "SandboxClientRig.h"
#include "HostingTestSupport.h"
#include "safeio/UntrustedText.h"
#include "sidecar/ChildProcess.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include <chrono>
#include <csignal>
#include <functional>
#include <limits>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace pluginhostipc;
using namespace sandboxtest;

namespace
{
// A reply completion's outcome, read by the test thread while the request thread writes it.
struct Replies
{
    std::mutex mutex;
    std::vector<std::pair<juce::var, juce::String>> got;

    PluginSandboxClient::ReplyCompletion completion()
    {
        return [this] (const juce::var& reply, const juce::String& error) {
            std::lock_guard<std::mutex> lock (mutex);
            got.emplace_back (reply, error);
        };
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return got.size();
    }
    std::pair<juce::var, juce::String> at (std::size_t i)
    {
        std::lock_guard<std::mutex> lock (mutex);
        return got.at (i);
    }
};

using EditorCall = std::function<void (PluginSandboxClient&, PluginSandboxClient::ReplyCompletion)>;
struct EditorCallCase
{
    const char* method;
    EditorCall call;
};

const EditorCallCase editorCalls[] = {
    { "open_editor", [] (PluginSandboxClient& c, auto done) { c.openEditor (std::move (done)); } },
    { "close_editor", [] (PluginSandboxClient& c, auto done) { c.closeEditor (std::move (done)); } },
    { "open_embed", [] (PluginSandboxClient& c, auto done) { c.openEmbedAsync ("frame", true, std::move (done)); } },
    { "close_embed", [] (PluginSandboxClient& c, auto done) { c.closeEmbed (std::move (done)); } },
    { "embed_input",
      [] (PluginSandboxClient& c, auto done) { c.sendEmbedInput ("move", 3, 4, 0, 0, 0, 0, std::move (done)); } },
};
} // namespace

// The editor calls return at once on the message thread (this one), whether
// or not the worker answers; their completions bring its reply or the error,
// after the requests asked before them.
TEST (PluginSandboxClientFaults, AnEditorCallWithoutAnAnswerNeverHoldsTheCaller)
{
    for (const auto& c : editorCalls)
    {
        SCOPED_TRACE (c.method);
        for (const bool answered : { true, false })
        {
            SCOPED_TRACE (answered ? "answered" : "never answered");
            PluginSandboxClient client;
            auto options = optionsFor (answered ? juce::String ("no-reply=get_state")
                                                : "no-reply=get_state,no-reply=" + juce::String (c.method));
            options.requestTimeoutSeconds = 0.5;
            options.stateRefreshSeconds = 0.0;
            ASSERT_TRUE (client.start (options));
            ASSERT_TRUE (client.waitUntilReady (30.0));

            // A read queued first holds the call back until it times out.
            std::atomic<bool> readDone { false };
            client.requestState ([&] (const juce::String&) { readDone.store (true); });
            Replies replies;
            const auto before = std::chrono::steady_clock::now();
            c.call (client, replies.completion());
            EXPECT_LT (std::chrono::steady_clock::now() - before, std::chrono::milliseconds (200));
            EXPECT_EQ (replies.count(), 0u) << "the call waited for the worker";
            EXPECT_TRUE (client.isWaiting());

            ASSERT_TRUE (hostingtest::pumpUntil ([&] { return replies.count() > 0; }, 30000));
            EXPECT_TRUE (readDone.load()) << "the call ran before the read asked before it";
            const auto [reply, error] = replies.at (0);
            if (answered)
            {
                EXPECT_TRUE (error.isEmpty()) << error;
                EXPECT_FALSE (reply.isVoid());
            }
            else
            {
                EXPECT_TRUE (error.contains ("timed out")) << error;
                EXPECT_TRUE (reply.isVoid());
            }
            if (juce::String (c.method) == "open_embed" && answered)
            {
                EXPECT_EQ ((int) reply.getProperty ("w", 0), 320);
                EXPECT_EQ ((int) reply.getProperty ("h", 0), 200);
            }
            EXPECT_TRUE (hostingtest::pumpUntil ([&] { return ! client.isWaiting(); }, 5000));
            EXPECT_EQ (replies.count(), 1u);
            EXPECT_TRUE (client.isReady());
            EXPECT_EQ (client.getFailure(), PluginSandboxClient::Failure::none);
            EXPECT_TRUE (client.getParameters().isArray()) << "the worker still answers";
        }
    }
}

// Editor calls still queued when the worker stops hear it once each.
TEST (PluginSandboxClientFaults, AStopCancelsTheQueuedEditorCalls)
{
    PluginSandboxClient client;
    auto options = optionsFor ("no-reply=open_editor");
    options.requestTimeoutSeconds = 30.0;
    ASSERT_TRUE (client.start (options));
    ASSERT_TRUE (client.waitUntilReady (30.0));
    Replies replies;
    for (const auto& c : editorCalls)
        c.call (client, replies.completion());
    client.stop();
    ASSERT_EQ (replies.count(), std::size (editorCalls));
    for (std::size_t i = 0; i < replies.count(); ++i)
        EXPECT_TRUE (replies.at (i).second.isNotEmpty());
    EXPECT_FALSE (client.isWaiting());
}

// Inputs a worker does not take never pile up in front of the other requests:
// beyond the bound they are dropped at once, and the ones waiting behind an
// unanswered input are dropped with it.
TEST (PluginSandboxClientFaults, UnansweredEditorInputIsBoundedAndDropped)
{
    PluginSandboxClient client;
    auto options = optionsFor ("no-reply=embed_input");
    options.requestTimeoutSeconds = 30.0; // an input waits 1.5 s of it
    options.stateRefreshSeconds = 0.0;
    ASSERT_TRUE (client.start (options));
    ASSERT_TRUE (client.waitUntilReady (30.0));
    const char known[] = "known";
    ASSERT_TRUE (client.setState (known, sizeof known));

    constexpr int sent = PluginSandboxClient::maxQueuedEmbedInputs + 20;
    Replies replies;
    for (int i = 0; i < sent; ++i)
        client.sendEmbedInput ("move", i, i, 0, 0, 0, 0, replies.completion());
    // The request thread may have taken the first one already.
    EXPECT_GE (replies.count(), 19u);
    EXPECT_LE (replies.count(), 20u);
    for (std::size_t i = 0; i < replies.count(); ++i)
        EXPECT_TRUE (replies.at (i).second.startsWith ("dropped")) << replies.at (i).second;
    EXPECT_FALSE (client.isWaiting()) << "inputs are not waited for, so a slot never flickers \"waiting\"";

    std::atomic<bool> readDone { false };
    juce::String readError;
    client.requestState ([&] (const juce::String& e) {
        readError = e;
        readDone.store (true);
    });
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE (hostingtest::pumpUntil ([&] { return readDone.load(); }, 30000));
    EXPECT_LT (std::chrono::steady_clock::now() - before, std::chrono::seconds (10))
        << "the read waited for every queued input";
    EXPECT_TRUE (readError.isEmpty()) << readError;
    EXPECT_EQ (client.lastKnownState(), juce::MemoryBlock (known, sizeof known));

    ASSERT_EQ (replies.count(), (std::size_t) sent);
    int timedOut = 0;
    for (std::size_t i = 0; i < replies.count(); ++i)
    {
        const auto error = replies.at (i).second;
        timedOut += error.contains ("timed out") ? 1 : 0;
        EXPECT_TRUE (error.contains ("timed out") || error.startsWith ("dropped")) << error;
    }
    EXPECT_EQ (timedOut, 1);
    EXPECT_FALSE (client.isWaiting());
}

// A stop cancels the transfers still queued: each completion hears it once.
TEST (PluginSandboxClientFaults, AStopCancelsTheQueuedStateRequests)
{
    PluginSandboxClient client;
    auto options = optionsFor ("no-reply=get_state");
    options.requestTimeoutSeconds = 30.0;
    ASSERT_TRUE (client.start (options));
    ASSERT_TRUE (client.waitUntilReady (30.0));
    std::atomic<int> completions { 0 };
    for (int i = 0; i < 3; ++i)
        client.requestState ([&] (const juce::String& e) {
            EXPECT_TRUE (e.isNotEmpty());
            ++completions;
        });
    client.stop();
    EXPECT_EQ (completions.load(), 3);
    EXPECT_FALSE (client.isWaiting());
}

// After a noted change the request thread reads the state again, so a save
// that cannot wait still has the plug-in's latest; with none noted it asks nothing.
TEST (PluginSandboxClientFaults, ANotedChangeBringsTheLastKnownStateUpToDate)
{
    const juce::MemoryBlock first ("first", 5), edited ("edited", 6);
    const hostingtest::RequestLog requestLog;
    const auto& log = requestLog.file;
    const auto reads = [&log] { return countRequests (log, "get_state"); };
    PluginSandboxClient client;
    auto options = optionsFor ("edit-state=" + edited.toBase64Encoding() + ",log=" + log.getFullPathName());
    options.stateRefreshSeconds = 0.05;
    ASSERT_TRUE (client.start (options));
    ASSERT_TRUE (client.waitUntilReady (30.0));
    ASSERT_TRUE (client.setState (first.getData(), first.getSize()));
    EXPECT_EQ (reads(), 1) << "a state set is read back in the plug-in's own form";
    EXPECT_TRUE (client.isStateCurrent());

    Audio in (2, 256), out (2, 256);
    const ParamEvent change { 0, 0.5f };
    ASSERT_TRUE (process (client, in, out, &change, 1)); // the worker's state is now "edited"
    juce::Thread::sleep (200);
    EXPECT_EQ (client.lastKnownState(), first) << "nothing noted, nothing read";
    EXPECT_EQ (reads(), 1);
    client.noteStateChanged();
    EXPECT_FALSE (client.isStateCurrent());
    ASSERT_TRUE (hostingtest::pumpUntil ([&] { return client.isStateCurrent(); }, 10000));
    EXPECT_EQ (client.lastKnownState(), edited);
    client.stop();
    EXPECT_EQ (reads(), 2) << "one read for one noted change";
}

// A state over the client's limit is never sent or kept for a restart (no
// worker would take it) and does not replace the last known state; one at
// the limit is sent.
TEST (PluginSandboxClientFaults, AStateOverTheLimitIsNeverSent)
{
    const hostingtest::RequestLog requestLog;
    const auto& log = requestLog.file;
    PluginSandboxClient client;
    auto options = optionsFor ("log=" + log.getFullPathName());
    options.maxStateBytes = 6;
    ASSERT_TRUE (client.start (options));
    ASSERT_TRUE (client.waitUntilReady (30.0));
    const char atLimit[] = "known", overLimit[] = "longer";
    EXPECT_TRUE (client.setState (atLimit, sizeof atLimit));
    EXPECT_FALSE (client.setState (overLimit, sizeof overLimit));
    EXPECT_EQ (client.lastKnownState(), juce::MemoryBlock (atLimit, sizeof atLimit));
    client.restoreWhenReady (juce::MemoryBlock (overLimit, sizeof overLimit));
    EXPECT_EQ (client.lastKnownState(), juce::MemoryBlock (atLimit, sizeof atLimit));
    client.stop();
    EXPECT_EQ (countRequests (log, "set_state"), 1);
}

// Changes given while no worker takes blocks reach the next worker that does,
// the latest value of each, in the order the parameters first changed.
TEST (PluginSandboxClientFaults, ParameterChangesWhileNoWorkerRunsAreAppliedWhenOneComesBack)
{
    enum class Away
    {
        starting,
        killed
    };
    for (const auto away : { Away::killed, Away::starting })
    {
        SCOPED_TRACE (away == Away::starting ? "held starting" : "killed");
        hostingtest::ScopedMarker release;
        release.file.deleteFile();
        PluginSandboxClient client;
        ASSERT_TRUE (client.start (optionsFor ("ready-when=" + release.path(), 64)));
        Audio in (2, 64), out (2, 64);
        in.fill (1.0f);
        if (away == Away::killed)
        {
            ASSERT_TRUE (release.file.create());
            ASSERT_TRUE (client.waitUntilReady (30.0));
            ASSERT_TRUE (process (client, in, out));
            release.file.deleteFile(); // the restarted worker is held starting
            ASSERT_EQ (::kill (client.getWorkerProcessId(), SIGKILL), 0);
            ASSERT_TRUE (hostingtest::pumpUntil ([&] { return ! client.isReady(); }));
        }

        const ParamEvent changes[][2] = { { { 2, 0.9f }, { 0, 0.1f } }, { { 0, 0.25f }, { 1, 0.4f } } };
        for (const auto& block : changes)
            EXPECT_FALSE (process (client, in, out, block, 2));
        ASSERT_TRUE (release.file.create());

        ParamEvent echoed[16] {};
        std::uint32_t echoedCount = 0;
        juce::MidiBuffer midi;
        ASSERT_TRUE (hostingtest::pumpUntil ([&] {
            return client.processAudio (in.pointers.data(), out.pointers.data(), 2, 64, midi, nullptr, nullptr, 0,
                                        echoed, 16, &echoedCount);
        }));
        EXPECT_EQ (out.data[0][63], 0.5f); // gain 2 x 0.25 (where a fade-in after the loss has ended)
        // The stand-in echoes what it applied, in the order it got it.
        ASSERT_EQ (echoedCount, 3u);
        const int order[] = { 2, 0, 1 };
        const float values[] = { 0.9f, 0.25f, 0.4f };
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ (echoed[i].index, order[i]) << i;
            EXPECT_EQ (echoed[i].value, values[i]) << i;
        }
    }
}

// A block without an answer plays the last answered block backwards, fading
// to silence, so the output never steps to zero; a second one is silent and
// the first answer after them fades in. Only deadline misses are counted.
TEST (PluginSandboxClientFaults, AMissFadesTheLastOutputInsteadOfDroppingToSilence)
{
    PluginSandboxClient client;
    auto options = optionsFor ("late-at=3:1500", 64);
    options.blockTimeoutSeconds = 0.25;
    options.stallAfterMisses = 100;
    ASSERT_TRUE (client.start (options));
    ASSERT_TRUE (client.waitUntilReady (30.0));

    Audio in (2, 64), out (2, 64);
    for (int i = 0; i < 64; ++i)
        in.data[0][(std::size_t) i] = in.data[1][(std::size_t) i] = (float) i / 64.0f;
    for (int block = 1; block <= 2; ++block)
        ASSERT_TRUE (process (client, in, out)) << block;
    const float lastHeard = out.data[1][63];
    ASSERT_EQ (client.getMissedBlocks(), 0u);

    EXPECT_FALSE (process (client, in, out)); // the worker sits on block 3
    EXPECT_NEAR (out.data[1][0], lastHeard, 2.0f / 64.0f) << "the miss joins the last sample heard";
    EXPECT_EQ (out.data[1][63], 0.0f);
    for (int i = 1; i < 64; ++i)
        EXPECT_LE (std::abs (out.data[1][(std::size_t) i]), std::abs (out.data[1][(std::size_t) i - 1])) << i;
    EXPECT_EQ (client.getMissedBlocks(), 1u);

    EXPECT_FALSE (process (client, in, out)); // still sitting on it
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (out.data[0][(std::size_t) i], 0.0f) << "a second miss is silent, sample " << i;
    EXPECT_EQ (client.getMissedBlocks(), 2u);

    // Once the worker has let go of block 3 (later still on a loaded
    // machine); the blocks missed meanwhile are silent as the second was.
    in.fill (1.0f);
    ASSERT_TRUE (processUntilAnswered (client, in, out));
    EXPECT_FLOAT_EQ (out.data[0][0], 1.0f / 64.0f);
    EXPECT_FLOAT_EQ (out.data[0][31], 0.5f);
    EXPECT_EQ (out.data[0][63], 1.0f);
    ASSERT_TRUE (process (client, in, out));
    EXPECT_EQ (out.data[0][0], 1.0f) << "only the first answer fades in";
}

// A running plug-in's first block missed (a loaded machine): the sound it
// would have made was cut, so its first answer fades in too.
TEST (PluginSandboxClientFaults, AnAnswerAfterAMissedFirstBlockFadesIn)
{
    PluginSandboxClient client;
    auto options = optionsFor ("late-at=1:1500", 64);
    options.blockTimeoutSeconds = 0.25;
    options.stallAfterMisses = 100;
    ASSERT_TRUE (client.start (options));
    ASSERT_TRUE (client.waitUntilReady (30.0));

    Audio in (2, 64), out (2, 64);
    in.fill (1.0f);
    EXPECT_FALSE (process (client, in, out));
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (out.data[0][(std::size_t) i], 0.0f) << "nothing heard yet: silence, sample " << i;
    ASSERT_TRUE (processUntilAnswered (client, in, out));
    EXPECT_FLOAT_EQ (out.data[0][0], 1.0f / 64.0f);
    EXPECT_EQ (out.data[0][63], 1.0f);
}

// A block with a NaN (which its owner silences and mutes) is never the one a
// later miss plays faded: that miss is silent.
TEST (PluginSandboxClientFaults, ANonFiniteBlockIsNeverPlayedAgainForAMiss)
{
    const auto nan = juce::File::createTempFile ("give-nan");
    const auto hang = juce::File::createTempFile ("hang");
    ASSERT_TRUE (nan.create());
    PluginSandboxClient client;
    auto options = optionsFor ("nan-while=" + nan.getFullPathName() + ",hang-while=" + hang.getFullPathName(), 64);
    options.blockTimeoutSeconds = 0.25;
    options.stallAfterMisses = 100;
    ASSERT_TRUE (client.start (options));
    ASSERT_TRUE (client.waitUntilReady (30.0));

    Audio in (2, 64), out (2, 64);
    in.fill (0.5f);
    ASSERT_TRUE (processUntilAnswered (client, in, out));
    EXPECT_TRUE (std::isnan (out.data[0][32])) << "the worker's NaN comes through to the owner";
    ASSERT_TRUE (hang.create());
    EXPECT_FALSE (process (client, in, out));
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (out.data[(std::size_t) k][(std::size_t) i], 0.0f) << k << ", " << i;
    client.stop();
    nan.deleteFile();
    hang.deleteFile();
}

// Each way a worker fails is kept and described until a worker answers again.
TEST (PluginSandboxClientFaults, AFailedWorkerSaysWhy)
{
    using Failure = PluginSandboxClient::Failure;
    struct Case
    {
        const char* switches;
        Failure expected;
        const char* text;
        bool restarted; // the manager starts another worker by itself
    };
    const Case cases[] = {
        { "load-fail", Failure::loadFailed, "failed to load in worker", false },
        { "crash-at=1", Failure::crashed, "crashed (exit code -1)", true },
        // Without the limit reaching it the stand-in would end with code 7, a crash.
        { "hog-at=1", Failure::outOfMemory, "ran out of memory (limit 1024 MB)", true },
        { "never-ready", Failure::startTimedOut, "did not start in time (not ready within 0.5 s)", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.switches);
        if (c.expected == Failure::outOfMemory && ! zibro::sidecar::addressSpaceLimitApplies)
            continue; // a sanitized worker runs without the limit
        PluginSandboxClient client;
        auto options = optionsFor (c.switches, 64);
        options.addressSpaceLimitBytes = std::uint64_t (1) << 30;
        options.startTimeoutSeconds = 0.5;
        options.blockTimeoutSeconds = 0.5;
        ASSERT_TRUE (client.start (options));
        EXPECT_EQ (client.getFailure(), Failure::none);
        Audio in (2, 64), out (2, 64);
        in.fill (1.0f);
        ASSERT_TRUE (hostingtest::pumpUntil ([&] {
            process (client, in, out);
            return client.getFailure() != Failure::none;
        }));
        EXPECT_EQ (client.getFailure(), c.expected);
        EXPECT_EQ (client.describeFailure(), juce::String (c.text));
        if (! c.restarted)
        {
            EXPECT_FALSE (client.waitUntilReady (0.1));
        }
    }
}

TEST (PluginSandboxClientFaults, AStartThatTimesOutStopsTheWorker)
{
    hostingtest::ScopedMarker release;
    release.file.deleteFile();
    PluginSandboxClient client;
    auto options = optionsFor ("ready-when=" + release.path(), 64);
    options.startTimeoutSeconds = 0.3;
    ASSERT_TRUE (client.start (options));
    EXPECT_FALSE (client.waitUntilReady (30.0)) << "the start deadline ends the wait";
    EXPECT_EQ (client.getFailure(), PluginSandboxClient::Failure::startTimedOut);
    ASSERT_TRUE (hostingtest::pumpUntil ([&] { return client.getWorkerProcessId() < 0; }));

    ASSERT_TRUE (release.file.create());
    client.restart();
    ASSERT_TRUE (client.waitUntilReady (30.0));
    EXPECT_EQ (client.getFailure(), PluginSandboxClient::Failure::none);
}

// Once the stall restarts give up the worker is left silent, until a restart
// is asked for: that one runs whatever the count, and the state comes back.
TEST (PluginSandboxClientFaults, ARestartRevivesAWorkerLeftSilent)
{
    hostingtest::ScopedMarker hang;
    ASSERT_TRUE (hang.file.create());
    PluginSandboxClient client;
    auto options = optionsFor ("hang-while=" + hang.path(), 64);
    options.blockTimeoutSeconds = 0.05;
    options.stallAfterMisses = 2;
    ASSERT_TRUE (client.start (options));
    ASSERT_TRUE (client.waitUntilReady (30.0));
    const char savedState[] = "kept-across";
    ASSERT_TRUE (client.setState (savedState, sizeof savedState));

    Audio in (2, 64), out (2, 64);
    in.fill (1.0f);
    ASSERT_TRUE (hostingtest::pumpUntil ([&] {
        process (client, in, out);
        return client.describeFailure() == "keeps stalling; left silent";
    }, 60000));
    EXPECT_EQ (client.getFailure(), PluginSandboxClient::Failure::stalled);
    EXPECT_GE (client.getWorkerFailures(), 4u);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_TRUE (client.isStalled()) << "no restart of its own any more";

    hang.file.deleteFile();
    client.restart();
    ASSERT_TRUE (processUntilAnswered (client, in, out));
    EXPECT_EQ (client.getFailure(), PluginSandboxClient::Failure::none);
    EXPECT_EQ (out.data[0][63], 1.0f);
    const auto state = client.getState();
    ASSERT_EQ (state.getSize(), sizeof savedState);
    EXPECT_EQ (std::memcmp (state.getData(), savedState, sizeof savedState), 0);
}

// A real-time worker's block thread runs on the audio thread's CPU, one
// priority below it: a plug-in stuck in a loop there never keeps the audio
// thread from its next blocks, and the worker is restarted.
TEST (PluginSandboxClientPriority, AWorkerStuckOnTheAudioThreadsCpuNeverHoldsItUp)
{
    hostingtest::ScopedMarker marker;
    marker.file.deleteFile();
    PluginSandboxClient client;
    auto options = optionsFor ("spin-at=40,once=" + marker.path(), 64);
    options.blockTimeoutSeconds = 0.05;
    options.stallAfterMisses = 3;
    ASSERT_TRUE (client.start (options));
    ASSERT_TRUE (client.waitUntilReady (30.0));
    const int firstWorker = client.getWorkerProcessId();

    std::atomic<bool> permitted { true }, stop { false }, answeredAgain { false };
    std::atomic<int> boundBeforeFault { -1 }, missed { 0 };
    std::thread audio ([&] {
        sched_param param {};
        param.sched_priority = 20;
        if (::pthread_setschedparam (::pthread_self(), SCHED_FIFO, &param) != 0)
        {
            permitted = false;
            return;
        }
        Audio in (2, 64), out (2, 64);
        in.fill (0.25f);
        for (int i = 0; i < 39; ++i)
            process (client, in, out);
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        boundBeforeFault = client.header()->workerCpu.load() == client.header()->hostCpu.load()
                               ? client.header()->workerCpu.load()
                               : 0;
        while (! stop.load())
        {
            if (process (client, in, out))
                answeredAgain = answeredAgain.load() || client.getWorkerProcessId() != firstWorker;
            else
                ++missed;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
    const bool recovered = hostingtest::pumpUntil ([&] { return answeredAgain.load() || ! permitted.load(); });
    stop = true;
    audio.join();
    if (! permitted)
        GTEST_SKIP() << "real-time priority is not permitted here";
    EXPECT_GT (boundBeforeFault.load(), 0) << "bound to the audio thread's CPU before the fault";
    EXPECT_TRUE (recovered) << "a new worker answers";
    EXPECT_GE (missed.load(), 3);
    EXPECT_NE (client.getWorkerProcessId(), firstWorker);
}

// A worker refused real-time priority (the stand-in answers EPERM, as one
// without the permission would) keeps answering at normal priority; the
// client says so once, and so does the program-wide flag. A worker that
// follows the class leaves no notice.
TEST (PluginSandboxClientPriority, ARefusedRealtimeClassIsNoticedAndBlocksGoOn)
{
    struct Case
    {
        const char* switches;
        bool refused;
    };
    for (const Case c : { Case { "", false }, Case { "refuse-priority", true } })
    {
        PluginSandboxClient client;
        ASSERT_TRUE (client.start (optionsFor (c.switches, 64)));
        ASSERT_TRUE (client.waitUntilReady (30.0));
        bool permitted = true;
        int answered = 0;
        std::thread audio ([&] {
            sched_param param {};
            param.sched_priority = 20;
            if (::pthread_setschedparam (::pthread_self(), SCHED_FIFO, &param) != 0)
            {
                permitted = false;
                return;
            }
            Audio in (2, 64), out (2, 64);
            in.fill (0.25f);
            for (int i = 0; i < 32; ++i)
                answered += process (client, in, out) && out.data[0][63] == 0.25f ? 1 : 0;
        });
        audio.join();
        if (! permitted)
            GTEST_SKIP() << "real-time priority is not permitted here";
        EXPECT_EQ (answered, 32) << c.switches;
        if (c.refused)
        {
            ASSERT_TRUE (hostingtest::pumpUntil ([&] { return client.getPriorityNotice().isNotEmpty(); }));
            EXPECT_EQ (client.getPriorityNotice(), "Real-time priority refused for the plug-in worker (SCHED_FIFO 20: "
                                                   + juce::String (std::strerror (EPERM))
                                                   + "); its audio runs at normal priority");
            EXPECT_TRUE (PluginSandboxClient::realtimePriorityRefused());
            EXPECT_EQ (client.header()->workerSchedPolicy.load(), SCHED_OTHER);
        }
        else
        {
            hostingtest::pumpUntil ([] { return false; }, 100); // room for a notice that must not come
            EXPECT_TRUE (client.getPriorityNotice().isEmpty());
            EXPECT_EQ (client.header()->workerSchedPolicy.load(), SCHED_FIFO);
        }
    }
}
