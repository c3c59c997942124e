/*
 * Checks the mixer settings of tracks through the processor's facets. A setter clamps its value,
 * stores it in the track, marks the project as modified if something changed and passes volume and
 * release on to the host parameters. Those parameters belong to a position in the track list while
 * the setters take a track id, so removing a track changes which track a parameter speaks for. The
 * second test covers how solo and mute decide audibility and how ids, including negative ones,
 * lead to effect chains.
 */
#include <gtest/gtest.h>

#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "processor/ProjectSession.h"
#include "support/ScopedTempHome.h"
#include "support/HostParameters.h"

TEST (ProcessorTrackMix, ClampsChangeOnlyMarksAndHostParameters)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    const int a = p.getTrackSettings().getTracks().front().id;

    // Out of range on purpose: 1.5 is stored as 1.0, and the host parameter must show the clamped
    // value too.
    p.getTrackSettings().setTrackVolume (a, 1.5f);
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTrackVolume (a), 1.0f);
    EXPECT_TRUE (p.getProjectSession().isProjectModified());
    const auto vol = ProcessorFacets::trackParamId (0, "vol");
    ASSERT_TRUE (zibrotest::hasParameter (p, vol));
    EXPECT_FLOAT_EQ (zibrotest::rawParameter (p, vol), 1.0f);

    // Clears the mark so that the next checks see only their own call. Volume is already 1.0 from
    // the clamp, so setting 1.0 again must not mark the project.
    p.getProjectSession().setProjectModified (false);
    p.getTrackSettings().setTrackVolume (a, 1.0f);
    EXPECT_FALSE (p.getProjectSession().isProjectModified());
    p.getTrackSettings().setTrackVolume (4242, 0.1f); // unknown id: nothing
    EXPECT_FALSE (p.getProjectSession().isProjectModified());

    p.getTrackSettings().setTrackPan (a, -2.0f);
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTrackPan (a), -1.0f);
    // Channels run from 1 to 16, so 0 becomes 1 and 20 becomes 16.
    p.getTrackSettings().setTrackMidiChannel (a, 0);
    EXPECT_EQ (p.getTrackSettings().getTracks().front().midiChannel, 1);
    p.getTrackSettings().setTrackMidiChannel (a, 20);
    EXPECT_EQ (p.getTrackSettings().getTracks().front().midiChannel, 16);
    p.getTrackSettings().setTrackName (a, "Lead");
    EXPECT_EQ (p.getTrackSettings().getTracks().front().name, "Lead");

    p.getTrackSettings().setTrackADSR (a, 0.02f, 0.2f, 0.5f, 1.0f);
    EXPECT_EQ (p.getTrackSettings().getTrackADSR (a), (std::array<float, 4> { 0.02f, 0.2f, 0.5f, 1.0f }));
    const auto rel = ProcessorFacets::trackParamId (0, "rel");
    ASSERT_TRUE (zibrotest::hasParameter (p, rel));
    EXPECT_NEAR (zibrotest::rawParameter (p, rel), 1.0f, 0.001f);
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTracks().front().adsrRelease, 1.0f); // echo not written back changed
    // A reset stores -1 in all four places, the value for unset, and not a concrete envelope.
    p.getTrackSettings().resetTrackADSR (a);
    EXPECT_EQ (p.getTrackSettings().getTrackADSR (a), (std::array<float, 4> { -1.0f, -1.0f, -1.0f, -1.0f }));

    // Position 17 has no host parameters; the first 16 keep theirs.
    while (p.getTrackSettings().getTracks().size() < 17)
        p.getTrackSettings().addTrack (false);
    // Index 16 is position 17, the first one past the host parameters.
    const int seventeenth = p.getTrackSettings().getTracks()[16].id;
    const float before = zibrotest::normalisedParameter (p, vol);
    p.getTrackSettings().setTrackVolume (seventeenth, 0.25f);
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTrackVolume (seventeenth), 0.25f);
    EXPECT_EQ (zibrotest::normalisedParameter (p, vol), before);

    // After removing the first track the former second answers to position 1.
    const int second = p.getTrackSettings().getTracks()[1].id;
    p.getTrackSettings().removeTrack (a);
    // The parameter id in vol still names index 0, which this track has moved into, so the value
    // must arrive there.
    p.getTrackSettings().setTrackVolume (second, 0.125f);
    EXPECT_NEAR (zibrotest::rawParameter (p, vol), 0.125f, 0.001f);
}

TEST (ProcessorTrackMix, AudibilityAndEffectChains)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    const int a = p.getTrackSettings().getTracks().front().id;
    const int b = p.getTrackSettings().addTrack (false);
    const int c = p.getTrackSettings().addTrack (false);

    EXPECT_TRUE (p.getTrackSettings().isTrackAudible (a) && p.getTrackSettings().isTrackAudible (b) && p.getTrackSettings().isTrackAudible (c));
    EXPECT_FALSE (p.getTrackSettings().isTrackAudible (999));
    // One solo silences the tracks that are not soloed, without muting them.
    p.getTrackSettings().setTrackSoloed (b, true);
    EXPECT_TRUE (p.getTrackSettings().isAnySoloed());
    EXPECT_FALSE (p.getTrackSettings().isTrackAudible (a));
    EXPECT_TRUE (p.getTrackSettings().isTrackAudible (b));
    // b is still soloed here, so this shows that mute wins over solo.
    p.getTrackSettings().setTrackMuted (b, true);
    EXPECT_FALSE (p.getTrackSettings().isTrackAudible (b));
    EXPECT_TRUE (p.getTrackSettings().getTrackMuted (b));

    // Negative ids name the bus chains: -1 and -3 each give one, while -2, between them, gives
    // null.
    EXPECT_EQ (p.getTrackEffectChains().getEffectChain (-1), &p.getTrackEffectChains().getBusChain (false));
    EXPECT_EQ (p.getTrackEffectChains().getEffectChain (-3), &p.getTrackEffectChains().getBusChain (true));
    EXPECT_NE (p.getTrackEffectChains().getEffectChain (c), nullptr);
    EXPECT_NE (p.getTrackEffectChains().getEffectChain (c), p.getTrackEffectChains().getEffectChain (b));
    EXPECT_EQ (p.getTrackEffectChains().getEffectChain (7), nullptr); // missing track: none, not another track's chain
    EXPECT_EQ (p.getTrackEffectChains().getEffectChain (-2), nullptr);
}
