// The browser's bank-load worker: loads in the order asked, results handed
// to each job, a replaced load function for the jobs after, and a worker
// going while a load runs: it waits for that load and drops the rest.

#include "sampler/registry/SoundfontLoadWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
TEST (SoundfontLoadWorker, LoadsInOrderAndHandsEachJobItsResult)
{
    // Guards the three lists, which the worker fills while this thread is still queueing. They are
    // read without the lock only after waitUntilIdle.
    std::mutex mutex;
    std::vector<juce::String> loaded, finished;
    std::vector<bool> results;
    SoundfontLoadWorker worker ([&] (const juce::String& name) {
        const std::lock_guard<std::mutex> held (mutex);
        loaded.push_back (name);
        return name != "Missing";
    });
    // Each job keeps its own copy of the name, since the loop variable is gone by the time a later
    // job ends. The failing load in the middle must not stop Beta.
    for (const char* name : { "Alpha", "Missing", "Beta" })
        worker.enqueue (name, [&, n = juce::String (name)] (bool ok) {
            const std::lock_guard<std::mutex> held (mutex);
            finished.push_back (n);
            results.push_back (ok);
        });
    worker.waitUntilIdle();
    const std::vector<juce::String> order { "Alpha", "Missing", "Beta" };
    EXPECT_EQ (loaded, order);
    EXPECT_EQ (finished, order);
    EXPECT_EQ (results, (std::vector<bool> { true, false, true }));

    worker.setLoad ([] (const juce::String&) { return false; });
    // Starts as true so that a false value proves the job ran with the new function.
    bool last = true;
    worker.enqueue ("Alpha", [&] (bool ok) { last = ok; });
    worker.waitUntilIdle();
    EXPECT_FALSE (last) << "the replaced load function";
}

TEST (SoundfontLoadWorker, GoingWaitsForTheRunningLoadAndDropsTheQueuedOnes)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    std::atomic<int> finishedJobs { 0 };
    auto worker = std::make_unique<SoundfontLoadWorker> ([&] (const juce::String&) {
        {
            const std::lock_guard<std::mutex> held (mutex);
            started = true;
        }
        changed.notify_all();
        // Keeps the first load running long enough for the worker to be destroyed in the middle of
        // it.
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        return true;
    });
    for (int i = 0; i < 3; ++i)
        worker->enqueue ("Bank", [&] (bool) { ++finishedJobs; });
    {
        // Without this wait the worker could go before any load had begun, and the count would be
        // 0. The flag also covers a notification sent before the wait starts.
        std::unique_lock<std::mutex> held (mutex);
        changed.wait (held, [&] { return started; });
    }
    worker.reset();
    EXPECT_EQ (finishedJobs.load(), 1) << "the running load ends, the others never start";
}
} // namespace
