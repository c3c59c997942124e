#include "preferences/FreezeWatchdog.h"

#include "log/DebugLog.h"

std::atomic<const char*> FreezeWatchdog::currentRegion { "idle" };

FreezeWatchdog::FreezeWatchdog() : juce::Thread ("ZibroFreezeWatchdog")
{
    heartbeat.store (juce::Time::getMillisecondCounter());
    startTimerHz (20);
    startThread();
    appendDebugLog ("[WATCHDOG] started");
}

FreezeWatchdog::~FreezeWatchdog()
{
    stopTimer();
    signalThreadShouldExit();
    notify();
    stopThread (2000);
}

void FreezeWatchdog::timerCallback() { heartbeat.store (juce::Time::getMillisecondCounter()); }

void FreezeWatchdog::run()
{
    while (! threadShouldExit())
        wait (250);
}
