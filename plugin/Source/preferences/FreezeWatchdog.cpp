/*
 * Compares the age of the last heartbeat with a threshold and turns the outcome into log lines and
 * a stack dump. The timer writes lastBeatMs, and run calls checkOnce, which reads it; that atomic
 * and currentRegion are what the two threads share. checkOnce moves between normal and inStall,
 * and captureStacks runs inside the first of these changes, holding up further checks until it
 * returns.
 */
#include "preferences/FreezeWatchdog.h"

#include "preferences/StackCapture.h"

#include "log/DebugLog.h"
#include "userdata/ZibroPaths.h"

#include <unistd.h>

std::atomic<const char*> FreezeWatchdog::currentRegion { "idle" };

FreezeWatchdog::FreezeWatchdog() : FreezeWatchdog (Options {}) {}

FreezeWatchdog::FreezeWatchdog (Options o) : juce::Thread ("ZibroFreezeWatchdog"), options (std::move (o))
{
    // Stamped before the watcher starts, or its first check would measure the age from 0 and could
    // report a stall.
    lastBeatMs.store (nowMs());
    if (options.start)
    {
        startTimerHz (heartbeatHz);
        startThread();
    }
    appendDebugLog ("[WATCHDOG] started");
}

FreezeWatchdog::~FreezeWatchdog()
{
    stopTimer();
    signalThreadShouldExit();
    // Cuts the watcher's current wait short; the exit flag must be set first, so that run sees it
    // on waking.
    notify();
    stopThread (stopTimeoutMs);
}

std::uint32_t FreezeWatchdog::nowMs() const
{
    return options.millisecondCounter ? options.millisecondCounter() : juce::Time::getMillisecondCounter();
}

void FreezeWatchdog::heartbeat() noexcept { lastBeatMs.store (nowMs()); }

void FreezeWatchdog::timerCallback() { heartbeat(); }

void FreezeWatchdog::run()
{
    while (! threadShouldExit())
    {
        wait (watcherPeriodMs);
        if (threadShouldExit())
            return;
        checkOnce();
    }
}

void FreezeWatchdog::checkOnce()
{
    // The beat is read before the clock. The other way round, a heartbeat in between could be
    // newer than the clock value, and the unsigned difference would become huge.
    const auto beat = lastBeatMs.load();
    const std::uint32_t age = nowMs() - beat; // unsigned: right across a wrap of the counter
    // Beat 1000 at time 1150 gives age 150, no stall; at 1151 the capture starts.
    if (! inStall && age > stallThresholdMs)
    {
        const char* region = currentRegion.load();
        stallRegion = (region != nullptr && *region != '\0') ? region : "(null)";
        inStall = true;
        captureStacks (age, stallRegion);
        // Holds the beat loaded before the capture, so a heartbeat that arrives during it still
        // counts as recovery on the next pass. Beats 1000 and then 1900 log 900ms.
        stallStamp = beat;
    }
    else if (inStall && beat != stallStamp)
    {
        // From the last heartbeat before the stall to the first one after it.
        appendDebugLog ("[WATCHDOG] stall recovered after " + juce::String (beat - stallStamp) + "ms region=" + stallRegion);
        inStall = false;
    }
}

int FreezeWatchdog::captureStacks (unsigned ageMs, const char* region)
{
    const int pid = static_cast<int> (::getpid());
    appendDebugLog ("[WATCHDOG] STALL DETECTED ageMs=" + juce::String (ageMs) + " region=" + juce::String (region) + " pid="
                    + juce::String (pid));

    const auto stamp = options.captureStamp ? options.captureStamp()
                                            : juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    const auto dump = ZibroPaths::getFreezeStackDumpFile (stamp);

    stackcapture::Request request;
    request.program = options.stackProgram;
    request.pid = pid;
    request.dump = dump;
    request.timeoutMs = options.captureTimeoutMs;
    request.shouldStop = [this] { return threadShouldExit(); };
    // Pausing through wait lets the destructor's notify wake a running capture early.
    request.pause = [this] (int ms) { wait (ms); };
    const auto outcome = stackcapture::run (request);

    if (outcome.timedOut)
        appendDebugLog ("[WATCHDOG] eu-stack timed out after " + juce::String (options.captureTimeoutMs) + "ms, killed");
    else if (outcome.stopped)
        appendDebugLog ("[WATCHDOG] eu-stack stopped: the watchdog is closing");
    appendDebugLog ("[WATCHDOG] eu-stack exit=" + juce::String (outcome.status) + " -> " + dump.getFullPathName());
    // The status is not an exit code: a program that exits with 127 shows as 32512 (127 * 256).
    return outcome.status;
}
