/*
 * Takes a sidecar from closed to open and closed again, reading back what it puts into its two
 * regions. Transport is written under a sequence number that is even at rest; audio goes into a
 * ring that wraps at its capacity.
 */
#include "video/VideoSidecar.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST (VideoSidecar, WritesTheTransportUnderItsSequenceAndTheAudioRing)
{
    VideoSidecar v;
    EXPECT_FALSE (v.isViewportOpen());
    v.writeTransport (true, 1.0, 120.0, 48000.0, 4.0); // no regions yet: nothing happens
    ASSERT_TRUE (v.openViewport());
    ASSERT_TRUE (v.isViewportOpen());
    const auto* t = v.getTransportRegion();
    const auto* a = v.getAudioRegion();
    EXPECT_EQ (t->magic, 0x41565443u);
    EXPECT_EQ (a->magic, 0x41564152u);
    EXPECT_EQ (a->capacity, 16384u);

    std::vector<float> mono (10000);
    for (size_t k = 0; k < mono.size(); ++k)
        mono[k] = (float) k;
    {
        // The samples are prepared before this scope, so the count covers the three writes alone,
        // which must not allocate.
        zibrotest::ScopedAllocationCounter counter;
        v.writeTransport (true, 2.5, 90.0, 44100.0, 3.0);
        v.writeAudio (mono.data(), 10000, 44100.0);
        v.writeAudio (mono.data(), 10000, 44100.0);
        EXPECT_EQ (counter.allocations(), 0u);
    }
    EXPECT_EQ (t->sequence.load() % 2, 0u);
    // One write adds 2. The write made before opening left no trace.
    EXPECT_EQ (t->sequence.load(), 2u);
    EXPECT_EQ (t->playing, 1u);
    EXPECT_EQ (t->playheadBeat, 2.5);
    EXPECT_EQ (t->tempo, 90.0);
    EXPECT_EQ (t->samplePosition, 0);
    EXPECT_EQ (t->sampleRate, 44100.0);
    EXPECT_EQ (t->beatsPerBar, 3.0);
    EXPECT_GT (t->timeStampNs, 0);
    // A running total that is not limited to the capacity of 16384.
    EXPECT_EQ (a->totalFramesWritten, 20000u);
    EXPECT_EQ (a->sampleRate, 44100u);
    // Frame n lies at n mod 16384: frame 16384 (the second write's sample 6384) wrapped to 0.
    EXPECT_EQ (a->samples[0], 6384.0f);
    // 16383 - 10000 = 6383, the last sample before the wrap.
    EXPECT_EQ (a->samples[16383], 6383.0f);
    v.closeViewport();
    EXPECT_FALSE (v.isViewportOpen());
}
} // namespace
