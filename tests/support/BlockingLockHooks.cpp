// The hooks behind ScopedBlockingLockCounter: an interposed
// pthread_mutex_lock and the linker's wrapper of juce::SpinLock::enter.

#include "support/BlockingLockCounter.h"

#include <juce_core/juce_core.h>

#include <dlfcn.h>
#include <pthread.h>

#include <mutex>

namespace
{
// Constant-initialised thread_local PODs: reading them inside a lock call
// cannot itself lock or allocate.
thread_local bool armed = false;
thread_local std::uint64_t mutexCount = 0;
thread_local std::uint64_t spinCount = 0;

using MutexLock = int (*) (pthread_mutex_t*);

// The definition the interposed one stands in front of: the sanitizer's
// interceptor when it is in this binary (clang links the runtime statically),
// else the next in the lookup order (a shared sanitizer runtime, or libc).
MutexLock resolveNext() noexcept
{
    return reinterpret_cast<MutexLock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
}

MutexLock nextMutexLock = resolveNext();
} // namespace

extern "C" int __interceptor_pthread_mutex_lock (pthread_mutex_t*) __attribute__ ((weak));

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (armed)
        ++mutexCount;
    if (__interceptor_pthread_mutex_lock != nullptr)
        return __interceptor_pthread_mutex_lock (mutex);
    if (nextMutexLock == nullptr)
        nextMutexLock = resolveNext();
    return nextMutexLock (mutex);
}

// juce::SpinLock::enter, wrapped by -Wl,--wrap=_ZNK4juce8SpinLock5enterEv.
extern "C" void __real__ZNK4juce8SpinLock5enterEv (const juce::SpinLock*);
extern "C" void __wrap__ZNK4juce8SpinLock5enterEv (const juce::SpinLock* lock)
{
    if (armed)
        ++spinCount;
    __real__ZNK4juce8SpinLock5enterEv (lock);
}

namespace zibrotest
{
ScopedBlockingLockCounter::ScopedBlockingLockCounter() noexcept
    : previousMutex (mutexCount), previousSpin (spinCount), wasArmed (armed)
{
    mutexCount = 0;
    spinCount = 0;
    armed = true;
}

ScopedBlockingLockCounter::~ScopedBlockingLockCounter() noexcept
{
    armed = wasArmed;
    mutexCount = previousMutex;
    spinCount = previousSpin;
}

std::uint64_t ScopedBlockingLockCounter::mutexLocks() const noexcept { return mutexCount; }
std::uint64_t ScopedBlockingLockCounter::spinLockEnters() const noexcept { return spinCount; }

bool ScopedBlockingLockCounter::countingWorks()
{
    std::mutex mutex;
    juce::SpinLock spin;
    ScopedBlockingLockCounter counter;
    {
        const std::lock_guard<std::mutex> held (mutex);
    }
    {
        const juce::SpinLock::ScopedLockType held (spin);
    }
    return counter.mutexLocks() == 1 && counter.spinLockEnters() == 1;
}
} // namespace zibrotest
