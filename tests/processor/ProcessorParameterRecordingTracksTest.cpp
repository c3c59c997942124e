// Plug-in parameter recorders through the processor following the track list.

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

TEST (ProcessorParameterRecording, RemovingATrackDropsItsRecordersAndMovesLaterOnes)
{
    ParamPlugin a (2), b (2); // outlive the processor
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    // Ids are read before the removal because positions shift: the kept track moves from index 2
    // to index 1, while its id stays the same.
    const int gone = p.getTrackSettings().getTracks()[1].id, kept = p.getTrackSettings().getTracks()[2].id;
    p.getRecording().attachEffectRecorder (gone, 0, &a);
    p.getRecording().attachEffectRecorder (kept, 1, &b);
    p.releaseResources(); // no block to wait for while the track list changes
    p.getTrackSettings().removeTrack (gone);
    ASSERT_EQ (p.getTrackSettings().trackIndexForId (gone), -1);
    // The instance is still alive, so it can report a change after its track has gone. Nothing may
    // be recorded from it.
    a.set (0, 0.4f);
    EXPECT_FALSE (p.getRecording().getLastTouchedParam().valid);
    // The recorder must be found under the same track id and slot although the track has moved,
    // and it must still follow the same instance. The change sent next shows that it also reports
    // the kept track's id and not that of a neighbour.
    const auto* moved = p.getRecording().getEffectParamRecorder (kept, 1);
    ASSERT_NE (moved, nullptr);
    EXPECT_EQ (moved->getInstance(), &b);
    b.set (1, 0.4f);
    EXPECT_EQ (p.getRecording().getLastTouchedParam(), (Recording::TouchedParam { 6, 1, kept, 1, true }));
    p.getRecording().detachEffectRecorder (kept, 1, &b);
}
