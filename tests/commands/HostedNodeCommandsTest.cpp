// The hosted plug-in node commands on a real processor, with the fixture
// plug-ins loaded in the real plug-in host worker: graphs built and placed in
// chains and ids.

#include "HostedNodeFixture.h"

#include "commands/CommandServer.h"
#include "effects/EffectChain.h"
#include "graph/NodeRegistry.h"
#include "graph/engine/HostedNodes.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackEffectChains.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace
{
using namespace hostednodetest;
} // namespace

// Two built-in effects go in first, so a load without a position has to show that it appends: it
// lands at index 2, not 0.
TEST_F (HostedNodeCommands, ALoadedEffectIsANewGraphEntryPlacedByPosition)
{
    const int track = selectedTrack();
    auto& chain = chainOf (track);
    chain.addEffect ("Gain");
    chain.addEffect ("Gain");
    // Counted after the two addEffect calls, so the difference below belongs to the command alone.
    const auto before = undoSteps();

    // JSON::toString quotes and escapes the path, so it can be spliced into the request as a
    // finished JSON string.
    const auto path = juce::JSON::toString (gainPath);
    auto reply = call ("graph_load_hosted_effect", "{\"pluginPath\":" + path + "}");
    // The whole reply text is compared, so the order of its keys counts too. The pluginId joins
    // format, name, path and a 0 with bars; the name is the bundle's file name because no
    // displayName was sent.
    EXPECT_EQ (text (reply), "{\"ok\": true, \"trackId\": " + juce::String (track) + ", \"chainIndex\": 2, \"nodeId\": 2, "
                                 "\"pluginId\": " + juce::JSON::toString ("VST3|ZibroFixtureGain|" + gainPath + "|0") + "}");
    EXPECT_EQ (undoSteps(), before + 1);
    ASSERT_EQ (chain.effects.size(), 3u);
    // entry and doc are read only up to the next load. A load at the front moves this entry from
    // index 2 to 3, so later checks index chain.effects again.
    const auto& entry = chain.effects[2];
    EXPECT_EQ (entry.kind, ChainEffect::Type::nodeGraph);
    EXPECT_EQ (entry.graphName, "ZibroFixtureGain");
    ASSERT_NE (entry.graphDoc, nullptr);
    const auto& doc = *entry.graphDoc;
    ASSERT_EQ (doc.nodes.size(), 3u);
    const char* kinds[] = { "audio.in", "fx.hosted", "audio.out" };
    const double xs[] = { 40, 240, 460 };
    // Ids start at 1 in array order, so nodes[1] is node 2, the hosted one that the reply's nodeId
    // names.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (doc.nodes[(size_t) i].id.value, i + 1);
        EXPECT_EQ (doc.nodes[(size_t) i].kind, kinds[i]);
        EXPECT_EQ (doc.nodes[(size_t) i].x, xs[i]);
        EXPECT_EQ (doc.nodes[(size_t) i].y, 120.0);
    }
    ASSERT_EQ (doc.edges.size(), 2u);
    EXPECT_EQ (doc.edges[0].id, 1);
    // A PortRef is the node id, then the port. The hosted node takes audio in at port 0 and gives
    // it out at port 1, which is why the second edge starts at { 2, 1 }.
    EXPECT_EQ (doc.edges[0].from, (grid::PortRef { 1, 0 }));
    EXPECT_EQ (doc.edges[0].to, (grid::PortRef { 2, 0 }));
    EXPECT_EQ (doc.edges[1].from, (grid::PortRef { 2, 1 }));
    EXPECT_EQ (doc.edges[1].to, (grid::PortRef { 3, 0 }));
    EXPECT_EQ (doc.edges[1].carrier, grid::Carrier::audio);
    const auto config = grid::hostedplugin::fromPayload (doc.nodes[1].payload.get());
    EXPECT_EQ (config.pluginPath, gainPath);
    EXPECT_EQ (config.format, "VST3");
    EXPECT_EQ (config.displayName, "ZibroFixtureGain");
    EXPECT_EQ (config.latency, 0);

    // -1 goes to the front, past the end to the end; ids stay distinct.
    EXPECT_EQ ((int) call ("graph_load_hosted_effect", "{\"position\":-1,\"pluginPath\":" + path + "}")["chainIndex"], 0);
    // Three entries plus the one just put in front make four, so 99 is brought down to index 4,
    // the end.
    EXPECT_EQ ((int) call ("graph_load_hosted_effect", "{\"position\":99,\"pluginPath\":" + path + "}")["chainIndex"], 4);
    ASSERT_EQ (chain.effects.size(), 5u);
    EXPECT_NE (chain.effects[0].stableId, chain.effects[4].stableId);
    // The pointers are compared, not the contents: two loads of the same plug-in must not share a
    // document, or an edit to one entry would show in the other.
    EXPECT_NE (chain.effects[0].graphDoc, chain.effects[4].graphDoc);
    EXPECT_EQ (nodeIn (*chain.effects[0].graphDoc, 2)->kind, "fx.hosted");
    EXPECT_EQ (nodeIn (*chain.effects[4].graphDoc, 2)->kind, "fx.hosted");

    // The master chain, and the refusal without a path (no undo step).
    const auto masterBefore = processor->getTrackEffectChains().getMasterChain().effects.size();
    // Track id -1 means the master chain. The displayName sent here takes the place of the file
    // name in the pluginId.
    reply = call ("graph_load_hosted_effect", "{\"trackId\":-1,\"displayName\":\"Mine\",\"pluginPath\":" + path + "}");
    EXPECT_EQ ((int) reply["trackId"], -1);
    EXPECT_EQ (reply["pluginId"].toString(), "VST3|Mine|" + gainPath + "|0");
    EXPECT_EQ (processor->getTrackEffectChains().getMasterChain().effects.size(), masterBefore + 1);
    // Counted again, because the loads above have moved the undo depth since the first count.
    const auto steps = undoSteps();
    EXPECT_EQ (run ("graph_load_hosted_effect", "{\"displayName\":\"x\"}"), "\"error: pluginPath required\"");
    EXPECT_EQ (undoSteps(), steps);
}

TEST_F (HostedNodeCommands, SettingAPluginNeedsAHostedNodeOfAGraphEntry)
{
    auto& entry = loadGainFirst();
    // Both nodes are added straight to the document, beside the three that the load made. Their
    // ids are kept in variables because addNodeOfKind chooses them.
    const int instNode = grid::addNodeOfKind (*entry.graphDoc, "inst.hosted", 300, 300).value;
    const int gainNode = grid::addNodeOfKind (*entry.graphDoc, "audio.gain", 300, 400).value;
    // The node's latency and saved state stay with it.
    {
        // Only latency and state are filled in, so any plug-in path or name found later must come
        // from the command. The 3 leaves out the string's terminator, which gives the state size
        // checked below.
        grid::hostedplugin::Config kept;
        kept.latency = 64;
        kept.state.append ("abc", 3);
        // nodeIn returns a const node, so the payload is set through this loop, as a whole new
        // payload.
        for (auto& n : entry.graphDoc->nodes)
            if (n.id.value == instNode)
                n.payload = grid::hostedplugin::toPayload (kept);
    }
    // Puts a built-in effect at index 1 for the refusals below. The graph entry stays at index 0
    // and is looked up again after the command.
    chainOf (selectedTrack()).addEffect ("Gain");
    const auto path = juce::JSON::toString (tonePath);
    const auto before = undoSteps();

    auto reply = call ("graph_set_hosted_plugin", "{\"chainIndex\":0,\"nodeId\":" + juce::String (instNode)
                                                       + ",\"displayName\":\"\",\"pluginPath\":" + path + "}");
    // An empty displayName counts as given: nothing stands between the two bars of the pluginId,
    // and the file name is not used instead.
    EXPECT_EQ (text (reply), "{\"ok\": true, \"trackId\": " + juce::String (selectedTrack()) + ", \"chainIndex\": 0, \"nodeId\": "
                                 + juce::String (instNode) + ", \"pluginId\": " + juce::JSON::toString ("VST3||" + tonePath + "|0") + "}");
    EXPECT_EQ (undoSteps(), before + 1);
    auto& now = chainOf (selectedTrack()).effects[0];
    const auto config = grid::hostedplugin::fromPayload (nodeIn (*now.graphDoc, instNode)->payload.get());
    EXPECT_EQ (config.pluginPath, tonePath);
    EXPECT_EQ (config.displayName, "");
    // These come from the payload set by hand above: the command changes which plug-in the node
    // names and carries the rest over.
    EXPECT_EQ (config.latency, 64);
    EXPECT_EQ (config.state.getSize(), 3u);
    // Without displayName the file's name, and a given id is kept.
    reply = call ("graph_set_hosted_plugin", "{\"chainIndex\":0,\"nodeId\":" + juce::String (instNode)
                                                  + ",\"pluginId\":\"mine\",\"pluginPath\":" + path + "}");
    EXPECT_EQ (reply["pluginId"].toString(), "mine");
    EXPECT_EQ (grid::hostedplugin::fromPayload (nodeIn (*now.graphDoc, instNode)->payload.get()).displayName, "ZibroFixtureTone");

    const auto steps = undoSteps();
    struct Case
    {
        juce::String params, reply;
    };
    // The loop adds a valid pluginPath to each case, so each fails for its own reason. The chain
    // has two entries: index 1 is the built-in Gain and index 5 is past the end, and both get the
    // same answer. No node has id 77.
    const Case refusals[] = {
        { "\"chainIndex\":0,\"nodeId\":" + juce::String (gainNode), "error: node is not a hosted (fx.hosted / inst.hosted) node" },
        { "\"chainIndex\":0,\"nodeId\":77", "error: node not found" },
        { "\"chainIndex\":1,\"nodeId\":2", "error: not a NodeGraph effect at chainIndex" },
        { "\"chainIndex\":5,\"nodeId\":2", "error: not a NodeGraph effect at chainIndex" },
        { "\"nodeId\":2", "error: chainIndex, nodeId and pluginPath required" },
    };
    for (const auto& c : refusals)
        EXPECT_EQ (run ("graph_set_hosted_plugin", "{" + c.params + ",\"pluginPath\":" + path + "}"), juce::JSON::toString (c.reply)) << c.params;
    // Node 2 of entry 0 is a hosted node, so the absent pluginPath is the only ground for refusal
    // here.
    EXPECT_EQ (run ("graph_set_hosted_plugin", "{\"chainIndex\":0,\"nodeId\":2}"), "\"error: chainIndex, nodeId and pluginPath required\"");
    EXPECT_EQ (undoSteps(), steps);
}
