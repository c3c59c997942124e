// What a hosted plug-in node of a graph shows, read as a chain slot's status
// is: loading while its worker starts, running, failed with the slot's
// message when its worker is lost or its plug-in does not load, and nothing
// for a node that loads nothing; a failed node restarts as a slot does. The
// gain fixture in the real worker.
#include "processor/PluginHosting.h"
#include "HostingTestRig.h"

#include "hosting/HostedPluginBackend.h"
#include "support/HostedGraphNode.h"
#include "graph/engine/HostedNodes.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <csignal>

using namespace hostingtest;
namespace grid = Sonvale::grid;

namespace
{
using Phase = PluginHosting::HostedSlotStatus::Phase;

using zibrotest::installHostedGraphNode;
} // namespace

TEST (HostedGraphNodeStatus, LoadingRunningLostAndNotLoadedReadLikeASlot)
{
    zibrotest::ScopedTempHome home;
    const ScopedWorker worker { ZIBRO_PLUGIN_HOST };
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    auto& hosting = p.getPluginHosting();
    const auto gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    ASSERT_TRUE (gain.name.isNotEmpty());

    grid::hostedplugin::Config config;
    config.pluginId = gain.createIdentifierString();
    const auto [node, scope] = installHostedGraphNode (p, config);
    auto status = hosting.getGraphNodeStatus (scope, node);
    EXPECT_EQ (status.phase, Phase::loading);
    EXPECT_EQ (status.message, "loading");
    ASSERT_TRUE (pumpUntil ([&] { return hosting.getGraphNodeStatus (scope, node).phase == Phase::running; }));
    EXPECT_TRUE (hosting.getGraphNodeStatus (scope, node).message.isEmpty());
    EXPECT_EQ (hosting.getGraphNodeStatus (scope, node + 1000).phase, Phase::empty) << "no such node";
    EXPECT_FALSE (hosting.restartGraphNode (scope, node)) << "nothing to restart";
    EXPECT_FALSE (hosting.restartGraphNode (scope, node + 1000));

    // Its worker killed: the slot's message, until the restart brings a new one.
    auto* ready = hosting.findReadyHostedEntry (scope, node);
    ASSERT_NE (ready, nullptr);
    auto* plugin = (*ready)->getInstance();
    const int lost = plugin->getSandbox().getWorkerProcessId();
    ASSERT_EQ (::kill (lost, SIGKILL), 0);
    ASSERT_TRUE (pumpUntil ([&] { return hosting.getGraphNodeStatus (scope, node).phase == Phase::failed; }));
    status = hosting.getGraphNodeStatus (scope, node);
    EXPECT_EQ (status.message, gain.name + " crashed (exit code -1)");
    EXPECT_TRUE (status.canRestart);

    ASSERT_TRUE (hosting.restartGraphNode (scope, node));
    EXPECT_NE (hosting.getGraphNodeStatus (scope, node).phase, Phase::failed);
    const auto before = plugin->getSandbox().getProcessedBlocks();
    ASSERT_TRUE (pumpUntil ([&] {
        juce::AudioBuffer<float> audio (2, 256);
        audio.clear();
        juce::MidiBuffer midi;
        plugin->processBlock (audio, midi);
        return hosting.getGraphNodeStatus (scope, node).phase == Phase::running
            && plugin->getSandbox().getProcessedBlocks() > before;
    }));
    EXPECT_NE (plugin->getSandbox().getWorkerProcessId(), lost);
    EXPECT_EQ (hosting.findReadyHostedEntry (scope, node), ready) << "the same node, a new worker";
}

TEST (HostedGraphNodeStatus, APluginThatDoesNotLoadSaysWhyAndOneNeverLoadedShowsNothing)
{
    zibrotest::ScopedTempHome home;
    const ScopedWorker worker { ZIBRO_PLUGIN_HOST };
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    auto& hosting = p.getPluginHosting();
    auto gone = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    ASSERT_TRUE (gone.name.isNotEmpty());
    gone.name = "Gone";
    gone.fileOrIdentifier = juce::File (home.root().string()).getChildFile ("missing/ZibroFixtureGain.vst3").getFullPathName();
    hosting.getKnownPluginList().addType (gone);

    grid::hostedplugin::Config config;
    config.pluginId = gone.createIdentifierString();
    const auto [node, scope] = installHostedGraphNode (p, config);
    EXPECT_EQ (hosting.getGraphNodeStatus (scope, node).phase, Phase::loading);
    ASSERT_TRUE (pumpUntil ([&] { return hosting.getGraphNodeStatus (scope, node).phase == Phase::failed; }));
    EXPECT_EQ (hosting.getGraphNodeStatus (scope, node).message, "Gone failed to load in worker");
    EXPECT_TRUE (hosting.getGraphNodeStatus (scope, node).canRestart);
    EXPECT_EQ (hosting.findReadyHostedEntry (scope, node), nullptr);

    // Its files put where they were named: the restart loads it.
    const juce::File bundle (gone.fileOrIdentifier);
    ASSERT_TRUE (bundle.getParentDirectory().createDirectory());
    ASSERT_TRUE (juce::File (ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH).copyDirectoryTo (bundle));
    ASSERT_TRUE (hosting.restartGraphNode (scope, node));
    EXPECT_EQ (hosting.getGraphNodeStatus (scope, node).phase, Phase::loading);
    ASSERT_TRUE (pumpUntil ([&] { return hosting.getGraphNodeStatus (scope, node).phase == Phase::running; }));
    EXPECT_NE (hosting.findReadyHostedEntry (scope, node), nullptr);

    // Refused (not among the scanned plug-ins) or not configured: nothing to show.
    grid::hostedplugin::Config unknown;
    unknown.pluginId = "VST3-Nothing-1234-5678";
    const auto [refused, refusedScope] = installHostedGraphNode (p, unknown);
    EXPECT_EQ (hosting.getGraphNodeStatus (refusedScope, refused).phase, Phase::empty);
    const auto [unset, unsetScope] = installHostedGraphNode (p, {});
    EXPECT_EQ (hosting.getGraphNodeStatus (unsetScope, unset).phase, Phase::empty);
    // The node went with the graph it was in.
    EXPECT_EQ (hosting.getGraphNodeStatus (scope, node).phase, Phase::empty);
}
