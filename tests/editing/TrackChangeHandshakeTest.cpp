// The track-change handshake between the message thread and the audio
// thread: no wait when no block is in progress (whether or not the device is
// said to run), a wait for the block in progress only, blocks that start
// during a change keep off the tracks, nested changes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "editing/TrackChangeHandshake.h"

using Sonvale::editing::BlockInProgress;
using Sonvale::editing::ScopedTrackChange;
using Sonvale::editing::TrackChangeHandshake;

TEST (TrackChangeHandshakeConcurrency, NoBlockInProgressNeverWaitsWhetherOrNotAudioIsPrepared)
{
    for (const bool prepared : { false, true })
    {
        SCOPED_TRACE (prepared ? "prepared, no blocks" : "not prepared");
        TrackChangeHandshake h;
        h.setAudioRunning (prepared);
        // A zero bound: only a change that needs no wait at all succeeds.
        ASSERT_TRUE (h.begin (std::chrono::milliseconds (0)));
        EXPECT_TRUE (h.isChanging());
        {
            const BlockInProgress block (h);
            EXPECT_FALSE (block.mayTouchTracks);
        }
        h.end();
        EXPECT_FALSE (h.isChanging());
        const BlockInProgress block (h);
        EXPECT_TRUE (block.mayTouchTracks);
    }
}

TEST (TrackChangeHandshakeConcurrency, WaitsForTheBlockInProgressAndRefusesOneThatOutlastsTheBound)
{
    TrackChangeHandshake h;
    h.setAudioRunning (true);
    {
        // A block that never ends within the bound: refused, flag lowered.
        const BlockInProgress block (h);
        ASSERT_TRUE (block.mayTouchTracks);
        EXPECT_FALSE (h.begin (std::chrono::milliseconds (20)));
        EXPECT_FALSE (h.isChanging());
    }

    std::atomic<bool> entered { false };
    std::atomic<bool> leave { false };
    std::thread audio ([&] {
        const BlockInProgress block (h);
        entered = true;
        while (! leave.load())
            std::this_thread::yield();
    });
    while (! entered.load())
        std::this_thread::yield();
    std::thread ender ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        leave = true;
    });
    EXPECT_TRUE (h.begin (std::chrono::seconds (10)));
    EXPECT_TRUE (leave.load()) << "begin returned while the block was still in progress";
    EXPECT_FALSE (h.isBlockInProgress());
    h.end();
    ender.join();
    audio.join();
}

TEST (TrackChangeHandshakeConcurrency, PumpingBlocksNeverTouchTracksDuringAChange)
{
    TrackChangeHandshake h;
    h.setAudioRunning (true);
    std::atomic<bool> stop { false };
    std::atomic<bool> duringChange { false };
    std::atomic<int> overlaps { 0 };
    std::thread audio ([&] {
        while (! stop.load())
        {
            {
                const BlockInProgress block (h);
                if (block.mayTouchTracks && duringChange.load())
                    overlaps.fetch_add (1);
            }
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_TRUE (h.begin (std::chrono::seconds (10)));
        duringChange = true;
        std::this_thread::yield();
        duringChange = false;
        h.end();
    }
    stop = true;
    audio.join();
    EXPECT_EQ (overlaps.load(), 0);
}

TEST (TrackChangeHandshakeConcurrency, NestedChangeKeepsTheFlagUntilTheOuterEnds)
{
    TrackChangeHandshake h;
    const ScopedTrackChange outer (h);
    ASSERT_TRUE (outer.acquired());
    {
        const ScopedTrackChange inner (h);
        EXPECT_TRUE (inner.acquired());
    }
    EXPECT_TRUE (h.isChanging());
    const BlockInProgress block (h);
    EXPECT_FALSE (block.mayTouchTracks);
}
