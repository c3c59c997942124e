/*
 * Queues teardown jobs and runs them one at a time, in order, on a single thread. A disposed
 * plug-in is wrapped in such a job, so both kinds of hand-over share one path. The mutex guards
 * the queue, the busy count and the stopping flag, but is released while a job runs, so hand-overs
 * never wait for a slow plug-in.
 */
#include "hosting/HostedPluginReaper.h"

HostedPluginReaper::~HostedPluginReaper()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
    // Handed over after the thread ended (or none was started): here.
    for (auto& teardown : queue)
        teardown();
    queue.clear();
}

void HostedPluginReaper::dispose (std::unique_ptr<juce::AudioPluginInstance> instance)
{
    if (instance == nullptr)
        return;
    // Shared, since a queued teardown must be copyable.
    std::shared_ptr<juce::AudioPluginInstance> held (std::move (instance));
    tearDown ([held]() mutable {
        held->releaseResources();
        held.reset();
    });
}

void HostedPluginReaper::tearDown (std::function<void()> teardown)
{
    if (teardown == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock (mutex);
        queue.push_back (std::move (teardown));
        // Once stopping is set no thread is started; a job queued then is left to the destructor's
        // own loop.
        if (! thread.joinable() && ! stopping)
            thread = std::thread ([this] { run(); });
    }
    wake.notify_one();
}

void HostedPluginReaper::run()
{
    std::unique_lock<std::mutex> lock (mutex);
    for (;;)
    {
        wake.wait (lock, [this] { return stopping || ! queue.empty(); });
        if (queue.empty())
            return; // stopping with nothing left
        auto teardown = std::move (queue.front());
        queue.pop_front();
        // Counted under the same lock as the pop, so pendingCount does not dip: two queued jobs
        // become one queued plus one busy, still 2.
        ++busy;
        lock.unlock();
        teardown();
        teardown = nullptr; // what it held goes here, not under the lock
        lock.lock();
        --busy;
        if (queue.empty() && busy == 0)
            idle.notify_all();
    }
}

void HostedPluginReaper::waitUntilIdle()
{
    std::unique_lock<std::mutex> lock (mutex);
    idle.wait (lock, [this] { return (queue.empty() || ! thread.joinable()) && busy == 0; });
}

int HostedPluginReaper::pendingCount() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return (int) queue.size() + busy;
}
