#pragma once

// Supervises one long-running helper program (a "sidecar") that speaks
// JSON-RPC 2.0, one object per line, over its standard input and output.
//
// Lifecycle: launch starts the child with two pipes, a reader thread and a
// watchdog thread. The watchdog reaps the child; a non-zero exit (or death by
// a signal, code -1) is a crash and is followed by a restart after an
// exponential backoff, up to maxRestartAttempts since the last launch. The
// watchdog thread lives from launch to shutdown (it waits out the backoff and
// relaunches the child itself), so shutdown can always wake and join it and no
// thread outlives the manager. Shutdown closes the child's stdin, waits 3 s for
// it to exit after SIGTERM, then kills it; shutdownWithoutWaiting leaves that
// wait and the kill to a detached thread holding only the child's id.
//
// Threads:
//  - message thread: the health-check timer, listener notifications and the
//    callbacks of asynchronous requests; usually also launch, shutdown and
//    requests (which may come from any thread except the reader's).
//  - reader thread (one per child): reads lines and completes replies.
//  - watchdog thread (one per launch): reaps the child, expires overdue
//    asynchronous requests, handles exits and restarts.
//
// Work posted to the message thread by the manager itself (notifications, the
// timer start, ping results) holds the alive token and is dropped after a
// shutdown; callbacks of requests are posted without it and always arrive.
//
// Requests have deadlines: synchronous ones their own time-out, asynchronous
// ones requestTimeoutMs, pings healthCheckTimeoutMs. Writes to the child are
// bounded by the same deadlines and never raise SIGPIPE; a line that could
// only be written in part keeps its rest queued so lines never interleave.

#include "sidecar/ChildProcess.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class SidecarProcessManager : private juce::Timer
{
public:
    struct Config
    {
        juce::File executable;
        juce::StringArray arguments;
        juce::StringPairArray environment; // set in the child, overwriting
        int healthCheckIntervalMs = 5000;  // 0 or less: no health check
        int healthCheckTimeoutMs = 3000;   // deadline of each ping (0 or less: none)
        int maxRestartAttempts = 3;        // 0 or less: no restart
        int restartBackoffMs = 1000;
        int requestTimeoutMs = 30000;      // deadline of asynchronous requests (0 or less: none)
        std::uint64_t addressSpaceLimitBytes = 0; // above 0: the child's RLIMIT_AS (see SpawnOptions)
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void sidecarStarted() = 0;
        virtual void sidecarStopped (int exitCode) {}
        virtual void sidecarCrashed (const juce::String& reason) {}
        virtual void sidecarHealthCheckFailed() {}
        virtual void sidecarRestarting (int attempt) {}
    };

    using ResponseCallback = std::function<void (const juce::var& result, const juce::String& error)>;

    struct PendingRequest
    {
        ResponseCallback callback;
        juce::uint32 sentAtMs = 0;
        int timeoutMs = 0;
        bool isSync = false;
    };

    SidecarProcessManager();
    ~SidecarProcessManager() override;

    SidecarProcessManager (const SidecarProcessManager&) = delete;
    SidecarProcessManager& operator= (const SidecarProcessManager&) = delete;

    // Any thread except the reader's; not from inside a notification.
    bool launch (const Config& config);
    void shutdown();
    // As shutdown, but returns once the child's pipes are closed and it has
    // had SIGTERM: for an owner that may not wait for a child that hangs and
    // shares nothing with it any more (a later launch must not expect the old
    // child to be gone).
    void shutdownWithoutWaiting();
    bool isRunning() const noexcept { return running.load(); }

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Asynchronous: the callback runs later on the message thread, exactly once.
    void sendRequest (const juce::String& method, const juce::var& params, ResponseCallback callback);

    // Blocks the calling thread until the reply or the time-out.
    juce::var sendRequestSync (const juce::String& method, const juce::var& params, int timeoutMs, juce::String& error);

    static juce::String buildJsonRpcRequest (juce::int64 id, const juce::String& method, const juce::var& params);

    // "[SidecarMgr] " + message into the application's debug log; any thread.
    static void appendDebugLog (const juce::String& message);

    // The running child's process id, -1 when none (diagnostics and tests).
    int getChildProcessId() const noexcept { return childPid.load(); }

    // How long a shut-down child has after SIGTERM before SIGKILL.
    static constexpr int shutdownGraceMs = 3000;

private:
    struct AliveToken
    {
        // Held while posted work runs, so a shutdown on another thread waits
        // for work already running instead of freeing state under it.
        std::recursive_mutex deliveryMutex;
        std::atomic<bool> alive { true };
    };
    using Token = std::shared_ptr<AliveToken>;

    bool launchInternal();
    bool startChild();
    void readerThreadRun();
    void watchdogThreadRun();
    bool waitForChildExit (int& exitCode);
    void handleProcessExit (int exitCode);
    bool attemptRestart();
    bool lockLaunchUnlessStopping();
    void timerCallback() override;
    void shutdownInternal (bool waitForExit = true);
    void stopThreads();
    void wakeReader();
    void wakeWatchdog();
    void closeWakePipe();
    void notifyListeners (std::function<void (Listener&)> call);

    Token currentToken() const;
    void killToken();
    static void postGuarded (const Token& token, std::function<void()> work);
    static void postUnguarded (std::function<void()> work);

    void sendRequestWithTimeout (const juce::String& method, const juce::var& params, ResponseCallback callback,
                                 int timeoutMs, int writeBoundMs);
    void handleReceivedLine (std::string_view line);
    void handleOverlongLine (std::size_t bytes);
    void failAllPendingRequests (const juce::String& message);
    void expireOverdueRequests();
    bool writeToStdin (const juce::String& line, std::chrono::steady_clock::time_point deadline);
    bool removePending (juce::int64 id, ResponseCallback& callbackOut);

    Config config;
    std::atomic<int> requestTimeoutMs { 30000 };
    std::atomic<int> healthCheckTimeoutMs { 3000 };

    std::atomic<bool> running { false };
    std::atomic<bool> stopping { false };
    std::atomic<int> restartAttempts { 0 };
    std::atomic<int> consecutiveHealthFailures { 0 };

    mutable std::mutex tokenMutex;
    Token aliveToken;

    std::atomic<int> childPid { -1 };
    int stdinFd = -1;  // guarded by stdinMutex
    int stdoutFd = -1; // used by the reader; opened before it starts, closed after it ends
    int wakeRead = -1;
    int wakeWrite = -1;
    std::string stdinBacklog; // rest of a line written in part; guarded by stdinMutex

    std::thread readerThread;
    std::thread watchdogThread;
    std::mutex watchdogMutex;
    std::condition_variable watchdogWake;
    bool readerSawEnd = false; // guarded by watchdogMutex

    // A mutex whose lock can give up at a deadline. std::timed_mutex would do,
    // but its timed lock is invisible to ThreadSanitizer.
    class DeadlineMutex
    {
    public:
        void lock();
        void unlock();
        bool try_lock_until (std::chrono::steady_clock::time_point deadline);

    private:
        std::mutex mutex;
        std::condition_variable released;
        bool held = false;
    };

    std::mutex launchMutex;
    DeadlineMutex stdinMutex; // writers give up at their deadline
    std::mutex pendingMutex;
    std::recursive_mutex listenerMutex;

    juce::int64 nextRequestId = 1; // guarded by pendingMutex
    std::map<juce::int64, PendingRequest> pending;

    std::vector<Listener*> listeners;
};
