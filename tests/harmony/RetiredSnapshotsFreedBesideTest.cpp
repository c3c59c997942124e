#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
using namespace Sonvale::harmony;

// Where and whether the projected notes of a snapshot were freed.
struct FreedAt
{
    std::mutex lock;
    std::condition_variable changed;
    bool freed = false;
    std::thread::id thread;

    std::shared_ptr<const ProjectedNotes> notes()
    {
        return std::shared_ptr<const ProjectedNotes> (new ProjectedNotes(), [this] (const ProjectedNotes* p) {
            delete p;
            // Told under the lock: the test cannot end before this lets go.
            const std::lock_guard<std::mutex> held (lock);
            freed = true;
            thread = std::this_thread::get_id();
            changed.notify_all();
        });
    }
    bool waitFreed()
    {
        std::unique_lock<std::mutex> held (lock);
        return changed.wait_for (held, std::chrono::seconds (20), [this] { return freed; });
    }
};

// A replaced snapshot stays while a reader may hold it; once none can, it
// leaves the retired list at once and is freed on another thread.
TEST (RealtimeFrequencyCacheConcurrency, RetiredSnapshotsCollectedBesideAreFreedOnAnotherThread)
{
    FreedAt freedAt;
    RealtimeFrequencyCache cache;
    cache.publish (std::make_unique<FrequencySnapshot> (freedAt.notes()));
    cache.publish (std::make_unique<FrequencySnapshot>());
    {
        const RealtimeFrequencyCache::ScopedRead reading (cache);
        cache.collectRetiredBeside();
        // One retired by the first publish (the cache's empty start), one by the second.
        EXPECT_EQ (cache.retiredCount(), 2u);
    }
    {
        const std::lock_guard<std::mutex> held (freedAt.lock);
        EXPECT_FALSE (freedAt.freed);
    }
    cache.collectRetiredBeside();
    EXPECT_EQ (cache.retiredCount(), 0u);
    ASSERT_TRUE (freedAt.waitFreed());
    EXPECT_NE (freedAt.thread, std::this_thread::get_id());
    cache.collectRetiredBeside(); // nothing retired
    EXPECT_EQ (cache.retiredCount(), 0u);
}
} // namespace
