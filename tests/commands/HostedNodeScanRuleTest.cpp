// The hosted plug-in node commands on a real processor, with the fixture
// plug-ins loaded in the real plug-in host worker: only a scanned plug-in
// gets a live backend, and its editor opens.

#include "HostedNodeFixture.h"

#include "commands/CommandServer.h"
#include "effects/EffectChain.h"
#include "hosting/HostedPluginBackend.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "support/MessagePump.h"
#include "support/XServerErrors.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace
{
using namespace hostednodetest;
} // namespace

// Follows one node from starting to ready to replaced, then loads a plug-in that is not on the
// scanned list.
TEST_F (HostedNodeCommands, OnlyAScannedPluginGetsALiveBackendAndItsEditorOpens)
{
    auto& entry = loadGainFirst();
    // Right after the load the worker is still starting.
    EXPECT_EQ (text (call ("graph_open_hosted_editor", "{\"chainIndex\":0,\"nodeId\":2}")),
               R"x({"ok": false, "reason": "no live backend for that node (not loaded/ready)"})x");
    ASSERT_TRUE (waitUntilReady (entry, 2));
    // Declared out here because the polling below fills it again and the failure message prints
    // it.
    juce::PluginDescription used;
    (*processor->getPluginHosting().findReadyHostedEntry (entry, 2))->getInstance()->fillInPluginDescription (used);
    // The live instance is asked, not the node's config, so this shows what was really loaded.
    EXPECT_EQ (used.fileOrIdentifier, gainPath);
    EXPECT_EQ (text (call ("graph_open_hosted_editor", "{\"chainIndex\":0,\"nodeId\":2}")), R"({"ok": true})");
    EXPECT_EQ (text (call ("graph_open_hosted_editor", "{\"chainIndex\":0,\"nodeId\":2,\"open\":false}")), R"({"ok": true})");

    // Another plug-in set on the live node replaces its backend.
    ASSERT_EQ (call ("graph_set_hosted_plugin", "{\"chainIndex\":0,\"nodeId\":2,\"pluginPath\":" + juce::JSON::toString (tonePath) + "}")["ok"],
               juce::var (true));
    auto& replaced = chainOf (selectedTrack()).effects[0];
    // Waiting for a ready backend is not enough, as the old gain one could still answer. The poll
    // ends only when the instance reports the tone path.
    ASSERT_TRUE (zibrotest::pumpUntil ([&] {
        auto* ready = processor->getPluginHosting().findReadyHostedEntry (replaced, 2);
        // No backend may be ready during the change, so null means try again.
        if (ready == nullptr)
            return false;
        (*ready)->getInstance()->fillInPluginDescription (used);
        return used.fileOrIdentifier == tonePath;
    }, 60000)) << used.fileOrIdentifier;

    // A bundle outside the scanned list is never handed to a worker.
    const auto stranger = juce::File (home.home().string()).getChildFile ("Stranger.vst3");
    // A copy of the working gain bundle, so its place outside the list is what sets it apart, not
    // its contents.
    ASSERT_TRUE (juce::File (gainPath).copyDirectoryTo (stranger));
    const auto reply = call ("graph_load_hosted_effect", "{\"position\":0,\"pluginPath\":" + juce::JSON::toString (stranger.getFullPathName()) + "}");
    // The refusal concerns the backend only: the graph entry is still made and the command
    // succeeds.
    EXPECT_EQ (reply["ok"], juce::var (true));
    // Position 0 moved the tone entry to index 1, so the front is looked up again.
    auto& strangerEntry = chainOf (selectedTrack()).effects[0];
    zibrotest::pumpPending();
    // The empty phase is needed beside the null check below, since a launch still under way would
    // have no ready backend either.
    EXPECT_EQ (processor->getPluginHosting().getGraphNodeStatus (strangerEntry, 2).phase, PluginHosting::HostedSlotStatus::Phase::empty);
    EXPECT_EQ (processor->getPluginHosting().findReadyHostedEntry (strangerEntry, 2), nullptr);
    EXPECT_TRUE (debugLog().contains ("[Hosted] refused plug-in not in the scanned list"));
    // A valid request for a node without a backend gets ok false; the bad requests below get error
    // strings instead.
    EXPECT_EQ (call ("graph_open_hosted_editor", "{\"chainIndex\":0,\"nodeId\":2}")["ok"], juce::var (false));

    EXPECT_EQ (run ("graph_open_hosted_editor", "{\"chainIndex\":0}"), "\"error: chainIndex and nodeId required\"");
    chainOf (selectedTrack()).addEffect ("Gain");
    // addEffect appends, so the last index is the built-in Gain: 2, after the stranger and the
    // tone entry.
    const int builtIn = (int) chainOf (selectedTrack()).effects.size() - 1;
    EXPECT_EQ (run ("graph_open_hosted_editor", "{\"nodeId\":2,\"chainIndex\":" + juce::String (builtIn) + "}"),
               "\"error: not a NodeGraph effect at chainIndex\"");
    EXPECT_EQ (run ("graph_open_hosted_editor", "{\"nodeId\":2,\"chainIndex\":99}"),
               "\"error: not a NodeGraph effect at chainIndex\"");
}
