/*
 * Removes a track whose chain effect runs in a frozen worker, and checks that the message thread
 * does not wait for that worker to end. The process state is read from outside: stopped before the
 * removal, still stopped right after it, and gone once the reaper is done.
 */
#include "HostedChainRig.h"
#include "HostingTestRig.h"

#include "effects/EffectChain.h"
#include "hosting/ProxyPluginInstance.h"
#include "processor/PluginHosting.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackSettings.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace hostingtest;

TEST (HostedChainEffects, RemovingATrackLeavesItsFrozenWorkerToStopOffTheMessageThread)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    const auto gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    ASSERT_TRUE (gain.name.isNotEmpty());
    const auto state = gainState (p, gain, 0.25f);
    const ScopedWorker worker (ZIBRO_PLUGIN_HOST);
    const int trackId = p.getTrackSettings().getTracks()[1].id;
    auto& chain = p.getTrackEffectChains().getTrackEffectChain (1);
    restoreHostedChain (p, trackId, { { gain, state } });
    ASSERT_TRUE (settleLoads());
    ASSERT_EQ (chain.size(), 1u);
    auto* proxy = dynamic_cast<ProxyPluginInstance*> (chain.effects[0].hosted.get());
    ASSERT_NE (proxy, nullptr);
    // Noted now, because the proxy that could tell it goes away with the track.
    const int pid = proxy->getSandbox().getWorkerProcessId();
    ASSERT_GT (pid, 0);

    // Stopped, it ends only at SIGKILL, after the stop's whole grace.
    ASSERT_EQ (::kill (pid, SIGSTOP), 0);
    // The signal may take hold after kill returns, so the state is polled before going on.
    ASSERT_TRUE (pumpUntil ([&] { return processState (pid) == 'T'; }));
    p.getTrackSettings().removeTrack (trackId);
    // Had the removal stopped the worker itself, the letter would by now be 'Z' or '?'.
    EXPECT_EQ (processState (pid), 'T') << "the message thread stopped the worker itself";
    p.getPluginHosting().waitForPluginReaper();
    EXPECT_TRUE (pumpUntil ([&] { return processState (pid) == '?'; })) << "the worker was left running";
}
