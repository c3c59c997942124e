/*
 * Keeps one child program running and exchanges JSON-RPC lines with it over its standard input and
 * output. launch ends any earlier run and starts the child plus two threads: a reader that turns
 * output into completed requests, and a watchdog that reaps the child, expires overdue requests
 * and restarts after a crash. launchMutex serialises start, exit handling and shutdown. A request
 * lives in the pending map under its id, and whichever thread removes the entry completes it, so a
 * reply, a time-out and a shutdown cannot all answer the same caller. Listener calls are posted to
 * the message thread under a token that shutdown kills, while request callbacks are posted without
 * one and still arrive afterwards.
 */
#include "sidecar/SidecarProcessManager.h"

#include "log/DebugLog.h"
#include "sidecar/SidecarProtocol.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// Bound of a write whose request has no deadline of its own.
constexpr int defaultWriteBoundMs = 30000;
// A ping is written from the message thread's timer: if the child's input is
// full it is not reading, which the ping's own deadline then reports; the
// timer must not stall the message thread meanwhile.
constexpr int pingWriteBoundMs = 100;
// Longest time the reader goes without looking at its flags, which matters when the wake pipe
// could not be created.
constexpr int readerPollMs = 100;
// Also the granularity of request time-outs: a request limited to 1000 ms may be reported up to
// about 500 ms late.
constexpr auto watchdogPollInterval = std::chrono::milliseconds (500);
// After the reader saw end of file the child is about to become reapable.
constexpr auto watchdogFastPollInterval = std::chrono::milliseconds (20);
// 50 polls of 20 ms give about one second of fast polling before the 500 ms interval returns.
constexpr int watchdogFastPolls = 50;
// A child that exited may have left replies in the pipe; read at most this
// much of them (a grandchild could keep the pipe open and busy).
constexpr int maxDrainReads = 256;

// Meeting point of a caller blocked in sendRequestSync and the thread that completes its request.
// Both hold it through a shared_ptr, so it outlives whichever of them finishes first; mutex guards
// the three result fields.
struct SyncWait
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    juce::var result;
    juce::String error;
};

juce::String timedOutText (int timeoutMs)
{
    return "Request timed out after " + juce::String (timeoutMs) + "ms";
}
} // namespace

// The token must exist before the first launch, because launch begins with shutdownInternal, which
// dereferences it in killToken.
SidecarProcessManager::SidecarProcessManager()
    : aliveToken (std::make_shared<AliveToken>())
{
}

// shutdownInternal joins both threads and kills the token, so guarded work still queued on the
// message thread finds the token dead and never touches this object. Unguarded work may run later
// still, which is why it must not capture the manager.
SidecarProcessManager::~SidecarProcessManager()
{
    {
        std::unique_lock<std::mutex> lock (launchMutex);
        shutdownInternal();
    }
    stopTimer();
}

void SidecarProcessManager::appendDebugLog (const juce::String& message)
{
    // The shared writer formats its time stamp (mktime, with glibc's internal
    // time-zone lock that ThreadSanitizer cannot see) before taking its own
    // lock; the manager's threads log one at a time so that stays quiet.
    static std::mutex logMutex;
    std::lock_guard<std::mutex> lock (logMutex);
    ::appendDebugLog ("[SidecarMgr] " + message);
}

juce::String SidecarProcessManager::buildJsonRpcRequest (juce::int64 id, const juce::String& method,
                                                         const juce::var& params)
{
    return zibro::sidecar::buildJsonRpcRequest (id, method, params);
}

// Ownership is the held flag, not the inner mutex, which is locked only long enough to test or
// change that flag. This lets a waiter give up at a deadline while another thread keeps the lock
// through a slow write.
void SidecarProcessManager::DeadlineMutex::lock()
{
    std::unique_lock<std::mutex> guard (mutex);
    released.wait (guard, [this] { return ! held; });
    held = true;
}

// The predicate is tested before any waiting, so a free lock is taken even when the deadline has
// already passed, as with a synchronous request of 0 ms.
bool SidecarProcessManager::DeadlineMutex::try_lock_until (Clock::time_point deadline)
{
    std::unique_lock<std::mutex> guard (mutex);
    if (! released.wait_until (guard, deadline, [this] { return ! held; }))
        return false;
    held = true;
    return true;
}

void SidecarProcessManager::DeadlineMutex::unlock()
{
    {
        std::lock_guard<std::mutex> guard (mutex);
        held = false;
    }
    // Notifying after the guard is gone lets the woken thread take the inner mutex at once. One
    // waiter is enough, since only one can become the owner.
    released.notify_one();
}

//==============================================================================
// Tokens and posting

SidecarProcessManager::Token SidecarProcessManager::currentToken() const
{
    // launchInternal replaces the pointer, so it is copied under the lock; the copy keeps the old
    // token alive for callbacks that still refer to it.
    std::lock_guard<std::mutex> lock (tokenMutex);
    return aliveToken;
}

// Taking deliveryMutex waits for a guarded callback that is running right now; once this returns,
// no further guarded work starts for the token. The mutex is recursive so that a callback may
// itself shut the manager down on the same thread.
void SidecarProcessManager::killToken()
{
    const auto token = currentToken();
    std::lock_guard<std::recursive_mutex> delivery (token->deliveryMutex);
    token->alive.store (false);
}

void SidecarProcessManager::postGuarded (const Token& token, std::function<void()> work)
{
    juce::MessageManager::callAsync ([token, work = std::move (work)]
                                     {
                                         // The lock stays held while work runs, which is what
                                         // killToken waits for. alive is tested at delivery, not
                                         // at posting, so work queued before a shutdown is
                                         // dropped.
                                         std::lock_guard<std::recursive_mutex> delivery (token->deliveryMutex);
                                         if (token->alive.load())
                                             work();
                                     });
}

// For request callbacks, which must complete even after the token was killed. Work passed here
// must own everything it uses and not refer to the manager.
void SidecarProcessManager::postUnguarded (std::function<void()> work)
{
    juce::MessageManager::callAsync (std::move (work));
}

// A listener hears of an event only if it was registered when the event happened and still is when
// the call is delivered. Walking the copy lets a listener add or remove entries from inside its
// callback without invalidating the loop.
void SidecarProcessManager::notifyListeners (std::function<void (Listener&)> call)
{
    std::vector<Listener*> copy;
    {
        std::lock_guard<std::recursive_mutex> lock (listenerMutex);
        copy = listeners;
    }
    postGuarded (currentToken(), [this, copy = std::move (copy), call = std::move (call)]
                 {
                     for (auto* listener : copy)
                     {
                         // Held during the call, so removeListener on another thread returns only
                         // after a call in progress has ended, and the listener can then be
                         // destroyed. Being recursive, it also lets a listener remove itself from
                         // within the callback.
                         std::lock_guard<std::recursive_mutex> lock (listenerMutex);
                         if (std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
                             call (*listener);
                     }
                 });
}

void SidecarProcessManager::addListener (Listener* listener)
{
    std::lock_guard<std::recursive_mutex> lock (listenerMutex);
    // Duplicates are not filtered: a listener added twice is called twice per event, and one
    // removeListener drops both entries.
    listeners.push_back (listener);
}

void SidecarProcessManager::removeListener (Listener* listener)
{
    std::lock_guard<std::recursive_mutex> lock (listenerMutex);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

//==============================================================================
// Launch

bool SidecarProcessManager::launch (const Config& newConfig)
{
    std::unique_lock<std::mutex> lock (launchMutex);
    // Must come before config is assigned: the watchdog reads config without a lock during a
    // restart, and this call joins it.
    shutdownInternal();
    config = newConfig;
    // Copied into atomics because requests and pings read these time-outs on threads that do not
    // hold the launch lock.
    requestTimeoutMs.store (config.requestTimeoutMs);
    healthCheckTimeoutMs.store (config.healthCheckTimeoutMs);
    // An explicit launch starts with the full restart budget; an automatic restart leaves the
    // count as it is.
    restartAttempts.store (0);
    consecutiveHealthFailures.store (0);
    return launchInternal();
}

// Launch lock held. When the first start fails there is no watchdog yet, so nothing retries and
// the caller only gets false.
bool SidecarProcessManager::launchInternal()
{
    // Assigning to a std::thread that is still joinable terminates the process, so both thread
    // objects must be joined before new threads are stored in them.
    stopThreads();
    {
        std::lock_guard<std::mutex> tokenLock (tokenMutex);
        // A killed token is never revived: leftovers of the earlier run stay dropped while the new
        // run's callbacks get through. A restart keeps the current token, so the crash and restart
        // notices around it are still delivered.
        aliveToken = std::make_shared<AliveToken>();
    }
    // Cleared before the threads start, because both leave their loops as soon as they see it set.
    stopping.store (false);
    if (! startChild())
        return false;
    // Created here and not in startChild, since a restart runs startChild on the watchdog thread
    // itself.
    watchdogThread = std::thread ([this] { watchdogThreadRun(); });
    return true;
}

// Launch lock held. Used by launch and by the restart on the watchdog thread.
bool SidecarProcessManager::startChild()
{
    const auto path = config.executable.getFullPathName();
    if (path.isEmpty() || ! config.executable.existsAsFile())
    {
        appendDebugLog ("Cannot launch: binary not found at " + path);
        return false;
    }

    zibro::sidecar::SpawnOptions options;
    options.executable = path.toStdString();
    for (const auto& argument : config.arguments)
        options.arguments.push_back (argument.toStdString());
    const auto keys = config.environment.getAllKeys();
    const auto values = config.environment.getAllValues();
    for (int i = 0; i < keys.size(); ++i)
        options.environment.emplace_back (keys[i].toStdString(), values[i].toStdString());
    options.addressSpaceLimitBytes = config.addressSpaceLimitBytes;

    zibro::sidecar::SpawnedChild spawned;
    std::string error;
    // The manager's descriptors and flags are still untouched here. During a restart, false also
    // ends the watchdog loop, even when attempts remain.
    if (! zibro::sidecar::spawnChild (options, spawned, error))
    {
        appendDebugLog (juce::String (error));
        return false;
    }

    {
        // Senders on other threads may be inside writeToStdin. The backlog goes too, or the tail
        // of a line meant for the previous child would become the start of this child's input.
        std::lock_guard<DeadlineMutex> stdinLock (stdinMutex);
        stdinFd = spawned.stdinFd;
        stdinBacklog.clear();
    }
    // Needs no lock: the previous reader has been joined and the new one has not started.
    stdoutFd = spawned.stdoutFd;
    childPid.store (spawned.pid);

    // A restart arrives here with the previous pipe still open, since handleProcessExit leaves it
    // alone.
    closeWakePipe();
    int wake[2] = { -1, -1 };
    // Non-blocking on both ends, so the reader can drain until the pipe is empty and a waker never
    // stalls on a full one. If creation fails, the reader falls back to its 100 ms poll time-out.
    if (pipe2 (wake, O_CLOEXEC | O_NONBLOCK) == 0)
    {
        wakeRead = wake[0];
        wakeWrite = wake[1];
    }
    {
        std::lock_guard<std::mutex> lock (watchdogMutex);
        // A flag left by the previous child would put the watchdog into fast polling for the new
        // one.
        readerSawEnd = false;
    }

    // Must be set before the reader starts: a reader that finds running false takes the child for
    // dead, drains once and ends.
    running.store (true);
    stopping.store (false);
    readerThread = std::thread ([this] { readerThreadRun(); });

    // Posted so that the timer starts on the message thread even when a restart gets here on the
    // watchdog thread, and not at all if a shutdown kills the token first. An interval of 0 or
    // less disables health checks.
    if (const int interval = config.healthCheckIntervalMs; interval > 0)
        postGuarded (currentToken(), [this, interval] { startTimer (interval); });

    appendDebugLog ("Sidecar launched: PID " + juce::String (spawned.pid) + " binary=" + path);
    notifyListeners ([] (Listener& l) { l.sidecarStarted(); });
    return true;
}

//==============================================================================
// Reader

void SidecarProcessManager::readerThreadRun()
{
    // Local to the thread, so half a line from one child is never joined to the output of the
    // next.
    zibro::sidecar::LineSplitter splitter;
    const std::function<void (std::string_view)> onLine = [this] (std::string_view line) { handleReceivedLine (line); };
    const std::function<void (std::size_t)> onOverlong = [this] (std::size_t bytes) { handleOverlongLine (bytes); };
    char buffer[4096];

    auto reportEnd = [this]
    {
        {
            // Set under the mutex the watchdog waits with, so the change cannot fall between its
            // test of the flag and its going to sleep.
            std::lock_guard<std::mutex> lock (watchdogMutex);
            readerSawEnd = true;
        }
        watchdogWake.notify_all();
    };

    for (;;)
    {
        if (stopping.load() || stdoutFd < 0)
            return;

        if (! running.load())
        {
            // The child has exited: replies it wrote before exiting are still
            // in the pipe and complete their requests before the rest fail.
            for (int i = 0; i < maxDrainReads; ++i)
            {
                // The descriptor is non-blocking, so an empty pipe ends the loop even if a
                // grandchild still holds the write end. 256 reads of 4096 bytes cap the drain at 1
                // MiB.
                const ssize_t n = ::read (stdoutFd, buffer, sizeof (buffer));
                if (n > 0)
                    splitter.feed (std::string_view (buffer, static_cast<std::size_t> (n)), onLine, onOverlong);
                else if (n < 0 && errno == EINTR)
                    continue;
                else
                    break;
            }
            return;
        }

        pollfd fds[2] = { { stdoutFd, POLLIN, 0 }, { wakeRead, POLLIN, 0 } };
        const nfds_t count = wakeRead >= 0 ? 2 : 1;
        const int ready = ::poll (fds, count, readerPollMs);
        if (ready <= 0)
            continue; // time-out, or EINTR: look at the flags again

        // Handled before the output, and then back to the top, so that a change of stopping or
        // running decides what happens next.
        if (count == 2 && fds[1].revents != 0)
        {
            char drain[64];
            // Empties the pipe completely; a byte left behind would make the next poll return at
            // once.
            while (::read (wakeRead, drain, sizeof (drain)) > 0)
            {
            }
            continue;
        }

        if ((fds[0].revents & POLLNVAL) != 0)
            return;
        // A hang-up can be reported while data is still buffered, so it leads to a read like any
        // other event; only a read of 0 bytes or a real error ends the stream.
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;

        const ssize_t n = ::read (stdoutFd, buffer, sizeof (buffer));
        if (n > 0)
        {
            splitter.feed (std::string_view (buffer, static_cast<std::size_t> (n)), onLine, onOverlong);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        // End of output is not yet the end of the child, which may close its output and live on.
        // running stays true until the watchdog has reaped it; this only makes the watchdog look
        // more often.
        reportEnd();
        return;
    }
}

// The result of the write is ignored on purpose: it fails on a full pipe, but then unread bytes
// are already there to wake the reader.
void SidecarProcessManager::wakeReader()
{
    if (wakeWrite >= 0)
    {
        const char one = 1;
        (void) ! ::write (wakeWrite, &one, 1);
    }
}

void SidecarProcessManager::closeWakePipe()
{
    zibro::sidecar::closeDescriptor (wakeRead);
    zibro::sidecar::closeDescriptor (wakeWrite);
}

void SidecarProcessManager::wakeWatchdog()
{
    {
        // The empty critical section closes a gap. stopping is set without this mutex, so the
        // watchdog could have tested it just before and not be asleep yet; after this lock it has
        // either seen the new value or is waiting and receives the notification.
        std::lock_guard<std::mutex> lock (watchdogMutex);
    }
    watchdogWake.notify_all();
}

//==============================================================================
// Watchdog, exit handling and restarts

// The lock holder may be a shutdown that is about to join this thread, so
// the wait re-checks stopping instead of blocking on the lock.
bool SidecarProcessManager::lockLaunchUnlessStopping()
{
    while (! stopping.load())
    {
        if (launchMutex.try_lock())
        {
            // Returning true hands the locked launchMutex to the caller, which takes it over with
            // std::adopt_lock. On false it is not held.
            if (! stopping.load())
                return true;
            launchMutex.unlock();
            return false;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return false;
}

// True when the child was reaped, with its code in exitCode; false when stopping was set first, in
// which case the child is left to the shutdown.
bool SidecarProcessManager::waitForChildExit (int& exitCode)
{
    int fastPolls = 0;
    while (! stopping.load())
    {
        expireOverdueRequests();

        const int pid = childPid.load();
        if (pid > 0 && zibro::sidecar::tryReapChild (pid, exitCode))
        {
            // Cleared immediately, because the system may reuse the id of a reaped process and a
            // later shutdown would signal a stranger.
            childPid.store (-1);
            return true;
        }

        std::unique_lock<std::mutex> lock (watchdogMutex);
        if (readerSawEnd)
        {
            // The flag must be consumed here, since the wait below ends at once while it is set
            // and the loop would spin.
            readerSawEnd = false;
            fastPolls = watchdogFastPolls;
        }
        const auto interval = fastPolls > 0 ? watchdogFastPollInterval : watchdogPollInterval;
        if (fastPolls > 0)
            --fastPolls;
        watchdogWake.wait_for (lock, interval, [this] { return stopping.load() || readerSawEnd; });
    }
    return false;
}

void SidecarProcessManager::watchdogThreadRun()
{
    for (;;)
    {
        int exitCode = 0;
        if (! waitForChildExit (exitCode))
            return;
        if (! lockLaunchUnlessStopping())
            return; // a shutdown is handling the child
        {
            std::unique_lock<std::mutex> lock (launchMutex, std::adopt_lock);
            handleProcessExit (exitCode);
        }
        // Exit code 0 counts as a wanted end and is not followed by a restart; a signal (-1) or a
        // program that could not be executed (127) is. attemptRestart runs without the launch lock
        // so that a shutdown can get in during the backoff.
        if (exitCode == 0 || ! attemptRestart())
            return;
    }
}

// Watchdog thread, launch lock held.
void SidecarProcessManager::handleProcessExit (int exitCode)
{
    if (stopping.load())
        return;

    // The order matters: with running false the woken reader drains the last replies and completes
    // their requests, and only after the join are the remaining ones failed.
    running.store (false);
    wakeReader();
    if (readerThread.joinable())
        readerThread.join();

    {
        // A writer may hold this lock while it waits on a full pipe. Its cancel check sees running
        // false within about 100 ms and lets go.
        std::lock_guard<DeadlineMutex> stdinLock (stdinMutex);
        zibro::sidecar::closeDescriptor (stdinFd);
        stdinBacklog.clear();
    }
    // Closed only after the join, as the reader uses this descriptor without a lock.
    zibro::sidecar::closeDescriptor (stdoutFd);
    childPid.store (-1);

    failAllPendingRequests ("Sidecar process exited (code " + juce::String (exitCode) + ")");

    if (exitCode != 0)
    {
        appendDebugLog ("Sidecar crashed with exit code " + juce::String (exitCode));
        const auto reason = "Exit code " + juce::String (exitCode);
        notifyListeners ([reason] (Listener& l) { l.sidecarCrashed (reason); });
    }
    else
    {
        appendDebugLog ("Sidecar exited normally");
        notifyListeners ([] (Listener& l) { l.sidecarStopped (0); });
    }
}

// Watchdog thread, no lock held. True when a new child is running.
bool SidecarProcessManager::attemptRestart()
{
    if (stopping.load())
        return false;

    const int maxAttempts = config.maxRestartAttempts;
    // A limit of 0 or less turns restarts off. The count covers the whole run since launch: with a
    // limit of 3, a fourth crash is final even if each restart had worked for hours.
    if (maxAttempts <= 0 || restartAttempts.load() >= maxAttempts)
    {
        appendDebugLog ("Max restart attempts (" + juce::String (maxAttempts) + ") reached, giving up");
        return false;
    }

    const int attempt = restartAttempts.fetch_add (1) + 1;
    // Doubles per attempt: 1000 ms gives 1000, 2000, 4000. The shift is capped at 20 and done in
    // 64 bits, so even the largest int does not overflow.
    const juce::int64 backoffMs = config.restartBackoffMs <= 0
                                      ? 0
                                      : (static_cast<juce::int64> (config.restartBackoffMs) << std::min (attempt - 1, 20));
    appendDebugLog ("Restarting sidecar (attempt " + juce::String (attempt) + "/" + juce::String (maxAttempts)
                    + ", backoff " + juce::String (backoffMs) + "ms)");
    notifyListeners ([attempt] (Listener& l) { l.sidecarRestarting (attempt); });

    if (backoffMs > 0)
    {
        // Interruptible, so a shutdown during the backoff joins this thread at once.
        std::unique_lock<std::mutex> lock (watchdogMutex);
        watchdogWake.wait_for (lock, std::chrono::milliseconds (backoffMs), [this] { return stopping.load(); });
    }

    if (! lockLaunchUnlessStopping())
        return false;
    std::unique_lock<std::mutex> lock (launchMutex, std::adopt_lock);
    if (running.load())
        return false;
    return startChild();
}

//==============================================================================
// Health check

void SidecarProcessManager::timerCallback()
{
    // The timer ends itself after the child is gone; a successful restart starts it again through
    // startChild.
    if (! running.load())
    {
        stopTimer();
        return;
    }

    // Request callbacks are posted unguarded, so the ping callback carries the token and makes the
    // check itself before touching this object. A restart keeps the token, so a ping failed by a
    // crash still counts as a failure.
    const auto token = currentToken();
    const auto sentAt = juce::Time::getMillisecondCounter();
    sendRequestWithTimeout ("ping", juce::var(),
                            [this, token, sentAt] (const juce::var&, const juce::String& error)
                            {
                                std::lock_guard<std::recursive_mutex> delivery (token->deliveryMutex);
                                if (! token->alive.load())
                                    return;
                                if (error.isEmpty())
                                {
                                    consecutiveHealthFailures.store (0);
                                    return;
                                }
                                // Unsigned 32-bit subtraction stays right when the counter wraps:
                                // sent at 4294967290 and now 10 gives 16 ms.
                                const auto elapsed = juce::Time::getMillisecondCounter() - sentAt;
                                appendDebugLog ("Health check failed after " + juce::String (elapsed) + "ms: " + error);
                                // fetch_add returns the old value, so the third failure in a row
                                // is the first one reported, and each further one is too until a
                                // ping succeeds. The child is not stopped here; that is left to
                                // the listeners.
                                if (consecutiveHealthFailures.fetch_add (1) + 1 > 2)
                                    notifyListeners ([] (Listener& l) { l.sidecarHealthCheckFailed(); });
                            },
                            healthCheckTimeoutMs.load(), pingWriteBoundMs);
}

//==============================================================================
// Shutdown

void SidecarProcessManager::stopThreads()
{
    // The flag must be set before the wake-ups, or a woken thread would find nothing changed and
    // go back to waiting. Not to be called on the reader or watchdog thread, which would join
    // itself.
    stopping.store (true);
    wakeWatchdog();
    if (readerThread.joinable())
    {
        wakeReader();
        readerThread.join();
    }
    if (watchdogThread.joinable())
        watchdogThread.join();
}

// Launch lock held.
void SidecarProcessManager::shutdownInternal (bool waitForExit)
{
    if (running.load())
    {
        // Set before running is cleared: the reader tests stopping first and leaves without the
        // drain it would do for a child that exited by itself.
        stopping.store (true);
        running.store (false);
        // Listener calls still queued are dropped, and a deliberate shutdown posts no new one.
        killToken();
        wakeWatchdog();

        wakeReader();
        if (readerThread.joinable())
            readerThread.join();

        {
            std::lock_guard<DeadlineMutex> stdinLock (stdinMutex);
            zibro::sidecar::closeDescriptor (stdinFd); // the child sees end of file
            stdinBacklog.clear();
        }
        zibro::sidecar::closeDescriptor (stdoutFd);
        closeWakePipe();

        // If the watchdog had already reaped the child, childPid is -1 after this join and no
        // signal is sent.
        if (watchdogThread.joinable())
            watchdogThread.join();

        // Only now, with the watchdog gone, is nobody else reaping this child.
        if (const int pid = childPid.exchange (-1); pid > 0)
        {
            // Waiting blocks for up to the grace period plus the 200 ms allowed after SIGKILL,
            // with the launch lock held.
            if (waitForExit)
                zibro::sidecar::terminateChild (pid, shutdownGraceMs);
            else
                zibro::sidecar::terminateChildInBackground (pid, shutdownGraceMs);
        }

        // Both threads are joined, so no reply or expiry competes any more. Callers blocked in
        // sendRequestSync are released here.
        failAllPendingRequests ("Sidecar shut down");
        appendDebugLog ("Sidecar shut down");
        return;
    }

    // Idle, given up, or waiting out a restart backoff: nothing is running,
    // so no signal and no log line; the watchdog is woken and joined.
    killToken();
    stopThreads();
    closeWakePipe();
}

void SidecarProcessManager::shutdown()
{
    std::unique_lock<std::mutex> lock (launchMutex);
    shutdownInternal();
}

void SidecarProcessManager::shutdownWithoutWaiting()
{
    std::unique_lock<std::mutex> lock (launchMutex);
    // Only the wait for the child is skipped; the reader and watchdog threads are still joined
    // before this returns.
    shutdownInternal (false);
}

//==============================================================================
// Requests

bool SidecarProcessManager::removePending (juce::int64 id, ResponseCallback& callbackOut)
{
    // Erasing the entry is what grants the right to complete the request. False means another
    // thread has taken it and will run the callback, so the caller must not.
    std::lock_guard<std::mutex> lock (pendingMutex);
    const auto it = pending.find (id);
    if (it == pending.end())
        return false;
    callbackOut = std::move (it->second.callback);
    pending.erase (it);
    return true;
}

void SidecarProcessManager::sendRequest (const juce::String& method, const juce::var& params, ResponseCallback callback)
{
    const int timeoutMs = requestTimeoutMs.load();
    // A time-out of 0 or less means the request never expires, but its write is still bounded, by
    // 30 seconds.
    sendRequestWithTimeout (method, params, std::move (callback), timeoutMs, timeoutMs > 0 ? timeoutMs : defaultWriteBoundMs);
}

void SidecarProcessManager::sendRequestWithTimeout (const juce::String& method, const juce::var& params,
                                                    ResponseCallback callback, int timeoutMs, int writeBoundMs)
{
    // Posted rather than called directly, so a caller never gets its callback from inside its own
    // send call.
    auto failNotRunning = [] (ResponseCallback cb)
    {
        if (cb)
            postUnguarded ([cb = std::move (cb)] { cb (juce::var(), "Sidecar process not running"); });
    };

    if (! running.load())
    {
        failNotRunning (std::move (callback));
        return;
    }

    juce::int64 id = 0;
    {
        std::lock_guard<std::mutex> lock (pendingMutex);
        id = nextRequestId++;
        // Registered before the line is written, because a fast child could answer before a later
        // registration and its reply would count as unknown.
        pending[id] = PendingRequest { std::move (callback), juce::Time::getMillisecondCounter(), timeoutMs, false };
    }

    // A shutdown between the check above and the registration would have
    // missed this entry; take it back so it still completes exactly once.
    if (! running.load())
    {
        ResponseCallback taken;
        if (removePending (id, taken))
            failNotRunning (std::move (taken));
        return;
    }

    const auto deadline = Clock::now() + std::chrono::milliseconds (writeBoundMs);
    // The result is not used: a request whose write failed stays pending until its time-out, the
    // child's exit or a shutdown ends it. A line cut off by the deadline may still be finished
    // from the backlog and answered.
    writeToStdin (buildJsonRpcRequest (id, method, params), deadline);
}

juce::var SidecarProcessManager::sendRequestSync (const juce::String& method, const juce::var& params, int timeoutMs,
                                                  juce::String& error)
{
    error.clear();
    if (! running.load())
    {
        error = "Sidecar process not running";
        return {};
    }

    // A negative time-out becomes 0, so the request still gets one attempt without waiting.
    timeoutMs = std::max (0, timeoutMs);
    // One deadline for writing and waiting, so the caller never waits longer
    // than it asked for.
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    auto wait = std::make_shared<SyncWait>();

    juce::int64 id = 0;
    {
        std::lock_guard<std::mutex> lock (pendingMutex);
        id = nextRequestId++;
        // The final true marks the entry as synchronous: the completing thread calls this directly
        // instead of posting it, so a caller blocking the message thread is still released. The
        // watchdog does not expire such entries; the wait below enforces the deadline.
        pending[id] = PendingRequest { [wait] (const juce::var& result, const juce::String& text)
                                       {
                                           {
                                               std::lock_guard<std::mutex> waitLock (wait->mutex);
                                               wait->result = result;
                                               wait->error = text;
                                               wait->finished = true;
                                           }
                                           wait->done.notify_all();
                                       },
                                       juce::Time::getMillisecondCounter(), timeoutMs, true };
    }

    if (! running.load())
    {
        ResponseCallback taken;
        // If the entry is already gone, another thread is completing it, and the code goes on to
        // the wait to pick up that result.
        if (removePending (id, taken))
        {
            error = "Sidecar process not running";
            return {};
        }
    }
    else
    {
        writeToStdin (buildJsonRpcRequest (id, method, params), deadline);
    }

    std::unique_lock<std::mutex> waitLock (wait->mutex);
    if (! wait->done.wait_until (waitLock, deadline, [&wait] { return wait->finished; }))
    {
        // Released so that a thread completing the request at this moment can store its result.
        // Whoever removes the entry then decides: if this call does, it is a time-out; otherwise
        // the result is on its way.
        waitLock.unlock();
        ResponseCallback taken;
        if (removePending (id, taken))
        {
            error = timedOutText (timeoutMs);
            return {};
        }
        // Someone took the entry just now and is completing it.
        waitLock.lock();
        // Needs no deadline, since a thread that removes an entry runs its callback right
        // afterwards.
        wait->done.wait (waitLock, [&wait] { return wait->finished; });
    }
    error = wait->error;
    return wait->result;
}

// True only when the whole line went into the pipe. The deadline covers waiting for the lock,
// sending the backlog and sending the line together.
bool SidecarProcessManager::writeToStdin (const juce::String& line, Clock::time_point deadline)
{
    const std::string bytes = line.toStdString();
    if (! stdinMutex.try_lock_until (deadline))
        return false;
    std::unique_lock<DeadlineMutex> lock (stdinMutex, std::adopt_lock);
    if (stdinFd < 0)
        return false;

    // Lets a shutdown or exit handler, which needs stdinMutex to close the descriptor, get past a
    // writer stuck on a full pipe.
    const std::function<bool()> cancelled = [this] { return stopping.load() || ! running.load(); };
    using zibro::sidecar::WriteStatus;

    // The rest of a line written in part goes first, or lines would interleave.
    if (! stdinBacklog.empty())
    {
        std::size_t written = 0;
        const auto status = zibro::sidecar::writeAllBounded (stdinFd, stdinBacklog.data(), stdinBacklog.size(), written,
                                                            deadline, cancelled);
        // Keeps exactly the unsent tail. If 60 bytes of a 100-byte line went out earlier, the
        // backlog holds 40; sending 25 now leaves 15 for the next call.
        stdinBacklog.erase (0, written);
        if (status == WriteStatus::failed)
            stdinBacklog.clear();
        // The new line is given up whole and not queued behind the backlog, so at most one
        // unfinished line is ever kept.
        if (status != WriteStatus::complete)
            return false;
    }

    std::size_t written = 0;
    const auto status = zibro::sidecar::writeAllBounded (stdinFd, bytes.data(), bytes.size(), written, deadline, cancelled);
    if (status == WriteStatus::complete)
        return true;
    // With nothing written the stream still stands at a line boundary and the line can simply be
    // dropped; once a part is out, the rest must follow. After a write error there is no reader
    // left to need it.
    if (status != WriteStatus::failed && written > 0)
        stdinBacklog.assign (bytes, written, std::string::npos);
    return false;
}

void SidecarProcessManager::handleOverlongLine (std::size_t bytes)
{
    appendDebugLog ("Dropped a line of " + juce::String (static_cast<juce::int64> (bytes))
                    + " bytes from sidecar (limit " + juce::String (static_cast<juce::int64> (zibro::sidecar::maxLineBytes))
                    + ")");
}

// Runs on the reader thread. Notifications are only logged; a response is matched to its request
// by id.
void SidecarProcessManager::handleReceivedLine (std::string_view line)
{
    using zibro::sidecar::ChildMessage;
    auto message = zibro::sidecar::parseChildLine (line);

    if (message.kind == ChildMessage::Kind::invalid)
    {
        appendDebugLog ("Invalid JSON from sidecar: " + zibro::sidecar::logExcerpt (line));
        return;
    }
    if (message.kind == ChildMessage::Kind::notification)
    {
        appendDebugLog ("Sidecar notification: " + zibro::sidecar::logExcerpt (line));
        return;
    }

    ResponseCallback callback;
    bool isSync = false;
    bool found = false;
    if (message.idUsable)
    {
        // The callback is moved out and the lock released before it runs or is posted, so
        // pendingMutex is never held during foreign code.
        std::lock_guard<std::mutex> lock (pendingMutex);
        if (const auto it = pending.find (message.id); it != pending.end())
        {
            callback = std::move (it->second.callback);
            isSync = it->second.isSync;
            pending.erase (it);
            found = true;
        }
    }
    if (! found)
    {
        // Replies that come in after their request timed out end up here as well.
        appendDebugLog ("Response for unknown request ID: "
                        + (message.idUsable ? juce::String (message.id) : zibro::sidecar::logExcerpt (message.idText.toStdString())));
        return;
    }
    if (! callback)
        return;

    juce::var result = message.isError ? juce::var() : std::move (message.result);
    juce::String error = message.isError ? message.errorText : juce::String();
    // A synchronous caller may be blocking the message thread, so a posted callback would never
    // reach it; this one only stores the result and signals.
    if (isSync)
        callback (result, error);
    else
        postUnguarded ([callback = std::move (callback), result = std::move (result), error = std::move (error)]
                       { callback (result, error); });
}

void SidecarProcessManager::failAllPendingRequests (const juce::String& message)
{
    std::map<juce::int64, PendingRequest> taken;
    {
        std::lock_guard<std::mutex> lock (pendingMutex);
        // Swapping empties the map in one step, so the callbacks run without the lock and entries
        // added meanwhile are not touched.
        taken.swap (pending);
    }
    for (auto& [id, request] : taken)
    {
        if (! request.callback)
            continue;
        if (request.isSync)
            request.callback (juce::var(), message);
        else
            postUnguarded ([callback = std::move (request.callback), message] { callback (juce::var(), message); });
    }
}

void SidecarProcessManager::expireOverdueRequests()
{
    const auto now = juce::Time::getMillisecondCounter();
    std::vector<PendingRequest> expired;
    {
        std::lock_guard<std::mutex> lock (pendingMutex);
        for (auto it = pending.begin(); it != pending.end();)
        {
            const auto& request = it->second;
            // Synchronous requests keep their own deadline, and a time-out of 0 or less never
            // expires.
            if (! request.isSync && request.timeoutMs > 0
                && now - request.sentAtMs >= static_cast<juce::uint32> (request.timeoutMs))
            {
                expired.push_back (std::move (it->second));
                // erase returns the next entry, so the iterator must not be advanced as well.
                it = pending.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
    // Posted after the lock is released. The text names the limit that was asked for, not the time
    // that actually passed.
    for (auto& request : expired)
        if (request.callback)
            postUnguarded ([callback = std::move (request.callback), text = timedOutText (request.timeoutMs)]
                           { callback (juce::var(), text); });
}
