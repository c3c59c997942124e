#pragma once

// A clock for the instrument browser that moves only when the test moves it:
// while alive it is the browser's clock, and advance() runs, millisecond by
// millisecond, the delayed calls and timer ticks that fall due. Its time goes
// on from where the last such clock (or the system's) left off, so the
// browser's once-per-process opening guard never sees time run backwards.
// Header-only; a test that includes it links the instrument browser.

#include "instrumentbrowser/BrowserClock.h"

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace zibrotest
{
class SteppedBrowserClock final : public InstrumentBrowser::BrowserClock
{
public:
    SteppedBrowserClock()
        : now (std::max (lastEnd(), juce::Time::currentTimeMillis()) + 10000), previous (InstrumentBrowser::setClock (this))
    {
    }
    ~SteppedBrowserClock() override
    {
        lastEnd() = now;
        InstrumentBrowser::setClock (previous);
    }

    juce::int64 nowMs() override { return now; }
    void callAfter (int delayMs, std::function<void()> fn) override { pending.push_back ({ now + delayMs, order++, std::move (fn) }); }
    void startTicks (juce::Timer& timer, int intervalMs) override { ticks[&timer] = { intervalMs, now + intervalMs }; }
    void stopTicks (juce::Timer& timer) override { ticks.erase (&timer); }
    bool isTicking (const juce::Timer& timer) const override { return ticks.count (const_cast<juce::Timer*> (&timer)) != 0; }
    int intervalOf (const juce::Timer& timer) const
    {
        const auto it = ticks.find (const_cast<juce::Timer*> (&timer));
        return it == ticks.end() ? 0 : it->second.interval;
    }

    void advance (int ms)
    {
        for (int i = 0; i < ms; ++i)
        {
            ++now;
            runDue();
        }
    }

private:
    struct Delayed
    {
        juce::int64 due;
        int order;
        std::function<void()> fn;
    };
    struct Tick
    {
        int interval;
        juce::int64 next;
    };

    static juce::int64& lastEnd()
    {
        static juce::int64 end = 0;
        return end;
    }

    void runDue()
    {
        for (;;)
        {
            auto due = std::min_element (pending.begin(), pending.end(), [] (const Delayed& a, const Delayed& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (due == pending.end() || due->due > now)
                break;
            auto fn = std::move (due->fn);
            pending.erase (due);
            fn();
        }
        // A callback may stop its own or another timer: walk a copy.
        std::vector<juce::Timer*> dueTimers;
        for (auto& [timer, tick] : ticks)
            if (tick.next <= now)
                dueTimers.push_back (timer);
        for (auto* timer : dueTimers)
            if (auto it = ticks.find (timer); it != ticks.end())
            {
                it->second.next += it->second.interval;
                timer->timerCallback();
            }
    }

    juce::int64 now;
    BrowserClock* previous;
    std::vector<Delayed> pending;
    int order = 0;
    std::map<juce::Timer*, Tick> ticks;
};
} // namespace zibrotest
