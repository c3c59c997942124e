#include "effects/EffectChain.h"

#include "support/AllocationCounter.h"
#include "support/TestEffects.h"

#include "support/LatencyPlugin.h"
#include "EffectTestUtil.h"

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
    // The entries fade out first; from then on they are skipped.
    EXPECT_TRUE (chain.hasEffects());
    const int fade = chain.effects[0].getBypassFadeSamples();
    EXPECT_EQ (fade, 240); // 5 ms
    std::vector<float> fl ((size_t) fade, 1.0f), fr ((size_t) fade, 1.0f);
    chain.process (fl.data(), fr.data(), fade, nullptr);
    EXPECT_FALSE (chain.hasEffects());
    chain.process (l, r, 4, nullptr);
    EXPECT_FLOAT_EQ (l[3], 1.5f);
    EXPECT_EQ (chain.getLatencySamples(), 0);
}
} // namespace

#include "effects/library/AirwinRegistry.h"
#include "effects/zibroutils/ZibroUtils.h"
#include "graph/Graph.h"
#include "graph/engine/AudioNodes.h"
#include "graph/engine/ZibroGraphEngine.h"

#include <limits>
#include <thread>

namespace
{
namespace g = Sonvale::grid;

// Records what the chain hands a sidechain effect.
class SidechainSpy final : public zibro::fx::BuiltInEffect
{
public:
    SidechainSpy() : zibro::fx::BuiltInEffect (1) {}
    float getParameter (int) const override { return 0.0f; }
    void setParameter (int, float) override {}
    void processReplacing (float** in, float** out, int) noexcept override
    {
        for (int i = 0; i < channels; ++i)
            inputs[i] = in[i];
        outputs[0] = out[0];
        outputs[1] = out[1];
    }
    int channels = 2; // what the chain is expected to hand over
    float* inputs[4] = {};
    float* outputs[2] = {};
};

AirwindowsEffectChain::Entry spyEntry (SidechainSpy*& spy, int sidechainChannels)
{
    auto fx = std::make_unique<AirwindowsEffect>();
    fx->name = "Spy";
    fx->nParams = 1;
    fx->sidechainChannels = sidechainChannels;
    auto instance = std::make_unique<SidechainSpy>();
    spy = instance.get();
    spy->channels = sidechainChannels > 3 ? 4 : 2;
    fx->instance = std::move (instance);
    AirwindowsEffectChain::Entry e;
    e.airwindows = std::move (fx);
    return e;
}

std::vector<juce::String> names (AirwindowsEffectChain& chain)
{
    std::vector<juce::String> out;
    for (int i = 0; i < chain.size(); ++i)
        out.push_back (chain.getChainEffect (i)->getDisplayName());
    return out;
}

struct Registry
{
    Registry()
    {
        // The catalogue as the processor builds it, without taking its one-time
        // set-up (and log line) away from the catalogue's own tests.
        if (AirwinRegistry::fxByCategory.empty())
            AirwinRegistry::completeRegistry();
        if (zibroutils::registerUtilityEffects() > 0)
            AirwinRegistry::filterAndRebuildRegistry ([] (const AirwinRegistry::awReg&) { return false; });
        static const bool graphKinds = [] {
            g::NodeRegistry::instance().installBuiltins();
            g::installAudioNodeFactories();
            return true;
        }();
        (void) graphKinds;
    }
};

TEST (EffectChain, InsertPositionsAndUnknownNames)
{
    Registry registry;
    AirwindowsEffectChain chain;
    ASSERT_NE (chain.addEffect ("Reverb"), nullptr);
    ASSERT_NE (chain.insertEffect ("SidechainCompressor", -1), nullptr); // front
    ASSERT_NE (chain.insertEffect ("FennoGate", 99), nullptr);           // past the end: appended
    ASSERT_NE (chain.insertEffect ("Reverb", 1), nullptr);
    EXPECT_EQ (names (chain), (std::vector<juce::String> { "SidechainCompressor", "Reverb", "Reverb", "FennoGate" }));
    EXPECT_EQ (chain.addEffect ("NoSuchEffect"), nullptr);
    EXPECT_EQ (chain.insertEffect ("NoSuchEffect", 0), nullptr);
    EXPECT_EQ (chain.size(), 4);

    // Ids follow insertion, not position, and are never reused.
    EXPECT_EQ (chain.getChainEffect (0)->stableId, 1);
    EXPECT_EQ (chain.getChainEffect (3)->stableId, 2);
    EXPECT_EQ (chain.indexForEffectId (3), 1);
    EXPECT_EQ (chain.getChainEffectById (-1), nullptr);
    chain.removeEffectAt (7); // out of range: nothing
    chain.removeEffectAt (-1);
    EXPECT_EQ (chain.size(), 4);
    chain.removeEffectAt (0);
    EXPECT_EQ (chain.indexForEffectId (1), -1);
    EXPECT_NE (chain.addEffect ("Reverb"), nullptr);
    EXPECT_EQ (chain.getChainEffect (3)->stableId, 4);
    EXPECT_EQ (chain.peekNextEffectId(), 5);

    auto* comp = AirwindowsEffect::create ("SidechainCompressor", 48000.0f).release();
    EXPECT_TRUE (comp->wantsSidechain());
    delete comp;
    auto reverb = AirwindowsEffect::create ("Reverb", 48000.0f);
    EXPECT_FALSE (reverb->wantsSidechain());
    EXPECT_EQ (reverb->instance->getSampleRate(), 48000.0f);
}

TEST (EffectChain, MoveEffectTakesOutThenInsertsBeforeTheTarget)
{
    Registry registry;
    struct Case
    {
        int from, to;
        bool moved;
        const char* order;
    };
    const Case cases[] = {
        { 0, 2, true, "BCAD" }, { 3, 1, true, "ADBC" }, { 0, 3, true, "BCDA" }, { 2, 0, true, "CABD" },
        { 1, 1, false, "ABCD" }, { -1, 2, false, "ABCD" }, { 0, 4, false, "ABCD" }, { 4, 0, false, "ABCD" },
    };
    for (const auto& c : cases)
    {
        AirwindowsEffectChain chain;
        for (const char* n : { "A", "B", "C", "D" })
        {
            AirwindowsEffectChain::Entry e;
            e.builtIn = std::make_unique<Gain> (1.0f);
            e.pluginName = n; // the test's own label
            chain.addEffect (std::move (e));
        }
        EXPECT_EQ (chain.moveEffect (c.from, c.to), c.moved) << c.from << "->" << c.to;
        juce::String order;
        for (int i = 0; i < chain.size(); ++i)
            order << chain.getChainEffect (i)->pluginName;
        EXPECT_EQ (order, c.order) << c.from << "->" << c.to;
    }
}

TEST (EffectChain, BypassAndEmptyChainsAreBitExactAndABusyLockPassesDry)
{
    Registry registry;
    AirwindowsEffectChain chain;
    std::vector<float> l (256), r (256);
    juce::Random rng (7);
    for (size_t i = 0; i < l.size(); ++i)
    {
        l[i] = rng.nextFloat() * 2.0f - 1.0f;
        r[i] = rng.nextFloat() * 2.0f - 1.0f;
    }
    const auto l0 = l, r0 = r;
    chain.process (l.data(), r.data(), 256, nullptr);
    EXPECT_EQ (l, l0);
    EXPECT_EQ (r, r0);

    auto* reverb = chain.addEffect ("Reverb");
    ASSERT_NE (reverb, nullptr);
    reverb->setParameter (1, 1.0f);
    chain.getChainEffect (0)->setBypassed (true);
    EXPECT_FALSE (chain.hasEffects());
    chain.process (l.data(), r.data(), 256, nullptr);
    EXPECT_EQ (l, l0);
    EXPECT_EQ (r, r0);

    chain.getChainEffect (0)->setBypassed (false);
    EXPECT_TRUE (chain.hasEffects());
    {
        // Held by another thread: the audio side neither waits nor touches the block.
        std::atomic<bool> held { false }, release { false };
        std::thread holder ([&] {
            const juce::SpinLock::ScopedLockType guard (chain.lock);
            held = true;
            while (! release)
                std::this_thread::yield();
        });
        while (! held)
            std::this_thread::yield();
        chain.process (l.data(), r.data(), 256, nullptr);
        EXPECT_TRUE (chain.hasEffects()); // its last answer
        EXPECT_EQ (chain.size(), 1);
        release = true;
        holder.join();
    }
    EXPECT_EQ (l, l0);
    chain.process (l.data(), r.data(), 256, nullptr);
    EXPECT_NE (l, l0);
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
    const int n = reverb->nParams;
    ASSERT_GE (n, 2);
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
    chain.insertVST3Effect (-1, nullptr, "vst3-b", "Comp", "Maker");
    EXPECT_FALSE (chain.hasEffects()); // placeholders are inactive
    EXPECT_EQ (chain.getChainEffect (1)->pluginState, juce::MemoryBlock ("st", 2));
    float l[4] = { 1, 1, 1, 1 }, r[4] = { 1, 1, 1, 1 };
    chain.process (l, r, 4, nullptr);
    EXPECT_EQ (l[0], 1.0f);

    const int delayId = chain.getChainEffect (1)->stableId;
    EXPECT_FALSE (chain.adoptVST3Instance (delayId, std::make_unique<zibrotest::LatencyPlugin> (3), "vst3-b"));
    EXPECT_FALSE (chain.adoptVST3Instance (delayId + 5, std::make_unique<zibrotest::LatencyPlugin> (3), "vst3-a"));
    EXPECT_TRUE (chain.adoptVST3Instance (delayId, std::make_unique<zibrotest::LatencyPlugin> (3), "vst3-a"));
    EXPECT_FALSE (chain.adoptVST3Instance (delayId, std::make_unique<zibrotest::LatencyPlugin> (3), "vst3-a"));
    EXPECT_TRUE (chain.hasEffects());
    EXPECT_EQ (chain.getLatencySamples(), 3);
    chain.removeEffectAt (1);
    EXPECT_FALSE (chain.adoptVST3Instance (delayId, std::make_unique<zibrotest::LatencyPlugin> (3), "vst3-a"));
}

TEST (EffectChain, RemovedEntriesRunTheirHookAfterTheLockIsFree)
{
    AirwindowsEffectChain chain;
    for (int i = 0; i < 3; ++i)
    {
        AirwindowsEffectChain::Entry e;
        e.builtIn = std::make_unique<Gain> (1.0f);
        e.onDestroy = [&chain] {
            // The lock is free again when the entry is released.
            const juce::SpinLock::ScopedTryLockType t (chain.lock);
            EXPECT_TRUE (t.isLocked());
        };
        chain.addEffect (std::move (e));
    }
    int calls = 0;
    chain.getChainEffect (1)->onDestroy = [&] { ++calls; };
    chain.moveEffect (1, 0); // moving never runs a hook
    chain.moveEffect (0, 2);
    EXPECT_EQ (calls, 0);
    chain.removeEffectAt (2);
    EXPECT_EQ (calls, 1);
    chain.clear();
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (chain.empty());
}

g::GraphDoc tapDoc (std::initializer_list<int> tappedTracks)
{
    g::GraphDoc doc;
    const int out = g::addNodeOfKind (doc, "audio.out", 0, 0).value;
    for (int track : tappedTracks)
    {
        const int tap = g::addNodeOfKind (doc, "audio.tracktap", 0, 0).value;
        for (auto& n : doc.nodes)
            if (n.id.value == tap)
                g::setNodeParam (n, "track", track);
        doc.addEdge ({ tap, 0 }, { out, 0 }, g::Carrier::audio);
    }
    return doc;
}

TEST (EffectChain, GraphEntriesListEachAuxiliaryTrackOnceAndHearIt)
{
    Registry registry;
    AirwindowsEffectChain chain;
    chain.setSampleRate (48000.0f, 64);
    auto doc = std::make_shared<g::GraphDoc> (tapDoc ({ 3, 3, -1, 2 }));
    chain.insertGraphEffect (-1, std::make_unique<g::ZibroGraphEngine>(), doc, "", "taps");
    auto& entry = *chain.getChainEffect (0);
    EXPECT_EQ (entry.getDisplayName(), "Patch");
    EXPECT_EQ (entry.auxTrackIds, (std::vector<int> { 3, 2 }));
    entry.sidechainSourceTrackId = 3;
    chain.recompilePublished (entry);
    EXPECT_EQ (entry.auxTrackIds, (std::vector<int> { 3, 2 })); // own source first, no repeat
    entry.sidechainSourceTrackId = 2;
    chain.recompilePublished (entry);
    EXPECT_EQ (entry.auxTrackIds, (std::vector<int> { 2, 3 }));
    EXPECT_EQ (entry.auxChannelPairs.size(), 2u);
    ASSERT_TRUE (chain.hasEffects());

    std::vector<float> three (64, 0.25f), l (64, 1.0f), r (64, 1.0f);
    const AirwindowsEffectChain::SidechainSourceFn source = [&] (int id, const float*& a, const float*& b) {
        if (id != 3)
            return false;
        a = b = three.data();
        return true;
    };
    chain.process (l.data(), r.data(), 64, &source); // track 2 is absent this block
    for (int i = 0; i < 64; ++i)
        ASSERT_FLOAT_EQ (l[(size_t) i], 0.25f * 2.0f) << i; // the two taps of track 3 are summed
    {
        zibrotest::ScopedAllocationCounter counter;
        chain.process (l.data(), r.data(), 64, &source);
        chain.process (l.data(), r.data(), 64, nullptr);
        EXPECT_EQ (counter.allocations(), 0u);
    }
    EXPECT_FLOAT_EQ (l[10], 0.0f); // no sidechain: no auxiliary input
}
} // namespace

namespace
{
TEST (EffectChain, RestoredIdsStayAndTheCounterNeverRepeatsOne)
{
    struct Case
    {
        std::vector<int> savedIds;
        int savedNext, expectedNext;
    };
    const Case cases[] = {
        { { 4, 9, 2 }, 5, 10 },  // a counter behind the ids (an older or edited file)
        { { 0, 1 }, 12, 12 },    // ids removed before saving: the counter holds
        { { -1, 3 }, 0, 4 },     // an entry saved without id gets a fresh one
        { {}, -3, 0 },
    };
    for (const auto& c : cases)
    {
        AirwindowsEffectChain chain;
        for (int id : c.savedIds)
        {
            AirwindowsEffectChain::Entry e;
            e.builtIn = std::make_unique<Gain> (1.0f);
            e.stableId = id;
            chain.addRestoredEffect (std::move (e));
        }
        chain.restoreNextEffectId (c.savedNext);
        EXPECT_EQ (chain.peekNextEffectId(), c.expectedNext) << c.savedNext;
        for (size_t i = 0; i < c.savedIds.size(); ++i)
            if (c.savedIds[i] >= 0)
                EXPECT_EQ (chain.getChainEffect ((int) i)->stableId, c.savedIds[i]);
        const int fresh = chain.addEffect (gainEntry (1.0f));
        for (int i = 0; i + 1 < chain.size(); ++i)
            EXPECT_NE (chain.getChainEffect (i)->stableId, fresh);
    }
}

TEST (EffectChain, TracksMovingSlotsTakeTheirIdCounterAlong)
{
    AirwindowsEffectChain a, b;
    for (int i = 0; i < 3; ++i)
        b.addEffect (gainEntry (1.0f));
    a.addEffect (gainEntry (1.0f));
    a.swapEntries (b);
    EXPECT_EQ (a.size(), 3);
    EXPECT_EQ (b.size(), 1);
    EXPECT_EQ (a.addEffect (gainEntry (1.0f)), 3);
    EXPECT_EQ (b.addEffect (gainEntry (1.0f)), 1);
}
} // namespace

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
