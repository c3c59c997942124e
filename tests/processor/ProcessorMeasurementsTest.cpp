/*
 * Feeds known samples through a processor built by Rig and compares the figures left in its
 * meters, rings, loudness sums and video regions with values worked out by hand. The usual path is
 * to load input with playSamples or playConstant, call rig.run once per block, then read the
 * atomics the block wrote. Counters, held peaks and ring indices carry over from block to block,
 * so each expected value depends on how many blocks ran before it and in what order. The last two
 * tests listen to the block output itself, where the metronome clicks are mixed in.
 */
#include "processor/ProcessorFacets.h"
#include "processor/BlockRenderContext.h"
#include "processor/Transport.h"
#include "video/VideoSidecar.h"
#include "processor/MediaPlayback.h"
#include "BlockRig.h"
#include "model/MetronomeEngine.h"
#include "video/VideoSidecar.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace blocktest;

TEST (ProcessorMeasurements, MetersCountClipsJumpsAndSilence)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    const auto& m = p.getRenderContext().getOutputMeters().getMasterMeasurements ();
    rig.run (512);
    EXPECT_EQ (m.silentBlocks.load(), 1);

    // From the previous block's 0.0 to 0.2 on the left only: one click.
    std::vector<float> l (4096, 0.2f), r (4096, 0.0f);
    l[100] = 1.5f; // one sample over 1.0
    playSamples (p, l, r);
    rig.run (512);
    EXPECT_EQ (m.clickDetections.load(), 3); // up to 0.2, up to 1.5, back to 0.2
    EXPECT_EQ (m.clipSamples.load(), 1);
    EXPECT_FLOAT_EQ (m.peakL.load(), 1.5f);
    EXPECT_EQ (m.peakR.load(), 0.0f);
    // 511 samples of 0.2 squared give 20.44 and the single 1.5 squared adds 2.25, so the RMS is
    // the root of 22.69 / 512, about 0.2105.
    EXPECT_NEAR (m.rmsL.load(), std::sqrt ((511 * 0.04 + 2.25) / 512.0), 1e-6);
    // Falling from 1 back to 0 shows that this counts a current run of silent blocks, not a total.
    EXPECT_EQ (m.silentBlocks.load(), 0);
    EXPECT_FLOAT_EQ (m.heldPeakL.load(), 1.5f);

    rig.run (512);
    EXPECT_FLOAT_EQ (m.peakL.load(), 0.2f);
    EXPECT_FLOAT_EQ (m.heldPeakL.load(), 1.5f);
    // The last sample, 0.2, is remembered across the block border. Starting again from zero for
    // each block would count a fourth jump here.
    EXPECT_EQ (m.clickDetections.load(), 3);

    // A block of 0 samples decays the load and leaves the meters alone.
    const float load = m.dspLoad.load();
    rig.run (0);
    // The load depends on how fast the machine is, so only its ratio to the value read just before
    // can be checked.
    EXPECT_FLOAT_EQ (m.dspLoad.load(), 0.9f * load);
    EXPECT_FLOAT_EQ (m.peakL.load(), 0.2f);
    EXPECT_GE (m.dspPeak.load(), 0.0f);
}

TEST (ProcessorMeasurements, RingsWrapAtTheirSizes)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    std::vector<float> l (48000), r (48000);
    for (size_t k = 0; k < l.size(); ++k)
    {
        // The ramp gives each sample a value that tells its index, so a ring slot reveals which
        // sample was written there last.
        l[k] = (float) k / 48000.0f;
        r[k] = 0.5f;
    }
    playSamples (p, l, r);
    const int blocks = 44; // 22528 samples
    for (int b = 0; b < blocks; ++b)
        rig.run (512);
    const auto& scope = p.getRenderContext().getOutputMeters().getScopeRing ();
    const auto& spectrum = p.getRenderContext().getOutputMeters().getSpectrumRing ();
    // 22528 passes both ring sizes once: the scope index ends at 478 and the spectrum index at
    // 6144.
    EXPECT_EQ (scope.writeIndex.load(), 22528 % 22050);
    EXPECT_EQ (spectrum.writeIndex.load(), 22528 % 16384);
    EXPECT_EQ (scope.sampleRate.load(), 48000);
    EXPECT_EQ (spectrum.sampleRate.load(), 48000);
    // Scope: the left channel; the newest sample sits just before the index.
    EXPECT_FLOAT_EQ (scope.samples[(size_t) (22528 % 22050 - 1)].load(), 22527.0f / 48000.0f);
    // Slot 0 first held sample 0 and was overwritten by sample 22050 on the second pass.
    EXPECT_FLOAT_EQ (scope.samples[0].load(), 22050.0f / 48000.0f);
    // Spectrum: the mono mix.
    EXPECT_FLOAT_EQ (spectrum.samples[0].load(), (16384.0f / 48000.0f + 0.5f) * 0.5f);
}

TEST (ProcessorMeasurements, LoudnessSumsTheKWeightedEnergy)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        Rig rig (pluginFlavour, 512, rate);
        auto& p = *rig.p;
        const int length = (int) rate * 2;
        std::vector<float> sine ((size_t) length);
        for (int k = 0; k < length; ++k)
            sine[(size_t) k] = 0.5f * (float) std::sin (2.0 * M_PI * 1000.0 * k / rate);
        playSamples (p, sine, sine, rate);
        // Rounded down, this gives 86, 93 and 187 blocks for the three rates. Twice that many
        // blocks stay within the two seconds of input, so the sine does not run out.
        const int blocks = (int) (rate / 512.0); // about one second
        for (int b = 0; b < blocks; ++b)
            rig.run (512);
        const auto& L = p.getRenderContext().getOutputMeters().getLoudness ();
        // The energy of the first second is subtracted later, which keeps the start-up of the
        // weighting filters out of the mean.
        const double energyBefore = L.totalEnergy.load();
        for (int b = 0; b < blocks; ++b)
            rig.run (512);
        EXPECT_EQ (L.totalSamples.load(), (std::uint64_t) (2 * blocks * 512));
        EXPECT_EQ (L.writeIndex.load(), (2 * blocks) % 1024);
        EXPECT_NEAR (L.samplePeak.load(), 0.5f, 1e-3f);
        // Two channels of a sine of amplitude 0.5 with the 1 kHz gain (about +0.69 dB).
        const double meanSquare = (L.totalEnergy.load() - energyBefore) / (2.0 * blocks * 512);
        // The divisor 2.0 above stands for the two channels, as only the second run of blocks is
        // left in the difference. A sine of amplitude 0.5 has a mean square of 0.125, so the ratio
        // is the filter gain alone.
        EXPECT_NEAR (10.0 * std::log10 (meanSquare / 0.125), 0.69, 0.05) << rate;
        // Adding 1023 steps back one slot without going negative when the index is 0.
        const int last = (L.writeIndex.load() + 1023) % 1024;
        EXPECT_EQ (L.blockSamples[(size_t) last].load(), 512);
        // one block holds a fractional number of cycles
        EXPECT_NEAR (L.blockMeanSquare[(size_t) last].load() / 2.0, meanSquare, meanSquare * 0.05);
    }
}

TEST (ProcessorMeasurements, VideoTransportOnlyWhileTheViewportIsOpenAndNoExportRuns)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    p.getMediaPlayback().setVideoSidecar (std::make_unique<VideoSidecar>());
    playConstant (p, 0.5f, 48000);
    rig.run (512);
    ASSERT_TRUE (p.getMediaPlayback().getVideoSidecar()->openViewport());
    const auto* t = p.getMediaPlayback().getVideoSidecar()->getTransportRegion();
    const auto* a = p.getMediaPlayback().getVideoSidecar()->getAudioRegion();
    EXPECT_EQ (a->totalFramesWritten, 0u); // closed before: nothing written

    p.getTransport().setPreviewPlayheadBeat (3.5);
    p.getTransport().setPreviewPlaying (true);
    rig.run (512);
    // The sequence reads 2 after the one block run with the viewport open. Finding 2 again after
    // the export block shows that nothing was published during the export.
    EXPECT_EQ (t->sequence.load(), 2u);
    EXPECT_EQ (t->playing, 1u);
    EXPECT_EQ (t->playheadBeat, 3.5);
    EXPECT_EQ (t->tempo, 120.0);
    EXPECT_EQ (t->sampleRate, 48000.0);
    EXPECT_EQ (t->beatsPerBar, 4.0);
    EXPECT_EQ (a->totalFramesWritten, 512u);
    EXPECT_FLOAT_EQ (a->samples[5], 0.5f);

    p.getTransport().beginExport (std::this_thread::get_id());
    rig.run (512);
    EXPECT_EQ (t->sequence.load(), 2u);
    p.getTransport().endExport();
    // The export has ended by now, so the closed viewport alone must stop the next block from
    // writing. The final count of 512 covers the export block too.
    p.getMediaPlayback().getVideoSidecar()->closeViewport();
    rig.run (512);
    EXPECT_EQ (a->totalFramesWritten, 512u);
}

// Collects the left output of blocks of 512 while the timeline plays.
std::vector<float> playMetronome (Rig& rig, int blocks)
{
    auto& p = *rig.p;
    // Full volume lets the output be compared sample by sample with a bare engine.
    p.getRenderContext().setMasterVolume (1.0f);
    p.getTransport().getMetronomeSettings().enabled = true;
    p.getTransport().setPreviewPlaying (true);
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b)
    {
        rig.run (512);
        out.insert (out.end(), rig.left(), rig.left() + 512); // the transport moves the playhead
    }
    return out;
}

TEST (ProcessorMeasurements, MetronomeClicksInTheStandaloneProgramOnly)
{
    Rig standalone (ProcessorFlavour::standaloneProgram());
    const auto out = playMetronome (standalone, 200);

    // The same engine in one pass over the whole span: the blocks join seamlessly.
    MetronomeEngine reference;
    reference.prepare (48000.0);
    reference.enabled = true;
    std::vector<float> l (out.size(), 0.0f), r (out.size(), 0.0f);
    reference.process (l.data(), r.data(), (int) out.size(), 120.0, 0.0);
    for (size_t k = 0; k < out.size(); ++k)
        ASSERT_NEAR (out[k], l[k], 1e-5f) << k;
    // At 120 bpm and 48 kHz a beat is 24000 samples, and 200 blocks give 102400 samples, hence
    // five onsets. A click must fit in 576 samples, or 12 ms, with exact silence up to the next
    // one.
    for (int onset : { 0, 24000, 48000, 72000, 96000 })
    {
        float peak = 0.0f;
        for (int k = onset; k < onset + 576; ++k)
            peak = std::max (peak, std::abs (out[(size_t) k]));
        EXPECT_GT (peak, 0.2f) << onset;
        for (int k = onset + 576; k < onset + 24000 && k < (int) out.size(); ++k)
            ASSERT_EQ (out[(size_t) k], 0.0f) << k;
    }

    Rig plugin (pluginFlavour);
    // 60 blocks are 30720 samples, long enough for the clicks at 0 and 24000 to show up if they
    // were played.
    for (float x : playMetronome (plugin, 60))
        ASSERT_EQ (x, 0.0f);

    // No click into an offline export either.
    Rig exporting (ProcessorFlavour::standaloneProgram());
    exporting.p->getTransport().beginExport (std::this_thread::get_id());
    for (float x : playMetronome (exporting, 60))
        ASSERT_EQ (x, 0.0f);
}

TEST (ProcessorMeasurements, MetronomeStopsAtTheLoopEndUnlessTheGridWasReset)
{
    for (const bool resetPending : { false, true })
    {
        // One block of 30000 samples holds both the loop end and the second beat at sample 24000,
        // so the cut has to happen inside the block.
        Rig rig (ProcessorFlavour::standaloneProgram(), 30000);
        auto& p = *rig.p;
        p.getRenderContext().setMasterVolume (1.0f);
        p.getTransport().getMetronomeSettings().enabled = true;
        p.getTransport().setPreviewPlaying (true);
        p.getTransport().setLoopSection (true, 0.0, 0.5);
        if (resetPending)
            p.getTransport().requestMetronomeReset();
        rig.run (30000);
        float second = 0.0f;
        for (int k = 24000; k < 24576; ++k)
            second = std::max (second, std::abs (rig.left()[k]));
        if (resetPending)
            EXPECT_GT (second, 0.2f);
        else
            EXPECT_EQ (second, 0.0f);
        // The block uses up a pending reset; in the other pass none was requested.
        EXPECT_FALSE (p.getTransport().isMetronomeResetPending());
        // The first click must sound in both passes, otherwise the silence at the second beat
        // would prove nothing.
        EXPECT_NE (rig.left()[10], 0.0f);
    }
}
} // namespace
