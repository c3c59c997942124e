/*
 * Checks how parameter changes travel through the processor to the engines. A host change goes in
 * through parameterChanged and waits as pending; applyPendingTrackParameterPushes, called here by
 * hand in place of a block, carries it to the synth voices, the filter pairs and the reverbs. The
 * setters in the track settings take a direct path instead, so they must also update the copy that
 * later pushes read from. The remaining tests hold the reverb and filter slots to the track list:
 * null outside it, and resized and shifted along with it.
 */
#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "effects/AirwindowsReverb.h"
#include "processor/TrackParameterMirrors.h"

#include "support/AllocationCounter.h"
#include "support/ScopedTempHome.h"
#include "synth/fm/Dx7PostFilter.h"
#include "synth/va/VAVoiceManager.h"

#include <gtest/gtest.h>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

TEST (ProcessorPushes, PendingSettingsReachTheEnginesAtBlockStartWithoutAllocating)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    auto* va = p.getTrackInstruments().getTrackVaVoiceManager (1);
    ASSERT_NE (p.getTrackInstruments().getTrackFmVoiceManager (1), nullptr);
    ASSERT_NE (va, nullptr);
    // Copied before any change, so the stages the host leaves unset can be compared with the
    // engine's own values later.
    const auto vaDefault = va->modParams.envelopes[0];
    p.getTrackInstruments().applyPendingTrackParameterPushes(); // what construction left pending

    p.parameterChanged ("t2_atk", 0.5f);
    p.parameterChanged ("t1_rvb_size", 0.8f);
    // Out of range on purpose: the reverb must end up with a mix of 1.0.
    p.parameterChanged ("t1_rvb_mix", 1.7f);
    // Parameter ids count tracks from one and the getters from zero, so t3 is index 2 here.
    auto& t3 = p.getTrackSettings().getTracksForEdit()[2];
    t3.dx7FilterEnabled = true;
    t3.dx7FilterType = 7; // clamped to the last model
    t3.dx7FilterMode = 2;
    p.parameterChanged ("t3_dx7_cutoff", 500.0f);
    p.parameterChanged ("t3_dx7_reso", 0.4f);
    p.parameterChanged ("t4_dx7_cutoff", 5.0f); // filter off on track 4

    // Nothing moves before the block starts.
    EXPECT_FLOAT_EQ (va->modParams.envelopes[0].attack, vaDefault.attack);
    EXPECT_FLOAT_EQ (p.getTrackEffectChains().getTrackReverb (0)->getRoomSize(), 0.3f);

    {
        // The counter lives only around the push, so allocations made by the setup above do not
        // count.
        zibrotest::ScopedAllocationCounter counter;
        p.getTrackInstruments().applyPendingTrackParameterPushes();
        EXPECT_EQ (counter.allocations(), 0u);
    }

    // The track's unset stages (-1) leave the engine's own values alone.
    EXPECT_FLOAT_EQ (va->modParams.envelopes[0].attack, 0.5f);
    EXPECT_FLOAT_EQ (va->modParams.envelopes[0].decay, vaDefault.decay);
    EXPECT_FLOAT_EQ (va->modParams.envelopes[0].sustain, vaDefault.sustain);
    EXPECT_FLOAT_EQ (va->modParams.envelopes[0].release, vaDefault.release);

    EXPECT_FLOAT_EQ (p.getTrackEffectChains().getTrackReverb (0)->getRoomSize(), 0.8f);
    EXPECT_FLOAT_EQ (p.getTrackEffectChains().getTrackReverb (0)->getMix(), 1.0f);
    // Track 2 got an attack but no reverb change, so its room size still reads the initial 0.3.
    EXPECT_FLOAT_EQ (p.getTrackEffectChains().getTrackReverb (1)->getRoomSize(), 0.3f);

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto& section = p.getTrackInstruments().getTrackFmFilter (2, channel)->getSection();
        // The requested type 7 arrives as 2, the index of the last model.
        EXPECT_EQ (section.getParams().filterType1, 2) << channel;
        EXPECT_EQ ((int) section.getParams().filterMode1, 2) << channel;
        EXPECT_DOUBLE_EQ (section.getParams().cutoff1, 500.0) << channel;
        // 0.4f widened to double is off by about 6e-9, hence the tolerance; 500 is exact in float
        // and can be compared strictly.
        EXPECT_NEAR (section.getParams().resonance1, 0.4, 1e-6) << channel;
        EXPECT_DOUBLE_EQ (section.getParams().cutoff2, 2000.0) << channel;
        EXPECT_DOUBLE_EQ (section.getSampleRate(), 44100.0) << channel; // not prepared yet
        // track 4's filter is off: its pair is never touched
        EXPECT_EQ (p.getTrackInstruments().getTrackFmFilter (3, channel)->getSection().getActiveFilter (0), nullptr) << channel;
    }
    // The record is clamped even with the filter off: 5 Hz is stored as 20.
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTracks()[3].dx7FilterCutoff, 20.0f);

    // Pushed once: a later direct setting is not overwritten by a stale mask.
    p.getTrackEffectChains().getTrackReverb (0)->setRoomSize (0.1f);
    // With nothing pending this call must change nothing; a mask left set would bring back 0.8
    // over the 0.1.
    p.getTrackInstruments().applyPendingTrackParameterPushes();
    EXPECT_FLOAT_EQ (p.getTrackEffectChains().getTrackReverb (0)->getRoomSize(), 0.1f);
}

// With 16 tracks the valid positions are 0 to 15 and the valid channels 0 and 1; the checks sit on
// both sides of those edges.
TEST (ProcessorPushes, SlotsOutsideTheTracksAreNull)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    EXPECT_EQ (p.getTrackEffectChains().getTrackReverb (-1), nullptr);
    EXPECT_EQ (p.getTrackEffectChains().getTrackReverb (16), nullptr);
    EXPECT_NE (p.getTrackEffectChains().getTrackReverb (15), nullptr);
    EXPECT_EQ (p.getTrackInstruments().getTrackFmFilter (0, 2), nullptr);
    EXPECT_EQ (p.getTrackInstruments().getTrackFmFilter (0, -1), nullptr);
    EXPECT_EQ (p.getTrackInstruments().getTrackFmFilter (16, 0), nullptr);
    EXPECT_NE (p.getTrackInstruments().getTrackFmFilter (15, 1), nullptr);
}

// The reverbs and filter pairs follow the track list like every per-track array.
TEST (ProcessorPushes, ReverbsAndFilterPairsAreSizedAndMovedWithTheTracks)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    // Counts positions from zero until either getter returns null, so the result is the length of
    // the shorter array. It relies on null past the end to stop.
    auto slots = [&p] {
        int n = 0;
        while (p.getTrackEffectChains().getTrackReverb (n) != nullptr && p.getTrackInstruments().getTrackFmFilter (n, 1) != nullptr)
            ++n;
        return n;
    };

    // The counts both grow and shrink the list, and the last one leaves 16 tracks for the steps
    // below.
    for (int count : { 4, 8, 1, 256, 16 })
    {
        p.getTrackSettings().initializeTracks (count);
        EXPECT_EQ (slots(), count);
    }

    ASSERT_GE (p.getTrackSettings().addTrack (false), 0);
    EXPECT_EQ (slots(), 17);

    // Mark the slot of the track at position 2, then remove the track at position 1.
    p.getTrackEffectChains().getTrackReverb (2)->setRoomSize (0.9f);
    Dx7PostFilter::Settings marked;
    marked.cutoff = 321.0;
    p.getTrackInstruments().getTrackFmFilter (2, 0)->setSettings (marked);
    // The slot about to go gets a value of its own, so a slot that failed to shift would read 0.6
    // instead of 0.9.
    p.getTrackEffectChains().getTrackReverb (1)->setRoomSize (0.6f);
    // Removal goes by id, not position, so the id is read while the track is still at position 1.
    const int removedId = p.getTrackSettings().getTracks()[1].id;
    p.getTrackSettings().removeTrack (removedId);

    EXPECT_EQ (slots(), 16);
    EXPECT_FLOAT_EQ (p.getTrackEffectChains().getTrackReverb (1)->getRoomSize(), 0.9f);
    EXPECT_DOUBLE_EQ (p.getTrackInstruments().getTrackFmFilter (1, 0)->getSection().getParams().cutoff1, 321.0);
    // Position 2 now holds the pair that was at position 3, which was given no settings and so has
    // no active filter.
    EXPECT_EQ (p.getTrackInstruments().getTrackFmFilter (2, 0)->getSection().getActiveFilter (0), nullptr);
}
} // namespace

namespace
{
// The mix setters write the record directly; the slot's reverb and the audio
// thread's copy follow, so a later host change pushes no stale value.
TEST (ProcessorPushes, TrackSettersKeepTheReverbAndTheAudioCopyInStep)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    p.getTrackSettings().initializeTracks (20);
    // Clears what is already pending, so the later pushes carry only this test's changes.
    p.getTrackInstruments().applyPendingTrackParameterPushes();

    p.getTrackSettings().setTrackReverbSize (0, 0.7f);
    p.getTrackSettings().setTrackReverbMix (19, 0.4f); // beyond the host parameters
    EXPECT_FLOAT_EQ (p.getTrackEffectChains().getTrackReverb (0)->getRoomSize(), 0.7f);
    EXPECT_FLOAT_EQ (p.getTrackEffectChains().getTrackReverb (19)->getMix(), 0.4f);

    // Only the mix changes, yet the size must stay 0.7: had the audio copy missed the setter, the
    // push could put the old size back.
    p.parameterChanged ("t1_rvb_mix", 0.5f);
    p.getTrackInstruments().applyPendingTrackParameterPushes();
    EXPECT_FLOAT_EQ (p.getTrackEffectChains().getTrackReverb (0)->getRoomSize(), 0.7f);
    EXPECT_FLOAT_EQ (p.getTrackEffectChains().getTrackReverb (0)->getMix(), 0.5f);

    p.getTrackSettings().resetTrackReverb (0);
    EXPECT_FLOAT_EQ (p.getTrackEffectChains().getTrackReverb (0)->getRoomSize(), 0.3f);
    EXPECT_FLOAT_EQ (p.getTrackEffectChains().getTrackReverb (0)->getMix(), 0.0f);
    p.parameterChanged ("t1_rvb_size", 0.3f); // no change of size: the mix stays reset
    p.getTrackInstruments().applyPendingTrackParameterPushes();
    EXPECT_FLOAT_EQ (p.getTrackEffectChains().getTrackReverb (0)->getMix(), 0.0f);

    // Envelope set through the setter, then only the host's decay changes.
    p.getTrackSettings().setTrackADSR (0, 0.2f, 0.3f, 0.6f, 0.9f);
    // The mirror must then hold the setter's attack of 0.2 beside the host's decay of 0.8, which
    // replaces the setter's 0.3.
    p.parameterChanged ("t1_dec", 0.8f);
    EXPECT_EQ (p.getTrackParameterMirrors().getTrackParameterMirror (0).attack.load(), 0.2f);
    EXPECT_EQ (p.getTrackParameterMirrors().getTrackParameterMirror (0).decay.load(), 0.8f);
}
} // namespace
