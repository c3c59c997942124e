/*
 * Follows a SidecarProcessManager through the life of its child: launch, exit, crash, restart with
 * growing backoff, health checks, shutdown and destruction. The manager posts its notifications to
 * the message thread, so a RecordingListener sees them only while a test runs waitForEvent,
 * waitFor or pump. The tests compare that recorded event order with the debug log and with the
 * state of the real process. Log text builds up across tests, which is why some of them compare
 * with an earlier snapshot. Listeners are declared before their manager so that they are destroyed
 * after it.
 */
#include "SidecarTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using namespace sidecartest;

namespace
{
// True only when the process has ended and been collected. A running child makes waitpid return 0
// and a zombie makes it return the pid, so both give false. The kill with signal 0 sends nothing
// and only asks whether the pid still exists.
bool processGone (int pid)
{
    int status = 0;
    return waitpid (pid, &status, WNOHANG) == -1 && errno == ECHILD && (::kill (pid, 0) == -1);
}
} // namespace

TEST (SidecarLifecycle, FaultTable)
{
    const zibrotest::ScopedTempDir dir;
    // The file exists, so launch accepts it and the failure comes later, from exec in the child. A
    // missing path, tested separately, is refused by launch itself.
    const auto notProgram = juce::File ((dir.path() / "not-a-program").string());
    notProgram.replaceWithText ("plain text");

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        bool execFailure;
        std::string expectedEvent;
        const char* expectedLog;
    };
    // Only exit code 0 counts as a normal stop. Any other code is a crash, including -1 for a
    // child ended by a signal and 127 for a failed exec.
    const Case cases[] = {
        { "exit 0", { "exit", "0" }, false, "stopped 0", "Sidecar exited normally" },
        { "exit 3", { "exit", "3" }, false, "crashed Exit code 3", "Sidecar crashed with exit code 3" },
        { "SIGKILL", { "signal", "9" }, false, "crashed Exit code -1", "Sidecar crashed with exit code -1" },
        { "SIGSEGV", { "signal", "11" }, false, "crashed Exit code -1", "Sidecar crashed with exit code -1" },
        { "exec failure", {}, true, "crashed Exit code 127", "Sidecar crashed with exit code 127" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordingListener listener;
        SidecarProcessManager manager;
        manager.addListener (&listener);
        auto config = childConfig (c.arguments);
        if (c.execFailure)
            config.executable = notProgram;

        ASSERT_TRUE (manager.launch (config));
        ASSERT_TRUE (listener.waitForEvent (c.expectedEvent));
        EXPECT_TRUE (waitFor ([&] { return ! manager.isRunning(); }));
        EXPECT_TRUE (waitForLog (c.expectedLog));
        // Leaves time for an unwanted further event, such as a restart, before the list is
        // required to hold exactly two.
        pump (50);
        EXPECT_EQ (listener.events(), (std::vector<std::string> { "started", c.expectedEvent }));
        EXPECT_EQ (manager.getChildProcessId(), -1);
        manager.removeListener (&listener);
    }
    // maxRestartAttempts 0 gives up at the first crash.
    EXPECT_TRUE (logContains ("Max restart attempts (0) reached, giving up"));
}

TEST (SidecarLifecycle, MissingProgramFailsWithoutNotification)
{
    RecordingListener listener;
    SidecarProcessManager manager;
    manager.addListener (&listener);
    auto config = childConfig ({});
    config.executable = juce::File ("/nonexistent/zibro-helper");
    EXPECT_FALSE (manager.launch (config));
    EXPECT_FALSE (manager.isRunning());
    EXPECT_TRUE (logContains ("Cannot launch: binary not found at /nonexistent/zibro-helper"));
    // The refusal is already known from the return value; pumping would deliver a notification if
    // one had been queued.
    pump (100);
    EXPECT_TRUE (listener.events().empty());
}

TEST (SidecarLifecycle, DefaultBackoffDoublesThenGivesUpUntilTheNextLaunch)
{
    RecordingListener listener;
    SidecarProcessManager manager;
    manager.addListener (&listener);
    auto config = childConfig ({ "exit", "5" });
    config.maxRestartAttempts = 3; // the defaults: 3 attempts, 1000 ms base
    config.restartBackoffMs = 1000;

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE (manager.launch (config));
    ASSERT_TRUE (waitForLog ("Max restart attempts (3) reached, giving up", 60000));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The three waits come to 7000 ms, and the check allows 100 ms less for timer rounding.
    EXPECT_GE (elapsed, std::chrono::milliseconds (6900)); // 1000 + 2000 + 4000 ms of backoff at least

    for (const char* line : { "Restarting sidecar (attempt 1/3, backoff 1000ms)", "Restarting sidecar (attempt 2/3, backoff 2000ms)",
                              "Restarting sidecar (attempt 3/3, backoff 4000ms)" })
        EXPECT_TRUE (logContains (line)) << line;

    // One launch and three restarts make four runs, so the fourth crash is the last event to wait
    // for.
    ASSERT_TRUE (listener.waitForEvent ("crashed Exit code 5", 4));
    pump (100);
    const std::vector<std::string> expected { "started",   "crashed Exit code 5", "restarting 1", "started",
                                              "crashed Exit code 5", "restarting 2", "started",   "crashed Exit code 5",
                                              "restarting 3", "started", "crashed Exit code 5" };
    // The whole sequence is compared, so a missing, repeated or misplaced notification fails. No
    // "restarting" follows the fourth crash.
    EXPECT_EQ (listener.events(), expected);
    EXPECT_FALSE (manager.isRunning());

    // A new launch starts counting again.
    config.restartBackoffMs = 10;
    config.maxRestartAttempts = 1;
    ASSERT_TRUE (manager.launch (config));
    // The listener still holds the events of the first launch, so the new one is recognised by a
    // second "restarting 1". Without a reset of the counter it would not appear.
    ASSERT_TRUE (listener.waitForEvent ("restarting 1", 2));
    EXPECT_TRUE (waitForLog ("Max restart attempts (1) reached, giving up"));
}

TEST (SidecarLifecycle, RestartBringsTheChildBackAndShutdownDuringBackoffIsPrompt)
{
    RecordingListener listener;
    SidecarProcessManager manager;
    manager.addListener (&listener);
    auto config = childConfig ({ "serve" });
    config.maxRestartAttempts = 2;
    config.restartBackoffMs = 10;
    ASSERT_TRUE (manager.launch (config));

    juce::String error;
    // The child dies before it can answer, so the pending request ends with the exit error. That
    // also tells the test that the crash has been noticed.
    manager.sendRequestSync ("crash", 9, 20000, error);
    EXPECT_EQ (error, "Sidecar process exited (code -1)");
    ASSERT_TRUE (listener.waitForEvent ("started", 2));
    ASSERT_TRUE (waitFor ([&] { return manager.isRunning(); }));
    EXPECT_EQ (manager.sendRequestSync ("ping", {}, 20000, error), juce::var ("pong"));
    EXPECT_EQ (error, "");

    // Now a long backoff: shutdown must not wait it out.
    config.restartBackoffMs = 60000;
    // Launches while the earlier child is still running, which replaces it and brings the 60
    // second backoff into force.
    ASSERT_TRUE (manager.launch (config));
    manager.sendRequestSync ("crash", 9, 20000, error);
    // Waiting for this line makes sure that the shutdown falls inside the backoff and not before
    // it.
    ASSERT_TRUE (waitForLog ("backoff 60000ms"));
    const auto start = std::chrono::steady_clock::now();
    manager.shutdown();
    // Half of the backoff: a shutdown that waited it out could not pass, while a slow machine
    // still can.
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (30));
    EXPECT_FALSE (manager.isRunning());
}

TEST (SidecarLifecycle, ChildIgnoringEndOfFileAndSigtermIsKilledAfterThreeSeconds)
{
    SidecarProcessManager manager;
    ASSERT_TRUE (manager.launch (childConfig ({ "stubborn" })));
    const int pid = manager.getChildProcessId();
    ASSERT_GT (pid, 0);
    // A fresh process does not ignore SIGTERM yet. Shutting down too early would let the signal
    // end it, and the grace period would never be measured.
    ASSERT_TRUE (waitFor ([pid] { return processIgnoresSignal (pid, SIGTERM); }));

    const auto start = std::chrono::steady_clock::now();
    manager.shutdown();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // A lower bound of almost three seconds shows that the child was given its grace before it was
    // killed.
    EXPECT_GE (elapsed, std::chrono::milliseconds (2900));
    EXPECT_TRUE (processGone (pid));
    EXPECT_TRUE (logContains ("Sidecar shut down"));
}

TEST (SidecarLifecycle, ShutdownWithoutWaitingLeavesTheStubbornChildsKillToTheBackground)
{
    SidecarProcessManager manager;
    ASSERT_TRUE (manager.launch (childConfig ({ "stubborn" })));
    const int pid = manager.getChildProcessId();
    ASSERT_GT (pid, 0);
    ASSERT_TRUE (waitFor ([pid] { return processIgnoresSignal (pid, SIGTERM); }));

    // Returns while the child is still alive. The manager forgets the child at once, so its state
    // and pid are cleared although the process exists for a while longer.
    manager.shutdownWithoutWaiting();
    EXPECT_FALSE (manager.isRunning());
    EXPECT_EQ (manager.getChildProcessId(), -1);
    EXPECT_FALSE (processGone (pid)) << "the shutdown waited out the grace";
    EXPECT_TRUE (logContains ("Sidecar shut down"));
    EXPECT_TRUE (waitFor ([pid] { return processGone (pid); })) << "killed and reaped once the grace is out";

    // The kill of the old child must not hold up the manager or be aimed at the new child.
    ASSERT_TRUE (manager.launch (childConfig ({ "serve" }))) << "the manager is free for the next child";
    EXPECT_GT (manager.getChildProcessId(), 0);
    manager.shutdown();
}

TEST (SidecarLifecycle, ShutdownOfAnIdleManagerDoesNothingVisible)
{
    // The log as a whole is compared, so neither of the two shutdowns nor the destructor may write
    // a line.
    const auto before = debugLogText();
    {
        SidecarProcessManager manager;
        manager.shutdown();
        manager.shutdown();
    }
    EXPECT_EQ (debugLogText(), before);
}

TEST (SidecarLifecycle, NotificationPostedJustBeforeShutdownIsNeverDelivered)
{
    RecordingListener listener;
    {
        SidecarProcessManager manager;
        manager.addListener (&listener);
        ASSERT_TRUE (manager.launch (childConfig ({ "silent" })));
        // Nothing has pumped the message loop since launch, so the notification cannot have been
        // delivered yet. Shutdown has to make it void, not merely come before it.
        manager.shutdown(); // sidecarStarted is still queued
        pump (100);
    }
    pump (100); // and the manager is gone: the queued work must not touch it
    EXPECT_TRUE (listener.events().empty());
}

TEST (SidecarLifecycle, RemovedListenerHearsNothingMore)
{
    RecordingListener kept, removed;
    SidecarProcessManager manager;
    manager.addListener (&kept);
    manager.addListener (&removed);
    ASSERT_TRUE (manager.launch (childConfig ({ "silent" })));
    // The "started" notification is already queued, so who hears it must be settled on delivery
    // and not when it was posted.
    manager.removeListener (&removed);
    // The kept listener proves that the delivery took place; without it an empty list for the
    // other would show nothing.
    ASSERT_TRUE (kept.waitForEvent ("started"));
    EXPECT_TRUE (removed.events().empty());
}

TEST (SidecarLifecycle, HealthCheckPingsHaveDeadlinesAndTheThirdFailureNotifies)
{
    RecordingListener listener;
    SidecarProcessManager manager;
    manager.addListener (&listener);
    auto config = childConfig ({ "silent" }); // reads pings, never answers
    config.healthCheckIntervalMs = 100;
    config.healthCheckTimeoutMs = 100;
    ASSERT_TRUE (manager.launch (config));
    // With pings every 100 ms that expire after 100 ms, three failures take well under a second,
    // so 30 seconds is only a safety margin.
    ASSERT_TRUE (listener.waitForEvent ("health", 1, 30000));
    // The measured duration varies, so the text before and after it is checked separately.
    EXPECT_TRUE (logContains ("Health check failed after "));
    EXPECT_TRUE (logContains ("ms: Request timed out after 100ms"));
    manager.shutdown();
}

TEST (SidecarLifecycle, AnsweredPingsKeepTheChildHealthyAndIntervalZeroSendsNone)
{
    {
        RecordingListener listener;
        SidecarProcessManager manager;
        manager.addListener (&listener);
        auto config = childConfig ({ "serve" });
        config.healthCheckIntervalMs = 50;
        config.healthCheckTimeoutMs = 5000;
        ASSERT_TRUE (manager.launch (config));
        // At a 50 ms interval this leaves room for about a dozen pings. The reply limit of 5
        // seconds is longer than the pump, so a slow answer does not count as a failure.
        pump (600);
        EXPECT_EQ (listener.count ("health"), 0u);
    }
    // Earlier tests may have logged health check failures, so only text after this length is
    // examined.
    const auto failuresBefore = debugLogText().length();
    {
        SidecarProcessManager manager;
        auto config = childConfig ({ "silent" });
        config.healthCheckIntervalMs = 0;
        // The silent child never answers, so a ping sent by mistake would expire after 50 ms and
        // be logged well within the 600 ms below.
        config.healthCheckTimeoutMs = 50;
        ASSERT_TRUE (manager.launch (config));
        pump (600);
    }
    EXPECT_FALSE (debugLogText().substring (failuresBefore).contains ("Health check failed"));
}

TEST (SidecarLifecycle, NoDescriptorLeaksInChildOrHost)
{
    auto hostBefore = openDescriptors ("/proc/self/fd");
    {
        SidecarProcessManager manager;
        // Warm up whatever the process opens once (log file folder, message queue).
        ASSERT_TRUE (manager.launch (childConfig ({ "silent" })));
        manager.shutdown();
        pump (20);
        // The baseline is taken after one full launch and shutdown, so descriptors opened once for
        // the whole process are not mistaken for leaks.
        hostBefore = openDescriptors ("/proc/self/fd");

        auto config = childConfig ({ "serve" });
        config.maxRestartAttempts = 5;
        config.restartBackoffMs = 0;
        for (int round = 0; round < 3; ++round)
        {
            ASSERT_TRUE (manager.launch (config));
            juce::String error;
            ASSERT_EQ (manager.sendRequestSync ("ping", {}, 20000, error), juce::var ("pong")) << error; // exec is done
            const auto childFds = openDescriptors ("/proc/" + std::to_string (manager.getChildProcessId()) + "/fd");
            EXPECT_EQ (childFds, (std::set<int> { 0, 1, 2 }));

            // A crash and restart, then the restarted child is checked too.
            manager.sendRequestSync ("crash", 9, 20000, error);
            ASSERT_TRUE (waitFor ([&] { return manager.isRunning() && manager.getChildProcessId() > 0; }));
            // The reply shows that the restarted program is running, so the listing below is not
            // taken from the moment before exec.
            EXPECT_EQ (manager.sendRequestSync ("ping", {}, 20000, error), juce::var ("pong")) << error;
            const auto restartedFds = openDescriptors ("/proc/" + std::to_string (manager.getChildProcessId()) + "/fd");
            EXPECT_EQ (restartedFds, (std::set<int> { 0, 1, 2 }));
            manager.shutdown();
        }
    }
    pump (50);
    // Compared after the manager has been destroyed. Over three rounds there were six children, so
    // even one descriptor lost per start would show.
    EXPECT_EQ (openDescriptors ("/proc/self/fd"), hostBefore);
}

TEST (SidecarLifecycle, ChildThatStopsReadingFailsItsHealthChecks)
{
    RecordingListener listener;
    SidecarProcessManager manager;
    manager.addListener (&listener);
    auto config = childConfig ({ "no-read" });
    config.healthCheckIntervalMs = 100;
    config.healthCheckTimeoutMs = 300;
    ASSERT_TRUE (manager.launch (config));

    // Fill the child's input so every later write finds the pipe full.
    juce::String error;
    // 256 * 1024 characters exceed a default Linux pipe of 64 KiB, so the write stalls, and the
    // request gives up after its 200 ms.
    manager.sendRequestSync ("echo", juce::String::repeatedString ("x", 256 * 1024), 200, error);
    EXPECT_EQ (error, "Request timed out after 200ms");

    // The pings cannot even be written, yet they must count as failures at their deadline just
    // like pings that are sent and not answered.
    ASSERT_TRUE (listener.waitForEvent ("health", 1, 30000));
    EXPECT_TRUE (manager.isRunning()); // recovery is the listener's decision
    manager.shutdown();
}
