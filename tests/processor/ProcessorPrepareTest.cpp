/*
 * Checks what a processor sets up before playback: buffer sizes, sample rates, reported latency,
 * the delays that line tracks up, and gain ramps. Each test builds its own Rig and writes tracks
 * or effect chains directly. It then calls prepareToPlay, or recomputeEffectChainLatency after a
 * chain was altered, and reads the outcome from the render context, the chains or the track
 * settings. Sound reaches a mix through the render context's shared scratch buffers, which a test
 * fills by hand before it calls mixTrackAlignedInto.
 */
#include "processor/TrackSettings.h"
#include "editing/TrackChangeHandshake.h"
#include "processor/TrackEffectChains.h"
#include "effects/AirwindowsReverb.h"
#include "processor/BlockRenderContext.h"
#include "processor/PluginHosting.h"
#include "processor/Transport.h"
#include "BlockRig.h"

#include "support/AllocationCounter.h"
#include "userdata/ZibroPaths.h"

#include "support/LatencyEntry.h"

#include <gtest/gtest.h>

namespace
{
using namespace blocktest;
using zibrotest::latencyEntry;

TEST (ProcessorPrepare, SizesRingsAndBuffersAndResetsTheMasterRamp)
{
    struct Case
    {
        // The expected rings fit the smallest power of two not below block + 2048: 512 gives 2560
        // and so 4096, 2048 gives exactly 4096, 2049 gives 4097 and so 8192, and 0 gives 2048.
        int block, ring;
    } cases[] = { { 512, 4096 }, { 2048, 4096 }, { 2049, 8192 }, { 0, 2048 } };
    Rig rig (pluginFlavour);
    // One rig runs all the rows in turn, so the last row also shows the ring size going back down
    // from 8192 to 2048.
    for (const auto& c : cases)
    {
        rig.p->prepareToPlay (44100.0, c.block);
        EXPECT_EQ (rig.p->getRenderContext().getAlignmentDelaySize(), c.ring) << c.block;
        // A block of 0 still gets one sample of scratch, and two in the stereo buffer.
        EXPECT_EQ (rig.p->getRenderContext().getTrackScratchSize(), std::max (1, c.block));
        EXPECT_EQ ((int) rig.p->getRenderContext().getStereoScratch().size(), 2 * std::max (1, c.block));
        // No ordinary gain is negative, so -1 can mark that there is no earlier gain to ramp from.
        EXPECT_EQ (rig.p->getRenderContext().getLastMasterGain(), -1.0f);
        EXPECT_EQ (rig.p->getRenderContext().getPreparedSampleRate(), 44100.0);
        EXPECT_EQ (rig.p->getTransport().getMetronome().getSampleRate(), 44100.0);
    }
    // Track reverbs take the rate above 22050 Hz, else 44100, and the track's settings.
    rig.p->getTrackSettings().getTracksForEdit()[1].reverbSize = 1.7f;
    // 16000 Hz is under that limit, so the reverb reads 44100. The size of 1.7, written straight
    // into the track, arrives as 1.0.
    rig.p->prepareToPlay (16000.0, 512);
    ASSERT_NE (rig.p->getTrackEffectChains().getTrackReverb (1), nullptr);
    EXPECT_EQ (rig.p->getTrackEffectChains().getTrackReverb (1)->getSampleRate(), 44100.0);
    EXPECT_EQ (rig.p->getTrackEffectChains().getTrackReverb (1)->getRoomSize(), 1.0f);
    rig.p->prepareToPlay (96000.0, 512);
    EXPECT_EQ (rig.p->getTrackEffectChains().getTrackReverb (0)->getSampleRate(), 96000.0);
    // This follows a prepare with 96000 Hz and 512 samples, so the chain checks further down can
    // tell the two values apart: the rate moves to 44100 while the block size stays at 512. They
    // run after releaseResources, which therefore leaves both values in place.
    rig.p->prepareToPlay (44100.0, 0);
    EXPECT_TRUE (rig.p->getTrackSettings().getTrackChangeHandshake().isAudioRunning());
    rig.p->releaseResources();
    EXPECT_FALSE (rig.p->getTrackSettings().getTrackChangeHandshake().isAudioRunning());
    // A block size of 0 keeps the chains' previous one.
    EXPECT_EQ (rig.p->getTrackEffectChains().getBusChainForMix().sampleRate, 44100.0f);
    EXPECT_EQ (rig.p->getTrackEffectChains().getBusChainForMix().blockSize, 512);
    EXPECT_EQ (rig.p->getTrackEffectChains().getMasterChain().blockSize, 512);
}

TEST (ProcessorPrepare, ReportedLatencyIsSlowestTrackPlusBusPlusMaster)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    p.getTrackEffectChains().getTrackEffectChain (1).addEffect (latencyEntry (256));
    p.getTrackEffectChains().getTrackEffectChain (2).addEffect (builtIn (std::make_unique<Gain> (1.0f))); // built-ins add nothing
    p.getTrackEffectChains().getBusChainForMix().addEffect (latencyEntry (64));
    p.getTrackEffectChains().getMasterChain().addEffect (latencyEntry (32));
    // The effects went straight into the chains, so the latencies are recomputed by hand. The sum
    // is max(0, 256, 0) + 64 + 32 = 352.
    p.getPluginHosting().recomputeEffectChainLatency();
    EXPECT_EQ (p.getLatencySamples(), 352);
    EXPECT_EQ (p.getRenderContext().getTrackChainLatency (0), 0);
    EXPECT_EQ (p.getRenderContext().getTrackChainLatency (1), 256);
    EXPECT_EQ (p.getRenderContext().getTrackChainLatency (2), 0);
    EXPECT_EQ (p.getRenderContext().getMaxTrackChainLatency(), 256);

    // A bypassed effect counts as no latency, which leaves 0 + 64 + 32 = 96. The flag is written
    // directly, so another recompute has to follow.
    p.getTrackEffectChains().getTrackEffectChain (1).effects[0].bypassed = true;
    p.getPluginHosting().recomputeEffectChainLatency();
    EXPECT_EQ (p.getLatencySamples(), 96);
    EXPECT_EQ (p.getRenderContext().getMaxTrackChainLatency(), 0);
}

// A track's delay is the largest chain latency minus its own. With 256 on track 1 alone, track 0
// waits 256 samples and track 1 none.
TEST (ProcessorPrepare, TracksAreDelayedToLineUpWithTheSlowestChain)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    p.getTrackEffectChains().getTrackEffectChain (1).addEffect (latencyEntry (256));
    p.getPluginHosting().recomputeEffectChainLatency();

    std::vector<float> outL (512), outR (512);
    // Sends a single-sample impulse through one track at unit gain and leaves the result in outL
    // and outR. Left carries 1 and right 2, so swapped channels would show.
    auto impulseThrough = [&] (int trackIndex) {
        std::fill (outL.begin(), outL.end(), 0.0f);
        std::fill (outR.begin(), outR.end(), 0.0f);
        std::fill (p.getRenderContext().getTrackScratchL(), p.getRenderContext().getTrackScratchL() + 512, 0.0f);
        std::fill (p.getRenderContext().getTrackScratchR(), p.getRenderContext().getTrackScratchR() + 512, 0.0f);
        p.getRenderContext().getTrackScratchL()[0] = 1.0f;
        p.getRenderContext().getTrackScratchR()[0] = 2.0f;
        // Created after the fills, so that it covers just the mix, which has to run without
        // allocating.
        zibrotest::ScopedAllocationCounter counter;
        p.getRenderContext().mixTrackAlignedInto (trackIndex, 1.0f, 1.0f, outL.data(), outR.data(), 512);
        EXPECT_EQ (counter.allocations(), 0u);
    };
    EXPECT_FALSE (p.getRenderContext().isTrackLatencyBeyondAlignment (1));
    impulseThrough (0); // chain latency 0: delayed by 256
    EXPECT_EQ (outL[0], 0.0f);
    EXPECT_EQ (outL[256], 1.0f);
    EXPECT_EQ (outR[256], 2.0f);
    impulseThrough (1); // the slowest track itself is not delayed
    EXPECT_EQ (outL[0], 1.0f);
    EXPECT_EQ (outR[0], 2.0f);

    // A difference beyond the ring is limited to the ring size minus one.
    zibrotest::setReportedLatency (p.getTrackEffectChains().getTrackEffectChain (1).effects[0], 10000);
    // The new latency is recomputed first and the processor prepared afterwards, so the impulse
    // below starts from freshly prepared delay lines and gains.
    p.getPluginHosting().recomputeEffectChainLatency();
    p.prepareToPlay (48000.0, 512);
    ASSERT_EQ (p.getRenderContext().getAlignmentDelaySize(), 4096);
    // The host hears the whole latency; the track is marked, the quicker ones are not.
    EXPECT_EQ (p.getLatencySamples(), 10000);
    // The track settings are asked by track id, whereas the render context takes an index. An id
    // that no track has, such as -42, answers false.
    const auto& tracks = p.getTrackSettings().getTracks();
    EXPECT_TRUE (p.getTrackSettings().isTrackLatencyBeyondAlignment (tracks[1].id));
    EXPECT_FALSE (p.getTrackSettings().isTrackLatencyBeyondAlignment (tracks[0].id));
    EXPECT_FALSE (p.getTrackSettings().isTrackLatencyBeyondAlignment (-42));
    impulseThrough (0);
    int foundAt = -1;
    // Pass 0 looks at the output impulseThrough has just left, and each later pass at one more
    // block of silence fed into track 0. Eight blocks cover samples 0 to 4095, just enough: 4095 =
    // 7 * 512 + 511, the last sample of the last block.
    for (int block = 0; block < 8 && foundAt < 0; ++block)
    {
        // The scan does not stop at a hit, so foundAt is the last non-zero sample of the first
        // block that holds one.
        for (int k = 0; k < 512; ++k)
            if (outL[(size_t) k] != 0.0f)
                foundAt = block * 512 + k;
        if (foundAt < 0)
        {
            // Both the output and the left scratch must be cleared, or the old impulse would be
            // found or sent again. The right scratch may keep its impulse because no right output
            // is passed.
            std::fill (outL.begin(), outL.end(), 0.0f);
            std::fill (p.getRenderContext().getTrackScratchL(), p.getRenderContext().getTrackScratchL() + 512, 0.0f);
            p.getRenderContext().mixTrackAlignedInto (0, 1.0f, 1.0f, outL.data(), nullptr, 512);
        }
    }
    EXPECT_EQ (foundAt, 4095);
}

// A track is marked when its latency exceeds the quickest track's by more
// than the ring can delay; equal latencies need no delay at all.
TEST (ProcessorPrepare, ALatencyBeyondTheAlignmentIsMarkedOnItsTrack)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    // The longest delay is one less than the ring size, so 4095 belongs to a ring of 4096.
    const int limit = p.getRenderContext().getMaxAlignmentDelay();
    ASSERT_EQ (limit, 4095);
    const int count = (int) p.getTrackSettings().getTracks().size();
    // The checks below read tracks 0, 1 and 2.
    ASSERT_GE (count, 3);
    struct Case
    {
        const char* name;
        // What decides is slow - others against 4095. The four rows give 4095, 4096, 0 and 4096,
        // so the second and the last are marked, however large the latencies themselves are.
        int slow, others; // latency of track 1, and of every other track
        bool marked;
    } cases[] = { { "at the limit", limit, 0, false },
                  { "one past it", limit + 1, 0, true },
                  { "far past it, the others as slow", 20000, 20000, false },
                  { "past it above the others", 20000 + limit + 1, 20000, true } };
    for (const auto& c : cases)
    {
        for (int t = 0; t < count; ++t)
        {
            auto& chain = p.getTrackEffectChains().getTrackEffectChain (t);
            // The rows share the rig, so the entries of the row before must go or their latencies
            // would remain in the chain.
            chain.clear();
            if (const int latency = t == 1 ? c.slow : c.others; latency > 0)
                chain.addEffect (latencyEntry (latency));
        }
        p.getPluginHosting().recomputeEffectChainLatency();
        // The bus and master chains are empty and track 1 is never quicker than the others, so its
        // latency is the whole report.
        EXPECT_EQ (p.getLatencySamples(), c.slow) << c.name;
        EXPECT_EQ (p.getRenderContext().isTrackLatencyBeyondAlignment (1), c.marked) << c.name;
        EXPECT_FALSE (p.getRenderContext().isTrackLatencyBeyondAlignment (0)) << c.name;
        EXPECT_FALSE (p.getRenderContext().isTrackLatencyBeyondAlignment (2)) << c.name;
    }
}

// A built-in that delays (the limiter's look-ahead) counts in the report,
// and a later change of its setting reaches the host through the poll.
TEST (ProcessorPrepare, ABuiltInsLatencyIsReportedAndFollowsItsSetting)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    auto& chain = p.getTrackEffectChains().getTrackEffectChain (1);
    auto* limiter = chain.addEffect ("FennoLimiter");
    ASSERT_NE (limiter, nullptr);
    p.getPluginHosting().recomputeEffectChainLatency();
    EXPECT_EQ (p.getLatencySamples(), 192); // 4 ms at 48 kHz
    EXPECT_EQ (p.getRenderContext().getTrackChainLatency (1), 192);

    // The report follows in two steps: the chain has to be called as in a block, then the poll has
    // to run. 10 ms at 48 kHz make 480 samples.
    limiter->setParameter (2, 1.0f); // 10 ms of look-ahead
    p.getPluginHosting().refreshEffectChainLatency();
    EXPECT_EQ (p.getLatencySamples(), 192); // the audio thread has not met it yet
    // Called for its side effect, with the result dropped. Without it the second poll would still
    // read 192, as the first one did.
    chain.hasEffects(); // what a block does first
    p.getPluginHosting().refreshEffectChainLatency();
    EXPECT_EQ (p.getLatencySamples(), 480);
    EXPECT_EQ (p.getRenderContext().getTrackChainLatency (1), 480);
}

// The scratch holds ones, so each output sample equals the gain applied to it.
TEST (ProcessorPrepare, TrackGainIsFlatFirstThenRampsFromTheLastGain)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    std::fill (p.getRenderContext().getTrackScratchL(), p.getRenderContext().getTrackScratchL() + 512, 1.0f);
    std::fill (p.getRenderContext().getTrackScratchR(), p.getRenderContext().getTrackScratchR() + 512, 1.0f);
    std::vector<float> l (512), r (512);
    p.getRenderContext().mixTrackAlignedInto (3, 0.5f, 0.25f, l.data(), r.data(), 512);
    EXPECT_FLOAT_EQ (l[0], 0.5f);
    EXPECT_FLOAT_EQ (l[511], 0.5f);
    EXPECT_FLOAT_EQ (r[100], 0.25f);

    std::fill (l.begin(), l.end(), 0.0f);
    // The left gain goes from the remembered 0.5 towards 1.0 over the block: sample 0 has 0.5,
    // sample 128 has 0.625, and sample 511 stops just short of 1.0.
    p.getRenderContext().mixTrackAlignedInto (3, 1.0f, 0.25f, l.data(), nullptr, 512);
    for (int k : { 0, 128, 511 })
        EXPECT_FLOAT_EQ (l[(size_t) k], 0.5f + 0.5f * (float) k / 512.0f);
    EXPECT_FLOAT_EQ (r[100], 0.25f); // right untouched with a null right output

    // An index beyond the per-track tables applies its gains flat every time.
    for (float g : { 0.2f, 0.8f })
    {
        std::fill (l.begin(), l.end(), 0.0f);
        // If a gain were remembered for index 300, the second round would start at 0.2. It starts
        // at 0.8 instead.
        p.getRenderContext().mixTrackAlignedInto (300, g, g, l.data(), r.data(), 512);
        EXPECT_FLOAT_EQ (l[0], g);
        EXPECT_FLOAT_EQ (l[511], g);
    }

    // A new preparation forgets the gains.
    p.prepareToPlay (48000.0, 512);
    // The scratch is filled anew because prepareToPlay sizes these buffers.
    std::fill (p.getRenderContext().getTrackScratchL(), p.getRenderContext().getTrackScratchL() + 512, 1.0f);
    std::fill (l.begin(), l.end(), 0.0f);
    p.getRenderContext().mixTrackAlignedInto (3, 0.1f, 0.1f, l.data(), nullptr, 512);
    // Track 3 last had a left gain of 1.0, so a ramp would begin there. 0.1 at sample 0 shows a
    // flat start.
    EXPECT_FLOAT_EQ (l[0], 0.1f);
}

} // namespace
