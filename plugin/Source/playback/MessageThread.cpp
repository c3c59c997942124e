#include "playback/MessageThread.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace Playback
{
namespace
{
// The manager the id belongs to: a manager made again (a test's second JUCE
// start) is asked afresh.
std::atomic<const juce::MessageManager*> knownManager { nullptr };
std::atomic<juce::Thread::ThreadID> knownThread { nullptr };
} // namespace

bool isMessageThread() noexcept
{
    const auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr)
        return false;
    if (knownManager.load (std::memory_order_acquire) == manager)
        return juce::Thread::getCurrentThreadId() == knownThread.load (std::memory_order_relaxed);
    if (! manager->isThisTheMessageThread())
        return false;
    knownThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    knownManager.store (manager, std::memory_order_release);
    return true;
}
} // namespace Playback
