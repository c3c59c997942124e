#pragma once

// Scoped hold of the note lock for editing operations. The lock is a
// non-recursive spin lock: taking it again on the thread that holds it spins
// forever. This wrapper remembers, per thread, which locks the thread holds,
// so a re-entry is caught (an assertion, and in builds with assertions a
// hard stop) instead of hanging the message thread, and functions that need
// the lock held can check it.
//
// Threads: any thread that may wait (never the audio thread, which only
// try-locks). Lifecycle: acquire in the constructor, release in the
// destructor or earlier through release(); a move hands the hold over.

#include <juce_core/juce_core.h>

#include <utility>

namespace Sonvale::editing
{
class ScopedNoteLock
{
public:
    explicit ScopedNoteLock (juce::SpinLock& lock);
    ~ScopedNoteLock();
    ScopedNoteLock (ScopedNoteLock&& other) noexcept : held (std::exchange (other.held, nullptr)) {}
    ScopedNoteLock& operator= (ScopedNoteLock&& other) noexcept;

    // Holds `lock` only if it is free (a thread that holds it already does
    // not get it again); holds() says whether it does.
    static ScopedNoteLock tryToHold (juce::SpinLock& lock) noexcept;

    // Lets go before the scope ends; a second call does nothing.
    void release() noexcept;
    bool holds() const noexcept { return held != nullptr; }
    explicit operator bool() const noexcept { return holds(); }

    // True when the calling thread holds `lock` through a ScopedNoteLock.
    static bool isHeldByCurrentThread (const juce::SpinLock& lock) noexcept;

    ScopedNoteLock (const ScopedNoteLock&) = delete;
    ScopedNoteLock& operator= (const ScopedNoteLock&) = delete;

private:
    ScopedNoteLock() noexcept = default;
    void take (juce::SpinLock& lock) noexcept;

    juce::SpinLock* held = nullptr;
};
} // namespace Sonvale::editing
