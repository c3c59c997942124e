/*
 * Reads the Caps Lock indicator on a background thread and sets window class hints, each over its
 * own X11 connection. isCapsLockOn() starts the thread once and then reads an atomic that
 * pollLoop() refreshes. The thread handle and the stop flag live in one Poller, guarded by its
 * lock, and shutdown() uses them to end the loop.
 */
#include "shell/CapsLockHelper.h"
#include "shell/WindowClassHelper.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <condition_variable>
#include <thread>

std::atomic<bool> CapsLockHelper::capsState { false };
std::once_flag CapsLockHelper::pollerStarted;

namespace
{
struct Poller
{
    std::mutex lock;
    std::condition_variable wake;
    bool stopRequested = false;
    std::thread thread;

    // A program or plug-in library that never called shutdown() still ends without
    // destroying a running thread (which would abort it).
    ~Poller()
    {
        {
            std::lock_guard<std::mutex> hold (lock);
            stopRequested = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }
};

Poller& poller()
{
    // Built on first use; its destructor joins a thread that is still held at exit.
    static Poller instance;
    return instance;
}

void pollLoop (std::atomic<bool>& state)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    auto& p = poller();
    for (;;)
    {
        unsigned int indicators = 0;
        XkbGetIndicatorState (display, XkbUseCoreKbd, &indicators);
        // Bit 0 is taken as Caps Lock. Relaxed order is enough because no other data is published
        // with the flag.
        state.store ((indicators & 1u) != 0, std::memory_order_relaxed);
        // Waiting on the condition instead of sleeping lets a stop request end the interval early.
        // The lock is released during the wait.
        std::unique_lock<std::mutex> hold (p.lock);
        // wait_for resumes after spurious wake-ups (signals) until the interval has passed.
        if (p.wake.wait_for (hold, std::chrono::milliseconds (CapsLockHelper::pollIntervalMs),
                             [&] { return p.stopRequested; }))
            break;
    }
    XCloseDisplay (display);
}
} // namespace

void CapsLockHelper::ensurePollerStarted()
{
    std::call_once (pollerStarted,
                    []
                    {
                        auto& p = poller();
                        // The lock keeps shutdown() from seeing a half-assigned thread. If
                        // shutdown() came first, no thread starts, and the spent once_flag rules
                        // out a later start. A failed thread start throws out of call_once, which
                        // leaves the flag unspent, so the next query tries again.
                        std::lock_guard<std::mutex> hold (p.lock);
                        if (! p.stopRequested)
                            p.thread = std::thread (pollLoop, std::ref (capsState));
                    });
}

bool CapsLockHelper::isCapsLockOn()
{
    ensurePollerStarted();
    return capsState.load (std::memory_order_relaxed);
}

void CapsLockHelper::shutdown()
{
    auto& p = poller();
    std::thread finished;
    {
        std::lock_guard<std::mutex> hold (p.lock);
        p.stopRequested = true;
        // Moved out so the join happens without the lock: the poller needs it to see the stop
        // flag, and joining while holding it would deadlock. A second call finds nothing to join.
        finished = std::move (p.thread);
    }
    p.wake.notify_all();
    if (finished.joinable())
        finished.join();
}

bool CapsLockHelper::isPollerRunning()
{
    auto& p = poller();
    std::lock_guard<std::mutex> hold (p.lock);
    // True from the start of the thread until shutdown() takes the handle, even if the loop
    // returned early for lack of a display.
    return p.thread.joinable();
}

void WindowClassHelper::setWindowClass (unsigned long windowId, const char* className)
{
    if (windowId == 0 || className == nullptr)
        return;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    if (XClassHint* hint = XAllocClassHint())
    {
        // XClassHint has non-const fields, but XSetClassHint only reads the strings. XFree
        // releases the structure alone, so className stays the caller's.
        hint->res_name = const_cast<char*> (className);
        hint->res_class = const_cast<char*> (className);
        XSetClassHint (display, (Window) windowId, hint);
        XFree (hint);
        XFlush (display);
    }
    XCloseDisplay (display);
}
