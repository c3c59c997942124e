// A hosted graph node whose worker is frozen leaves without the message
// thread stopping the worker: the stop is left to the reaper. The stand-in worker.
#include "processor/PluginHosting.h"
#include "HostingTestRig.h"

#include "hosting/HostedPluginBackend.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackSettings.h"
#include "support/HostedGraphNode.h"
#include "graph/engine/HostedNodes.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace hostingtest;
namespace grid = Sonvale::grid;

TEST (HostedStalledWorker, AFrozenWorkersNodeLeavesWithoutTheMessageThreadStoppingIt)
{
    zibrotest::ScopedTempHome home;
    const ScopedWorker worker { ZIBRO_FAKE_PLUGIN_HOST };
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    auto& hosting = p.getPluginHosting();
    const auto description = standIn ("");
    hosting.getKnownPluginList().addType (description);
    grid::hostedplugin::Config config;
    config.pluginId = description.createIdentifierString();
    const auto [node, scope] = zibrotest::installHostedGraphNode (p, config);
    ASSERT_TRUE (pumpUntil ([&] { return hosting.findReadyHostedEntry (scope, node) != nullptr; }));
    const int pid = (*hosting.findReadyHostedEntry (scope, node))->getInstance()->getSandbox().getWorkerProcessId();
    ASSERT_GT (pid, 0);

    // Stopped, it neither reads its input nor ends on SIGTERM: stopping it
    // takes the whole grace before SIGKILL.
    ASSERT_EQ (::kill (pid, SIGSTOP), 0);
    ASSERT_TRUE (pumpUntil ([&] { return processState (pid) == 'T'; }));
    p.getSessionGraphs().setTrackGraphInstrumentDoc (p.getTrackSettings().getTracks()[0].id,
                                                     SessionGraphs::makeDefaultGraphInstrumentDoc(), "Plain");
    hosting.syncTrackGraphInstrumentHostedBackends (p.getTrackSettings().getTracks()[0].id);
    EXPECT_TRUE (pumpUntil ([&] { return hosting.getHostedScopes().empty(); })) << "the posted release";
    EXPECT_EQ (processState (pid), 'T') << "the message thread stopped the worker itself";

    hosting.waitForPluginReaper();
    EXPECT_TRUE (pumpUntil ([&] { return processState (pid) == '?'; })) << "the worker was left running";
}
