/*
 * Restores effect chains through the processor and checks where each effect ends up: in a worker
 * behind a proxy, or in process. The first test changes the chain while its loads are pending,
 * then captures it and restores it again; the second points the worker lookup at a file that does
 * not exist. A hosted instance that is not a ProxyPluginInstance is the sign of an effect running
 * in process.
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

#include <filesystem>

using namespace hostingtest;

TEST (HostedChainEffects, ARestoreWithAnEntryRemovedMidLoadFillsOnlyTheEntriesLeft)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    const auto gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    ASSERT_TRUE (gain.name.isNotEmpty());
    const auto state = gainState (p, gain, 0.25f);
    const ScopedWorker worker (ZIBRO_PLUGIN_HOST);
    const int trackId = p.getTrackSettings().getTracks()[0].id;
    auto& chain = p.getTrackEffectChains().getTrackEffectChain (0);

    const int sidechainSource = p.getTrackSettings().getTracks()[1].id;
    restoreHostedChain (p, trackId, { { gain, state }, { gain, state }, { gain, state, sidechainSource } });
    ASSERT_EQ (chain.size(), 3u);
    // Both worker loads are pending; the sidechained one runs in process at once.
    EXPECT_EQ (chain.effects[0].hosted, nullptr);
    EXPECT_EQ (chain.effects[1].hosted, nullptr);
    ASSERT_NE (chain.effects[2].hosted, nullptr);
    EXPECT_EQ (dynamic_cast<ProxyPluginInstance*> (chain.effects[2].hosted.get()), nullptr);
    // The stable id follows the entry when the removal below shifts it from position 1 to 0. A
    // completion that went by position would put the first load's plug-in into this entry.
    const int keptId = chain.effects[1].stableId;

    chain.removeEffectAt (0); // before its worker runs
    ASSERT_TRUE (settleLoads());
    ASSERT_EQ (chain.size(), 2u);
    EXPECT_EQ (chain.effects[0].stableId, keptId);
    auto* proxy = dynamic_cast<ProxyPluginInstance*> (chain.effects[0].hosted.get());
    ASSERT_NE (proxy, nullptr);
    // The saved 0.25 is read through the proxy with no further pumping, so the parameter value
    // must be there as soon as the load has settled.
    EXPECT_NEAR (firstParameter (proxy), 0.25f, 1e-6f); // state and parameters came with the load
    p.getPluginHosting().waitForPluginReaper(); // the orphaned proxy's worker is stopped off the message thread

    // A save asks the worker for the state.
    const auto savedSizes = capturedEffectStateSizes (chain);
    // Both remaining entries are captured: the sandboxed one at 0, whose state must not be empty,
    // and the in-process one at 1.
    ASSERT_EQ (savedSizes.size(), 2u);
    EXPECT_GT (savedSizes[0], 0u);

    // Restoring again stops the running worker and loads afresh.
    restoreHostedChain (p, trackId, { { gain, state } });
    ASSERT_TRUE (settleLoads());
    ASSERT_EQ (chain.size(), 1u);
    EXPECT_NE (dynamic_cast<ProxyPluginInstance*> (chain.effects[0].hosted.get()), nullptr);
    // Released and reaped here, while the processor and the temporary home still exist; both are
    // locals that end with the test.
    p.getPluginHosting().releaseChainPlugins (chain);
    p.getPluginHosting().waitForPluginReaper();
}

// A lookup path with no file behind it makes the restore fall back to loading in process. The test
// asserts that sandboxing is still enabled, so the missing worker alone decides. The load is
// finished when the restore returns, as the entry is read without any pumping in between.
TEST (HostedChainEffects, WithoutTheWorkerARestoredEffectLoadsInProcess)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    const auto gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    const ScopedWorker worker (home.root().string() + "/NoWorker");
    ASSERT_TRUE (p.getPluginHosting().sandboxHostingEnabled());
    const auto halfState = gainState (p, gain, 0.5f);
    restoreHostedChain (p, p.getTrackSettings().getTracks()[0].id, { { gain, halfState } });
    auto& chain = p.getTrackEffectChains().getTrackEffectChain (0);
    ASSERT_EQ (chain.size(), 1u);
    ASSERT_NE (chain.effects[0].hosted, nullptr);
    EXPECT_EQ (dynamic_cast<ProxyPluginInstance*> (chain.effects[0].hosted.get()), nullptr);
    EXPECT_NEAR (firstParameter (chain.effects[0].hosted.get()), 0.5f, 1e-6f);
}
