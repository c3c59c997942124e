/*
 * Runs a function on the JUCE message thread while the calling thread sleeps until there is an
 * outcome. callOnMessageThread posts a runner and waits on the gate's condition variable; the
 * runner stores the outcome in a record both sides share and wakes the waiters. Calls through one
 * gate share its mutex and wake signal, so a woken waiter must test its own record again.
 */
#include "commands/MessageThreadCall.h"

#include <juce_events/juce_events.h>

namespace zibro::commands
{
bool MessageThreadGate::isOpen() const noexcept
{
    const std::lock_guard<std::mutex> held (mutex);
    return open;
}

void MessageThreadGate::close()
{
    {
        const std::lock_guard<std::mutex> held (mutex);
        open = false;
    }
    wake.notify_all();
}

// Shared by the waiter and the posted message; guarded by the gate's mutex.
struct MessageThreadCallRecord
{
    bool finished = false;
    bool ran = false;
    juce::String text;
};

// Owned by the posted message only: when the message is destroyed unrun, the
// waiter is told so.
struct MessageThreadCallRunner
{
    std::shared_ptr<MessageThreadGate> gate;
    std::shared_ptr<MessageThreadCallRecord> record;
    std::function<juce::String()> fn;

    void run()
    {
        // isOpen lets go of the mutex before fn starts. Holding it would block finish, which locks
        // the same non-recursive mutex.
        if (! gate->isOpen())
            return;
        auto text = fn();
        finish (true, std::move (text));
    }

    void finish (bool ran, juce::String text)
    {
        {
            const std::lock_guard<std::mutex> held (gate->mutex);
            // The first outcome wins: after a normal run the destructor calls finish again, and
            // this test keeps the stored text.
            if (record->finished)
                return;
            record->finished = true;
            record->ran = ran;
            record->text = std::move (text);
        }
        gate->wake.notify_all();
    }

    ~MessageThreadCallRunner() { finish (false, {}); }
};

MessageThreadCallOutcome callOnMessageThread (const std::shared_ptr<MessageThreadGate>& gate,
                                              std::function<juce::String()> fn)
{
    using Status = MessageThreadCallOutcome::Status;
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return { Status::unavailable, {} };
    // Waiting here for a posted message would block the very thread that has to run it.
    if (mm->isThisTheMessageThread())
        return gate->isOpen() ? MessageThreadCallOutcome { Status::ran, fn() } : MessageThreadCallOutcome {};

    auto record = std::make_shared<MessageThreadCallRecord>();
    auto runner = std::make_shared<MessageThreadCallRunner>();
    runner->gate = gate;
    runner->record = record;
    runner->fn = std::move (fn);
    // The waiter keeps only the record: the runner dies with the message.
    const bool posted = juce::MessageManager::callAsync ([runner]() mutable { runner->run(); });
    if (! posted)
    {
        runner->finish (false, {});
        return { Status::unavailable, {} };
    }
    // Without this reset the caller would keep the runner alive, and a message dropped unrun would
    // not wake it.
    runner.reset();

    std::unique_lock<std::mutex> held (gate->mutex);
    gate->wake.wait (held, [&] { return record->finished || ! gate->open; });
    if (record->finished && record->ran)
        return { Status::ran, record->text };
    return { Status::abandoned, {} };
}
} // namespace zibro::commands
