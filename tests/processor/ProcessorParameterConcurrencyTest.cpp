// Host automation calls parameterChanged on the host's audio thread: nothing
// there may allocate, and the change still reaches the track record through
// the message thread. Suites named "Concurrency" run under ThreadSanitizer.

#include "processor/TrackSettings.h"
#include "BlockRig.h"

#include "support/AllocationCounter.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <thread>

using namespace blocktest;

TEST (ParameterConcurrency, AutomatedChangesAllocateNothingOnTheCallingThread)
{
    Rig rig (pluginFlavour, 128);
    auto& p = *rig.p;
    const int firstTrack = p.getTrackSettings().getTracks().front().id;

    // A host hands over the parameter's own id string: made once, here.
    const juce::String volume ("t1_vol"), mix ("t1_rvb_mix"), attack ("t2_atk"), cutoff ("t12_dx7_cutoff"),
        master ("masterVolume"), unknown ("t1_nothing"), beyond ("t99999_vol");
    std::uint64_t allocations = ~std::uint64_t { 0 };
    std::thread host ([&] {
        zibrotest::ScopedAllocationCounter counter;
        for (int k = 0; k < 200; ++k)
        {
            const float v = (float) (k % 10) / 10.0f;
            p.parameterChanged (volume, v);
            p.parameterChanged (mix, v);
            p.parameterChanged (attack, 0.1f + v);
            p.parameterChanged (cutoff, 500.0f + 100.0f * v);
            p.parameterChanged (master, v);
            p.parameterChanged (unknown, v); // no such name
            p.parameterChanged (beyond, v);  // beyond the published sets
        }
        p.parameterChanged (volume, 0.25f);
        allocations = counter.allocations();
    });
    host.join();
    EXPECT_EQ (allocations, 0u);

    // The message thread's poll copies the value into the record.
    for (int i = 0; i < 200 && std::abs (p.getTrackSettings().getTrackVolume (firstTrack) - 0.25f) > 1.0e-6f; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTrackVolume (firstTrack), 0.25f);
}
