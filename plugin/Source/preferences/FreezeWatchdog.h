#pragma once

// Watches the message thread for freezes: the message thread stamps a
// heartbeat at 20 Hz, a background thread checks it.
//
// Placeholder: it keeps the heartbeat and the current region name but writes
// no freeze report yet; the freeze reporter adds the report writer.
// The process's ptrace setting is left as the system sets it: the stack dumper
// is granted access only while it runs, by whoever builds it.
// Threads: constructed and destroyed on the message thread; currentRegion is
// read by the watchdog thread.

#include <juce_events/juce_events.h>

#include <atomic>

class FreezeWatchdog : private juce::Timer, private juce::Thread
{
public:
    FreezeWatchdog();
    ~FreezeWatchdog() override;

    // The message thread's current work, a string literal.
    static std::atomic<const char*> currentRegion;

    std::uint32_t lastHeartbeatMs() const noexcept { return heartbeat.load(); }

private:
    void timerCallback() override;
    void run() override;

    std::atomic<std::uint32_t> heartbeat { 0 };
};
