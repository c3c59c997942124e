/*
 * Keeps a per-thread list of held spin locks, so contains can answer without touching the lock
 * itself. take lists a lock once it is acquired, and release strikes it off before exit. Because
 * the list is thread-local, a hold must end on the thread that took it.
 */
#include "editing/ScopedNoteLock.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace Sonvale::editing
{
namespace
{
// A thread holds at most a handful of locks at once.
constexpr std::size_t maxHeldPerThread = 8;
thread_local std::array<const juce::SpinLock*, maxHeldPerThread> heldLocks {};
thread_local std::size_t heldCount = 0;

bool contains (const juce::SpinLock* lock) noexcept
{
    return std::find (heldLocks.begin(), heldLocks.begin() + (std::ptrdiff_t) heldCount, lock)
           != heldLocks.begin() + (std::ptrdiff_t) heldCount;
}
} // namespace

ScopedNoteLock::ScopedNoteLock (juce::SpinLock& lock)
{
    if (contains (&lock))
    {
        // Re-entry would spin forever on this non-recursive lock.
        jassertfalse;
#if ! defined(NDEBUG) || JUCE_DEBUG
        std::abort();
#endif
    }
    lock.enter();
    take (lock);
}

ScopedNoteLock::~ScopedNoteLock() { release(); }

ScopedNoteLock& ScopedNoteLock::operator= (ScopedNoteLock&& other) noexcept
{
    if (this != &other)
    {
        // The old lock goes first: overwriting held would leave it locked with no owner.
        release();
        held = std::exchange (other.held, nullptr);
    }
    return *this;
}

ScopedNoteLock ScopedNoteLock::tryToHold (juce::SpinLock& lock) noexcept
{
    ScopedNoteLock result;
    if (lock.tryEnter())
        result.take (lock);
    return result;
}

void ScopedNoteLock::take (juce::SpinLock& lock) noexcept
{
    held = &lock;
    // With eight locks listed, a further one is held but unlisted, so contains returns false for
    // it.
    if (heldCount < maxHeldPerThread)
        heldLocks[heldCount++] = &lock;
}

void ScopedNoteLock::release() noexcept
{
    if (held == nullptr)
        return;
    for (std::size_t i = heldCount; i-- > 0;)
    {
        if (heldLocks[i] == held)
        {
            // Holds may end in any order, so the gap is closed: A, B, C without B becomes A, C.
            for (std::size_t j = i + 1; j < heldCount; ++j)
                heldLocks[j - 1] = heldLocks[j];
            --heldCount;
            break;
        }
    }
    held->exit();
    held = nullptr;
}

bool ScopedNoteLock::isHeldByCurrentThread (const juce::SpinLock& lock) noexcept { return contains (&lock); }
} // namespace Sonvale::editing
