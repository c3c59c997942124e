// Parameter sinks, routings and modulations of the session graph through a
// real client: what a sink stores (depth clamped, kinds kept, texts kept),
// the states and options reported, routings made only from control outputs,
// and the processor operations that take an undo step only when they change
// something; the video routings follow each edit.

#include "ServedSession.h"

#include "graph/engine/SessionGraph.h"
#include "processor/MediaPlayback.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackSettings.h"

namespace
{
using commandstest::ServedSession;

// Sets up parameter sinks and routings by command, then checks three places: the reply, the
// attributes stored in the sink's payload, and the video routings that media playback derives from
// the graph. A sink can be filled in directly with graph_set_sink, or from a numbered list of
// targets, where the tests find the number by its label. graph_create_routing makes a sink and its
// edge together, and the lane that the sink points to can then list or remove the modulation. Undo
// steps are counted around the requests to separate real changes from requests that changed
// nothing.
class GraphModulationCommands : public ServedSession
{
protected:
    Sonvale::grid::SessionGraph& graph() { return processor->getSessionGraphs().getSessionGraph(); }
    int create (const char* kind, double x = 0, double y = 0)
    {
        return (int) call ("graph_create_node", "{\"kind\":\"" + juce::String (kind) + "\",\"x\":" + juce::String (x) + ",\"y\":" + juce::String (y) + "}")["nodeId"];
    }
    juce::String json (const juce::String& method, const juce::String& params = "{}")
    {
        const auto v = call (method, params);
        return v.isObject() || v.isArray() ? juce::JSON::toString (v, true) : v.toString();
    }
    // A missing node or payload gives a shared empty element, so attribute reads fall back to
    // their defaults instead of dereferencing null. The reference otherwise points into the
    // document, and an edit can replace the element, so the tests call this again after each
    // command.
    const juce::XmlElement& payloadOf (int id)
    {
        static const juce::XmlElement none ("none");
        const auto* n = Sonvale::grid::detail::findNode (graph().doc, id);
        return n != nullptr && n->payload != nullptr ? *n->payload : none;
    }
    // The first option with this label in the list of the moment.
    int optionIndex (const juce::String& label)
    {
        const auto list = call ("graph_sink_target_options");
        for (const auto& o : *list.getArray())
            if (o["label"].toString() == label)
                return (int) o["index"];
        // -1 is no valid option, so a label that is not in the list cannot be mistaken for the
        // entry at index 0.
        return -1;
    }
};

TEST_F (GraphModulationCommands, AVideoSinkStoresClampedDepthAndItsTexts)
{
    const int sink = create ("control.paramsink");
    const auto id = juce::String (sink);
    // The depth of 2 is stored as 1, the upper limit. The curve "Wobble" is no known curve, yet
    // its text is kept as given; it only gets a meaning when a video routing is derived from the
    // sink.
    EXPECT_EQ (json ("graph_set_sink", "{\"nodeId\":" + id + ",\"sinkKind\":\"video\",\"destination\":\"clip1/opacity\",\"depth\":2,\"curve\":\"Wobble\"}"),
               "{\"ok\": true, \"sinkKind\": \"video\"}");
    EXPECT_EQ (payloadOf (sink).getDoubleAttribute ("depth"), 1.0);
    EXPECT_EQ (payloadOf (sink).getStringAttribute ("curve"), "Wobble");
    // This test makes no clip of that name, so for a video sink a destination that is not empty is
    // enough to count as resolved.
    EXPECT_EQ (json ("graph_sink_states"), "[{\"nodeId\": " + id + ", \"state\": \"resolved\", \"sinkKind\": \"video\", \"destination\": \"clip1/opacity\"}]");

    // No sinkKind keeps the kind; depth -5 is -1; no depth keeps it.
    json ("graph_set_sink", "{\"nodeId\":" + id + ",\"depth\":-5}");
    EXPECT_EQ (payloadOf (sink).getStringAttribute ("sinkKind"), "video");
    EXPECT_EQ (payloadOf (sink).getDoubleAttribute ("depth"), -1.0);
    // Only smoothing is named here, so the depth must stay at the -1 that the request before it
    // left.
    json ("graph_set_sink", "{\"nodeId\":" + id + ",\"smoothing\":0.5}");
    EXPECT_EQ (payloadOf (sink).getDoubleAttribute ("depth"), -1.0);

    // Switching to audio keeps the video attributes and stores targetNodeId as nodeId.
    json ("graph_set_sink", "{\"nodeId\":" + id + ",\"sinkKind\":\"audio\",\"laneType\":10,\"targetNodeId\":5,\"portIndex\":1}");
    EXPECT_EQ (payloadOf (sink).getStringAttribute ("destination"), "clip1/opacity");
    EXPECT_EQ (payloadOf (sink).getIntAttribute ("nodeId"), 5);
    // In the request nodeId already names the sink itself, so the node it aims at needs another
    // key. In the payload there is no such clash and it is stored under nodeId.
    EXPECT_FALSE (payloadOf (sink).hasAttribute ("targetNodeId"));
    // A key that the request leaves out is not written with a default; the attribute stays absent.
    EXPECT_FALSE (payloadOf (sink).hasAttribute ("trackId"));
}

TEST_F (GraphModulationCommands, ASinkWithoutPayloadBecomesAudioAndAnEmptyDestinationIsNotFound)
{
    const int plain = create ("control.paramsink");
    // There is no stored kind to keep and none in the request, so the sink becomes audio.
    EXPECT_EQ (json ("graph_set_sink", "{\"nodeId\":" + juce::String (plain) + "}"), "{\"ok\": true, \"sinkKind\": \"audio\"}");
    const int video = create ("control.paramsink");
    json ("graph_set_sink", "{\"nodeId\":" + juce::String (video) + ",\"sinkKind\":\"video\"}");
    const int source = create ("control.param.source");
    // graph_set_sink accepts a parameter source as well as a sink, so this succeeds although the
    // node will not appear among the states.
    EXPECT_EQ (json ("graph_set_sink", "{\"nodeId\":" + juce::String (source) + ",\"sinkKind\":\"video\"}"), "{\"ok\": true, \"sinkKind\": \"video\"}");
    const auto states = call ("graph_sink_states");
    ASSERT_EQ (states.size(), 2); // parameter sources are not listed
    EXPECT_EQ (states[0]["sinkKind"].toString(), "audio");
    // The audio sink was given no target node. The state reports this as -1, under the name used
    // in requests, not the stored one.
    EXPECT_EQ (json ("graph_sink_states").contains ("\"targetNodeId\": -1"), true);
    // The kind is video, but no destination was ever set.
    EXPECT_EQ (states[1]["state"].toString(), "targetNotFound");
}

TEST_F (GraphModulationCommands, RefusalsTakeNoUndoStep)
{
    const int sink = create ("control.paramsink");
    const int gain = create ("audio.gain");
    const auto s = juce::String (sink);
    const auto before = undoSteps();
    // Each case is a request followed by its expected reply, and the first string of the second
    // pair is unused. A missing optionIndex is refused as out of range, just like 100000. For
    // graph_routing_action the node is checked before the action, so the gain node is refused even
    // though "park" is valid.
    const std::pair<const char*, juce::String> cases[][2] = {
        { { "graph_set_sink", "{}" }, { "", "\"error: nodeId required\"" } },
        { { "graph_set_sink", "{\"nodeId\":99}" }, { "", "\"error: node not found\"" } },
        { { "graph_set_sink", "{\"nodeId\":" + juce::String (gain) + "}" }, { "", "\"error: node is not a control.paramsink or control.param.source\"" } },
        { { "graph_set_sink", "{\"nodeId\":" + s + ",\"sinkKind\":\"midi\"}" }, { "", "\"error: sinkKind must be 'audio' or 'video'\"" } },
        { { "graph_sink_target_options", "{\"action\":\"apply\"}" }, { "", "\"error: nodeId required\"" } },
        { { "graph_sink_target_options", "{\"action\":\"apply\",\"nodeId\":" + s + "}" }, { "", "\"error: optionIndex out of range\"" } },
        { { "graph_sink_target_options", "{\"action\":\"current\"}" }, { "", "\"error: nodeId required\"" } },
        { { "graph_sink_target_options", "{\"action\":\"pick\"}" }, { "", "\"error: action must be list|apply|current\"" } },
        { { "graph_create_routing", "{\"optionIndex\":0}" }, { "", "\"error: sourceNodeId required\"" } },
        { { "graph_create_routing", "{\"sourceNodeId\":" + s + "}" }, { "", "\"error: optionIndex out of range\"" } },
        { { "graph_routing_action", "{\"action\":\"park\"}" }, { "", "\"error: nodeId required\"" } },
        { { "graph_routing_action", "{\"nodeId\":" + juce::String (gain) + ",\"action\":\"park\"}" }, { "", "\"error: node is not a control.paramsink routing\"" } },
        { { "graph_routing_action", "{\"nodeId\":" + s + "}" }, { "", "\"error: action must be park|delete|reveal|retarget\"" } },
        { { "graph_routing_action", "{\"nodeId\":" + s + ",\"action\":\"retarget\",\"optionIndex\":100000}" }, { "", "\"error: optionIndex out of range\"" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (json (c[0].first, c[0].second), c[1].second) << c[0].first << " " << c[0].second;
    // Asking for the current option of an unknown node is no error: the answer is -1, meaning that
    // no option matches.
    EXPECT_EQ (json ("graph_sink_target_options", "{\"action\":\"current\",\"nodeId\":9999}"), "{\"current\": -1}");
    EXPECT_EQ (undoSteps(), before);
}

TEST_F (GraphModulationCommands, OptionsListApplyAndReportTheCurrentOne)
{
    const int sink = create ("control.paramsink");
    const auto list = call ("graph_sink_target_options");
    ASSERT_GE (list.size(), 9); // the fixed entries of the one track
    // The entry at position 1 carries index 1, so an index can be used to look into the list, as
    // list[pan] does below. Only the start of the text is compared, up to the section.
    EXPECT_EQ (juce::JSON::toString (list[1], true).upToFirstOccurrenceOf ("\"section\"", false, false), "{\"index\": 1, ");
    const int pan = optionIndex ("Pan");
    ASSERT_GE (pan, 0);
    EXPECT_EQ ((int) list[pan]["laneType"], 1);
    const auto before = undoSteps();
    EXPECT_EQ (json ("graph_sink_target_options", "{\"action\":\"apply\",\"nodeId\":" + juce::String (sink) + ",\"optionIndex\":" + juce::String (pan) + "}"),
               "{\"ok\": true, \"current\": " + juce::String (pan) + "}");
    EXPECT_EQ (undoSteps(), before + 1);
    // A separate request has to give the same index as the apply reply, which shows that the
    // choice can be found again from what the sink stored.
    EXPECT_EQ (json ("graph_sink_target_options", "{\"action\":\"current\",\"nodeId\":" + juce::String (sink) + "}"), "{\"current\": " + juce::String (pan) + "}");
    // Applying to a node that is no sink answers ok with current -1 and changes nothing.
    const int gain = create ("audio.gain");
    // Counted again here because creating the gain node took a step of its own.
    const auto steps = undoSteps();
    EXPECT_EQ (json ("graph_sink_target_options", "{\"action\":\"apply\",\"nodeId\":" + juce::String (gain) + ",\"optionIndex\":0}"), "{\"ok\": true, \"current\": -1}");
    EXPECT_EQ (undoSteps(), steps);
}

TEST_F (GraphModulationCommands, RoutingsComeOnlyFromControlOutputs)
{
    const int osc = create ("audio.osc", 10, 30);
    const int lfo = create ("control.lfo", 50, 60);
    const int volume = optionIndex ("Volume");
    const auto before = undoSteps();
    const auto nodes = graph().doc.nodes.size();
    // Port 1 of the oscillator is its audio output. The request is well formed, so the answer is
    // ok false with sinkId -1 instead of an error text, and no half-made sink is left in the
    // document.
    EXPECT_EQ (json ("graph_create_routing", "{\"sourceNodeId\":" + juce::String (osc) + ",\"sourcePort\":1,\"optionIndex\":" + juce::String (volume) + "}"),
               "{\"ok\": false, \"sinkId\": -1}");
    EXPECT_EQ (graph().doc.nodes.size(), nodes);
    EXPECT_EQ (undoSteps(), before);

    const auto made = call ("graph_create_routing", "{\"sourceNodeId\":" + juce::String (lfo) + ",\"optionIndex\":" + juce::String (volume) + "}");
    EXPECT_TRUE ((bool) made["ok"]);
    const int sink = (int) made["sinkId"];
    const auto* node = Sonvale::grid::detail::findNode (graph().doc, sink);
    ASSERT_NE (node, nullptr);
    // The new sink is placed 200 to the right of its source at the same height: the LFO is at 50,
    // 60, so the sink is at 250, 60.
    EXPECT_EQ (node->x, 250.0);
    EXPECT_EQ (node->y, 60.0);
    ASSERT_EQ (graph().doc.edges.size(), 1u);
    EXPECT_EQ (graph().doc.edges[0].from.node, lfo);
    EXPECT_EQ (graph().doc.edges[0].to.node, sink);
    // The sink node, its target and the edge are undone together, as one step.
    EXPECT_EQ (undoSteps(), before + 1);
    const auto states = call ("graph_sink_states");
    ASSERT_EQ (states.size(), 1);
    EXPECT_EQ ((int) states[0]["nodeId"], sink);
    EXPECT_EQ (states[0]["state"].toString(), "resolved");

    // The lane it modulates lists it, and removing it takes one step.
    const auto lane = "{\"laneType\":0,\"trackId\":" + juce::String (processor->getTrackSettings().getTracks()[0].id) + "}";
    EXPECT_EQ (json ("graph_modulations_for_target", lane), "{\"count\": 1, \"modulations\": [{\"sinkNodeId\": " + juce::String (sink) + ", \"source\": \"LFO\"}]}");
    const auto steps = undoSteps();
    EXPECT_EQ (json ("graph_remove_modulation", lane), "{\"ok\": true, \"removed\": 1}");
    EXPECT_EQ (undoSteps(), steps + 1);
    // The edge made by the routing was the only one, so none is left.
    EXPECT_EQ (graph().doc.edges.size(), 0u);
}

TEST_F (GraphModulationCommands, ParkRevealRetargetAndDeleteTwice)
{
    const int lfo = create ("control.lfo");
    const int sink = (int) call ("graph_create_routing", "{\"sourceNodeId\":" + juce::String (lfo) + ",\"optionIndex\":" + juce::String (optionIndex ("Pan")) + "}")["sinkId"];
    const auto s = juce::String (sink);
    // This routing points at a lane of the track, and there is no portal node to show. That is
    // reported as ok false with -1, not as an error.
    EXPECT_EQ (json ("graph_routing_action", "{\"nodeId\":" + s + ",\"action\":\"reveal\"}"), "{\"ok\": false, \"portalNodeId\": -1}");
    const int mute = optionIndex ("Mute");
    EXPECT_EQ (json ("graph_routing_action", "{\"nodeId\":" + s + ",\"action\":\"retarget\",\"optionIndex\":" + juce::String (mute) + "}"),
               "{\"ok\": true, \"current\": " + juce::String (mute) + "}");
    const auto parked = call ("graph_routing_action", "{\"nodeId\":" + s + ",\"action\":\"park\"}");
    EXPECT_TRUE ((bool) parked["ok"]);
    // Parking keeps the sink node but moves it to lane type 10 with nothing there to resolve to,
    // so the routing is still listed while its state says the target was not found.
    EXPECT_EQ (parked["state"].toString(), "targetNotFound");
    EXPECT_EQ (payloadOf (sink).getIntAttribute ("laneType"), 10);
    EXPECT_EQ (json ("graph_routing_action", "{\"nodeId\":" + s + ",\"action\":\"delete\"}"), "{\"ok\": true, \"removed\": true}");
    // The first delete removed the node itself. The second gets the same refusal as a node of the
    // wrong kind, not "node not found".
    EXPECT_EQ (json ("graph_routing_action", "{\"nodeId\":" + s + ",\"action\":\"delete\"}"), "\"error: node is not a control.paramsink routing\"");
}

TEST_F (GraphModulationCommands, ABareLaneHasNoModulationsAndRemovingTakesNoStep)
{
    const auto before = undoSteps();
    EXPECT_EQ (json ("graph_modulations_for_target", "{\"laneType\":0,\"trackId\":0}"), "{\"count\": 0, \"modulations\": []}");
    // Having nothing to remove counts as success with 0 removed, and since the document did not
    // change there is no step to undo.
    EXPECT_EQ (json ("graph_remove_modulation", "{\"laneType\":0,\"trackId\":0}"), "{\"ok\": true, \"removed\": 0}");
    EXPECT_EQ (undoSteps(), before);
}

TEST_F (GraphModulationCommands, VideoRoutingsFollowTheGraphAndKeepThoseMadeDirectly)
{
    auto& media = processor->getMediaPlayback();
    // A routing set directly on media playback, not through the graph. It is here to show that
    // rebuilding the derived ones leaves it alone.
    Sonvale::VideoModRouting direct;
    direct.destination = "clip2/scale";
    juce::String error;
    ASSERT_EQ (media.videoSetModRouting (direct, error), 1);

    const int clock = create ("control.clock.phase");
    const int sink = create ("control.paramsink");
    // The source of a derived routing comes from the node wired into the sink, so this edge is
    // what makes it the clock's beat phase below.
    call ("graph_connect", "{\"fromNode\":" + juce::String (clock) + ",\"fromPort\":0,\"toNode\":" + juce::String (sink) + ",\"toPort\":0}");
    json ("graph_set_sink", "{\"nodeId\":" + juce::String (sink) + ",\"sinkKind\":\"video\",\"destination\":\"clip1/opacity\",\"curve\":\"Wobble\",\"mode\":\"Replace\"}");
    ASSERT_EQ (media.getVideoModRoutings().size(), 2u);
    // Checked before the next edit, which can rebuild the list; the later checks fetch the entry
    // again.
    const auto& derived = media.getVideoModRoutings()[1];
    EXPECT_TRUE (derived.derivedFromGraph);
    // The direct routing took id 1. The sink was not a video sink while the nodes were created and
    // connected, so nothing was derived then and the first derived routing gets 2.
    EXPECT_EQ (derived.id, 2);
    EXPECT_EQ (derived.curve, Sonvale::videomod::linear); // the unknown text acts as Linear
    EXPECT_EQ (derived.mode, Sonvale::videomod::replace);
    EXPECT_EQ (derived.sourceType, Sonvale::videomod::clockBeatPhase);

    // Each recompile replaces the derived routing with a new id.
    json ("graph_move_node", "{\"nodeId\":" + juce::String (sink) + ",\"x\":4}");
    // A move does not recompile the graph, so the routing and its id stay. The depth change below
    // does recompile, and the rebuilt routing gets id 3.
    EXPECT_EQ (media.getVideoModRoutings()[1].id, 2);
    json ("graph_set_sink", "{\"nodeId\":" + juce::String (sink) + ",\"depth\":0.5}");
    ASSERT_EQ (media.getVideoModRoutings().size(), 2u);
    EXPECT_EQ (media.getVideoModRoutings()[1].id, 3);
    EXPECT_EQ (media.getVideoModRoutings()[1].depth, 0.5f);

    json ("graph_routing_action", "{\"nodeId\":" + juce::String (sink) + ",\"action\":\"delete\"}");
    // With its sink gone the derived routing goes too. The direct one stays and is still not
    // marked as derived from the graph.
    ASSERT_EQ (media.getVideoModRoutings().size(), 1u);
    EXPECT_EQ (media.getVideoModRoutings()[0].destination, "clip2/scale");
    EXPECT_FALSE (media.getVideoModRoutings()[0].derivedFromGraph);
}
} // namespace
