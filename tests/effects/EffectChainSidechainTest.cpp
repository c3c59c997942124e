// The effect chain's sidechains, entry details, placeholders and removal
// hooks.

#include "effects/EffectChain.h"

#include "support/AllocationCounter.h"
#include "support/TestEffects.h"
#include "support/LatencyPlugin.h"
#include "EffectChainRig.h"

#include <gtest/gtest.h>

#include "effects/library/AirwinRegistry.h"

namespace
{
using zibrotest::Gain;
using effectchaintest::names;
using effectchaintest::Registry;

// Records what the chain hands a sidechain effect.
class SidechainSpy final : public zibro::fx::BuiltInEffect
{
public:
    SidechainSpy() : zibro::fx::BuiltInEffect (1) {}
    float getParameter (int) const override { return 0.0f; }
    void setParameter (int, float) override {}
    // Keeps only the addresses and leaves the samples alone, so a test can compare them with its
    // own buffers to see which audio the chain passed in.
    void processReplacing (float** in, float** out, int) noexcept override
    {
        // `channels` limits how far `in` is read, so a plain effect's spy looks at no more than
        // two pointers.
        for (int i = 0; i < channels; ++i)
            inputs[i] = in[i];
        outputs[0] = out[0];
        outputs[1] = out[1];
    }
    int channels = 2; // what the chain is expected to hand over
    float* inputs[4] = {};
    float* outputs[2] = {};
};

// The entry owns the spy. The raw pointer handed back through `spy` is valid only while the chain
// still holds that entry.
AirwindowsEffectChain::Entry spyEntry (SidechainSpy*& spy, int sidechainChannels)
{
    auto fx = std::make_unique<AirwindowsEffect>();
    fx->name = "Spy";
    fx->nParams = 1;
    fx->sidechainChannels = sidechainChannels;
    auto instance = std::make_unique<SidechainSpy>();
    spy = instance.get();
    // Mirrors the pointer count expected from the chain: a declared 4 gives four inputs, 0 gives
    // two.
    spy->channels = sidechainChannels > 3 ? 4 : 2;
    fx->instance = std::move (instance);
    AirwindowsEffectChain::Entry e;
    e.airwindows = std::move (fx);
    return e;
}

TEST (EffectChain, BuiltInSidechainKeysOnTheSourceOrOnItsOwnInput)
{
    Registry registry;
    AirwindowsEffectChain chain;
    SidechainSpy* spy = nullptr;
    chain.addEffect (spyEntry (spy, 4));
    float l[8] = {}, r[8] = {}, srcL[8] = {}, srcR[8] = {};

    chain.process (l, r, 8, nullptr);
    EXPECT_EQ (spy->inputs[2], l);
    EXPECT_EQ (spy->inputs[3], r);
    EXPECT_EQ (spy->outputs[0], l);

    // -2 is neither the unset source (-1) nor an id used below, so finding it unchanged proves
    // that the callback did not run.
    int asked = -2;
    const AirwindowsEffectChain::SidechainSourceFn source = [&] (int id, const float*& a, const float*& b) {
        asked = id;
        if (id != 5)
            return false;
        a = srcL;
        b = srcR;
        return true;
    };
    chain.process (l, r, 8, &source); // source -1: never asked
    EXPECT_EQ (asked, -2);
    EXPECT_EQ (spy->inputs[2], l);

    chain.getChainEffect (0)->sidechainSourceTrackId = 5;
    chain.process (l, r, 8, &source);
    EXPECT_EQ (asked, 5);
    EXPECT_EQ (spy->inputs[2], srcL);
    EXPECT_EQ (spy->inputs[3], srcR);

    chain.getChainEffect (0)->sidechainSourceTrackId = 6; // unknown: keyed by its own input
    chain.process (l, r, 8, &source);
    EXPECT_EQ (spy->inputs[2], l);

    // Clearing the chain destroys the first spy along with its entry, so this part needs a pointer
    // of its own.
    SidechainSpy* plain = nullptr;
    chain.clear();
    chain.addEffect (spyEntry (plain, 0));
    chain.process (l, r, 8, &source);
    EXPECT_EQ (plain->inputs[0], l);
}

TEST (EffectChain, EntryDetailsNamesParametersAndRates)
{
    Registry registry;
    AirwindowsEffectChain chain;
    auto* reverb = chain.addEffect ("Reverb");
    ASSERT_NE (reverb, nullptr);
    // Valid indices run from 0 to n - 1, which makes n the first one out of range in the checks
    // below.
    const int n = reverb->nParams;
    ASSERT_GE (n, 2);
    // Values are clamped to 0..1 rather than refused: 1.7 reads back as 1.0 and -0.2 as 0.0.
    reverb->setParameter (0, 1.7f);
    EXPECT_EQ (reverb->getParameter (0), 1.0f);
    reverb->setParameter (0, -0.2f);
    EXPECT_EQ (reverb->getParameter (0), 0.0f);
    reverb->setParameter (1, 0.25f);
    reverb->setParameter (n, 0.5f); // out of range: nothing
    EXPECT_EQ (reverb->getParameter (n), 0.0f);
    EXPECT_FALSE (reverb->getParameterName (0).empty());
    EXPECT_TRUE (reverb->getParameterName (n).empty());
    EXPECT_EQ (chain.getEffect (0), reverb);
    EXPECT_EQ (chain.getEffect (1), nullptr);

    AirwindowsEffectChain::Entry noWrapper;
    EXPECT_EQ (noWrapper.getDisplayName(), "Unknown");
    AirwindowsEffectChain::Entry graph;
    graph.kind = AirwindowsEffectChain::Kind::nodeGraph;
    EXPECT_EQ (graph.getDisplayName(), "Patch");
    graph.graphName = "Wide";
    EXPECT_EQ (graph.getDisplayName(), "Wide");
    EXPECT_STREQ (ChainEffect::typeName (ChainEffect::Type::hostedPlugin), "VST3");

    chain.setSampleRate (48000.0f, 256);
    EXPECT_EQ (reverb->instance->getSampleRate(), 48000.0f);
    chain.setSampleRate (96000.0f, 0); // keeps the block size
    EXPECT_EQ (chain.getBlockSize(), 256);
    EXPECT_EQ (chain.getSampleRate(), 96000.0f);
    EXPECT_EQ (reverb->instance->getSampleRate(), 96000.0f);
    EXPECT_EQ (chain.getEffect (0), reverb); // preparation keeps entries where they were
}

TEST (EffectChain, PlaceholdersAdoptOnlyTheirOwnLoad)
{
    AirwindowsEffectChain chain;
    chain.addVST3Effect (nullptr, "vst3-a", "Delay", "Maker", juce::MemoryBlock ("st", 2));
    // Position -1 inserts at the front, which pushes the first placeholder to index 1, where the
    // checks below look for it.
    chain.insertVST3Effect (-1, nullptr, "vst3-b", "Comp", "Maker");
    EXPECT_FALSE (chain.hasEffects()); // placeholders are inactive
    EXPECT_EQ (chain.getChainEffect (1)->pluginState, juce::MemoryBlock ("st", 2));
    float l[4] = { 1, 1, 1, 1 }, r[4] = { 1, 1, 1, 1 };
    chain.process (l, r, 4, nullptr);
    EXPECT_EQ (l[0], 1.0f);

    const int delayId = chain.getChainEffect (1)->stableId;
    // Adoption needs both the entry's id and its plug-in identifier to match. The first call has
    // the wrong identifier and the second an id no entry has. The third matches both, and the
    // fourth is refused because the entry already holds an instance.
    EXPECT_FALSE (chain.adoptVST3Instance (delayId, std::make_unique<zibrotest::LatencyPlugin> (3), "vst3-b"));
    EXPECT_FALSE (chain.adoptVST3Instance (delayId + 5, std::make_unique<zibrotest::LatencyPlugin> (3), "vst3-a"));
    EXPECT_TRUE (chain.adoptVST3Instance (delayId, std::make_unique<zibrotest::LatencyPlugin> (3), "vst3-a"));
    EXPECT_FALSE (chain.adoptVST3Instance (delayId, std::make_unique<zibrotest::LatencyPlugin> (3), "vst3-a"));
    EXPECT_TRUE (chain.hasEffects());
    // The 3 samples come from the adopted instance, so the chain's latency takes it in at once.
    EXPECT_EQ (chain.getLatencySamples(), 3);
    chain.removeEffectAt (1);
    // With the entry gone its id matches nothing, so a load that finishes late cannot land in
    // another slot.
    EXPECT_FALSE (chain.adoptVST3Instance (delayId, std::make_unique<zibrotest::LatencyPlugin> (3), "vst3-a"));
}

TEST (EffectChain, RemovedEntriesRunTheirHookAfterTheLockIsFree)
{
    AirwindowsEffectChain chain;
    for (int i = 0; i < 3; ++i)
    {
        AirwindowsEffectChain::Entry e;
        e.builtIn = std::make_unique<Gain> (1.0f);
        // juce::SpinLock is not re-entrant, so this try-lock would fail even on the same thread if
        // the chain released the entry while still holding its lock.
        e.onDestroy = [&chain] {
            // The lock is free again when the entry is released.
            const juce::SpinLock::ScopedTryLockType t (chain.lock);
            EXPECT_TRUE (t.isLocked());
        };
        chain.addEffect (std::move (e));
    }
    int calls = 0;
    // Replaces the lock check on the middle entry with a counter, while the other two keep theirs.
    chain.getChainEffect (1)->onDestroy = [&] { ++calls; };
    chain.moveEffect (1, 0); // moving never runs a hook
    // With the entries called A, B and C, the first move gives B A C and this one A C B, so the
    // counted entry is at index 2 when it is removed.
    chain.moveEffect (0, 2);
    EXPECT_EQ (calls, 0);
    chain.removeEffectAt (2);
    EXPECT_EQ (calls, 1);
    // Releases the two remaining entries, whose hooks check the lock and leave `calls` at 1.
    chain.clear();
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (chain.empty());
}
} // namespace
