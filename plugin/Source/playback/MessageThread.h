#pragma once

// Whether the calling thread is JUCE's message thread, without the mutex
// MessageManager::isThisTheMessageThread takes on every call (a block asks
// several times). The message thread's id is learnt once, on the message
// thread itself (any call there, and the processor makes one as it is built);
// every other thread then compares ids. A thread that asks before the id is
// known gets JUCE's answer.
//
// Threads: any. Lock-free once the message thread has asked.

namespace Playback
{
bool isMessageThread() noexcept;
} // namespace Playback
