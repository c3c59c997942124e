// Many threads against one manager: requests from several threads at once,
// requests racing with shutdown, relaunch and crashes, and destruction with
// work still queued for the message thread. Every request must complete
// exactly once with either its own reply or an error. Run under
// ThreadSanitizer by scripts/tsan.sh.

#include "SidecarTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace sidecartest;

namespace
{
// The counters are atomic because worker threads and the message thread update them at the same
// time.
struct Tally
{
    std::atomic<int> sent { 0 };
    std::atomic<int> completed { 0 };
    std::atomic<int> wrongReplies { 0 };
};

// A synchronous request whose reply must be its own params.
void checkedSyncEcho (SidecarProcessManager& manager, const juce::String& token, Tally& tally, int timeoutMs)
{
    juce::String error;
    // Counted before the request goes out, so completed cannot run ahead of sent unless something
    // completes twice.
    tally.sent.fetch_add (1);
    const auto result = manager.sendRequestSync ("echo", token, timeoutMs, error);
    tally.completed.fetch_add (1);
    // An error counts as a completion but not as a wrong reply. Only a successful result that
    // differs from the token means that replies were mixed up.
    if (error.isEmpty() && result.toString() != token)
        tally.wrongReplies.fetch_add (1);
}

// An asynchronous one; the callback counts itself and checks the reply.
void checkedAsyncEcho (SidecarProcessManager& manager, const juce::String& token, Tally& tally)
{
    tally.sent.fetch_add (1);
    // The token is copied into the callback, which may run after this function has returned. The
    // tally is held by reference and must outlive every outstanding request.
    manager.sendRequest ("echo", token, [&tally, token] (const juce::var& result, const juce::String& error)
                         {
                             tally.completed.fetch_add (1);
                             if (error.isEmpty() && result.toString() != token)
                                 tally.wrongReplies.fetch_add (1);
                         });
}
} // namespace

TEST (SidecarConcurrencyStress, RequestsFromManyThreadsNeverInterleaveOrMismatch)
{
    SidecarProcessManager manager;
    ASSERT_TRUE (manager.launch (childConfig ({ "serve" })));

    // Synchronous requests complete inside the workers and asynchronous ones through the message
    // loop, so they are counted apart and only the second kind has to be waited for.
    Tally sync, async;
    constexpr int threads = 6;
    constexpr int perThread = 150;
    std::vector<std::thread> workers;
    std::atomic<int> finishedWorkers { 0 };
    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([&, t]
                              {
                                  // Long tokens make partial writes likely if lines could interleave.
                                  const auto padding = juce::String::repeatedString ("p", 2000 * (t + 1));
                                  for (int i = 0; i < perThread; ++i)
                                  {
                                      // Thread number and index make the token unique, so a reply
                                      // meant for another request cannot pass as this one's. The
                                      // padding grows from 2000 characters in thread 0 to 12000 in
                                      // thread 5.
                                      const auto token = juce::String (t) + ":" + juce::String (i) + ":" + padding;
                                      // Of the 150 requests in a thread, 50 are asynchronous and
                                      // 100 synchronous.
                                      if (i % 3 == 0)
                                          checkedAsyncEcho (manager, token, async);
                                      else
                                          checkedSyncEcho (manager, token, sync, 60000);
                                  }
                                  finishedWorkers.fetch_add (1);
                              });

    // The wait must come before the joins, because it keeps the message loop running for the
    // callbacks. The finished count is needed as well: while workers still send, completed can
    // equal sent for a moment.
    ASSERT_TRUE (waitFor ([&] { return finishedWorkers.load() == threads && async.completed.load() == async.sent.load(); }, 120000));
    for (auto& w : workers)
        w.join();

    EXPECT_EQ (sync.completed.load(), sync.sent.load());
    EXPECT_EQ (sync.wrongReplies.load(), 0);
    EXPECT_EQ (async.wrongReplies.load(), 0);
    // 6 threads times 150 requests makes 900, so no worker stopped early.
    EXPECT_EQ (sync.sent.load() + async.sent.load(), threads * perThread);
}

TEST (SidecarConcurrencyStress, RequestsRacingShutdownRelaunchAndCrashesCompleteExactlyOnce)
{
    SidecarProcessManager manager;
    auto config = childConfig ({ "serve" });
    // High enough that the repeated crashes do not use up the restarts during the test.
    config.maxRestartAttempts = 1000;
    config.restartBackoffMs = 0;
    config.requestTimeoutMs = 20000;
    ASSERT_TRUE (manager.launch (config));

    std::atomic<bool> stop { false };
    Tally sync, async;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back ([&, t]
                              {
                                  for (int i = 0; ! stop.load(); ++i)
                                  {
                                      // While stopped every request fails at once; don't flood the queue.
                                      if (! manager.isRunning())
                                          std::this_thread::sleep_for (std::chrono::milliseconds (2));
                                      const auto token = juce::String (t) + "/" + juce::String (i);
                                      if (i % 2 == 0)
                                          checkedSyncEcho (manager, token, sync, 5000);
                                      else
                                          checkedAsyncEcho (manager, token, async);
                                  }
                              });

    // A thread that crashes the child now and then (the watchdog restarts it).
    std::thread crasher ([&]
                         {
                             while (! stop.load())
                             {
                                 // The outcome is ignored, since the request may meet a stopped
                                 // manager or a child that is already dying. The short time-out
                                 // lets this thread notice stop soon.
                                 juce::String error;
                                 manager.sendRequestSync ("crash", 9, 2000, error);
                                 std::this_thread::sleep_for (std::chrono::milliseconds (40));
                             }
                         });

    // The message thread shuts down and relaunches while all that runs.
    for (int round = 0; round < 8; ++round)
    {
        pump (60);
        // Rounds 0, 2, 4 and 6 shut down; rounds 1, 3, 5 and 7 launch.
        if (round % 2 == 0)
            manager.shutdown();
        else
            ASSERT_TRUE (manager.launch (config));
    }
    // Round 7 has launched already, so this call also covers a launch without a shutdown before
    // it.
    ASSERT_TRUE (manager.launch (config));
    pump (100);
    // The workers must be joined before the final comparison. From then on sent no longer changes,
    // and completed equal to sent really means that nothing is outstanding.
    stop.store (true);
    for (auto& w : workers)
        w.join();
    crasher.join();
    manager.shutdown();

    ASSERT_TRUE (waitFor ([&] { return async.completed.load() == async.sent.load(); }, 60000))
        << async.completed.load() << " of " << async.sent.load();
    // A duplicate callback would arrive during this pump and lift completed above sent.
    pump (100);
    EXPECT_EQ (async.completed.load(), async.sent.load()); // and never more than once
    EXPECT_EQ (sync.completed.load(), sync.sent.load());
    EXPECT_EQ (sync.wrongReplies.load() + async.wrongReplies.load(), 0);
}

TEST (SidecarConcurrencyStress, LaunchAndShutdownFromAnotherThreadWhileNotificationsArrive)
{
    // Declared outside the inner scope so that it outlives the manager, which holds a pointer to
    // it.
    RecordingListener listener;
    std::atomic<bool> done { false };
    {
        SidecarProcessManager manager;
        manager.addListener (&listener);
        auto config = childConfig ({ "exit", "1" }); // crashes at once, restarts quickly
        config.maxRestartAttempts = 1000;
        config.restartBackoffMs = 1;
        config.healthCheckIntervalMs = 10;
        config.healthCheckTimeoutMs = 10;

        std::thread controller ([&]
                                {
                                    for (int i = 0; i < 20; ++i)
                                    {
                                        manager.launch (config);
                                        std::this_thread::sleep_for (std::chrono::milliseconds (15));
                                        // Shuts down in 7 of the 20 rounds, at 0, 3 and so on up
                                        // to 18. In the others the next launch replaces the
                                        // previous one directly, and after round 19 the manager is
                                        // destroyed without a shutdown.
                                        if (i % 3 == 0)
                                            manager.shutdown();
                                    }
                                    done.store (true);
                                });
        while (! done.load())
            pump (5);
        // The controller uses the manager, so it must have ended before the scope closes.
        controller.join();
        // The manager goes with notifications, timer starts and pings still queued.
    }
    // Runs whatever was still queued once the manager no longer exists; that work must notice this
    // and leave the manager alone.
    pump (200);
    EXPECT_GT (listener.count ("started"), 0u);
}

TEST (SidecarConcurrencyStress, ListenersAddedAndRemovedDuringNotifications)
{
    SidecarProcessManager manager;
    auto config = childConfig ({ "exit", "2" });
    config.maxRestartAttempts = 8; // backoffs of 1, 2, 4 ... 128 ms
    config.restartBackoffMs = 1;
    // The pool is declared after the manager and so destroyed before it. No listener may still be
    // registered at that point, which the paired add and remove in the thread ensure once it is
    // joined.
    std::vector<std::unique_ptr<RecordingListener>> pool;
    for (int i = 0; i < 8; ++i)
        pool.push_back (std::make_unique<RecordingListener>());
    ASSERT_TRUE (manager.launch (config));

    std::atomic<bool> stop { false };
    std::thread churn ([&]
                       {
                           for (int i = 0; ! stop.load(); ++i)
                           {
                               // Walks round the pool of 8, so round 9 uses listener 1 again.
                               auto* l = pool[static_cast<std::size_t> (i) % pool.size()].get();
                               manager.addListener (l);
                               std::this_thread::yield();
                               manager.removeListener (l);
                           }
                       });
    // The backoffs add up to 255 ms, during which notifications go out while the listener list
    // keeps changing.
    EXPECT_TRUE (waitForLog ("Max restart attempts (8) reached, giving up", 60000));
    stop.store (true);
    churn.join();
    manager.shutdown();
    pump (50);
}
