// What the slot of a sandboxed instrument shows when its worker cannot load
// it, and the restart it offers, in the real worker: a bundle that is not
// there, and a start that times out.
#include "HostedSlotFailuresFixture.h"
#include "processor/UserSettings.h"

#include "preferences/UserPreferences.h"

#include <gtest/gtest.h>

using namespace hostingtest;
using namespace hostedfailurestest;

TEST_F (HostedSlotFailures, AnInstrumentThatDoesNotLoadSaysWhyAndLoadsAgainOnRestart)
{
    movable.remove();
    hosting().loadVST3Instrument (trackId, gain);
    ASSERT_TRUE (settleLoads());
    auto status = hosting().getHostedInstrumentStatus (trackId);
    EXPECT_EQ (status.phase, Phase::failed);
    EXPECT_EQ (status.message, gain.name + " failed to load in worker");
    EXPECT_TRUE (status.canRestart);
    EXPECT_FALSE (hosting().isVST3InstrumentReady (trackId));

    movable.putBack();
    ASSERT_TRUE (hosting().restartHostedInstrument (trackId));
    EXPECT_EQ (hosting().getHostedInstrumentStatus (trackId).phase, Phase::loading);
    ASSERT_TRUE (settleLoads());
    EXPECT_TRUE (hosting().isVST3InstrumentReady (trackId));
    EXPECT_EQ (hosting().getHostedInstrumentStatus (trackId).phase, Phase::running);
}

// The start time-out is the preference's: a plug-in that hangs while its
// worker loads it fails the slot after the second set there, not the default.
TEST_F (HostedSlotFailures, TheStartTimeOutIsTheSetting)
{
    p.getUserSettings().getUserPreferences().setPluginWorkerStartTimeoutSeconds (1);
    auto hanging = gain;
    hanging.name = "Hanging";
    hanging.fileOrIdentifier = ZIBRO_FIXTURE_ZIBRO_FIXTURE_HANG_PATH;
    hosting().loadVST3Instrument (trackId, hanging);
    EXPECT_EQ (hosting().getHostedInstrumentStatus (trackId).phase, Phase::loading);
    ASSERT_TRUE (settleLoads());
    const auto status = hosting().getHostedInstrumentStatus (trackId);
    EXPECT_EQ (status.phase, Phase::failed);
    EXPECT_EQ (status.message, "Hanging did not start in time (not ready within 1.0 s)");
    EXPECT_TRUE (status.canRestart);
}
