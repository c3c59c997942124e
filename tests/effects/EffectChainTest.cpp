#include "effects/EffectChain.h"

#include "support/AllocationCounter.h"
#include "support/TestEffects.h"

#include <gtest/gtest.h>

namespace
{
using zibrotest::Gain;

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
