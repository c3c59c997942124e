// Plug-in parameter recording through the processor: recorders on hosted
// instances and armed changes into lanes. Recorders following the track list
// are in ProcessorParameterRecordingTracksTest.cpp.

#include "processor/Recording.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "BlockRig.h"

#include "model/Track.h"
#include "recording/LastTouchedParam.h"
#include "recording/ParameterRecorder.h"
#include "support/ParamPlugin.h"

#include <gtest/gtest.h>


namespace
{
using zibrotest::ParamPlugin;
using blocktest::pluginFlavour;
using blocktest::Rig;
} // namespace

TEST (ProcessorParameterRecording, EffectRecorderPlacesAndReplacement)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    const int track = p.getTrackSettings().getTracks()[1].id;
    auto first = std::make_unique<ParamPlugin> (4);
    // The first instance sits on the heap so that the test can destroy it while the processor is
    // still alive. This one is declared after the rig and is destroyed before it, so its recorder
    // has to be detached before the test ends.
    ParamPlugin second (4);

    // One row for each reason to refuse: a slot above the range, a slot below it, a track id that
    // does not exist, and no instance. Afterwards the lookup for the same place must find nothing.
    struct Refused { int trackId, slot; bool nullInstance; };
    for (const auto& c : { Refused { track, 16, false }, Refused { track, -1, false }, Refused { 999, 0, false },
                           Refused { track, 0, true } })
    {
        p.getRecording().attachEffectRecorder (c.trackId, c.slot, c.nullInstance ? nullptr : first.get());
        EXPECT_EQ (p.getRecording().getEffectParamRecorder (c.trackId, c.slot), nullptr) << c.trackId << " " << c.slot;
    }

    p.getRecording().attachEffectRecorder (track, 3, first.get());
    // Attaching to an occupied slot replaces the recorder there; no detach is needed in between.
    p.getRecording().attachEffectRecorder (track, 3, &second);
    const auto* recorder = p.getRecording().getEffectParamRecorder (track, 3);
    ASSERT_NE (recorder, nullptr);
    EXPECT_EQ (recorder->getInstance(), &second);

    first->set (1, 0.2f); // the replaced recorder left this instance
    EXPECT_FALSE (p.getRecording().getLastTouchedParam().valid);
    // Destroying the first instance only works out if the replaced recorder no longer refers to
    // it, which the check above has just shown for its change messages.
    first.reset();
    second.set (2, 0.7f);
    // The expected value names parameter 2 on slot 3 of this track, matching the set call above.
    // The leading 6 is the same type the lane id carries in the next test.
    EXPECT_EQ (p.getRecording().getLastTouchedParam(), (Recording::TouchedParam { 6, 2, track, 3, true }));

    // A null instance detaches whatever recorder sits in the slot, without the caller having to
    // know which plug-in it follows. The change sent afterwards must leave parameter 2 as the last
    // touched one.
    p.getRecording().detachEffectRecorder (track, 3, nullptr);
    EXPECT_EQ (p.getRecording().getEffectParamRecorder (track, 3), nullptr);
    second.set (0, 0.1f);
    EXPECT_EQ (p.getRecording().getLastTouchedParam().subParam, 2);
}

TEST (ProcessorParameterRecording, ArmedChangesBecomeLanePointsOnTheMessageThread)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    const int track = p.getTrackSettings().getTracks()[2].id;
    ParamPlugin plugin (8);
    p.getRecording().attachEffectRecorder (track, 0, &plugin);

    plugin.set (5, 0.3f); // not armed: only the last touched parameter
    p.getRecording().drainPendingAutoPoints();
    EXPECT_TRUE (p.getRecording().getAutomationStore().lanes.empty());

    // Recording needs the armed state, and the playhead supplies the beat for the point, so all of
    // this is set before the plug-in changes. The earlier 0.3 came before arming and must not turn
    // up: the lane holds one point, 0.6 at beat 3.5.
    p.getRecording().setAutomationRecordArmed (true);
    p.getTransport().setPreviewPlaying (true);
    p.getTransport().setPreviewPlayheadBeat (3.5);
    plugin.set (5, 0.6f);
    // The change becomes a lane point through this call, made here on the message thread.
    p.getRecording().drainPendingAutoPoints();
    ASSERT_EQ (p.getRecording().getAutomationStore().lanes.size(), 1u);
    const auto& lane = p.getRecording().getAutomationStore().lanes.front();
    EXPECT_EQ (lane.laneId.type, 6);
    EXPECT_EQ (lane.laneId.subParam, 5);
    EXPECT_EQ (lane.laneId.trackId, track);
    EXPECT_EQ (lane.laneId.effectIndex, 0);
    ASSERT_EQ (lane.points.size(), 1u);
    EXPECT_FLOAT_EQ (lane.points[0].beat, 3.5f);
    EXPECT_FLOAT_EQ (lane.points[0].value, 0.6f);
    p.getTransport().setPreviewPlaying (false);
    // The plug-in is declared after the rig and so is destroyed first; its recorder has to go
    // while both still exist.
    p.getRecording().detachEffectRecorder (track, 0, &plugin);
}
