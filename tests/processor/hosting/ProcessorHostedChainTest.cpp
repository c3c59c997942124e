#include "processor/PluginHosting.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "HostingTestRig.h"

#include "hosting/ProxyPluginInstance.h"
#include "processor/TrackEffectCapture.h"
#include "support/ScopedTempHome.h"
#include "model/Track.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <csignal>

using namespace hostingtest;

namespace
{
using Record = Sonvale::Track::SerializedEffect;

Record hostedRecord (const juce::PluginDescription& d, const juce::MemoryBlock& state)
{
    Record r;
    r.type = Record::typeVST3;
    r.pluginId = d.createIdentifierString();
    r.name = d.name;
    r.manufacturer = d.manufacturerName;
    r.state.replaceAll (state.getData(), state.getSize());
    return r;
}
} // namespace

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

    auto sidechained = hostedRecord (gain, state);
    sidechained.sidechainSourceTrackId = p.getTrackSettings().getTracks()[1].id;
    restoreTrackEffectChain (p, trackId, { hostedRecord (gain, state), hostedRecord (gain, state), sidechained });
    ASSERT_EQ (chain.size(), 3u);
    // Both worker loads are pending; the sidechained one runs in process at once.
    EXPECT_EQ (chain.effects[0].hosted, nullptr);
    EXPECT_EQ (chain.effects[1].hosted, nullptr);
    ASSERT_NE (chain.effects[2].hosted, nullptr);
    EXPECT_EQ (dynamic_cast<ProxyPluginInstance*> (chain.effects[2].hosted.get()), nullptr);
    const int keptId = chain.effects[1].stableId;

    chain.removeEffectAt (0); // before its worker runs
    ASSERT_TRUE (settleLoads());
    ASSERT_EQ (chain.size(), 2u);
    EXPECT_EQ (chain.effects[0].stableId, keptId);
    auto* proxy = dynamic_cast<ProxyPluginInstance*> (chain.effects[0].hosted.get());
    ASSERT_NE (proxy, nullptr);
    EXPECT_NEAR (firstParameter (proxy), 0.25f, 1e-6f); // state and parameters came with the load
    p.getPluginHosting().waitForPluginReaper(); // the orphaned proxy's worker is stopped off the message thread

    // A save asks the worker for the state.
    Sonvale::Track copy (0);
    captureTrackEffectChain (chain, copy);
    ASSERT_EQ (copy.effectChain.size(), 2u);
    EXPECT_GT (copy.effectChain[0].state.getSize(), 0u);

    // Restoring again stops the running worker and loads afresh.
    restoreTrackEffectChain (p, trackId, { hostedRecord (gain, state) });
    ASSERT_TRUE (settleLoads());
    ASSERT_EQ (chain.size(), 1u);
    EXPECT_NE (dynamic_cast<ProxyPluginInstance*> (chain.effects[0].hosted.get()), nullptr);
    p.getPluginHosting().releaseChainPlugins (chain);
    p.getPluginHosting().waitForPluginReaper();
}

TEST (HostedChainEffects, WithoutTheWorkerARestoredEffectLoadsInProcess)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    const auto gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    const ScopedWorker worker (home.root().string() + "/NoWorker");
    ASSERT_TRUE (p.getPluginHosting().sandboxHostingEnabled());
    restoreTrackEffectChain (p, p.getTrackSettings().getTracks()[0].id, { hostedRecord (gain, gainState (p, gain, 0.5f)) });
    auto& chain = p.getTrackEffectChains().getTrackEffectChain (0);
    ASSERT_EQ (chain.size(), 1u);
    ASSERT_NE (chain.effects[0].hosted, nullptr);
    EXPECT_EQ (dynamic_cast<ProxyPluginInstance*> (chain.effects[0].hosted.get()), nullptr);
    EXPECT_NEAR (firstParameter (chain.effects[0].hosted.get()), 0.5f, 1e-6f);
}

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
    restoreTrackEffectChain (p, trackId, { hostedRecord (gain, state) });
    ASSERT_TRUE (settleLoads());
    ASSERT_EQ (chain.size(), 1u);
    auto* proxy = dynamic_cast<ProxyPluginInstance*> (chain.effects[0].hosted.get());
    ASSERT_NE (proxy, nullptr);
    const int pid = proxy->getSandbox().getWorkerProcessId();
    ASSERT_GT (pid, 0);

    // Stopped, it ends only at SIGKILL, after the stop's whole grace.
    ASSERT_EQ (::kill (pid, SIGSTOP), 0);
    ASSERT_TRUE (pumpUntil ([&] { return processState (pid) == 'T'; }));
    p.getTrackSettings().removeTrack (trackId);
    EXPECT_EQ (processState (pid), 'T') << "the message thread stopped the worker itself";
    p.getPluginHosting().waitForPluginReaper();
    EXPECT_TRUE (pumpUntil ([&] { return processState (pid) == '?'; })) << "the worker was left running";
}
