#include "processor/BlockRenderContext.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "PlaybackFixture.h"

#include "effects/library/Reverb.h"
#include "support/AllocationCounter.h"
#include "support/TestEffects.h"

#include <gtest/gtest.h>

using namespace playbacktest;

namespace
{
// Twenty blocks of one FM note with the track's reverb mix set as given.
std::vector<float> renderWithSend (float mix, bool chainReverb = false)
{
    Rig r;
    r.makeFm (0);
    const int id = r.track (0).id;
    r.p().getTrackSettings().setTrackReverbSize (id, 0.6f);
    r.p().getTrackSettings().setTrackReverbMix (id, mix);
    if (chainReverb)
        r.p().getTrackEffectChains().getTrackEffectChain (0).addEffect (zibrotest::builtIn (std::make_unique<zibro::fx::Reverb>()));
    r.play (r.note (69, 0.0f, 16.0f));
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> left;
    left.reserve (20 * blockSize);
    for (int b = 0; b < 20; ++b)
    {
        zibrotest::ScopedAllocationCounter counter;
        midi.clear();
        r.generator().generate (r.p().getRenderContext(), buffer, midi);
        if (b >= 4)
        {
            EXPECT_EQ (counter.allocations(), 0u) << "block " << b;
        }
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }
    return left;
}
} // namespace

TEST (TrackSendReverb, AWetSendChangesTheTrackOutput)
{
    const auto dry = renderWithSend (0.0f);
    const auto wet = renderWithSend (0.6f);
    ASSERT_EQ (dry.size(), wet.size());
    ASSERT_GT (rmsOf (dry), 1e-4);
    double difference = 0.0;
    for (size_t i = 0; i < dry.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (wet[i]));
        difference += std::abs (wet[i] - dry[i]);
    }
    EXPECT_GT (difference / (double) dry.size(), 1e-4);

    // A chain that holds its own "Reverb" (mix 0 there) is the audible one:
    // the send stays out, so the output is the dry one.
    const auto chained = renderWithSend (0.6f, true);
    for (size_t i = 0; i < dry.size(); ++i)
        ASSERT_FLOAT_EQ (chained[i], dry[i]) << i;
}
