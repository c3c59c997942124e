// The sandbox's block hand-off (Semaphore bound to a header word) between
// threads of one process. The binary links nothing but the IPC header, so a
// ThreadSanitizer build of it stays small (scripts/test.sh runs it so).
#include "PluginHostWorker/PluginHostIpc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace pluginhostipc;

namespace
{
// Every test of the binary must leave /dev/shm as it found it.
class ShmCleanEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        std::vector<std::string> left;
        const std::string mine = std::string (namePrefix) + std::to_string (::getpid()) + "_";
        if (DIR* dir = ::opendir ("/dev/shm"))
        {
            while (const dirent* entry = ::readdir (dir))
                if (std::string (entry->d_name).find (mine) != std::string::npos)
                    left.push_back (entry->d_name);
            ::closedir (dir);
        }
        EXPECT_TRUE (left.empty()) << "left in /dev/shm: " << (left.empty() ? std::string() : left.front());
    }
};
const auto* const shmCleanEnvironment = ::testing::AddGlobalTestEnvironment (new ShmCleanEnvironment);

std::string freshBase (std::uint32_t counter = 0)
{
    std::random_device device;
    return makeBaseName ((long) ::getpid(), counter, (std::uint64_t (device()) << 32) | device());
}
} // namespace

TEST (PluginHostIpcSemaphore, WaitForTakesAPostAndGivesUpAtTheDeadline)
{
    Semaphore semaphore;
    ASSERT_TRUE (semaphore.create ("/" + dataReadyName (freshBase())));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE (semaphore.waitFor (0.02));
    EXPECT_GE (std::chrono::steady_clock::now() - before, std::chrono::milliseconds (20));
    EXPECT_FALSE (semaphore.waitFor (0.0));

    std::thread poster ([&semaphore] {
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        semaphore.post();
    });
    EXPECT_TRUE (semaphore.waitFor (30.0));
    poster.join();
    EXPECT_FALSE (semaphore.tryWait());
}

// The block hand-off: posts counted in the header's words, a waiter that
// spins first and sleeps in the semaphore after.
namespace
{
struct HandOffPair
{
    explicit HandOffPair (const std::string& base)
    {
        ok = region.create (base) && there.create ("/" + dataReadyName (base))
             && back.create ("/" + resultReadyName (base));
        if (! ok)
            return;
        region.writeLayout();
        there.bindHandOff (region.control()->dataHandOff);
        back.bindHandOff (region.control()->resultHandOff);
    }
    bool ok = false;
    Region region;
    Semaphore there, back;
};

void busyWaitMicros (int micros)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds (micros);
    while (std::chrono::steady_clock::now() < until)
    {
    }
}
} // namespace

TEST (PluginHostIpcHandOff, PingPongOfManyBlocksLosesAndDoublesNoneAndTakesBothPaths)
{
    HandOffPair pair (freshBase (70));
    ASSERT_TRUE (pair.ok);
    constexpr std::uint64_t rounds = 100000;
    // Plain values: the hand-off alone orders them (ThreadSanitizer checks it).
    std::uint64_t sent = 0, echoed = 0;
    std::uint64_t workerWakes = 0;
    std::thread worker ([&] {
        for (;;)
        {
            if (! pair.there.wait())
                return;
            ++workerWakes;
            const auto value = sent;
            if (value % 997 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (300)); // the application sleeps
            echoed = value;
            pair.back.post();
            if (value == 0)
                return;
        }
    });

    std::uint64_t mismatches = 0, timeouts = 0;
    for (std::uint64_t i = 1; i <= rounds; ++i)
    {
        if (i % 1009 == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (300)); // the worker sleeps
        sent = i;
        pair.there.post();
        if (! pair.back.waitFor (10.0))
        {
            ++timeouts;
            break;
        }
        mismatches += echoed != i ? 1 : 0;
    }
    sent = 0;
    pair.there.post();
    EXPECT_TRUE (pair.back.waitFor (10.0));
    worker.join();

    EXPECT_EQ (timeouts, 0u) << "a lost wake-up";
    EXPECT_EQ (mismatches, 0u) << "a wake-up without the post it answers";
    EXPECT_EQ (workerWakes, rounds + 1);
    EXPECT_EQ (pair.back.spinWakes() + pair.back.sleepWakes(), rounds + 1);
    EXPECT_EQ (pair.there.spinWakes() + pair.there.sleepWakes(), rounds + 1);
    for (auto* side : { &pair.there, &pair.back })
    {
        EXPECT_GT (side->spinWakes(), 0u);
        EXPECT_GT (side->sleepWakes(), 0u);
        EXPECT_FALSE (side->tryWait()) << "a post taken twice is one left over";
    }
}

// Posts at random moments against waits with short deadlines, so that posts
// land while the waiter spins, while it sleeps and just as its deadline
// passes: each post is taken exactly once, whatever path took it. Now and
// then the poster holds back until a deadline has passed and the waiter is
// asleep, then posts into its sleep, so both of those paths are taken
// however fast either thread runs.
TEST (PluginHostIpcHandOff, PostsRacingDeadlinesAreEachTakenOnce)
{
    struct Case
    {
        const char* what;
        int spinMicros;
    };
    for (const Case c : { Case { "spinning first", Semaphore::defaultSpinMicros }, Case { "sleeping only", 0 } })
    {
        HandOffPair pair (freshBase (71));
        ASSERT_TRUE (pair.ok);
        constexpr int posts = 20000;
        std::atomic<bool> done { false };
        std::atomic<int> missed { 0 };
        const auto& word = pair.region.control()->dataHandOff;
        std::thread poster ([&] {
            std::minstd_rand random (7);
            for (int i = 0; i < posts; ++i)
            {
                if (i % 1000 == 999)
                {
                    const int missedBefore = missed.load();
                    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (10);
                    while (missed.load() == missedBefore && std::chrono::steady_clock::now() < giveUp)
                        std::this_thread::yield();
                    while ((word.load() & Semaphore::sleepingBit) == 0 && std::chrono::steady_clock::now() < giveUp)
                    {
                    }
                }
                else
                    busyWaitMicros ((int) (random() % 60));
                pair.there.post();
            }
            done.store (true);
        });
        std::minstd_rand random (11);
        int taken = 0;
        while (! done.load())
        {
            if (pair.there.waitFor (1e-6 * (double) (5 + random() % 80), c.spinMicros))
                ++taken;
            else
                missed.fetch_add (1);
        }
        poster.join();
        while (pair.there.waitFor (0.05, c.spinMicros))
            ++taken;
        EXPECT_EQ (taken, posts) << c.what;
        EXPECT_GT (missed.load(), 0) << c.what << ": no deadline passed";
        EXPECT_GT (pair.there.sleepWakes(), 0u) << c.what;
        EXPECT_FALSE (pair.there.waitFor (0.01, c.spinMicros)) << c.what;
    }
}

// The worker's block thread takes the scheduling class the application
// publishes, one real-time priority below it, and goes back to normal with it.
TEST (PluginHostIpcHandOff, TheBlockThreadFollowsThePublishedSchedulingClass)
{
    Region region;
    ASSERT_TRUE (region.create (freshBase (72)));
    auto& h = *region.control();
    std::thread host ([&] {
        sched_param param {};
        param.sched_priority = 10;
        if (::pthread_setschedparam (::pthread_self(), SCHED_FIFO, &param) != 0)
            return; // not permitted here: the normal class is published below
        publishHostPriority (h);
    });
    host.join();
    const bool realtimeAllowed = h.hostSchedPolicy.load() == SCHED_FIFO;

    std::thread worker ([&] {
        PriorityFollower follower;
        const bool refused = follower.follow (h);
        int policy = -1;
        sched_param param {};
        ::pthread_getschedparam (::pthread_self(), &policy, &param);
        EXPECT_FALSE (refused);
        EXPECT_EQ (policy, realtimeAllowed ? SCHED_FIFO : SCHED_OTHER);
        EXPECT_EQ (param.sched_priority, realtimeAllowed ? 9 : 0);
        EXPECT_EQ (follower.runsBelowHost(), realtimeAllowed);
        EXPECT_FALSE (follower.follow (h)) << "no change, no call";

        if (realtimeAllowed)
        {
            // There is nothing below priority 1: the same, and not below.
            h.hostSchedPriority.store (1);
            EXPECT_FALSE (follower.follow (h));
            ::pthread_getschedparam (::pthread_self(), &policy, &param);
            EXPECT_EQ (param.sched_priority, 1);
            EXPECT_FALSE (follower.runsBelowHost());
        }

        h.hostSchedPolicy.store (SCHED_OTHER);
        h.hostSchedPriority.store (0);
        EXPECT_FALSE (follower.follow (h));
        ::pthread_getschedparam (::pthread_self(), &policy, &param);
        EXPECT_EQ (policy, SCHED_OTHER);
        EXPECT_EQ (h.workerSchedPolicy.load(), SCHED_OTHER);

        // A priority no thread can have is refused and reported.
        h.hostSchedPolicy.store (SCHED_FIFO);
        h.hostSchedPriority.store (1000);
        EXPECT_TRUE (follower.follow (h));
        EXPECT_NE (h.workerSchedError.load(), 0);
        ::pthread_getschedparam (::pthread_self(), &policy, &param);
        EXPECT_EQ (policy, SCHED_OTHER) << "refused: it carries on at normal priority";
        EXPECT_FALSE (follower.runsBelowHost());
    });
    worker.join();
}

namespace
{
int currentCpuCount()
{
    cpu_set_t mask;
    return ::pthread_getaffinity_np (::pthread_self(), sizeof (mask), &mask) == 0 ? CPU_COUNT (&mask) : 0;
}
} // namespace

// A real-time block thread binds itself to the CPU the application posts
// from, follows it, and lets go when it leaves the real-time class; a CPU
// outside its set leaves it unbound. The application's thread holds its CPU
// only while the worker shares it, and gets its own set back.
TEST (PluginHostIpcHandOff, TheBlockThreadBindsToTheCpuOfThePostWhileRealtime)
{
    Region region;
    ASSERT_TRUE (region.create (freshBase (73)));
    auto& h = *region.control();
    std::thread worker ([&] {
        cpu_set_t start;
        ASSERT_EQ (::pthread_getaffinity_np (::pthread_self(), sizeof (start), &start), 0);
        const int startCount = CPU_COUNT (&start);
        int first = -1, second = -1;
        for (int c = 0; c < CPU_SETSIZE && second < 0; ++c)
            if (CPU_ISSET (c, &start))
                (first < 0 ? first : second) = c;
        CpuFollower follower;

        h.hostCpu.store (first + 1);
        EXPECT_FALSE (follower.follow (h, false)) << "not real-time: never bound";
        EXPECT_EQ (h.workerCpu.load(), 0);
        EXPECT_EQ (currentCpuCount(), startCount);

        EXPECT_TRUE (follower.follow (h, true));
        EXPECT_EQ (h.workerCpu.load(), first + 1);
        EXPECT_EQ (currentCpuCount(), 1);
        EXPECT_EQ (::sched_getcpu(), first);
        if (second >= 0)
        {
            h.hostCpu.store (second + 1);
            EXPECT_TRUE (follower.follow (h, true));
            EXPECT_EQ (h.workerCpu.load(), second + 1);
            EXPECT_EQ (::sched_getcpu(), second);
        }

        // A CPU it may not use (beyond the set it started with, or none at all).
        for (const int outside : { CPU_SETSIZE + 1, -5 })
        {
            h.hostCpu.store (outside);
            EXPECT_FALSE (follower.follow (h, true));
            EXPECT_EQ (h.workerCpu.load(), 0);
            EXPECT_EQ (currentCpuCount(), startCount);
        }
        int unused = -1;
        for (int c = 0; c < 1024 && unused < 0; ++c)
            if (! CPU_ISSET (c, &start))
                unused = c;
        if (unused >= 0)
        {
            h.hostCpu.store (unused + 1);
            EXPECT_FALSE (follower.follow (h, true));
            EXPECT_EQ (h.workerCpu.load(), 0);
        }

        h.hostCpu.store (first + 1);
        EXPECT_TRUE (follower.follow (h, true));
        EXPECT_FALSE (follower.follow (h, false)) << "back at normal priority";
        EXPECT_EQ (h.workerCpu.load(), 0);
        EXPECT_EQ (currentCpuCount(), startCount);
    });
    worker.join();

    std::thread host ([&] {
        const int startCount = currentCpuCount();
        const int cpu = publishHostCpu (h);
        ASSERT_GT (cpu, 0);
        h.workerCpu.store (0);
        {
            const PostingCpuHold hold (h, cpu);
            EXPECT_EQ (hold.spinMicros(), Semaphore::defaultSpinMicros) << "a worker elsewhere is spun for";
            EXPECT_EQ (currentCpuCount(), startCount);
        }
        h.workerCpu.store (cpu);
        {
            const PostingCpuHold hold (h, cpu);
            EXPECT_EQ (hold.spinMicros(), 0);
            EXPECT_EQ (currentCpuCount(), 1);
            EXPECT_EQ (::sched_getcpu() + 1, cpu);
        }
        EXPECT_EQ (currentCpuCount(), startCount);
    });
    host.join();
}
