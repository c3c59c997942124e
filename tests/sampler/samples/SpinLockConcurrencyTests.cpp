// The sample engine's spin lock under real threads (scripts/tsan.sh runs this
// suite under ThreadSanitizer): writers that lock and an audio thread that
// only tries never overlap in the guarded section.

#include "sampler/samples/SpinLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST (SampleSpinLockConcurrency, LockersAndTheTryingAudioThreadExcludeEachOther)
{
    zibro::samples::SpinLock lock;
    long guarded = 0; // plain: only ever touched under the lock
    std::atomic<int> inside { 0 };
    std::atomic<bool> stop { false };
    constexpr int writers = 3, perWriter = 20000;

    std::thread audio ([&] {
        long seen = 0;
        while (! stop.load())
        {
            if (lock.tryLock())
            {
                EXPECT_EQ (inside.fetch_add (1), 0);
                EXPECT_GE (guarded, seen);
                seen = guarded;
                inside.fetch_sub (1);
                lock.unlock();
            }
        }
    });

    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([&] {
            for (int i = 0; i < perWriter; ++i)
            {
                zibro::samples::SpinLockGuard g (lock);
                EXPECT_EQ (inside.fetch_add (1), 0);
                ++guarded;
                inside.fetch_sub (1);
            }
        });
    for (auto& t : threads)
        t.join();
    stop = true;
    audio.join();
    EXPECT_EQ (guarded, (long) writers * perWriter);
}
