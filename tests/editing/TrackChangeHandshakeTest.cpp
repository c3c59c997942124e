// The track-change handshake between the message thread and the audio
// thread: bounded waits, acknowledged blocks, a device stopping mid-wait.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "editing/TrackChangeHandshake.h"

using Sonvale::editing::TrackChangeHandshake;

TEST (TrackChangeHandshakeConcurrency, CompletesWithPumpingAudioWithoutAudioAndTimesOutOtherwise)
{
    TrackChangeHandshake h;

    // No audio running: never waits.
    EXPECT_TRUE (h.begin (std::chrono::milliseconds (0)));
    EXPECT_TRUE (h.isChanging());
    h.end();
    EXPECT_FALSE (h.isChanging());

    // Audio "running" but no block arrives: bounded, refused, flag cleared.
    h.setAudioRunning (true);
    EXPECT_FALSE (h.begin (std::chrono::milliseconds (20)));
    EXPECT_FALSE (h.isChanging());

    // A thread pumping blocks acknowledges each request.
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        while (! stop.load())
        {
            h.acknowledgeBlockEnd();
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE (h.begin (std::chrono::seconds (10)));
        h.end();
    }
    stop.store (true);
    audio.join();

    // The device stopping mid-wait releases the waiter.
    std::thread stopper ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        h.setAudioRunning (false);
    });
    EXPECT_TRUE (h.begin (std::chrono::seconds (10)));
    h.end();
    stopper.join();
}
