#pragma once

// Deletes hosted plug-ins whose teardown may take long: a sandboxed plug-in's
// release stops its worker process and waits for it to exit (seconds for a
// worker that hangs), which must not freeze the message thread. One thread,
// started at the first hand-over, works through the hand-overs in order.
//
// Threads: dispose and tearDown from any thread; the plug-ins are released and deleted,
// and the teardowns run, on the reaper's thread. Lifecycle: the destructor
// waits until everything handed over is gone, then joins the thread. Share
// the reaper (shared_ptr) with background loads that may outlive its first
// owner; a teardown must not drop the last share of its reaper.

#include <juce_audio_processors/juce_audio_processors.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class HostedPluginReaper
{
public:
    HostedPluginReaper() = default;
    ~HostedPluginReaper();
    HostedPluginReaper (const HostedPluginReaper&) = delete;
    HostedPluginReaper& operator= (const HostedPluginReaper&) = delete;

    // Calls releaseResources and deletes the plug-in on the reaper's thread.
    void dispose (std::unique_ptr<juce::AudioPluginInstance> instance);
    // Runs a teardown that may wait for a worker (deleting what owns one) on
    // the reaper's thread, in turn with the plug-ins.
    void tearDown (std::function<void()> teardown);
    // Waits until everything handed over so far is gone (tests, shutdown).
    void waitUntilIdle();
    int pendingCount() const;

private:
    void run();

    mutable std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<std::function<void()>> queue;
    int busy = 0;
    bool stopping = false;
    std::thread thread;
};
