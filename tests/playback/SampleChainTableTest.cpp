// The per-sample effect chains: the audio side finds a path's chain through a
// published index while the message thread makes new chains, without a race,
// a lock or an allocation. Suites named "Concurrency" run under
// ThreadSanitizer (scripts/tsan.sh).

#include "playback/SampleChainTable.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
juce::String pathOf (int i)
{
    return "/samples/hit-" + juce::String (i) + ".wav";
}
} // namespace

TEST (SampleChainConcurrency, LookupsWhileChainsAreMadeNeitherRaceNorAllocate)
{
    constexpr int numPaths = 300;
    Playback::SampleChainTable table;
    table.setSampleRate (48000.0f, 128);
    std::vector<juce::String> paths;
    for (int i = 0; i < numPaths; ++i)
        paths.push_back (pathOf (i));

    std::atomic<bool> stop { false };
    std::atomic<int> lastSeen { 0 };
    std::atomic<std::uint64_t> allocations { 0 };
    std::atomic<int> wrongRate { 0 };
    std::thread audio ([&] {
        // The buffers are made before the counter starts, so their own allocations are not in the
        // count checked at the end.
        std::vector<float> left (128, 0.0f), right (128, 0.0f);
        zibrotest::ScopedAllocationCounter counter;
        while (! stop.load())
        {
            // One index is held for the whole pass. Chains made meanwhile turn up in the next
            // pass, and reclaim() on the other thread has to leave this index alone while it is
            // held.
            const auto index = table.read();
            int seen = 0;
            for (const auto& path : paths)
                if (auto* chain = index->find (path))
                {
                    ++seen;
                    // The audio side only tries the lock; when it is busy, the rate check is
                    // skipped for this pass instead of waiting.
                    const juce::SpinLock::ScopedTryLockType held (chain->lock);
                    if (held.isLocked() && chain->sampleRate != 48000.0f)
                        wrongRate.fetch_add (1);
                    chain->process (left.data(), right.data(), 128, nullptr);
                }
            lastSeen.store (seen);
            allocations.store (counter.allocations());
        }
    });

    std::vector<AirwindowsEffectChain*> made;
    for (int i = 0; i < numPaths; ++i)
    {
        // The addresses are kept so that the end of the test can show that 299 later insertions
        // moved no chain.
        made.push_back (&table.chainFor (paths[(size_t) i]));
        table.reclaim();
    }
    // Waits for one complete pass that found all 300 chains; stopping earlier could end the reader
    // before it had seen the full index.
    while (lastSeen.load() < numPaths)
        std::this_thread::yield();
    stop.store (true);
    audio.join();
    // The reader has been joined and its last index let go, so this call can free what earlier
    // ones had to keep. The retired count of 0 below depends on it.
    table.reclaim();

    EXPECT_EQ (allocations.load(), 0u) << "the audio side allocated";
    EXPECT_EQ (wrongRate.load(), 0) << "a new chain is prepared for the table's rate before it is published";
    EXPECT_EQ (table.size(), (size_t) numPaths);
    EXPECT_EQ (table.retiredIndexCount(), 0u) << "replaced indexes are freed once no reader holds them";

    // A chain stays where it was made; asking again makes none.
    const auto index = table.read();
    for (int i = 0; i < numPaths; ++i)
    {
        EXPECT_EQ (&table.chainFor (paths[(size_t) i]), made[(size_t) i]);
        EXPECT_EQ (index->find (paths[(size_t) i]), made[(size_t) i]);
    }
    EXPECT_EQ (table.size(), (size_t) numPaths);
    EXPECT_EQ (index->find ("/samples/other.wav"), nullptr);
    EXPECT_EQ (table.find ("/samples/other.wav"), nullptr);
}
