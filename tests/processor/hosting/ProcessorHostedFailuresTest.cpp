// What the slot of a sandboxed instrument shows when its running worker
// fails, and the restart it offers, in the real worker: the worker stopped
// (a missed block) and killed.
#include "HostedSlotFailuresFixture.h"
#include "processor/UserSettings.h"

#include "hosting/ProxyPluginInstance.h"
#include "preferences/UserPreferences.h"
#include "support/ProcessLimits.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace hostingtest;
using namespace hostedfailurestest;

// Takes one sandboxed instrument through loading, running, a missed block, a killed worker and a
// restart, reading the status of the slot and of its track along the way. The same proxy serves to
// the end and only the worker process behind it changes, so the pointer taken after the first load
// is still used after the restart.
TEST_F (HostedSlotFailures, AnInstrumentShowsLoadingMissesAndALostWorkerThenComesBackOnRestart)
{
    // Set before the load, because the limit is checked on the worker which that load starts.
    p.getUserSettings().getUserPreferences().setPluginWorkerMemoryMB (2048);
    hosting().loadVST3Instrument (trackId, gain);
    // Read with no dispatching since the load call, so a completion posted to this thread cannot
    // have run yet.
    auto status = hosting().getHostedInstrumentStatus (trackId);
    EXPECT_EQ (status.phase, Phase::loading);
    EXPECT_EQ (status.message, "loading");
    EXPECT_EQ (hosting().getTrackHostedStatus (trackId).phase, Phase::loading);
    ASSERT_TRUE (pumpUntil ([&] { return hosting().isVST3InstrumentReady (trackId); }));
    auto* proxy = dynamic_cast<ProxyPluginInstance*> (hosting().getVST3Instrument (trackId));
    ASSERT_NE (proxy, nullptr);
    EXPECT_EQ (hosting().getHostedInstrumentStatus (trackId).phase, Phase::running);
    EXPECT_FALSE (hosting().restartHostedInstrument (trackId)) << "nothing to restart";
    if (zibro::sidecar::addressSpaceLimitApplies)
    {
        // 2048 MB shifted left by 20 is 2,147,483,648 bytes, one more than a 32-bit int can hold,
        // hence the 64-bit type.
        EXPECT_EQ (zibrotest::addressSpaceLimitOf (proxy->getSandbox().getWorkerProcessId()), std::to_string (std::uint64_t (2048) << 20));
    }

    // A worker held still misses its block: counted, while the slot still runs.
    playBlock (*proxy);
    const int workerPid = proxy->getSandbox().getWorkerProcessId();
    ASSERT_EQ (::kill (workerPid, SIGSTOP), 0);
    // Until the process is really stopped it could still answer the next block, and no miss would
    // be counted.
    ASSERT_TRUE (pumpUntil ([&] { return processState (workerPid) == 'T'; }));
    // Returns although the worker cannot answer, and takes the missed count from 0 to 1.
    playBlock (*proxy);
    ASSERT_EQ (::kill (proxy->getSandbox().getWorkerProcessId(), SIGCONT), 0);
    status = hosting().getHostedInstrumentStatus (trackId);
    EXPECT_EQ (status.missedBlocks, 1u);
    EXPECT_EQ (status.phase, Phase::running);
    EXPECT_EQ (hosting().getTrackHostedStatus (trackId).missedBlocks, 1u);

    // Killed: the slot and the track say so, until a restart.
    ASSERT_EQ (::kill (proxy->getSandbox().getWorkerProcessId(), SIGKILL), 0);
    // The loss is not expected to show at once, so the status is polled while messages run.
    ASSERT_TRUE (pumpUntil ([&] { return hosting().getHostedInstrumentStatus (trackId).phase == Phase::failed; }));
    status = hosting().getHostedInstrumentStatus (trackId);
    EXPECT_EQ (status.message, gain.name + " crashed (exit code -1)");
    EXPECT_TRUE (status.canRestart);
    EXPECT_EQ (hosting().getTrackHostedStatus (trackId).message, status.message);

    ASSERT_TRUE (hosting().restartHostedInstrument (trackId));
    // Only "not failed" is asked here, as the new worker may still be starting or may already run.
    EXPECT_NE (hosting().getHostedInstrumentStatus (trackId).phase, Phase::failed);
    // Each check plays a block, since the processed count needs blocks to grow. The wait ends only
    // when the slot is running and more than one block has been processed.
    ASSERT_TRUE (pumpUntil ([&] {
        playBlock (*proxy);
        return hosting().getHostedInstrumentStatus (trackId).phase == Phase::running
            && proxy->getSandbox().getProcessedBlocks() > 1;
    }));
    EXPECT_EQ (hosting().getVST3Instrument (trackId), proxy) << "the same plug-in, a new worker";
}
