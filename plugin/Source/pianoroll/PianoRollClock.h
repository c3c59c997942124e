#pragma once

// The times the piano roll reads: the auto-pan tick, the paint timing and the
// once-a-second limit of the slow-paint log. Tests install their own clock,
// so nothing that depends on time has to wait.
// Threads: message thread.

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdint>

namespace pianoroll
{
class Clock
{
public:
    virtual ~Clock() = default;
    // High-resolution milliseconds (auto-pan ticks).
    virtual double highResolutionMs() const { return juce::Time::getMillisecondCounterHiRes(); }
    // The 32-bit millisecond counter (the slow-paint log's once-a-second limit).
    virtual juce::uint32 millisecondCounter() const { return juce::Time::getMillisecondCounter(); }
    // Steady microseconds (paint timing).
    virtual std::int64_t steadyMicros() const
    {
        using namespace std::chrono;
        return duration_cast<microseconds> (steady_clock::now().time_since_epoch()).count();
    }

    // The real clock, shared by every roll.
    static Clock& system()
    {
        static Clock clock;
        return clock;
    }
};
} // namespace pianoroll
