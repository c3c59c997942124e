// What reaches a hosted instrument besides its notes, through processBlock on
// the fixture plug-ins: the track's plug-in parameter lanes (on the instance,
// and on every copy of a legacy-tuned one), and host-parameter automation
// recording on the instrument: armed, a move while the transport plays becomes
// lane points that play back.
#include "HostedRoutingFixture.h"
#include "processor/PluginHosting.h"
#include "processor/Recording.h"
#include "processor/RenderCopies.h"
#include "processor/TrackInstruments.h"
#include "processor/Transport.h"
#include "processor/ProcessorFacets.h"

#include "model/Track.h"
#include "preferences/UserPreferences.h"

#include "hosting/LegacyTuningManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace hostingtest;
using namespace hostedroutingtest;

TEST_F (HostedRouting, InstrumentLanesOfTheTrackDriveItsParameters)
{
    ASSERT_TRUE (load (0, gain));
    const float untouched1 = parameter (0, 1), untouched2 = parameter (0, 2);
    auto& store = p.getRecording().getAutomationStore();
    auto& ramp = store.getLane (pluginLane (0, id (0), -1));
    ramp.addPoint ({ 0.0f, 0.2f, 0.0f, 0.0f });
    ramp.addPoint ({ 4.0f, 0.6f, 0.0f, 0.0f });
    // Lanes that are not this instance's: an effect slot, another track, a
    // parameter past the list, a lane without points.
    store.getLane (pluginLane (1, id (0), 0)).addPoint ({ 0.0f, 0.9f, 0.0f, 0.0f });
    store.getLane (pluginLane (2, id (1), -1)).addPoint ({ 0.0f, 0.9f, 0.0f, 0.0f });
    store.getLane (pluginLane (999, id (0), -1)).addPoint ({ 0.0f, 0.9f, 0.0f, 0.0f });
    store.getLane (pluginLane (1, id (0), -1));
    p.getRenderCopies().requestRenderRebuild();

    p.getTransport().setPreviewPlayheadBeat (2.0); // the block plays from here while stopped
    block();
    EXPECT_NEAR (parameter (0, 0), 0.4f, 1.0e-3f);
    EXPECT_EQ (parameter (0, 1), untouched1);
    EXPECT_EQ (parameter (0, 2), untouched2);

    p.getTransport().setPreviewPlayheadBeat (6.0);
    block();
    EXPECT_NEAR (parameter (0, 0), 0.6f, 1.0e-3f);
}

TEST_F (HostedRouting, InstrumentLanesReachEveryLegacyCopy)
{
    p.getTrackInstruments().setTrackLegacyTuning (id (1), true, 3);
    p.getPluginHosting().loadVST3Instrument (id (1), gain);
    const auto copies = [this] { return p.getPluginHosting().getLegacyTuningManager (id (1)); };
    ASSERT_TRUE (pumpUntil ([&] { return p.getPluginHosting().isVST3InstrumentReady (id (1)) && copies() != nullptr; }));
    ASSERT_EQ (copies()->getInstanceCount(), 3);
    p.getRecording().getAutomationStore().getLane (pluginLane (0, id (1), -1)).addPoint ({ 0.0f, 0.15f, 0.0f, 0.0f });
    p.getRenderCopies().requestRenderRebuild();
    blocks (2);
    for (int c = 0; c < 3; ++c)
    {
        ASSERT_NE (copies()->getInstance (c), nullptr);
        EXPECT_NEAR (copies()->getInstance (c)->getParameters()[0]->getValue(), 0.15f, 1.0e-3f) << "copy " << c;
    }
}

TEST_F (HostedRouting, RecordedInstrumentMovesPlayBackOntoTheParameter)
{
    ASSERT_TRUE (load (0, gain));
    setParameter (0, 0, 0.5f);
    p.getRecording().setAutomationRecordArmed (true);
    ASSERT_TRUE (p.getRecording().isAutomationRecordArmed());

    play();
    blocks (8);
    const float firstBeat = (float) p.getTransport().getPreviewPlayheadBeat();
    setParameter (0, 0, 0.3f);
    blocks (16);
    const float secondBeat = (float) p.getTransport().getPreviewPlayheadBeat();
    setParameter (0, 0, 0.8f);
    blocks (2);
    p.getRecording().drainPendingAutoPoints();

    const auto id0 = pluginLane (0, id (0), -1);
    const auto recorded = [&] {
        std::vector<Automation::AutomationPoint> points;
        for (const auto& lane : p.getRecording().getAutomationStore().lanes)
            if (lane.laneId.sameLaneAs (id0))
                points.insert (points.end(), lane.points.begin(), lane.points.end());
        return points;
    };
    auto points = recorded();
    ASSERT_EQ (points.size(), 2u);
    EXPECT_FLOAT_EQ (points[0].beat, firstBeat);
    EXPECT_FLOAT_EQ (points[0].value, 0.3f);
    EXPECT_FLOAT_EQ (points[1].beat, secondBeat);
    EXPECT_FLOAT_EQ (points[1].value, 0.8f);
    EXPECT_EQ (p.getRecording().getAutomationStore().lanes.size(), 1u);

    // Played back, still armed: the lane drives the parameter and its own
    // values are not recorded again.
    p.getTransport().stopPreviewTransport (false);
    setParameter (0, 0, 0.0f);
    play();
    block();
    EXPECT_NEAR (parameter (0, 0), 0.3f, 1.0e-3f);
    blocks (40);
    EXPECT_NEAR (parameter (0, 0), 0.8f, 1.0e-3f);
    p.getRecording().drainPendingAutoPoints();
    EXPECT_EQ (recorded().size(), 2u);
    EXPECT_EQ (p.getRecording().getAutomationStore().lanes.size(), 1u);
    EXPECT_EQ (p.getRecording().getLastTouchedParam(), (Recording::TouchedParam { 6, 0, id (0), -1, true }));
}
