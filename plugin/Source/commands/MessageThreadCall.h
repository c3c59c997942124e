#pragma once

// A blocking call onto the message thread (JUCE 7.0.5 has no
// MessageManager::callSync): the function is posted with callAsync and the
// caller waits on a shared call record until it has run. Posting fails when
// no message manager exists or the application has begun quitting; a call
// whose message is dropped unrun (the loop ended) wakes its caller too.
//
// A gate ties the calls to their owner's life: once closed, every waiter
// wakes without a result and a call still queued never runs. Any thread;
// close the gate on the message thread, so no call is running meanwhile.

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace zibro::commands
{
struct MessageThreadCallOutcome
{
    enum class Status
    {
        ran,         // text holds the function's result
        unavailable, // could not be posted: there is no message thread to run it
        abandoned    // the gate closed or the message was dropped before it ran
    };
    Status status = Status::abandoned;
    juce::String text;
};

class MessageThreadGate;

// Runs fn on the message thread (directly when already there) and returns
// once it ran or can no longer run.
MessageThreadCallOutcome callOnMessageThread (const std::shared_ptr<MessageThreadGate>& gate,
                                              std::function<juce::String()> fn);

class MessageThreadGate
{
public:
    bool isOpen() const noexcept;
    // Wakes every waiter; queued calls will not run. Idempotent.
    void close();

private:
    friend struct MessageThreadCallRunner;
    friend MessageThreadCallOutcome callOnMessageThread (const std::shared_ptr<MessageThreadGate>&,
                                                         std::function<juce::String()>);
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool open = true;
};
} // namespace zibro::commands
