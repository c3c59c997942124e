// The host-side parameter mapping of the processor's lanes (pan, mute and the
// rest, also while blocks run) and the controller lanes following the track list.

#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "processor/TrackSettings.h"
#include "BlockRig.h"

#include "model/AutomationLane.h"
#include "model/MidiCCAutomation.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>

namespace
{
using blocktest::pluginFlavour;
using blocktest::Rig;
} // namespace

// Writes normalised values from 0 to 1 into a track's parameters and reads them back through the
// same mapping.
TEST (ProcessorParameterRecording, HostParamRoundTripOnATrack)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    Automation::LaneId id;
    id.trackId = p.getTrackSettings().getTracks()[0].id;
    for (const auto& [type, sub] : { std::pair { 0, 0 }, std::pair { 1, 0 }, std::pair { 7, 1 }, std::pair { 7, 4 },
                                     std::pair { 12, 0 }, std::pair { 13, 0 } })
    {
        id.type = type;
        id.subParam = sub;
        p.getRecording().applyHostParam (id, 0.42f, -1);
        // The value is converted to the parameter's own range and back, so a small rounding error
        // is allowed. Pan, for example, turns 0.42 into -0.16 and back.
        EXPECT_NEAR (p.getRecording().readHostParam (id, -1), 0.42f, 2.0e-6f) << type << "/" << sub;
    }
    id.type = 1;
    p.getRecording().applyHostParam (id, 0.25f, -1);
    // Pan runs from -1 to 1: 0.25 * 2 - 1 = -0.5.
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTracks()[0].pan, -0.5f);
    id.type = 11;
    p.getRecording().applyHostParam (id, 0.9f, -1);
    EXPECT_TRUE (p.getTrackSettings().getTracks()[0].muted);
    // Mute is a switch, so 0.9 is stored as on and reads back as 1, not as 0.9.
    EXPECT_EQ (p.getRecording().readHostParam (id, -1), 1.0f);

    id.trackId = 999;
    // An id that belongs to no track reads as 0.
    EXPECT_EQ (p.getRecording().readHostParam (id, -1), 0.0f);
}

TEST (ProcessorParameterRecording, HostParamWritesLandWhileBlocksRun)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    Automation::LaneId id;
    id.trackId = p.getTrackSettings().getTracks()[0].id;
    id.type = 1; // pan
    std::atomic<bool> stop { false };
    // While this thread runs it alone uses the rig's buffers; the main thread goes only through
    // the recording facet.
    std::thread audio ([&] {
        while (! stop.load())
            rig.run (256);
    });
    for (int i = 0; i <= 200; ++i)
    {
        const float v = (float) i / 200.0f;
        p.getRecording().applyHostParam (id, v, -1);
        // Each write must be readable at once, whatever the running block is doing, so no value
        // may wait for the next block or get lost. The 201 steps cover the range from 0 to 1 in
        // steps of 0.005.
        EXPECT_NEAR (p.getRecording().readHostParam (id, -1), v, 2.0e-6f) << i;
    }
    stop.store (true);
    audio.join();
}

TEST (ProcessorParameterRecording, ControllerLanesFollowTheTrackList)
{
    Rig rig (pluginFlavour); // 16 tracks, ids 0..15
    auto& p = *rig.p;
    ASSERT_EQ (p.getTrackSettings().getTracks().size(), 16u);
    // getCCAutomation takes a track id and peekTrackCCAutomation a position in the list. Until a
    // track is removed the two numbers agree, so both lead to the same object for 3, and position
    // 16 is past the end.
    EXPECT_NE (&p.getRecording().getCCAutomation (0), &p.getRecording().getCCAutomation (15));
    EXPECT_EQ (&p.getRecording().getCCAutomation (3), p.getRecording().peekTrackCCAutomation (3));
    EXPECT_EQ (p.getRecording().peekTrackCCAutomation (16), nullptr);

    p.getRecording().getCCAutomation (3).getOrCreateLane (74).setPoint (2.0f, 0.75f);
    p.releaseResources(); // no block to wait for while the track list changes
    p.getTrackSettings().removeTrack (2);
    // Track 3 now sits at position 2 and keeps its lanes; the removed id names no track's lanes.
    ASSERT_EQ (p.getRecording().peekTrackCCAutomation (2), &p.getRecording().getCCAutomation (3));
    ASSERT_EQ (p.getRecording().getCCAutomation (3).lanes.size(), 1u);
    EXPECT_FLOAT_EQ (p.getRecording().getCCAutomation (3).lanes[0].getValueAtBeat (2.0f), 0.75f);
    // Fifteen tracks remain. Asking for the removed id still returns an object, but it must not be
    // one that a remaining track uses, or a write to a dead id would end up on a live track.
    for (int position = 0; position < 15; ++position)
        EXPECT_NE (&p.getRecording().getCCAutomation (2), p.getRecording().peekTrackCCAutomation (position)) << position;
    // The neighbour that also moved down one position must not have picked up track 3's lane.
    EXPECT_TRUE (p.getRecording().getCCAutomation (4).lanes.empty());
}
