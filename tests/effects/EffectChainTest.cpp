#include "effects/EffectChain.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
class Gain final : public zibro::fx::BuiltInEffect
{
public:
    explicit Gain (float g) : gain (g) {}
    juce::String getName() const override { return "Gain"; }
    int getNumParameters() const override { return 1; }
    float getParameter (int) const override { return gain; }
    void setParameter (int, float v) override { gain = v; }
    void setSampleRate (double r) override { rate = r; }
    void processReplacing (float** in, float** out, int n) noexcept override
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                out[c][i] = in[c][i] * gain;
    }
    float gain;
    double rate = 0.0;
};

AirwindowsEffectChain::Entry gainEntry (float g)
{
    AirwindowsEffectChain::Entry e;
    e.builtIn = std::make_unique<Gain> (g);
    return e;
}

TEST (EffectChain, RunsUnbypassedEntriesInOrderWithoutAllocating)
{
    AirwindowsEffectChain chain;
    EXPECT_FALSE (chain.hasEffects());
    const int first = chain.addEffect (gainEntry (0.5f));
    const int second = chain.addEffect (gainEntry (3.0f));
    EXPECT_NE (first, second);
    EXPECT_TRUE (chain.hasEffects());
    chain.setSampleRate (48000.0f, 256);
    EXPECT_EQ (static_cast<Gain*> (chain.effects[0].builtIn.get())->rate, 48000.0);

    float l[4] = { 1, 1, 1, 1 }, r[4] = { 2, 2, 2, 2 };
    {
        zibrotest::ScopedAllocationCounter counter;
        chain.process (l, r, 4, nullptr);
        EXPECT_EQ (counter.allocations(), 0u);
    }
    EXPECT_FLOAT_EQ (l[3], 1.5f);
    EXPECT_FLOAT_EQ (r[0], 3.0f);

    for (auto& e : chain.effects)
        e.bypassed = true;
    EXPECT_FALSE (chain.hasEffects());
    chain.process (l, r, 4, nullptr);
    EXPECT_FLOAT_EQ (l[3], 1.5f);
    EXPECT_EQ (chain.getLatencySamples(), 0);
}
} // namespace
