/*
 * Drives a processor through its track setters and reads each result back from the track, the
 * project's modified flag and the host parameters. Tracks are addressed by id, host parameters by
 * the track's position, so the two must stay in step as tracks are added and removed. The second
 * test covers mute, solo and the ids that lead to an effect chain.
 */
#include <gtest/gtest.h>

#include "processor/SonvaleProcessor.h"
#include "support/ScopedTempHome.h"

TEST (ProcessorTrackMix, ClampsChangeOnlyMarksAndHostParameters)
{
    zibrotest::ScopedTempHome home;
    SonvaleProcessor p (ProcessorFlavour::standaloneProgram());
    const int a = p.getTracks().front().id;

    p.setTrackVolume (a, 1.5f);
    EXPECT_FLOAT_EQ (p.getTrackVolume (a), 1.0f);
    EXPECT_TRUE (p.isProjectModified());
    // The parameter is named by zero-based position, not by track id. Its value is normalised, so
    // convertFrom0to1 turns it back into a volume.
    auto* vol = p.getParameters().getParameter (SonvaleProcessor::trackParamId (0, "vol"));
    ASSERT_NE (vol, nullptr);
    EXPECT_FLOAT_EQ (vol->convertFrom0to1 (vol->getValue()), 1.0f);

    // The flag is still up from the change above and must be lowered first, or the next check
    // would prove nothing. The stored volume is already 1.0.
    p.setProjectModified (false);
    p.setTrackVolume (a, 1.0f);
    EXPECT_FALSE (p.isProjectModified());
    p.setTrackVolume (4242, 0.1f); // unknown id: nothing
    EXPECT_FALSE (p.isProjectModified());

    p.setTrackPan (a, -2.0f);
    EXPECT_FLOAT_EQ (p.getTrackPan (a), -1.0f);
    p.setTrackMidiChannel (a, 0);
    EXPECT_EQ (p.getTracks().front().midiChannel, 1);
    p.setTrackMidiChannel (a, 20);
    EXPECT_EQ (p.getTracks().front().midiChannel, 16);
    p.setTrackName (a, "Lead");
    EXPECT_EQ (p.getTracks().front().name, "Lead");

    p.setTrackADSR (a, 0.02f, 0.2f, 0.5f, 1.0f);
    EXPECT_EQ (p.getTrackADSR (a), (std::array<float, 4> { 0.02f, 0.2f, 0.5f, 1.0f }));
    auto* rel = p.getParameters().getParameter (SonvaleProcessor::trackParamId (0, "rel"));
    ASSERT_NE (rel, nullptr);
    // The release reaches the parameter through its normalised range, hence the tolerance. The
    // track's own value must stay exactly 1.0.
    EXPECT_NEAR (rel->convertFrom0to1 (rel->getValue()), 1.0f, 0.001f);
    EXPECT_FLOAT_EQ (p.getTracks().front().adsrRelease, 1.0f); // echo not written back changed
    p.resetTrackADSR (a);
    EXPECT_EQ (p.getTrackADSR (a), (std::array<float, 4> { -1.0f, -1.0f, -1.0f, -1.0f }));

    // Position 17 has no host parameters; the first 16 keep theirs.
    while (p.getTracks().size() < 17)
        p.addTrack (false);
    const int seventeenth = p.getTracks()[16].id;
    const float before = vol->getValue();
    p.setTrackVolume (seventeenth, 0.25f);
    EXPECT_FLOAT_EQ (p.getTrackVolume (seventeenth), 0.25f);
    EXPECT_EQ (vol->getValue(), before);

    // After removing the first track the former second answers to position 1.
    const int second = p.getTracks()[1].id;
    p.removeTrack (a);
    p.setTrackVolume (second, 0.125f);
    // vol belongs to position 1, not to the removed track, so the same pointer now follows the new
    // first track.
    EXPECT_NEAR (vol->convertFrom0to1 (vol->getValue()), 0.125f, 0.001f);
}

TEST (ProcessorTrackMix, AudibilityAndEffectChains)
{
    zibrotest::ScopedTempHome home;
    SonvaleProcessor p (ProcessorFlavour::standaloneProgram());
    const int a = p.getTracks().front().id;
    const int b = p.addTrack (false);
    const int c = p.addTrack (false);

    EXPECT_TRUE (p.isTrackAudible (a) && p.isTrackAudible (b) && p.isTrackAudible (c));
    EXPECT_FALSE (p.isTrackAudible (999));
    p.setTrackSoloed (b, true);
    EXPECT_TRUE (p.isAnySoloed());
    EXPECT_FALSE (p.isTrackAudible (a));
    EXPECT_TRUE (p.isTrackAudible (b));
    // Mute wins over solo: b is still soloed here.
    p.setTrackMuted (b, true);
    EXPECT_FALSE (p.isTrackAudible (b));
    EXPECT_TRUE (p.getTrackMuted (b));

    EXPECT_EQ (p.getEffectChain (-1), &p.getBusChain (false));
    EXPECT_EQ (p.getEffectChain (-3), &p.getBusChain (true));
    EXPECT_NE (p.getEffectChain (c), nullptr);
    EXPECT_NE (p.getEffectChain (c), p.getEffectChain (b));
    EXPECT_EQ (p.getEffectChain (7), nullptr); // missing track: none, not another track's chain
    EXPECT_EQ (p.getEffectChain (-2), nullptr);
}
