// The effect chain: entries run in order without allocating, insert and
// move positions, bypass and a busy lock, the ids entries keep, and graph
// entries that tap auxiliary tracks.

#include "effects/EffectChain.h"

#include "support/AllocationCounter.h"
#include "support/TestEffects.h"
#include "EffectChainRig.h"

#include <gtest/gtest.h>

#include "graph/Graph.h"
#include "graph/engine/ZibroGraphEngine.h"

#include <thread>

namespace
{
namespace g = Sonvale::grid;

using zibrotest::Gain;
using effectchaintest::gainEntry;
using effectchaintest::names;
using effectchaintest::Registry;

TEST (EffectChain, RunsUnbypassedEntriesInOrderWithoutAllocating)
{
    AirwindowsEffectChain chain;
    EXPECT_FALSE (chain.hasEffects());
    const int first = chain.addEffect (gainEntry (0.5f));
    const int second = chain.addEffect (gainEntry (3.0f));
    EXPECT_NE (first, second);
    EXPECT_TRUE (chain.hasEffects());
    chain.setSampleRate (48000.0f, 256);
    // The cast holds because gainEntry puts a Gain in builtIn.
    EXPECT_EQ (static_cast<Gain*> (chain.effects[0].builtIn.get())->rate, 48000.0);

    float l[4] = { 1, 1, 1, 1 }, r[4] = { 2, 2, 2, 2 };
    {
        // The scope encloses the process call alone, so allocations made by the test itself are
        // not counted.
        zibrotest::ScopedAllocationCounter counter;
        chain.process (l, r, 4, nullptr);
        EXPECT_EQ (counter.allocations(), 0u);
    }
    // Both gains apply: 1 * 0.5 * 3 = 1.5 on the left and 2 * 0.5 * 3 = 3 on the right.
    EXPECT_FLOAT_EQ (l[3], 1.5f);
    EXPECT_FLOAT_EQ (r[0], 3.0f);

    for (auto& e : chain.effects)
        e.bypassed = true;
    // The entries fade out first; from then on they are skipped.
    EXPECT_TRUE (chain.hasEffects());
    const int fade = chain.effects[0].getBypassFadeSamples();
    EXPECT_EQ (fade, 240); // 5 ms
    std::vector<float> fl ((size_t) fade, 1.0f), fr ((size_t) fade, 1.0f);
    // One block of exactly the fade length completes the fade, after which the chain counts as
    // having no active effects.
    chain.process (fl.data(), fr.data(), fade, nullptr);
    EXPECT_FALSE (chain.hasEffects());
    chain.process (l, r, 4, nullptr);
    // `l` still holds 1.5 from the first block, so an unchanged value shows that neither gain ran
    // again.
    EXPECT_FLOAT_EQ (l[3], 1.5f);
    EXPECT_EQ (chain.getLatencySamples(), 0);
}

TEST (EffectChain, InsertPositionsAndUnknownNames)
{
    Registry registry;
    AirwindowsEffectChain chain;
    ASSERT_NE (chain.addEffect ("Reverb"), nullptr);
    ASSERT_NE (chain.insertEffect ("SidechainCompressor", -1), nullptr); // front
    ASSERT_NE (chain.insertEffect ("FennoGate", 99), nullptr);           // past the end: appended
    ASSERT_NE (chain.insertEffect ("Reverb", 1), nullptr);
    // In this order the entries carry the ids 1, 3, 0 and 2, because ids were handed out from 0 in
    // the order of the calls above.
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
    // The new entry gets 4: the two unknown names used up no id, and the removed entry's 1 is not
    // handed out again.
    EXPECT_EQ (chain.getChainEffect (3)->stableId, 4);
    EXPECT_EQ (chain.peekNextEffectId(), 5);

    // release() gives up the unique_ptr's ownership, so the test has to delete the effect itself.
    auto* comp = AirwindowsEffect::create ("SidechainCompressor", 48000.0f).release();
    EXPECT_TRUE (comp->wantsSidechain());
    delete comp;
    auto reverb = AirwindowsEffect::create ("Reverb", 48000.0f);
    EXPECT_FALSE (reverb->wantsSidechain());
    EXPECT_EQ (reverb->instance->getSampleRate(), 48000.0f);
}

// `to` is an index into the list after the entry has been taken out. For 0 to 2, removing A leaves
// BCD, and inserting at index 2 gives BCAD. The last valid target is therefore size - 1, and 4 is
// refused for four entries. A move onto itself returns false as well.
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
    // The fixed seed gives the same noise on every run.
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
    // The entry is bypassed before it has processed a block, so no fade is expected: the chain is
    // inactive at once and the next block must come out bit-exact.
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
        // `held` is set only after the guard has the lock, and the thread keeps it until `release`
        // is set. Waiting for `held` before calling process ensures that the call meets a taken
        // lock instead of racing the thread to it.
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
        // Joining makes sure the guard is gone, so the process call after this scope can take the
        // lock and the reverb changes the block.
        holder.join();
    }
    EXPECT_EQ (l, l0);
    chain.process (l.data(), r.data(), 256, nullptr);
    EXPECT_NE (l, l0);
}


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
        // Called after the entries are in, this leaves the counter at the larger of the saved
        // value and the highest id plus one. For ids 4, 9, 2 and a saved 5 that is 10; for ids 0,
        // 1 and a saved 12 it stays 12. With no entries, a saved -3 becomes 0.
        chain.restoreNextEffectId (c.savedNext);
        EXPECT_EQ (chain.peekNextEffectId(), c.expectedNext) << c.savedNext;
        // An entry saved with -1 is left out, since its id is newly assigned and has no saved
        // value to match.
        for (size_t i = 0; i < c.savedIds.size(); ++i)
            if (c.savedIds[i] >= 0)
            {
                EXPECT_EQ (chain.getChainEffect ((int) i)->stableId, c.savedIds[i]);
            }
        const int fresh = chain.addEffect (gainEntry (1.0f));
        // The bound i + 1 stops before the last entry, which is the one just added and so carries
        // `fresh` itself.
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
    // Before the swap `b` would hand out 3 next and `a` would hand out 1. Had the counters stayed
    // behind, `a` would now hold ids 0 to 2 and give out 1 a second time.
    a.swapEntries (b);
    EXPECT_EQ (a.size(), 3);
    EXPECT_EQ (b.size(), 1);
    EXPECT_EQ (a.addEffect (gainEntry (1.0f)), 3);
    EXPECT_EQ (b.addEffect (gainEntry (1.0f)), 1);
}

// Builds a graph with one output node and a separate tap for each listed track, all wired to the
// same output port, where their signals add up. A track listed twice gets two taps.
g::GraphDoc tapDoc (std::initializer_list<int> tappedTracks)
{
    g::GraphDoc doc;
    const int out = g::addNodeOfKind (doc, "audio.out", 0, 0).value;
    for (int track : tappedTracks)
    {
        const int tap = g::addNodeOfKind (doc, "audio.tracktap", 0, 0).value;
        // Adding a node returns its id and not the node, so the tap is looked up by id to set its
        // track.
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
    // Of the four taps, the second 3 is a repeat and -1 names no track, which leaves 3 and 2 in
    // the entry's list, in order of first appearance.
    auto doc = std::make_shared<g::GraphDoc> (tapDoc ({ 3, 3, -1, 2 }));
    chain.insertGraphEffect (-1, std::make_unique<g::ZibroGraphEngine>(), doc, "", "taps");
    auto& entry = *chain.getChainEffect (0);
    EXPECT_EQ (entry.getDisplayName(), "Patch");
    EXPECT_EQ (entry.auxTrackIds, (std::vector<int> { 3, 2 }));
    entry.sidechainSourceTrackId = 3;
    // The auxiliary list is checked after recompiling, as the changed source takes effect there.
    // Source 3 already led the list, while source 2 moves to the front below.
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
        // Both channels may point at the same buffer, so a mono source needs no copy.
        a = b = three.data();
        return true;
    };
    chain.process (l.data(), r.data(), 64, &source); // track 2 is absent this block
    // The input was 1.0, yet 0.5 is expected: the graph has no path from the entry's own input to
    // its output. The taps of -1 and of the absent track 2 add nothing.
    for (int i = 0; i < 64; ++i)
        ASSERT_FLOAT_EQ (l[(size_t) i], 0.25f * 2.0f) << i; // the two taps of track 3 are summed
    {
        // Covers a block with a source and one without, so neither path may allocate.
        zibrotest::ScopedAllocationCounter counter;
        chain.process (l.data(), r.data(), 64, &source);
        chain.process (l.data(), r.data(), 64, nullptr);
        EXPECT_EQ (counter.allocations(), 0u);
    }
    EXPECT_FLOAT_EQ (l[10], 0.0f); // no sidechain: no auxiliary input
}
} // namespace
