/*
 * Sets another thread against the audio side on one PreviewQueues: a helper sits inside
 * withTransportNotes while the test's tryWithTransportNotes has to give up without running its
 * callback, after which a second try drains the queue.
 */
#include "playback/preview/PreviewQueues.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Sonvale::preview;

namespace
{
PreviewGeneratedNote off (int id)
{
    PreviewGeneratedNote e;
    e.noteId = id;
    return e;
}
} // namespace

// Note-offs queued from another thread survive a busy audio-side try and
// arrive in order, however often the list had to grow; the audio side's
// swap and the reserved room allocate nothing.
TEST (PreviewQueuesConcurrency, ABusyNoteOffLockKeepsTheQueuedNoteOffsInOrder)
{
    PreviewQueues queues;
    for (int i = 0; i < 200; ++i)
    {
        const auto e = off (i);
        queues.queueNoteOffs (&e, 1);
    }

    // held tells that the helper is inside the callback, and release lets it leave. Without the
    // wait for held, the try could come first and succeed.
    std::atomic<bool> held { false }, release { false };
    std::thread other ([&] {
        queues.withTransportNotes ([&] (PreviewQueues::TransportLists&) {
            held = true;
            while (! release.load())
                std::this_thread::yield();
        });
    });
    while (! held.load())
        std::this_thread::yield();
    bool ran = false;
    EXPECT_FALSE (queues.tryWithTransportNotes ([&ran] (PreviewQueues::TransportLists&) { ran = true; }));
    release = true;
    other.join();
    EXPECT_FALSE (ran);

    // Done before the counter starts, since a push_back that outgrows its room would allocate.
    queues.reserve (64, 8);
    std::vector<PreviewGeneratedNote> taken;
    {
        zibrotest::ScopedAllocationCounter counter;
        EXPECT_TRUE (queues.tryWithTransportNotes ([&taken] (PreviewQueues::TransportLists& lists) {
            // Only the buffers change hands, so 200 entries leave without a copy and the queue is
            // left with the empty vector.
            std::swap (taken, lists.noteOffs);
            for (int i = 0; i < 64; ++i)
                lists.sounding.push_back (off (i));
        }));
        EXPECT_EQ (counter.allocations(), 0u);
    }
    ASSERT_EQ (taken.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ (taken[(size_t) i].noteId, i);
    EXPECT_TRUE (queues.withTransportNotes ([] (PreviewQueues::TransportLists& lists) { return lists.noteOffs.empty(); }));
}
