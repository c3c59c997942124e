#pragma once

// Counts the blocking lock calls the current thread makes while armed:
// pthread_mutex_lock (every std::mutex, juce::CriticalSection and JUCE's own
// mutexes) and juce::SpinLock::enter (every SpinLock::ScopedLockType). Try
// forms are not counted: they never wait.
//
// Only binaries that link the hooks count (zibro_testsupport_lock_hooks, with
// the link option that wraps SpinLock::enter; see support/CMakeLists.txt):
// pthread_mutex_lock is defined in the test binary and forwards to the next
// definition (the sanitizer's interceptor or libc's); calls to SpinLock::enter
// from outside JUCE's core object are routed through a counting wrapper by
// the linker. countingWorks() says whether both are in place.
//
//   zibrotest::ScopedBlockingLockCounter locks; // arms this thread
//   renderBlock();
//   EXPECT_EQ (locks.mutexLocks() + locks.spinLockEnters(), 0u);

#include <cstdint>

namespace zibrotest
{
class ScopedBlockingLockCounter
{
public:
    ScopedBlockingLockCounter() noexcept;
    ~ScopedBlockingLockCounter() noexcept;

    ScopedBlockingLockCounter (const ScopedBlockingLockCounter&) = delete;
    ScopedBlockingLockCounter& operator= (const ScopedBlockingLockCounter&) = delete;

    std::uint64_t mutexLocks() const noexcept;
    std::uint64_t spinLockEnters() const noexcept;

    // Locks a std::mutex and a juce::SpinLock on an armed thread and checks
    // both were seen.
    static bool countingWorks();

private:
    std::uint64_t previousMutex = 0, previousSpin = 0;
    bool wasArmed = false;
};
} // namespace zibrotest
