#pragma once

// A minimal spin lock: the audio thread only ever try-locks; other threads
// spin briefly. Critical sections guarded by it are a few pointer swaps.

#include <atomic>
#include <thread>

namespace zibro::samples
{
class SpinLock
{
public:
    bool tryLock() noexcept { return ! flag.test_and_set (std::memory_order_acquire); }

    void lock() noexcept
    {
        for (int spins = 0; ! tryLock(); ++spins)
            if (spins > 64)
                std::this_thread::yield();
    }

    void unlock() noexcept { flag.clear (std::memory_order_release); }

private:
    std::atomic_flag flag = ATOMIC_FLAG_INIT;
};

class SpinLockGuard
{
public:
    explicit SpinLockGuard (SpinLock& l) noexcept : lock (l) { lock.lock(); }
    ~SpinLockGuard() { lock.unlock(); }
    SpinLockGuard (const SpinLockGuard&) = delete;
    SpinLockGuard& operator= (const SpinLockGuard&) = delete;

private:
    SpinLock& lock;
};
} // namespace zibro::samples
