#pragma once

// Runs the stack-capture program (eu-stack) on this process for the freeze
// watchdog: `<program> -p <pid>` started from an argument list (no shell),
// its standard output and error into the dump file, waited for with a
// time-out.
//
// Tracing: where the system lets only ancestors trace a process, this
// process grants the child it starts for the capture, and only while it runs
// (PR_SET_PTRACER with that child's pid, which waits on a pipe until the
// grant is made; eu-stack is its child). Nothing else is ever granted.
// A time-out or a stop kills eu-stack without leaving this process stopped
// (see StackCapture.cpp).
//
// Threads: any thread except the message and audio threads; one capture at a
// time per process (a second waits for the first).

#include <juce_core/juce_core.h>

#include <functional>

namespace stackcapture
{
struct Outcome
{
    // The raw wait status, as the C library's system() reports one: 0 on
    // success, 32512 when the program is not found (exit 127), 9 when it was
    // killed; 512 when the dump file could not be created (what a shell's
    // failed redirection gives); -1 when no child could be started.
    int status = -1;
    bool timedOut = false; // killed at the time-out
    bool stopped = false;  // killed (or never started) because shouldStop said so
};

struct Request
{
    juce::String program { "eu-stack" }; // looked up on the search path
    int pid = 0;
    juce::File dump;
    int timeoutMs = 10000;
    // Polled while waiting; true ends the capture at once.
    std::function<bool()> shouldStop;
    // Waits up to the given milliseconds (may return early).
    std::function<void (int)> pause;
};

Outcome run (const Request& request);
} // namespace stackcapture
