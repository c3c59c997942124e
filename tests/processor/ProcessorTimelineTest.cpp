/*
 * Checks the transport's timeline settings: time signature, swing, and the exchange between the
 * tempo map and tempo automation. A setter's effect is followed to the places that must agree with
 * it, such as the signature map, the metronome settings, the broadcast to other instances and the
 * dirty mark. The fixture listens for marks and broadcasts throughout a test. Broadcasts arrive
 * through the message queue, so they are read through a call that pumps it first.
 */
#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/Transport.h"

#include "support/MessagePump.h"
#include "support/ScopedTempHome.h"
#include "instances/GlobalInstanceRegistry.h"
#include "model/AutomationClip.h"
#include "model/TempoMap.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Counts only the changes flagged as non-parameter state. The parameter callback is empty because
// the listener interface requires an override.
struct DirtyCounter : juce::AudioProcessorListener
{
    int marks = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
    {
        if (d.nonParameterStateChanged)
            ++marks;
    }
};

// Registered for exactly its own lifetime, so the registry is not left with a pointer to a
// destroyed listener.
struct SharedSettings : SettingsListener
{
    std::vector<std::pair<juce::String, juce::var>> received;
    SharedSettings() { GlobalInstanceRegistry::addSettingsListener (this); }
    ~SharedSettings() override { GlobalInstanceRegistry::removeSettingsListener (this); }
    void onSettingChanged (juce::String key, juce::var value) override { received.emplace_back (key, value); }
    // What the broadcasts posted so far delivered.
    const std::vector<std::pair<juce::String, juce::var>>& got()
    {
        zibrotest::pumpPending();
        return received;
    }
};

struct TimelineFixture : ::testing::Test
{
    // Member order matters: the home is set up before the processor is created and removed after
    // it is destroyed, and the reference p needs owned to be initialised first.
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned = createProcessor (ProcessorFlavour::standaloneProgram());
    ProcessorFacets& p = *owned;
    DirtyCounter dirty;
    SharedSettings shared;
    void SetUp() override { p.getAudioProcessor().addListener (&dirty); }
    // The counter is declared after the processor and so is destroyed before it; without this call
    // the processor would hold a dangling listener while it shuts down.
    void TearDown() override { p.getAudioProcessor().removeListener (&dirty); }
};
} // namespace

TEST_F (TimelineFixture, BeatsPerBarClampsBroadcastsAndReassertsTheBaseMarker)
{
    // The range is 1 to 32: 0 is raised to 1 and 40 is cut to 32. The clamped value is what gets
    // broadcast, not the 40 that was asked for.
    p.getTransport().setBeatsPerBar (0);
    EXPECT_EQ (p.getTransport().getBeatsPerBar(), 1);
    p.getTransport().setBeatsPerBar (40);
    EXPECT_EQ (p.getTransport().getBeatsPerBar(), 32);
    ASSERT_FALSE (shared.got().empty());
    EXPECT_EQ (shared.got().back().first, "beatsPerBar");
    EXPECT_EQ ((int) shared.got().back().second, 32);
    EXPECT_EQ (p.getTransport().getTimeSignatureMap().getSignatureAtBeat (0.0).numerator, 32);
    EXPECT_EQ (p.getTransport().getMetronomeSettings().beatsPerBar.load(), 32);

    const int marks = dirty.marks;
    // got() delivers anything still queued before the size is taken, so a late broadcast cannot be
    // counted against the next call.
    const auto sent = shared.got().size();
    // Setting the value already in force must cause neither a mark nor a broadcast.
    p.getTransport().setBeatsPerBar (32);
    EXPECT_EQ (dirty.marks, marks);
    EXPECT_EQ (shared.got().size(), sent);

    // A setting from another instance is applied without being sent back.
    EXPECT_TRUE (p.getTransport().applySharedTimelineSetting ("beatsPerBar", 7));
    EXPECT_EQ (p.getTransport().getBeatsPerBar(), 7);
    // If a received setting were sent on again, instances could keep passing it back and forth.
    EXPECT_EQ (shared.got().size(), sent);
    EXPECT_FALSE (p.getTransport().applySharedTimelineSetting ("somethingElse", 1));
}

TEST_F (TimelineFixture, DenominatorRules)
{
    // 0 gives 4, 3 and 12 go up to the next power of two, and 64 is held at 32.
    const std::pair<int, int> cases[] = { { 0, 4 }, { 3, 4 }, { 12, 16 }, { 2, 2 }, { 64, 32 }, { 8, 8 } };
    for (const auto& [given, expected] : cases)
    {
        p.getTransport().setBeatDenominator (given);
        EXPECT_EQ (p.getTransport().getBeatDenominator(), expected) << given;
        EXPECT_EQ (p.getTransport().getTimeSignatureMap().getSignatureAtBeat (0.0).denominator, expected) << given;
    }
    // Unlike setBeatDenominator, this path turns 0 into 1, not 4. The beat is then a whole note, 4
    // / 1 = 4 quarters long.
    p.getTransport().setBaseTimeSignature (4, 0);
    EXPECT_EQ (p.getTransport().getBeatDenominator(), 1);
    EXPECT_DOUBLE_EQ (p.getTransport().getMetronomeSettings().beatLengthQuarters.load(), 4.0);
}

TEST_F (TimelineFixture, MarkersNearZeroSetTheBaseAndRemovalRestoresIt)
{
    // 0.0005 is close enough to 0 to change the base marker, hence index 0 and not a second
    // marker. A NaN beat is refused with -1 and leaves the signature alone.
    EXPECT_EQ (p.getTransport().addOrUpdateTimeSignatureMarker (0.0005, 3, 4), 0);
    EXPECT_EQ (p.getTransport().getBeatsPerBar(), 3);
    EXPECT_EQ (p.getTransport().addOrUpdateTimeSignatureMarker (std::nan (""), 5, 4), -1);
    EXPECT_EQ (p.getTransport().getBeatsPerBar(), 3);
    EXPECT_FALSE (p.getTransport().removeTimeSignatureMarkerAtBeat (0.0, 1.0)); // a single marker stays

    EXPECT_EQ (p.getTransport().addOrUpdateTimeSignatureMarker (8.0, 5, 4), 1);
    EXPECT_EQ (p.getTransport().getTimeSignatureMap().getSignatureAtBeat (9.0).numerator, 5);
    // The second argument is a tolerance in beats: 9.0 is 1.0 away from the marker at 8 and
    // misses, while 8.1 is 0.1 away and hits.
    EXPECT_FALSE (p.getTransport().removeTimeSignatureMarkerAtBeat (9.0, 0.5));
    EXPECT_TRUE (p.getTransport().removeTimeSignatureMarkerAtBeat (8.1, 0.5));
    EXPECT_EQ (p.getTransport().getTimeSignatureMap().getMarkers().size(), 1u);
    // With the 5/4 marker gone, beat 9 falls back to the 3/4 base.
    EXPECT_EQ (p.getTransport().getTimeSignatureMap().getSignatureAtBeat (9.0).numerator, 3);
    EXPECT_EQ (p.getTransport().getBeatsPerBar(), 3);

    // Removing the base marker leaves 4/4 at 0 and the later marker.
    p.getTransport().addOrUpdateTimeSignatureMarker (1.0 / 3.0, 7, 8);
    // The tolerance of 0.01 reaches the base marker but not the one at 1/3.
    EXPECT_TRUE (p.getTransport().removeTimeSignatureMarkerAtBeat (0.0, 0.01));
    const auto markers = p.getTransport().getTimeSignatureMap().getMarkers();
    ASSERT_EQ (markers.size(), 2u);
    EXPECT_EQ (markers[0].numerator, 4);
    EXPECT_EQ (markers[1].beat, 1.0 / 3.0); // beats survive exactly
    EXPECT_EQ (p.getTransport().getBeatsPerBar(), 4);

    p.getTransport().resetTimeSignatureMap (6, 8);
    EXPECT_EQ (p.getTransport().getTimeSignatureMap().getMarkers().size(), 1u);
    EXPECT_EQ (p.getTransport().getBeatDenominator(), 8);
}

TEST_F (TimelineFixture, SwingSettings)
{
    // 3 is not accepted as a division and becomes 4; 16 is kept.
    p.getTransport().setGridSwingDivision (3);
    EXPECT_EQ (p.getTransport().getGridSwingDivision(), 4);
    p.getTransport().setGridSwingDivision (16);
    EXPECT_EQ (p.getTransport().getGridSwingDivision(), 16);
    p.getTransport().setGridSwingAmount (1.5f);
    EXPECT_EQ (p.getTransport().getGridSwingAmount(), 1.0f);
    const auto sent = shared.got().size();
    p.getTransport().setGridSwingAmount (1.00005f); // within 0.0001: no change
    EXPECT_EQ (shared.got().size(), sent);
    p.getTransport().setGridSwingEnabled (true);
    EXPECT_TRUE (p.getTransport().isGridSwingEnabled());
    EXPECT_EQ (shared.got().back().first, "gridSwingEnabled");
}

TEST_F (TimelineFixture, TempoMapAndTempoLaneRoundTrip)
{
    // The getter gives a const reference; the cast lets the test edit the transport's own map in
    // place, so the sync calls see the change.
    auto& map = const_cast<TempoMap&> (p.getTransport().getTempoMap());
    map.setPoints ({ { 0.0, 120.0 }, { 8.0, 60.0 } });
    EXPECT_TRUE (p.getTransport().syncTempoMapToAutomationTempo (true));
    const auto& lane = p.getRecording().getAutomationStore().getLane (Transport::tempoLaneId());
    ASSERT_EQ (lane.points.size(), 2u);
    // The lane value is linear in tempo, with 0 at 20 bpm and 1 at 250 bpm: (120 - 20) / 230 =
    // 0.43478 and (60 - 20) / 230 = 0.17391.
    EXPECT_NEAR (lane.points[0].value, 0.43478f, 1e-5f);
    EXPECT_NEAR (lane.points[1].value, 0.17391f, 1e-5f);

    // Overwriting the map first proves that the two points read back come from the lane and are
    // not left over.
    map.setPoints ({ { 0.0, 90.0 } });
    p.getTransport().syncAutomationTempoToTempoMap (true);
    const auto back = p.getTransport().getTempoMap().getPoints();
    ASSERT_EQ (back.size(), 2u);
    EXPECT_EQ (back[0].beat, 0.0);
    EXPECT_NEAR (back[0].bpm, 120.0, 1e-4);
    EXPECT_EQ (back[1].beat, 8.0);
    EXPECT_NEAR (back[1].bpm, 60.0, 1e-4);
    EXPECT_NEAR (p.getTransport().getPreviewBpm(), 120.0f, 0.05f);

    // A tempo the lane cannot hold is refused and the lane kept.
    map.setPoints ({ { 0.0, 300.0 } });
    EXPECT_FALSE (p.getTransport().syncTempoMapToAutomationTempo (true));
    EXPECT_EQ (p.getRecording().getAutomationStore().getLane (Transport::tempoLaneId()).points.size(), 2u);
}

TEST_F (TimelineFixture, WithoutLaneOrClipsTheTempoIsThePreviewTempo)
{
    p.getTransport().setPreviewBpm (97.0);
    auto& map = const_cast<TempoMap&> (p.getTransport().getTempoMap());
    // Neither point may survive: with no automation to read, the sync replaces the map with a
    // single point at the preview tempo of 97.
    map.setPoints ({ { 0.0, 140.0 }, { 4.0, 70.0 } });
    p.getTransport().syncAutomationTempoToTempoMap (false);
    const auto points = p.getTransport().getTempoMap().getPoints();
    ASSERT_EQ (points.size(), 1u);
    EXPECT_NEAR (points[0].bpm, 97.0, 1e-3);
}

TEST_F (TimelineFixture, TracklessTempoClipsOverrideTheLaneAcrossTheirPasses)
{
    // The clip covers beats 4 to 8. Its point's beat counts from the clip's start, so 0 lands on
    // timeline beat 4, and the value 0.5 gives 20 + 0.5 * 230 = 135 bpm.
    Sonvale::AutomationClip clip;
    clip.trackId = -1;
    clip.startBeat = 4.0f;
    clip.lengthBeats = 4.0f;
    Sonvale::AutomationClipPoint point;
    point.laneId.laneType = 3;
    point.beat = 0.0f;
    point.value = 0.5f; // 135 bpm
    clip.points = { point };
    p.getTransport().getMasterAutomationClips().push_back (clip);
    p.getTransport().syncAutomationTempoToTempoMap (false);
    const auto points = p.getTransport().getTempoMap().getPoints();
    // Beat 0 has no source; the clip answers at its start and end.
    ASSERT_EQ (points.size(), 2u);
    EXPECT_EQ (points[0].beat, 4.0);
    EXPECT_NEAR (points[0].bpm, 135.0, 1e-3);
    EXPECT_EQ (points[1].beat, 8.0);
}
