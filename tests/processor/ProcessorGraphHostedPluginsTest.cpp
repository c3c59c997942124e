/*
 * Exercises how a processor loads hosted effect plugins for a graph instrument on its first track,
 * through to their release. A node is installed with a config, the hosting part looks its plugin
 * up in the known-plugin list, a worker process starts the backend, and the message thread
 * attaches that backend to the node object. Entries are found by the pair of instrument scope and
 * node id, so the tests compute the scope from the track id before each lookup. One test covers
 * configs that must start nothing, the other the whole life of a loaded backend.
 */
#include "GraphHostedPluginsRig.h"

#include "graph/engine/HostedNodes.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackSettings.h"
#include "support/HostedGraphNode.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>

namespace grid = Sonvale::grid;
using namespace graphhostedtest;

namespace
{
const ProcessorFlavour flavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

// The node's id of a graph instrument on track 0 holding one hosted effect node.
int installHostedNode (ProcessorFacets& p, const grid::hostedplugin::Config& config)
{
    return zibrotest::installHostedGraphNode (p, config).first;
}

// The worker the processor starts, for this test only.
struct ScopedWorkerVariable
{
    // The final 1 makes setenv replace a value already in the environment, so the test's worker
    // binary wins.
    ScopedWorkerVariable() { ::setenv ("ZIBRO_PLUGIN_HOST_BIN", ZIBRO_PLUGIN_HOST, 1); }
    ~ScopedWorkerVariable() { ::unsetenv ("ZIBRO_PLUGIN_HOST_BIN"); }
};
} // namespace

TEST (ProcessorGraphHostedPlugins, PluginsOutsideTheScannedListAreRefused)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (flavour);
    auto& p = *owned;
    grid::hostedplugin::Config byPath;
    byPath.pluginPath = "/tmp/not-scanned/evil.so";
    grid::hostedplugin::Config byId;
    byId.pluginId = "VST3-Nothing-1234-5678";
    byId.pluginPath = "/tmp/not-scanned/other.vst3";
    grid::hostedplugin::Config empty;

    // A bare path is not enough to load anything, and an id missing from the list is refused even
    // when a path comes with it. No scope may appear after either install.
    installHostedNode (p, byPath);
    EXPECT_TRUE (p.getPluginHosting().getHostedScopes().empty());
    installHostedNode (p, byId);
    EXPECT_TRUE (p.getPluginHosting().getHostedScopes().empty());
    const int node = installHostedNode (p, empty); // not configured: no load at all
    EXPECT_TRUE (p.getPluginHosting().getHostedScopes().empty());
    EXPECT_EQ (p.getPluginHosting().findReadyHostedEntry (p.getSessionGraphs().trackGraphInstrumentScope (p.getTrackSettings().getTracks()[0].id), node), nullptr);
    EXPECT_FALSE (p.getPluginHosting().embedHostedPluginEditorByScope (p.getSessionGraphs().trackGraphInstrumentScope (p.getTrackSettings().getTracks()[0].id), node, "shm", true))
        << "no backend: nothing asked";
}

TEST (ProcessorGraphHostedPlugins, ScannedPluginLoadsInTheWorkerAndAttaches)
{
    zibrotest::ScopedTempHome home;
    const juce::File bundle (ZIBRO_FIXTURE_GAIN_BUNDLE);
    const auto library = bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    // The VST3 bundle is a folder, so its presence alone proves little; the test looks for the
    // shared library inside it, named after the bundle.
    if (! juce::File (ZIBRO_PLUGIN_HOST).existsAsFile() || ! library.existsAsFile())
        GTEST_SKIP() << "the worker or the gain fixture is not built";
    // Declared before the processor, so it is destroyed after it: the variable stays set for as
    // long as the processor could start a worker.
    ScopedWorkerVariable worker;
    auto owned = createProcessor (flavour);
    auto& p = *owned;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, ZIBRO_FIXTURE_GAIN_BUNDLE);
    ASSERT_FALSE (found.isEmpty());
    // This entry is what lets the id below resolve. Without it the config would be refused as in
    // the test above.
    p.getPluginHosting().getKnownPluginList().addType (*found[0]);

    grid::hostedplugin::Config config;
    config.pluginId = found[0]->createIdentifierString();
    config.pluginPath = "/tmp/elsewhere/evil.so"; // never what the worker loads
    const int node = installHostedNode (p, config);
    const auto scope = p.getSessionGraphs().trackGraphInstrumentScope (p.getTrackSettings().getTracks()[0].id);
    ASSERT_EQ (scopeEntries (p, scope), 1u);
    EXPECT_TRUE (entrySpawning (p, scope, node));
    p.getPluginHosting().syncTrackGraphInstrumentHostedBackends (p.getTrackSettings().getTracks()[0].id); // a load in progress is not started again
    // Kept while the load is still running. Comparing it later with the ready backend shows that
    // the extra sync did not replace the first load.
    const auto* loading = entryBackend (p, scope, node);

    // The backend is ready on its launch thread first; the message thread
    // then ends the spawn and attaches it.
    const auto loaded = [&] {
        return readyBackend (p, scope, node) != nullptr && ! entrySpawning (p, scope, node);
    };
    // At most 600 rounds of 50 ms, so 30 seconds. The loop must pump messages, not just sleep,
    // because the attach runs on the message thread.
    for (int i = 0; i < 600 && ! loaded(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    const auto* ready = readyBackend (p, scope, node);
    ASSERT_NE (ready, nullptr);
    EXPECT_EQ (ready, loading);
    EXPECT_FALSE (entrySpawning (p, scope, node));
    EXPECT_EQ (readyFileOrIdentifier (p, scope, node), found[0]->fileOrIdentifier);
    ASSERT_TRUE (hasNodeObject (p, node));
    EXPECT_EQ (nodeBackend (p, node), ready);

    // A recompile makes a new node object; the next sync attaches the loaded backend again.
    recompileGraph (p);
    EXPECT_EQ (nodeBackend (p, node), nullptr);
    p.getPluginHosting().syncTrackGraphInstrumentHostedBackends (p.getTrackSettings().getTracks()[0].id);
    EXPECT_EQ (nodeBackend (p, node), loading);

    // Removing the node releases the backend and forgets the scope.
    removeGraphNode (p, node);
    p.getPluginHosting().syncTrackGraphInstrumentHostedBackends (p.getTrackSettings().getTracks()[0].id);
    EXPECT_EQ (scopeEntries (p, scope), 0u);
    // Gives anything the release posted to the message thread 50 ms to run while the processor
    // still exists.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}
