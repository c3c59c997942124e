#pragma once

// Whether Caps Lock is on, for the editor's computer-keyboard note entry. A
// background poller reads the keyboard indicator through its own X11
// connection every 150 ms, so the answer is one atomic load and never waits on
// the display server.
//
// Threads: isCapsLockOn from any thread; the poller is the only writer.
// Lifecycle: the poller starts on the first query and runs until shutdown(),
// which stops and joins it (call it before the program, or a plug-in library
// holding this code, goes away). Without a display the poller ends at once and
// the answer stays false.

#include <atomic>
#include <mutex>

class CapsLockHelper
{
public:
    CapsLockHelper() = delete;

    // Starts the poller on the first call; std::system_error when the thread cannot start.
    static bool isCapsLockOn();
    // Stops the poller and waits for it; later queries answer the last state read.
    static void shutdown();
    static bool isPollerRunning();

    static constexpr int pollIntervalMs = 150;

private:
    static void ensurePollerStarted();
    static std::atomic<bool> capsState;
    static std::once_flag pollerStarted;
};
