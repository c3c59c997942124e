/*
 * Hands out MPE member channels from a spin-locked table of flags, and queues engine releases in a
 * ring that producers fill under a lock and drain() empties.
 */
#include "playback/preview/PreviewServices.h"

namespace Sonvale::preview
{
int MemberChannelPool::allocateChannel() noexcept
{
    const juce::SpinLock::ScopedLockType held (lock);
    for (size_t i = 0; i < inUse.size(); ++i)
        if (! inUse[i])
        {
            inUse[i] = true;
            return firstChannel + (int) i;
        }
    return 0;
}

void MemberChannelPool::releaseChannel (int channel) noexcept
{
    // Also absorbs the 0 of a failed allocateChannel, which would otherwise index slot -2.
    if (channel < firstChannel || channel > lastChannel)
        return;
    const juce::SpinLock::ScopedLockType held (lock);
    inUse[(size_t) (channel - firstChannel)] = false;
}

bool MemberChannelPool::isInUse (int channel) const noexcept
{
    if (channel < firstChannel || channel > lastChannel)
        return false;
    const juce::SpinLock::ScopedLockType held (lock);
    return inUse[(size_t) (channel - firstChannel)];
}

void MemberChannelPool::releaseAll() noexcept
{
    const juce::SpinLock::ScopedLockType held (lock);
    inUse.fill (false);
}

bool EngineReleaseQueue::push (const Request& request) noexcept
{
    const juce::SpinLock::ScopedLockType held (producerLock);
    const auto w = writeIndex.load (std::memory_order_relaxed);
    // Indices only grow, so the difference is the fill: 1030 - 6 = 1024 is full. The acquire
    // ensures drain() has finished with a slot before it is reused.
    if (w - readIndex.load (std::memory_order_acquire) >= (uint64_t) capacity)
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }
    slots[w % capacity] = request;
    // Stored after the slot, with release, so drain() never reads a half-written request.
    writeIndex.store (w + 1, std::memory_order_release);
    return true;
}
} // namespace Sonvale::preview
