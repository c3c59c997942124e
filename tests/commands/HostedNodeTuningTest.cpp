// The hosted plug-in node commands on a real processor, with the fixture
// plug-ins loaded in the real plug-in host worker: a hosted instrument on a
// track takes its tuning mode from its capabilities.

#include "HostedNodeFixture.h"

#include "commands/CommandServer.h"
#include "effects/EffectChain.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace
{
using namespace hostednodetest;
} // namespace

// Loads the same plug-in through the same command onto two tracks and compares the tuning mode
// each one ends up with. The first track starts at -1 and takes a mode from the plug-in, while the
// second is given 0 beforehand and has to keep it. In between, the first track's stored graph is
// checked node by node, and the test waits for the instrument to become ready.
TEST_F (HostedNodeCommands, AHostedInstrumentTakesItsTuningModeOnlyOnAnAutoTrack)
{
    processor->getTrackSettings().addTrack (false);
    const auto& tracks = processor->getTrackSettings().getTracks();
    ASSERT_GE (tracks.size(), 2u);
    const int autoTrack = tracks[0].id, mpeTrack = tracks[1].id;
    auto& hosting = processor->getPluginHosting();
    // The mode has to start at -1 here, otherwise the 7 expected after the load would not show
    // that the load chose it.
    ASSERT_EQ (hosting.getTrackHostedVST3TuningMode (autoTrack), -1);
    hosting.setTrackHostedVST3TuningMode (mpeTrack, 0);
    // JSON::toString adds the quotes and escapes the path, so it can be joined into the request
    // text as it stands.
    const auto path = juce::JSON::toString (tonePath);

    // The fixture's name marks it as supporting MTS-ESP: the request 8 is stored as 7.
    const auto reply = call ("graph_load_hosted_instrument", "{\"trackId\":" + juce::String (autoTrack) + ",\"pluginPath\":" + path + "}");
    // The reply is compared as text, so spacing and key order count too.
    EXPECT_EQ (text (reply), "{\"ok\": true, \"trackId\": " + juce::String (autoTrack) + ", \"nodeId\": 1, \"pluginId\": "
                                 + juce::JSON::toString ("VST3|ZibroFixtureTone|" + tonePath + "|0") + "}");
    EXPECT_EQ (hosting.getTrackHostedVST3TuningMode (autoTrack), 7);
    EXPECT_TRUE (debugLog().contains ("[VST3] Auto-configured tuning mode for ZibroFixtureTone: 8"));
    EXPECT_EQ (processor->getTrackInstruments().getTrackSynthType (autoTrack), Sonvale::SynthType::NodeGraph);
    std::shared_ptr<grid::GraphDoc> doc;
    juce::String name;
    ASSERT_TRUE (processor->getSessionGraphs().copyTrackGraphInstrumentDoc (autoTrack, doc, name));
    EXPECT_EQ (name, "ZibroFixtureTone");
    ASSERT_EQ (doc->nodes.size(), 2u);
    EXPECT_EQ (doc->nodes[0].kind, "inst.hosted");
    EXPECT_EQ (doc->nodes[0].x, 240.0);
    EXPECT_EQ (doc->nodes[1].kind, "audio.out");
    EXPECT_EQ (doc->nodes[1].x, 480.0);
    ASSERT_EQ (doc->edges.size(), 1u);
    // Node ids count from 1 while the list counts from 0, so this edge runs from nodes[0] to
    // nodes[1].
    EXPECT_EQ (doc->edges[0].from, (grid::PortRef { 1, 0 }));
    EXPECT_EQ (doc->edges[0].to, (grid::PortRef { 2, 0 }));

    // The instrument loads in the worker.
    const auto scope = processor->getSessionGraphs().trackGraphInstrumentScope (autoTrack);
    EXPECT_TRUE (zibrotest::pumpUntil ([&] { return hosting.findReadyHostedEntry (scope, 1) != nullptr; }, 60000));

    call ("graph_load_hosted_instrument", "{\"trackId\":" + juce::String (mpeTrack) + ",\"pluginPath\":" + path + "}");
    // 0 is a chosen mode and not the same as -1, so the load leaves it alone.
    EXPECT_EQ (hosting.getTrackHostedVST3TuningMode (mpeTrack), 0);
    EXPECT_EQ (run ("graph_load_hosted_instrument", "{}"), "\"error: pluginPath required\"");
}
