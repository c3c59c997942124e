#pragma once

// The instrument browser's time: the guard that ignores a second opening
// within 500 ms reads now, the focus requests wait 100 ms, and the loading
// overlay ticks every 40 ms. All of it goes through one clock so a test can
// install a stepped one and move time itself.
//
// Threads: message thread only.

#include <juce_events/juce_events.h>

#include <functional>

namespace InstrumentBrowser
{
class BrowserClock
{
public:
    virtual ~BrowserClock() = default;
    virtual juce::int64 nowMs() = 0;
    // Calls fn once, delayMs from now.
    virtual void callAfter (int delayMs, std::function<void()> fn) = 0;
    // A timer's callback every intervalMs until stopped (a timer that goes
    // stops itself first).
    virtual void startTicks (juce::Timer& timer, int intervalMs) = 0;
    virtual void stopTicks (juce::Timer& timer) = 0;
    virtual bool isTicking (const juce::Timer& timer) const = 0;
};

// The clock in use: the system's unless a test installed one.
BrowserClock& clock();
// Installs a clock (null: the system's again); returns the one it replaced.
BrowserClock* setClock (BrowserClock* replacement);
} // namespace InstrumentBrowser
