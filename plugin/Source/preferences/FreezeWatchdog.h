#pragma once

// Notices when the message thread stops responding for a moment and leaves
// evidence of why. A timer on the message thread stamps the time 20 times a
// second; a watcher thread looks at the stamp every 25 ms. When the stamp is
// more than 150 ms old the watcher logs the code region the message thread
// was in and captures the stacks of all threads with eu-stack into
// <state>/logs/zibro_freeze_<stamp>.txt; when the stamp moves again it logs
// how long the stall lasted. One stall gives one capture however long it is.
//
// The process grants tracing to the capture program only while it runs
// (see StackCapture.h); nothing is granted at construction.
//
// Threads: constructed and destroyed on the message thread; the heartbeat on
// the message thread, checks and captures on the watcher thread
// "ZibroFreezeWatchdog". currentRegion is written by the message thread and
// read by every watchdog of the process.
// Lifecycle: one per processor that runs the command server, as long as it.
// The destructor ends a running capture (its program is killed), so the
// watcher always ends within the stop time-out.

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>

class FreezeWatchdog : private juce::Timer, private juce::Thread
{
public:
    static constexpr int heartbeatHz = 20;
    static constexpr int watcherPeriodMs = 25;
    static constexpr std::uint32_t stallThresholdMs = 150; // a stall: an age greater than this
    static constexpr int stopTimeoutMs = 2000;
    static constexpr int defaultCaptureTimeoutMs = 10000;

    struct Options
    {
        // The millisecond counter; empty: the toolkit's.
        std::function<std::uint32_t()> millisecondCounter;
        // The dump file's time stamp; empty: local time "%Y%m%d-%H%M%S".
        std::function<juce::String()> captureStamp;
        juce::String stackProgram { "eu-stack" };
        int captureTimeoutMs = defaultCaptureTimeoutMs;
        // False: neither the heartbeat timer nor the watcher thread runs, and
        // the caller drives heartbeat() and checkOnce() itself.
        bool start = true;
    };

    FreezeWatchdog();
    explicit FreezeWatchdog (Options options);
    ~FreezeWatchdog() override;

    // What the message thread is doing: a text that lives for the whole
    // process (a literal); the pointer is stored, not the text.
    static std::atomic<const char*> currentRegion;
    static void setCurrentRegion (const char* name) noexcept { currentRegion.store (name); }

    // Names the region for one scope and sets "idle" on every way out.
    class ScopedRegion
    {
    public:
        explicit ScopedRegion (const char* name) noexcept { setCurrentRegion (name); }
        ~ScopedRegion() { setCurrentRegion ("idle"); }
        ScopedRegion (const ScopedRegion&) = delete;
        ScopedRegion& operator= (const ScopedRegion&) = delete;
    };

    std::uint32_t lastHeartbeatMs() const noexcept { return lastBeatMs.load(); }

    // The heartbeat: stamps the millisecond counter (the timer's whole work).
    void heartbeat() noexcept;
    // One pass of the watcher: detects the start of a stall (and captures)
    // or its end (and logs the recovery).
    void checkOnce();
    // One stall capture: the STALL DETECTED line, eu-stack into the dump, the
    // exit line. Returns the raw wait status.
    int captureStacks (unsigned ageMs, const char* region);

private:
    void timerCallback() override;
    void run() override;
    std::uint32_t nowMs() const;

    Options options;
    std::atomic<std::uint32_t> lastBeatMs { 0 };

    // The watcher's own state (watcher thread, or the caller of checkOnce).
    bool inStall = false;
    std::uint32_t stallStamp = 0;
    const char* stallRegion = "idle";
};
