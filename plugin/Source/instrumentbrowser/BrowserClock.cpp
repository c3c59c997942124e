/*
 * Holds one process-wide clock pointer for the browser and passes time, delays and ticks straight
 * to JUCE unless another clock is installed.
 */
#include "instrumentbrowser/BrowserClock.h"

namespace InstrumentBrowser
{
namespace
{
class SystemClock final : public BrowserClock
{
public:
    juce::int64 nowMs() override { return juce::Time::currentTimeMillis(); }
    void callAfter (int delayMs, std::function<void()> fn) override { juce::Timer::callAfterDelay (delayMs, std::move (fn)); }
    void startTicks (juce::Timer& timer, int intervalMs) override { timer.startTimer (intervalMs); }
    void stopTicks (juce::Timer& timer) override { timer.stopTimer(); }
    bool isTicking (const juce::Timer& timer) const override { return timer.isTimerRunning(); }
};

SystemClock systemClock;
BrowserClock* installed = nullptr;
} // namespace

BrowserClock& clock() { return installed != nullptr ? *installed : systemClock; }

// The pointer is not owned, so the replacement must outlive its use. Null comes back when the
// system clock was active, and passing that null in restores it.
BrowserClock* setClock (BrowserClock* replacement)
{
    auto* before = installed;
    installed = replacement;
    return before;
}
} // namespace InstrumentBrowser
