#include "EffectTestUtil.h"

#include "effects/AirwindowsReverb.h"
#include "effects/EffectChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using fxtest::Stereo;

TEST (AirwindowsReverb, SettingsAreLimitedAndTravelWithCopies)
{
    struct Case
    {
        float in, stored;
    } cases[] = { { 0.4f, 0.4f }, { -0.2f, 0.0f }, { 1.7f, 1.0f }, { std::numeric_limits<float>::quiet_NaN(), 0.0f } };
    for (const auto& c : cases)
    {
        AirwindowsReverb r;
        r.setRoomSize (c.in);
        r.setMix (c.in);
        EXPECT_FLOAT_EQ (r.getRoomSize(), c.stored) << c.in;
        EXPECT_FLOAT_EQ (r.getMix(), c.stored) << c.in;
    }

    // The processor's per-track vector moves records when a track goes.
    std::vector<AirwindowsReverb> slots (3);
    slots[2].setRoomSize (0.9f);
    slots[2].prepare (48000.0, 256);
    slots.erase (slots.begin() + 1);
    EXPECT_FLOAT_EQ (slots[1].getRoomSize(), 0.9f);
    EXPECT_DOUBLE_EQ (slots[1].getSampleRate(), 48000.0);
    EXPECT_FLOAT_EQ (AirwindowsReverb().getRoomSize(), 0.3f);
}
TEST (AirwindowsReverb, ProcessesWhenWetUnlessTheChainHoldsAReverb)
{
    AirwindowsReverb send;
    send.prepare (48000.0, 256);
    AirwindowsEffectChain chain;
    EXPECT_FALSE (send.runsBeside (chain)); // mix 0: silent send, nothing to run
    send.setMix (0.5f);
    EXPECT_TRUE (send.runsBeside (chain));

    Stereo s (48000);
    s.l[0] = s.r[0] = 1.0f;
    send.process (s.l.data(), s.r.data(), s.size());
    EXPECT_FLOAT_EQ (s.l[0], 0.5f); // half dry
    double tail = 0.0;
    for (int i = 1000; i < s.size(); ++i)
        tail += std::abs (s.l[(size_t) i]);
    EXPECT_GT (tail, 0.1);

    AirwindowsEffectChain::Entry entry;
    entry.builtIn = std::make_unique<zibro::fx::Reverb>();
    chain.addEffect (std::move (entry));
    EXPECT_FALSE (send.runsBeside (chain)); // the chain's "Reverb" is the audible one
    chain.effects[0].bypassed = true;
    EXPECT_TRUE (send.runsBeside (chain));

    // A moved record keeps its settings and starts silent.
    std::vector<AirwindowsReverb> slots (2);
    slots[1].setMix (0.7f);
    slots[1].process (s.l.data(), s.r.data(), 512);
    slots.erase (slots.begin());
    EXPECT_FLOAT_EQ (slots[0].getMix(), 0.7f);
    Stereo quiet (512);
    slots[0].process (quiet.l.data(), quiet.r.data(), 512);
    EXPECT_EQ (quiet.l, std::vector<float> (512, 0.0f));
}

// A NaN or an infinity reaching the send (or made in its feedback) would ring
// in its tail for ever: that block becomes silence, the send is muted and
// counts it, the track passes dry, and a reset brings the send back clean.
TEST (AirwindowsReverb, ANonFiniteBlockIsSilencedAndMutesTheSendUntilReset)
{
    const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() };
    for (const float bad : values)
    {
        SCOPED_TRACE (bad);
        AirwindowsReverb send;
        send.prepare (48000.0, 256);
        send.setMix (0.5f);
        Stereo s (256, 0.25f, 0.25f);
        send.process (s.l.data(), s.r.data(), s.size());
        EXPECT_FALSE (send.isMutedByFault());

        s.r[100] = bad;
        send.process (s.l.data(), s.r.data(), s.size());
        EXPECT_EQ (s.l, std::vector<float> (256, 0.0f));
        EXPECT_EQ (s.r, std::vector<float> (256, 0.0f));
        EXPECT_TRUE (send.isMutedByFault());
        EXPECT_EQ (send.getNonFiniteBlocks(), 1);

        Stereo dry (256, 0.25f, 0.25f);
        send.process (dry.l.data(), dry.r.data(), dry.size());
        EXPECT_EQ (dry.l, std::vector<float> (256, 0.25f)) << "muted: the track passes dry";
        EXPECT_EQ (send.getNonFiniteBlocks(), 1);

        send.reset();
        EXPECT_FALSE (send.isMutedByFault());
        Stereo impulse (4096);
        impulse.l[0] = impulse.r[0] = 1.0f;
        send.process (impulse.l.data(), impulse.r.data(), impulse.size());
        EXPECT_FLOAT_EQ (impulse.l[0], 0.5f) << "runs again: half dry";
        bool finite = true;
        for (int i = 0; i < impulse.size(); ++i)
            finite = finite && std::isfinite (impulse.l[(size_t) i]) && std::isfinite (impulse.r[(size_t) i]);
        EXPECT_TRUE (finite) << "the reset cleared the poisoned tail";
        EXPECT_EQ (send.getNonFiniteBlocks(), 1);
    }
}

} // namespace

#include <atomic>
#include <thread>

// The track setters write the send's settings on the message thread while the
// audio thread renders with them.
TEST (AirwindowsReverbConcurrency, SettersRaceNothingWhileTheSendRenders)
{
    AirwindowsReverb send;
    send.prepare (48000.0, 128);
    send.setMix (0.3f);
    AirwindowsEffectChain chain;
    std::atomic<bool> done { false };
    std::thread audio ([&] {
        std::vector<float> l (128, 0.1f), r (128, -0.1f);
        for (int block = 0; block < 400; ++block)
            if (send.runsBeside (chain))
                send.process (l.data(), r.data(), 128);
        done = true;
    });
    for (int k = 0; ! done.load(); ++k)
    {
        send.setRoomSize ((float) (k % 100) / 100.0f);
        send.setMix (0.1f + (float) (k % 10) / 20.0f);
    }
    audio.join();
    EXPECT_GE (send.getMix(), 0.1f);
}
