/*
 * Exercises the request channel between one SidecarProcessManager and a child in serve mode:
 * matching replies to ids, malformed output, time-outs, and what happens to pending requests when
 * either side goes away. The fixture launches the child before each test body. Synchronous calls
 * block the test thread until a reply or an error, while asynchronous outcomes arrive through the
 * message loop, so tests must run waitFor or pump to see them. Tests that need other settings
 * change the shared config and launch again. Several tests rely on the request id counter being
 * common to both kinds of request.
 */
#include "SidecarTestSupport.h"

#include <gtest/gtest.h>

using namespace sidecartest;

namespace
{
// GoogleTest builds a new fixture for each test, so manager, child and id sequence are not shared
// between tests. config is kept as a member so that a test can alter one setting and relaunch with
// the rest unchanged.
class SidecarChannel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        config = childConfig ({ "serve" });
        // A fatal failure in SetUp keeps the test body from running, so the bodies may assume a
        // launched manager.
        ASSERT_TRUE (manager.launch (config));
    }

    juce::var call (const juce::String& method, const juce::var& params, juce::String& error, int timeoutMs = 20000)
    {
        return manager.sendRequestSync (method, params, timeoutMs, error);
    }

    // Predicts the id of the next request. The child answers "id" with the id of the request
    // itself, so a reply of 7 means the next request carries 8. This holds only if nothing else
    // sends a request in between.
    juce::int64 nextId()
    {
        juce::String error;
        const auto id = call ("id", {}, error);
        EXPECT_EQ (error, "");
        return static_cast<juce::int64> (id) + 1;
    }

    SidecarProcessManager::Config config;
    SidecarProcessManager manager;
};

// The callback from record holds a reference to this object, so it must stay alive until the
// callback has run. Plain fields are enough because the callback runs on the message thread, the
// same thread that polls them.
struct AsyncOutcome
{
    bool called = false;
    // Shows a second delivery, which the called flag alone would hide.
    int calls = 0;
    bool onMessageThread = false;
    juce::var result;
    juce::String error;
};

SidecarProcessManager::ResponseCallback record (AsyncOutcome& outcome)
{
    return [&outcome] (const juce::var& result, const juce::String& error)
    {
        outcome.called = true;
        ++outcome.calls;
        outcome.onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        outcome.result = result;
        outcome.error = error;
    };
}
} // namespace

TEST_F (SidecarChannel, SyncEchoRoundTripsParams)
{
    juce::String error;
    const auto params = juce::JSON::parse (R"({"name":"Zibro \u00e9","list":[1,2.5,"three"],"nested":{"x":null}})");
    const auto result = call ("echo", params, error);
    EXPECT_EQ (error, "");
    // Compared as JSON text because two juce::var values that hold separate objects are not equal,
    // even with the same content.
    EXPECT_EQ (juce::JSON::toString (result, true), juce::JSON::toString (params, true));
}

TEST_F (SidecarChannel, ProtocolTable)
{
    struct Case
    {
        const char* method;
        const char* expectedResult; // as JSON; null when an error is expected
        // An empty string stands for success.
        const char* expectedError;
        const char* expectedLog;    // a line the manager must have logged, or null
    };
    // An error that is not an object becomes "Unknown error", and an error beats a result in the
    // same reply. An id sent back as a string or a float still finds its request. A null id
    // matches no request, so that line is logged as a notification. The dropped line of 10485760
    // bytes is 10 * 1024 * 1024.
    const Case cases[] = {
        { "error_object", nullptr, "it broke", nullptr },
        { "error_string", nullptr, "Unknown error", nullptr },
        { "both", nullptr, "error wins", nullptr },
        { "id_string", "\"string id\"", "", nullptr },
        { "id_float", "\"float id\"", "", nullptr },
        { "null_id", "\"after null\"", "", "Sidecar notification: {\"id\":null,\"result\":\"nobody\"}" },
        { "garbage", "\"after garbage\"", "", "Invalid JSON from sidecar: this is not json" },
        { "partial", "\"h\\u00e9llo \\u2713\"", "", nullptr },
        { "spaces", "\"after spaces\"", "", nullptr },
        { "deep", "\"after deep\"", "", "\"result\":[[[[[[[[[[[[" },
        { "bigline", "\"after bigline\"", "", "Dropped a line of 10485760 bytes from sidecar" },
    };
    // The rows share one child and one manager, so each also shows that the odd output of the rows
    // before it left the channel usable.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.method);
        juce::String error;
        const auto result = call (c.method, {}, error);
        EXPECT_EQ (error, juce::String (c.expectedError));
        if (c.expectedResult != nullptr)
        {
            EXPECT_EQ (juce::JSON::toString (result, true), juce::JSON::toString (juce::JSON::fromString (c.expectedResult), true));
        }
        else
        {
            EXPECT_TRUE (result.isVoid());
        }
        if (c.expectedLog != nullptr)
        {
            EXPECT_TRUE (waitForLog (c.expectedLog)) << c.expectedLog;
        }
    }
    EXPECT_TRUE (manager.isRunning());
}

TEST_F (SidecarChannel, UnknownIdsAndLateRepliesAreOnlyLogged)
{
    juce::String error;
    const auto id = nextId();
    // The child first replies with an id 1000000 too high, then with the right one. If the call
    // goes out as id 5, the log must name 1000005 while the call still gets its result.
    EXPECT_EQ (call ("unknown_id", {}, error), juce::var ("after unknown"));
    EXPECT_TRUE (waitForLog ("Response for unknown request ID: " + juce::String (id + 1000000)));

    // A reply that arrives after its synchronous wait gave up.
    const auto lateId = nextId();
    // The child replies after 300 ms but the wait ends at 50 ms, so the reply finds its id no
    // longer pending and is logged as unknown.
    EXPECT_TRUE (call ("sleep", 300, error, 50).isVoid());
    EXPECT_EQ (error, "Request timed out after 50ms");
    EXPECT_TRUE (waitForLog ("Response for unknown request ID: " + juce::String (lateId)));

    // Time-out 0 fails at once unless the reply is already there.
    EXPECT_TRUE (call ("sleep", 100, error, 0).isVoid());
    EXPECT_EQ (error, "Request timed out after 0ms");
    EXPECT_TRUE (manager.isRunning());
}

TEST_F (SidecarChannel, LongNotificationIsLoggedWithItsFirst200Characters)
{
    juce::String error;
    EXPECT_EQ (call ("notify500", {}, error), juce::var (1));
    const juce::String prefix = "Sidecar notification: ";
    ASSERT_TRUE (waitForLog (prefix));
    const auto log = debugLogText();
    const auto line = log.fromLastOccurrenceOf (prefix, false, false).upToFirstOccurrenceOf ("\n", false, false).trimEnd();
    // The prefix has been cut off, so the 200 characters count the notification text alone.
    EXPECT_EQ (line.length(), 200);
    EXPECT_TRUE (line.startsWith ("{\"method\":\"progress\""));
}

TEST_F (SidecarChannel, IdsAreConsecutiveAndNeverResetAcrossRestartsOrLaunches)
{
    juce::String error;
    const auto first = static_cast<juce::int64> (call ("id", {}, error));
    EXPECT_EQ (static_cast<juce::int64> (call ("id", {}, error)), first + 1);

    AsyncOutcome async;
    manager.sendRequest ("id", {}, record (async));
    ASSERT_TRUE (waitFor ([&] { return async.called; }));
    // The asynchronous request takes the next number from the same counter as the two synchronous
    // ones before it.
    EXPECT_EQ (static_cast<juce::int64> (async.result), first + 2);

    // A crash and automatic restart.
    manager.shutdown();
    config.maxRestartAttempts = 1;
    config.restartBackoffMs = 0;
    ASSERT_TRUE (manager.launch (config)); // a new launch: ids still continue
    EXPECT_EQ (static_cast<juce::int64> (call ("id", {}, error)), first + 3);
    // This request uses up id first + 4 although it never gets a reply, which is why the next one
    // is expected to be first + 5.
    call ("crash", 9, error);
    EXPECT_EQ (error, "Sidecar process exited (code -1)");
    ASSERT_TRUE (waitFor ([&] { return manager.isRunning(); }));
    EXPECT_EQ (static_cast<juce::int64> (call ("id", {}, error)), first + 5);
}

TEST_F (SidecarChannel, AsyncRepliesArriveOnTheMessageThread)
{
    AsyncOutcome ok, failed;
    manager.sendRequest ("echo", "hello", record (ok));
    // Both requests are pending together, so each reply must reach its own callback.
    manager.sendRequest ("error_object", {}, record (failed));
    ASSERT_TRUE (waitFor ([&] { return ok.called && failed.called; }));
    EXPECT_TRUE (ok.onMessageThread);
    EXPECT_EQ (ok.result, juce::var ("hello"));
    EXPECT_EQ (ok.error, "");
    EXPECT_TRUE (failed.result.isVoid());
    EXPECT_EQ (failed.error, "it broke");

    // An empty callback is allowed.
    manager.sendRequest ("echo", 1, nullptr);
    juce::String error;
    EXPECT_EQ (call ("echo", 2, error), juce::var (2));
}

TEST_F (SidecarChannel, AsyncRequestsExpireAtTheirDeadline)
{
    // The time-out is part of the config given to launch, so the running child is replaced to
    // apply the 200 ms.
    manager.shutdown();
    config.requestTimeoutMs = 200;
    ASSERT_TRUE (manager.launch (config));
    AsyncOutcome outcome;
    manager.sendRequest ("sleep", 3000, record (outcome));
    ASSERT_TRUE (waitFor ([&] { return outcome.called; }));
    EXPECT_EQ (outcome.error, "Request timed out after 200ms");
    // Gives a second callback for the same request the chance to show up before the calls are
    // counted.
    pump (50);
    EXPECT_EQ (outcome.calls, 1);
}

TEST_F (SidecarChannel, PendingRequestsFailWhenTheChildExitsOrTheManagerShutsDown)
{
    juce::String error;
    call ("exit", 0, error);
    EXPECT_EQ (error, "Sidecar process exited (code 0)");

    // The previous child ended with code 0, so the test launches the next one itself.
    ASSERT_TRUE (manager.launch (config));
    // A final line without a line feed is never delivered.
    call ("nolf_exit", {}, error);
    EXPECT_EQ (error, "Sidecar process exited (code 0)");

    ASSERT_TRUE (manager.launch (config));
    AsyncOutcome pendingAtShutdown;
    // Ten seconds is far longer than the pump below, so the request is still unanswered when
    // shutdown comes.
    manager.sendRequest ("sleep", 10000, record (pendingAtShutdown));
    pump (50);
    manager.shutdown();
    ASSERT_TRUE (waitFor ([&] { return pendingAtShutdown.called; }));
    EXPECT_EQ (pendingAtShutdown.error, "Sidecar shut down");
    EXPECT_TRUE (pendingAtShutdown.onMessageThread);

    // Not running: nothing is written, both kinds fail.
    EXPECT_TRUE (call ("echo", 1, error).isVoid());
    EXPECT_EQ (error, "Sidecar process not running");
    AsyncOutcome notRunning;
    manager.sendRequest ("echo", 1, record (notRunning));
    EXPECT_FALSE (notRunning.called); // posted, not called inline
    ASSERT_TRUE (waitFor ([&] { return notRunning.called; }));
    EXPECT_EQ (notRunning.error, "Sidecar process not running");
}

TEST_F (SidecarChannel, ChildThatStopsReadingCannotBlockTheWriter)
{
    manager.shutdown();
    config.requestTimeoutMs = 500; // bounds the asynchronous write below
    ASSERT_TRUE (manager.launch (config));
    juce::String error;
    EXPECT_EQ (call ("stop_reading", {}, error), juce::var ("stopped reading"));

    // Each request carries more than a pipe holds; the writes must give up.
    const juce::var big (juce::String::repeatedString ("x", 256 * 1024));
    // The first request fills the pipe and the later ones find it full already, so giving up is
    // tested from both states.
    for (int i = 0; i < 3; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE (call ("echo", big, error, 300).isVoid());
        EXPECT_EQ (error, "Request timed out after 300ms");
        // Much looser than the 300 ms time-out, so a slow machine passes while a write that blocks
        // for good is caught.
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (20));
    }
    AsyncOutcome async;
    manager.sendRequest ("echo", big, record (async)); // bounded by requestTimeoutMs, then expires
    const auto start = std::chrono::steady_clock::now();
    manager.shutdown(); // the child dies on SIGTERM
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (20));
    // The callback refers to async, so it must run before the test returns. The error text is left
    // unchecked because either the expiry or the shutdown may end the request first.
    ASSERT_TRUE (waitFor ([&] { return async.called; }));
}
