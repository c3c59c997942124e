// The effect chain's guards on its output: a non-finite block is silenced
// and its entry muted, and bypass toggles crossfade in line with latency.

#include "effects/EffectChain.h"

#include "support/AllocationCounter.h"
#include "support/TestEffects.h"
#include "support/LatencyPlugin.h"
#include "EffectTestUtil.h"
#include "EffectChainRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using effectchaintest::gainEntry;
using effectchaintest::Registry;

namespace
{
// A hosted plug-in that delays its input by the latency it reports.
class DelayPlugin final : public zibrotest::NullProcessor<juce::AudioPluginInstance>
{
public:
    explicit DelayPlugin (int latency) : line ((size_t) latency * 2, 0.0f) { setLatencySamples (latency); }
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Delay"; }
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer&) override
    {
        const int latency = getLatencySamples();
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                float& slot = line[(size_t) (c * latency + position)];
                const float in = audio.getSample (c, i);
                audio.setSample (c, i, slot);
                slot = in;
            }
            position = position + 1 == latency ? 0 : position + 1;
        }
    }
    std::vector<float> line;
    int position = 0;
};

bool finite (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x) { return std::isfinite (x); });
}
} // namespace

// A NaN or an infinity from one entry, between two reverbs: that block is
// silenced, the entry is muted and reported, the reverb after it never takes
// the value into its state, and the entry plays again once switched on.
TEST (EffectChain, ANonFiniteBlockIsSilencedAndItsEntryMuted)
{
    Registry registry;
    constexpr int block = 256;
    const struct
    {
        float bad;
        long at;
    } cases[] = {
        { std::numeric_limits<float>::quiet_NaN(), 5 * block + 17 },
        { std::numeric_limits<float>::infinity(), 5 * block },
        { -std::numeric_limits<float>::infinity(), 6 * block - 1 },
    };
    for (const auto& c : cases)
    {
        AirwindowsEffectChain chain;
        chain.setSampleRate (48000.0f, block);
        chain.addEffect ("Reverb")->setParameter (1, 0.5f);
        chain.addEffect (zibrotest::builtIn (std::make_unique<zibrotest::BlowsUpOnce> (c.bad, c.at)));
        chain.addEffect ("Reverb")->setParameter (1, 0.5f);
        std::vector<float> out;
        auto run = [&] (int blocks) {
            for (int b = 0; b < blocks; ++b)
            {
                auto s = fxtest::sine (block, 440.0, 48000.0, 0.3f);
                zibrotest::ScopedAllocationCounter counter;
                chain.process (s.l.data(), s.r.data(), block, nullptr);
                EXPECT_EQ (counter.allocations(), 0u);
                out.insert (out.end(), s.l.begin(), s.l.end());
                out.insert (out.end(), s.r.begin(), s.r.end());
            }
        };
        run (20);
        EXPECT_TRUE (finite (out)) << c.bad;
        auto* culprit = chain.getChainEffect (1);
        EXPECT_TRUE (culprit->isMutedByFault());
        EXPECT_EQ (culprit->getNonFiniteBlocks(), 1);
        EXPECT_FALSE (culprit->isBypassed()); // the saved switch is the user's
        EXPECT_FALSE (chain.getChainEffect (0)->isMutedByFault());
        EXPECT_FALSE (chain.getChainEffect (2)->isMutedByFault());
        EXPECT_EQ (chain.getNonFiniteInputBlocks(), 0);
        // The reverbs still sound after the silenced block.
        EXPECT_GT (std::abs (out[out.size() - 1]) + std::abs (out[out.size() - 100]), 1e-5f);

        culprit->setBypassed (false); // switched on again
        EXPECT_FALSE (culprit->isMutedByFault());
        run (4);
        EXPECT_TRUE (finite (out));
        EXPECT_EQ (culprit->getNonFiniteBlocks(), 1);

        // Preparing the chain again lifts a mute too.
        static_cast<zibrotest::BlowsUpOnce*> (culprit->builtInEffect())->when = static_cast<zibrotest::BlowsUpOnce*> (culprit->builtInEffect())->seen;
        run (1);
        EXPECT_TRUE (culprit->isMutedByFault());
        chain.setSampleRate (48000.0f, block);
        EXPECT_FALSE (culprit->isMutedByFault());
    }

    // A bad input is not an entry's fault: it is silenced before the first one.
    AirwindowsEffectChain chain;
    chain.addEffect ("Reverb")->setParameter (1, 0.5f);
    std::vector<float> l (64, 0.1f), r (64, 0.1f);
    l[3] = std::numeric_limits<float>::quiet_NaN();
    chain.process (l.data(), r.data(), 64, nullptr);
    EXPECT_TRUE (finite (l) && finite (r));
    EXPECT_EQ (chain.getNonFiniteInputBlocks(), 1);
    EXPECT_FALSE (chain.getChainEffect (0)->isMutedByFault());
}

// Toggling bypass crossfades: after a toggle anywhere in a block, no
// sample-to-sample step of the output is larger than the larger step of the
// dry and the wet signal plus the ramp's own share, |wet - dry| / fade length.
TEST (EffectChain, BypassTogglesCrossfadeWithoutAStep)
{
    constexpr int block = 512;
    constexpr double rate = 48000.0, hz = 1000.0;
    constexpr float amplitude = 0.5f;
    for (const float gain : { 0.25f, -0.5f, 2.0f })
        for (const int offset : { 1, 37, 128, 300, 511 })
        {
            AirwindowsEffectChain chain;
            chain.setSampleRate ((float) rate, block);
            chain.addEffect (gainEntry (gain));
            const int fade = chain.effects[0].getBypassFadeSamples();
            const int total = 12 * block;
            auto s = fxtest::sine (total, hz, rate, amplitude);
            const auto dry = s.l;
            // Blocks of 512, toggled before sample `offset` of blocks 3 and 7.
            for (int start = 0; start < total; start += block)
            {
                const int b = start / block;
                if (b == 3 || b == 7)
                {
                    chain.process (s.l.data() + start, s.r.data() + start, offset, nullptr);
                    chain.getChainEffect (0)->setBypassed (b == 3);
                    chain.process (s.l.data() + start + offset, s.r.data() + start + offset, block - offset, nullptr);
                }
                else
                    chain.process (s.l.data() + start, s.r.data() + start, block, nullptr);
            }
            double dryStep = 0.0;
            for (int i = 1; i < total; ++i)
                dryStep = std::max (dryStep, (double) std::abs (dry[(size_t) i] - dry[(size_t) (i - 1)]));
            const double allowed = std::max (1.0, (double) std::abs (gain)) * dryStep
                                   + std::abs (gain - 1.0) * amplitude / fade + 1e-6;
            for (const int toggle : { 3 * block + offset, 7 * block + offset })
            {
                double largest = 0.0;
                for (int i = toggle; i < toggle + fade + 2; ++i)
                    largest = std::max (largest, (double) std::abs (s.l[(size_t) i] - s.l[(size_t) (i - 1)]));
                EXPECT_LE (largest, allowed) << "gain " << gain << ", offset " << offset << ", toggle at " << toggle;
            }
            // Settled: bypassed passes the input bit-exact, active is the effect alone.
            for (int i = 3 * block + offset + fade; i < 7 * block + offset; ++i)
                ASSERT_EQ (s.l[(size_t) i], dry[(size_t) i]) << i;
            for (int i = 7 * block + offset + fade; i < total; ++i)
                ASSERT_FLOAT_EQ (s.l[(size_t) i], gain * dry[(size_t) i]) << i;
        }
}

// The dry side of a fade is delayed by the entry's latency, so fading a pure
// delay in or out leaves the delayed signal as it is: a hosted plug-in's
// report, and a built-in limiter's look-ahead (under its ceiling it is a
// pure delay).
TEST (EffectChain, BypassFadesLineTheDryUpWithTheEntrysLatency)
{
    Registry registry;
    constexpr int block = 256;
    struct Case
    {
        const char* name;
        int latency;
    };
    for (const auto& c : { Case { "hosted delay", 100 }, Case { "FennoLimiter", 192 } })
    {
        AirwindowsEffectChain chain;
        chain.setSampleRate (48000.0f, block);
        if (c.name == std::string ("FennoLimiter"))
            ASSERT_NE (chain.addEffect (c.name), nullptr);
        else
        {
            AirwindowsEffectChain::Entry e;
            e.kind = AirwindowsEffectChain::Kind::hostedPlugin;
            e.hosted = std::make_unique<DelayPlugin> (c.latency);
            chain.addEffect (std::move (e));
        }
        ASSERT_EQ (chain.getLatencySamples(), c.latency) << c.name;
        const int total = 8 * block;
        auto s = fxtest::sine (total, 700.0, 48000.0, 0.5f);
        const auto dry = s.l;
        for (int start = 0; start < total; start += block)
        {
            if (start == 2 * block)
                chain.getChainEffect (0)->setBypassed (true);
            chain.process (s.l.data() + start, s.r.data() + start, block, nullptr);
        }
        EXPECT_EQ (chain.getLatencySamples(), 0) << c.name;
        const int fade = chain.effects[0].getBypassFadeSamples();
        for (int i = c.latency; i < 2 * block + fade; ++i)
            ASSERT_NEAR (s.l[(size_t) i], dry[(size_t) (i - c.latency)], 1e-6f) << c.name << " " << i;
    }
}
