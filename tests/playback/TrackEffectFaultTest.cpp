#include "processor/TrackEffectChains.h"
#include "PlaybackFixture.h"

#include "effects/library/Reverb.h"
#include "support/TestEffects.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>

using namespace playbacktest;

namespace
{
struct Mix
{
    std::vector<float> left, right;
    bool muted = false;
};

// Two FM tracks, the first hard left through reverb, an entry that emits a
// NaN at sample `blowAt` of its stream, and another reverb; the second hard
// right with no effects.
Mix render (long blowAt)
{
    Rig r (2);
    r.makeFm (0);
    r.makeFm (1);
    r.track (0).pan = -1.0f;
    r.track (1).pan = 1.0f;
    auto& chain = r.p().getTrackEffectChains().getTrackEffectChain (0);
    for (int i = 0; i < 3; ++i)
    {
        if (i == 1)
        {
            chain.addEffect (zibrotest::builtIn (
                std::make_unique<zibrotest::BlowsUpOnce> (std::numeric_limits<float>::quiet_NaN(), blowAt)));
            continue;
        }
        chain.addEffect (zibrotest::builtIn (std::make_unique<zibro::fx::Reverb>()));
        chain.getChainEffect (i)->builtInEffect()->setParameter (1, 0.5f);
    }
    r.play (r.note (69, 0.0f, 16.0f, 0));
    r.play (r.note (76, 0.0f, 16.0f, 1), 1);
    Mix mix;
    r.run (30, &mix.left, &mix.right);
    mix.muted = chain.getChainEffect (1)->isMutedByFault();
    return mix;
}
} // namespace

// A NaN from one track's effect, between two reverbs, stays out of the mix:
// the track's output goes on finite, the entry is muted, and the other
// track's side of the mix is the same as without the fault.
TEST (TrackEffectFault, ANonFiniteEffectMutesItselfAndLeavesTheOtherTracks)
{
    const auto clean = render (LONG_MAX);
    const auto faulty = render (10L * blockSize + 5);
    EXPECT_FALSE (clean.muted);
    EXPECT_TRUE (faulty.muted);
    ASSERT_EQ (faulty.left.size(), clean.left.size());
    for (size_t i = 0; i < faulty.left.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (faulty.left[i]) && std::isfinite (faulty.right[i])) << i;
        ASSERT_FLOAT_EQ (faulty.right[i], clean.right[i]) << i;
    }
    // The faulty track still sounds after its effect was muted.
    EXPECT_GT (peakOf (faulty.left, faulty.left.size() - (size_t) blockSize), 1e-4f);
    EXPECT_GT (peakOf (faulty.right), 1e-4f);
}
