// The session graph's query and structure commands through a real client:
// parameters stored as text, clamps, inferred and dangling edges, deletes
// that keep the other edges in order, moves that leave the plan alone,
// device references, refusals without undo steps, and the session graph
// window's layers through the hooks an editor installs.

#include "ServedSession.h"

#include "commands/GraphCommandParts.h"
#include "graph/engine/SessionGraph.h"
#include "processor/EditorLink.h"
#include "processor/ProgramServices.h"
#include "processor/SessionGraphs.h"

namespace
{
using commandstest::ServedSession;

// Edits the session graph through client commands and checks both the JSON replies and the
// document the processor holds. create and connect return the ids from the replies so that later
// requests can name them, nodeJson reads a node back through a query, and graph() reaches the
// stored nodes, edges and compiled plan directly. Undo steps are counted around the commands,
// since an accepted edit takes one and a refusal takes none. The GraphCommandParts tests at the
// end need no session and call the JSON helpers directly.
class GraphCommands : public ServedSession
{
protected:
    Sonvale::grid::SessionGraph& graph() { return processor->getSessionGraphs().getSessionGraph(); }
    // A reply without a nodeId reads as 0 here, so a refused create shows up in the checks that
    // follow, not in this call.
    int create (const char* kind, double x = 0, double y = 0)
    {
        return (int) call ("graph_create_node", "{\"kind\":\"" + juce::String (kind) + "\",\"x\":" + juce::String (x) + ",\"y\":" + juce::String (y) + "}")["nodeId"];
    }
    int connect (int fromNode, int fromPort, int toNode, int toPort, const juce::String& carrier = {})
    {
        juce::String params = "{\"fromNode\":" + juce::String (fromNode) + ",\"fromPort\":" + juce::String (fromPort)
                            + ",\"toNode\":" + juce::String (toNode) + ",\"toPort\":" + juce::String (toPort);
        // The key is left out when no carrier is named, which is a different request from one that
        // says "none".
        if (carrier.isNotEmpty())
            params << ",\"carrier\":\"" << carrier << "\"";
        return (int) call ("graph_connect", params + "}")["edgeId"];
    }
    // Each call runs a new query, so the result shows the node as it is now. An id that the query
    // does not list gives a void var.
    juce::var nodeJson (int id)
    {
        const auto query = call ("graph_query");
        for (const auto& n : *query["nodes"].getArray())
            if ((int) n["id"] == id)
                return n;
        return {};
    }
    // An object reply as one-line JSON; a quoted reply as its text.
    juce::String json (const juce::String& method, const juce::String& params = "{}")
    {
        const auto v = call (method, params);
        return v.isObject() || v.isArray() ? juce::JSON::toString (v, true) : v.toString();
    }
    static bool mentions (const juce::var& diagnostics, const juce::String& word)
    {
        for (const auto& d : *diagnostics.getArray())
            if (d["message"].toString().containsIgnoreCase (word))
                return true;
        return false;
    }
};

TEST_F (GraphCommands, QueryReportsTheDocumentAndItsPlan)
{
    const int osc = create ("audio.osc", 10, 20);
    const int out = create ("audio.out");
    connect (osc, 1, out, 0);
    // Parameters that are a bare array do not stop the query; the reply still describes the whole
    // document.
    const auto q = call ("graph_query", "[1,2]");
    EXPECT_EQ (q["cyclePolicy"].toString(), "allowWithUnitDelay");
    EXPECT_EQ ((int) q["schemaVersion"], 1);
    ASSERT_EQ (q["nodes"].size(), 2);
    const auto n = q["nodes"][0];
    EXPECT_EQ ((int) n["id"], osc);
    EXPECT_EQ (n["kind"].toString(), "audio.osc");
    EXPECT_EQ (n["name"].toString(), "Oscillator");
    EXPECT_EQ ((double) n["x"], 10.0);
    EXPECT_EQ ((double) n["y"], 20.0);
    EXPECT_TRUE ((bool) n["enabled"]);
    // Edges name a port by its index in this list, so the fromPort 1 connected above is this
    // output. Comparing the text also fixes the order of the keys.
    EXPECT_EQ (juce::JSON::toString (n["ports"][1], true), "{\"carrier\": \"audio\", \"dir\": \"out\", \"channels\": 2, \"name\": \"out\"}");
    EXPECT_FALSE (n.hasProperty ("params"));
    const auto e = q["edges"][0];
    EXPECT_EQ (juce::JSON::toString (e, true),
               "{\"id\": 1, \"fromNode\": " + juce::String (osc) + ", \"fromPort\": 1, \"toNode\": " + juce::String (out)
                   + ", \"toPort\": 0, \"carrier\": \"audio\"}");
    EXPECT_TRUE ((bool) q["runnable"]);
    EXPECT_EQ (q["order"].size(), 2);
    EXPECT_TRUE (q["diagnostics"].isArray());
    // Two creates and one connect make three steps; the query adds none.
    EXPECT_EQ (undoSteps(), 3u);
}

TEST_F (GraphCommands, KindsListTheRegistryInOrder)
{
    const auto kinds = call ("graph_list_kinds");
    ASSERT_TRUE (kinds.isArray());
    // A lower bound lets the registry grow without breaking this test, while the entry at index 0
    // still pins the start of the order.
    ASSERT_GE (kinds.size(), 34);
    const auto& first = kinds[0];
    EXPECT_EQ (first["id"].toString(), "control.const");
    EXPECT_EQ (first["domain"].toString(), "control");
    EXPECT_TRUE ((bool) first["executable"]);
    EXPECT_EQ (juce::JSON::toString (first["params"][0], true), "{\"id\": \"value\", \"name\": \"Value\", \"min\": 0.0, \"max\": 1.0, \"default\": 0.0}");
    for (const auto& k : *kinds.getArray())
        if (k["id"].toString() == "control.clock.phase")
        {
            // 0.0625 is 2 to the power of -4, which a float holds exactly, so the widened value
            // can be compared without a tolerance.
            EXPECT_EQ ((double) k["params"][0]["min"], (double) 0.0625f);
        }
}

TEST_F (GraphCommands, ParamsAreAbsentUntilSetThenClampedAndStoredAsText)
{
    const int curve = create ("control.curve");
    EXPECT_FALSE (nodeJson (curve).hasProperty ("params"));
    // The range of amount is -1 to 1, so 5 is stored as 1.0 and -3 as -1.0, and a request without
    // a value stores 0.0. The cases run in turn on the same node, each overwriting the one before,
    // which is why exactly one property is expected every time.
    struct Case
    {
        const char* value; // null: no value key
        double replied;
        const char* stored;
    } cases[] = { { "0.25", 0.25, "0.25" }, { "5", 1.0, "1.0" }, { "-3", -1.0, "-1.0" }, { nullptr, 0.0, "0.0" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value != nullptr ? c.value : "absent");
        juce::String params = "{\"nodeId\":" + juce::String (curve) + ",\"param\":\"amount\"";
        if (c.value != nullptr)
            params << ",\"value\":" << c.value;
        const auto reply = call ("graph_set_param", params + "}");
        // The expected number is formatted by the same JSON writer as the reply, so 1.0 and 0.25
        // are spelled alike on both sides.
        EXPECT_EQ (juce::JSON::toString (reply, true), "{\"ok\": true, \"param\": \"amount\", \"value\": " + juce::JSON::toString (c.replied) + "}");
        const auto stored = nodeJson (curve)["params"];
        // The next line dereferences this object, so the test has to stop here if the node has no
        // params.
        ASSERT_NE (stored.getDynamicObject(), nullptr) << juce::JSON::toString (reply);
        ASSERT_EQ (stored.getDynamicObject()->getProperties().size(), 1);
        // The reply carries a number but the node stores text. toString would give the same
        // characters for either, so the type is checked separately.
        EXPECT_TRUE (stored["amount"].isString());
        EXPECT_EQ (stored["amount"].toString(), c.stored);
    }
}

TEST_F (GraphCommands, RefusalsTakeNoUndoStep)
{
    const int curve = create ("control.curve");
    const int gain = create ("audio.gain");
    const auto before = undoSteps();
    const auto id = juce::String (curve);
    // The first pair of a case holds the method and its parameters; of the second only the string
    // is used, the expected reply with its quotes. An edgeId of -2 is refused as missing while 7
    // is refused as not found, so a negative id counts as not given. For graph_set_param the node
    // is looked up before the parameter name.
    const std::pair<const char*, juce::String> cases[][2] = {
        { { "graph_create_node", "{}" }, { "", "\"error: kind required\"" } },
        { { "graph_create_node", "{\"kind\":\"audio.wobble\"}" }, { "", "\"error: unknown node kind: audio.wobble\"" } },
        { { "graph_delete_node", "{}" }, { "", "\"error: nodeId required\"" } },
        { { "graph_delete_node", "{\"nodeId\":99}" }, { "", "\"error: node not found\"" } },
        { { "graph_connect", "{\"fromNode\":1,\"fromPort\":0,\"toNode\":2}" }, { "", "\"error: fromNode/fromPort/toNode/toPort required\"" } },
        { { "graph_disconnect", "{}" }, { "", "\"error: edgeId required\"" } },
        { { "graph_disconnect", "{\"edgeId\":-2}" }, { "", "\"error: edgeId required\"" } },
        { { "graph_disconnect", "{\"edgeId\":7}" }, { "", "\"error: edge not found\"" } },
        { { "graph_set_param", "{\"nodeId\":" + id + "}" }, { "", "\"error: nodeId and param required\"" } },
        { { "graph_set_param", "{\"nodeId\":99,\"param\":\"amount\"}" }, { "", "\"error: node not found\"" } },
        { { "graph_set_param", "{\"nodeId\":" + id + ",\"param\":\"gain\"}" }, { "", "\"error: unknown param: gain\"" } },
        { { "graph_set_deviceref", "{}" }, { "", "\"error: nodeId required\"" } },
        { { "graph_set_deviceref", "{\"nodeId\":99}" }, { "", "\"error: node not found\"" } },
        { { "graph_set_deviceref", "{\"nodeId\":" + juce::String (gain) + "}" }, { "", "\"error: node is not a structure.deviceref\"" } },
        { { "graph_move_node", "{\"x\":3}" }, { "", "\"error: nodeId required\"" } },
        { { "graph_move_node", "{\"nodeId\":99}" }, { "", "\"error: node not found\"" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (text (c[0].first, c[0].second), c[1].second) << c[0].first << " " << c[0].second;
    EXPECT_EQ (undoSteps(), before);
    // Only curve and gain are there: neither refused create left a node behind.
    EXPECT_EQ (graph().doc.nodes.size(), 2u);
}

TEST_F (GraphCommands, AParamOfAnUnregisteredKindIsRefused)
{
    // graph_create_node refuses a kind that is not registered, so the node is put into the
    // document by hand. Advancing nextNodeId keeps its id unique, as a create would.
    Sonvale::grid::Node n;
    n.id = Sonvale::grid::NodeId (graph().doc.nextNodeId++);
    n.kind = "vendor.gone";
    graph().doc.nodes.push_back (n);
    EXPECT_EQ (text ("graph_set_param", "{\"nodeId\":" + juce::String (n.id.value) + ",\"param\":\"x\"}"), "\"error: unknown node kind\"");
}

TEST_F (GraphCommands, ConnectInfersTheCarrierAndStoresEdgesCompilingRefuses)
{
    const int osc = create ("audio.osc");
    const int svf = create ("audio.svf");
    const int inferred = connect (osc, 1, svf, 0);
    // Naming "none" is treated like naming nothing: the carrier is again inferred as audio from
    // the ports. A second edge between the same two ports is accepted too and gets an id of its
    // own.
    const int named = connect (osc, 1, svf, 0, "none");
    EXPECT_EQ (graph().doc.edges[0].carrier, Sonvale::grid::Carrier::audio);
    EXPECT_EQ (graph().doc.edges[1].carrier, Sonvale::grid::Carrier::audio);
    EXPECT_EQ (named, inferred + 1);

    // A source that does not exist: the edge is kept, carrier none, and the plan reports it.
    const auto dangling = call ("graph_connect", "{\"fromNode\":77,\"fromPort\":0,\"toNode\":" + juce::String (svf) + ",\"toPort\":1}");
    EXPECT_EQ ((int) dangling["edgeId"], named + 1);
    EXPECT_EQ (graph().doc.edges.back().carrier, Sonvale::grid::Carrier::none);
    bool reported = false;
    // Other diagnostics may be in the list, so the search is for an error that names this very
    // edge.
    for (const auto& d : *dangling["diagnostics"].getArray())
        reported = reported || ((int) d["edge"] == named + 1 && d["severity"].toString() == "error");
    EXPECT_TRUE (reported) << juce::JSON::toString (dangling["diagnostics"]);
    // The edge stays in the document, but one error of this kind is enough to make the whole graph
    // not runnable.
    EXPECT_FALSE ((bool) call ("graph_query")["runnable"]);

    // A frame edge between two audio ports is stored as asked and reported.
    const auto frame = call ("graph_connect", "{\"fromNode\":" + juce::String (osc) + ",\"fromPort\":1,\"toNode\":" + juce::String (svf) + ",\"toPort\":0,\"carrier\":\"frame\"}");
    EXPECT_EQ (graph().doc.edges.back().carrier, Sonvale::grid::Carrier::frame);
    bool mismatch = false;
    // The dangling edge is still stored and may be reported as well, so the match is on the id of
    // the new edge.
    for (const auto& d : *frame["diagnostics"].getArray())
        mismatch = mismatch || (int) d["edge"] == (int) frame["edgeId"];
    EXPECT_TRUE (mismatch) << juce::JSON::toString (frame["diagnostics"]);
}

TEST_F (GraphCommands, DeletingANodeTakesItsEdgesAndKeepsTheRestInOrder)
{
    const int a = create ("control.const"), b = create ("control.curve"), c = create ("control.mix"), d = create ("control.paramsink");
    // Declarators in one declaration are evaluated from left to right, so the ids rise by one from
    // a to d.
    EXPECT_EQ (std::vector<int> ({ b, c, d }), std::vector<int> ({ a + 1, a + 2, a + 3 }));
    // Node b is an end of e2, e3 and e5, which lie between edges that stay. Removing them by
    // moving the last edge into the gap would leave e6 ahead of e4, and the comparison below would
    // catch it.
    const int e1 = connect (a, 0, c, 0);
    const int e2 = connect (a, 0, b, 0);
    const int e3 = connect (b, 1, c, 1);
    const int e4 = connect (c, 2, d, 0);
    const int e5 = connect (b, 1, d, 0);
    const int e6 = connect (a, 0, d, 0);
    (void) e2, (void) e3, (void) e5;
    EXPECT_EQ (json ("graph_delete_node", "{\"nodeId\":" + juce::String (b) + "}"), "{\"ok\": true}");
    std::vector<int> left;
    for (const auto& e : graph().doc.edges)
        left.push_back (e.id);
    EXPECT_EQ (left, (std::vector<int> { e1, e4, e6 }));
    // A void var from nodeJson means that the query no longer lists the node.
    EXPECT_EQ (nodeJson (b), juce::var());
    // Ids are never handed out again.
    EXPECT_EQ (create ("control.curve"), d + 1);
}

TEST_F (GraphCommands, EdgeZeroIsAValidIdForDisconnect)
{
    const int a = create ("control.const"), s = create ("control.paramsink");
    // The counter is set back by hand so that the next edge gets id 0. A disconnect that took 0
    // for a missing id would answer "edgeId required", as it does for -2.
    graph().doc.nextEdgeId = 0;
    ASSERT_EQ (connect (a, 0, s, 0), 0);
    const auto before = undoSteps();
    EXPECT_EQ (json ("graph_disconnect", "{\"edgeId\":0}"), "{\"ok\": true}");
    EXPECT_TRUE (graph().doc.edges.empty());
    EXPECT_EQ (undoSteps(), before + 1);
}

TEST_F (GraphCommands, MovingKeepsTheOtherCoordinateAndThePlan)
{
    const int n = create ("control.const", 5, 7);
    // Kept for comparison after the move. A recompile puts a different plan in its place, as the
    // device reference test shows, so an equal one means that nothing was compiled.
    const auto plan = graph().compiled;
    const auto before = undoSteps();
    EXPECT_EQ (json ("graph_move_node", "{\"nodeId\":" + juce::String (n) + ",\"x\":0.1}"), "{\"ok\": true}");
    // The coordinate passes through a float: 0.1 comes back as 0.1f widened, about 0.1000000015,
    // which does not equal the double 0.1. The request names no y, so 7 stays.
    EXPECT_EQ (graph().doc.nodes[0].x, (double) 0.1f);
    EXPECT_EQ (graph().doc.nodes[0].y, 7.0);
    EXPECT_EQ (undoSteps(), before + 1);
    EXPECT_EQ (graph().compiled, plan);
}

TEST_F (GraphCommands, DeviceRefKeepsWhatTheRequestDoesNotName)
{
    const int ref = create ("structure.deviceref");
    const auto id = juce::String (ref);
    const auto before = undoSteps();
    EXPECT_EQ (text ("graph_set_deviceref", "{\"nodeId\":" + id + ",\"ref\":\"bus\"}"), "\"error: ref must be 'instrument' or 'effect'\"");
    EXPECT_EQ (undoSteps(), before);
    // A new device reference has no payload, and a refused request must not leave an empty one
    // behind.
    EXPECT_EQ (graph().doc.nodes[0].payload, nullptr);

    // With no ref in the request and none stored, the kind becomes instrument. The calls then
    // build on each other: trackId 2, next effect with effectId 4, next trackId 3, each keeping
    // the attributes it does not name.
    EXPECT_EQ (json ("graph_set_deviceref", "{\"nodeId\":" + id + ",\"trackId\":2}"), "{\"ok\": true, \"ref\": \"instrument\"}");
    EXPECT_EQ (json ("graph_set_deviceref", "{\"nodeId\":" + id + ",\"ref\":\"effect\",\"effectId\":4}"), "{\"ok\": true, \"ref\": \"effect\"}");
    // Held across the next edit so that the element it replaces can still be read afterwards.
    const auto shared = graph().doc.nodes[0].payload;
    const auto plan = graph().compiled;
    EXPECT_EQ (json ("graph_set_deviceref", "{\"nodeId\":" + id + ",\"trackId\":3}"), "{\"ok\": true, \"ref\": \"effect\"}");
    // The ids were sent as numbers but come back as text, because the payload stores them as
    // attributes.
    EXPECT_EQ (juce::JSON::toString (nodeJson (ref)["params"], true), "{\"ref\": \"effect\", \"trackId\": \"3\", \"effectId\": \"4\"}");
    // The element the earlier plan shares is not edited: a new one replaced it.
    EXPECT_NE (graph().doc.nodes[0].payload, shared);
    EXPECT_EQ (shared->getStringAttribute ("trackId"), "2");
    EXPECT_NE (graph().compiled, plan);
    // Three accepted requests make three steps; the refused "bus" adds none.
    EXPECT_EQ (undoSteps(), before + 3);
}

TEST_F (GraphCommands, EachEditRecompilesOnce)
{
    int recompiles = 0;
    // The hook already installed is kept and called from the counting one, so its work still
    // happens on every recompile while the test counts.
    const auto hook = graph().onRecompiled;
    graph().onRecompiled = [&] { ++recompiles; hook(); };
    const int a = create ("control.const");
    const int s = create ("control.paramsink");
    const int e = connect (a, 0, s, 0);
    text ("graph_set_param", "{\"nodeId\":" + juce::String (a) + ",\"param\":\"value\",\"value\":0.5}");
    text ("graph_disconnect", "{\"edgeId\":" + juce::String (e) + "}");
    text ("graph_delete_node", "{\"nodeId\":" + juce::String (a) + "}");
    text ("graph_move_node", "{\"nodeId\":" + juce::String (s) + ",\"y\":4}");
    text ("graph_query");
    // Two creates, a connect, a parameter, a disconnect and a delete make 6. The move and the
    // query come last and add nothing.
    EXPECT_EQ (recompiles, 6);
    // The counting hook refers to a local variable, and the graph outlives this function, so the
    // hook must not stay installed.
    graph().onRecompiled = hook;
}

TEST_F (GraphCommands, SessionLayerNeedsAnEditor)
{
    // No window hooks are installed in this test, so even the request without an action is
    // refused.
    EXPECT_EQ (text ("graph_session_layer"), "\"error: no active editor\"");
}

// The hooks as the main editor installs them, over a window that opens on
// first use and a stack of layers.
TEST_F (GraphCommands, SessionLayerOpensTheWindowBeforeItChecksTheAction)
{
    auto& window = processor->getProgramServices().getEditorLink().sessionGraphWindow;
    bool open = false, patchEditor = true;
    int depth = 0;
    std::vector<int> descended;
    // The hook does two jobs: it records that the window was asked to open, and its result says
    // whether a patch editor is there. A false result gives the "unavailable" refusal further
    // down.
    window.show = [&] { open = true; return patchEditor; };
    window.descendIntoDeviceRef = [&] (int id) { descended.push_back (id); ++depth; };
    // The comma expression lowers the depth and then yields true. At depth 0 it yields false and
    // leaves the depth alone, so the count never goes negative.
    window.ascend = [&] { return depth > 0 ? (--depth, true) : false; };
    window.depth = [&] { return depth; };

    EXPECT_EQ (json ("graph_session_layer", "{\"action\":\"ascend\"}"), "{\"ok\": false, \"depth\": 0}");
    // Cleared before each request so that the check after it proves that this request opened the
    // window, including the requests that are then refused for their action or missing nodeId.
    open = false;
    EXPECT_EQ (json ("graph_session_layer"), "{\"ok\": true, \"depth\": 0}");
    EXPECT_TRUE (open);
    open = false;
    EXPECT_EQ (text ("graph_session_layer", "{\"action\":\"descend\"}"), "\"error: nodeId required for descend\"");
    EXPECT_TRUE (open);
    open = false;
    EXPECT_EQ (text ("graph_session_layer", "{\"action\":\"sideways\"}"), "\"error: action must be descend|ascend|depth\"");
    EXPECT_TRUE (open);
    // The layer a device reference opens is still to come: refused, nothing descended.
    EXPECT_EQ (json ("graph_session_layer", "{\"action\":\"descend\",\"nodeId\":4}"),
               "{\"error\": \"graph_session_layer descend is not available yet\"}");
    // The descend hook would have recorded the id and raised the depth. Neither happened, so the
    // ascend below still answers false at depth 0.
    EXPECT_TRUE (descended.empty());
    EXPECT_EQ (json ("graph_session_layer", "{\"action\":\"ascend\"}"), "{\"ok\": false, \"depth\": 0}");
    patchEditor = false;
    EXPECT_EQ (text ("graph_session_layer"), "\"error: session graph editor unavailable\"");
    // The hooks capture locals of this test by reference, while the processor's editor link lives
    // on until the fixture is torn down, so they are removed before the locals go.
    window = {};
}

TEST (GraphCommandParts, LaneIdReadsOnlyTheKeysGiven)
{
    using zibro::commands::laneIdFromRpcParams;
    // noteId and vst3Name are in the request but are not read, so both fields keep their defaults.
    // An absent type or subParam is 0, and an absent index or node id is -1.
    const auto lane = laneIdFromRpcParams (juce::JSON::parse ("{\"trackId\":3,\"noteId\":5,\"vst3Name\":\"x\"}"));
    EXPECT_EQ (lane.type, 0);
    EXPECT_EQ (lane.subParam, 0);
    EXPECT_EQ (lane.trackId, 3);
    EXPECT_EQ (lane.effectIndex, -1);
    EXPECT_EQ (lane.nodeId, -1);
    EXPECT_EQ (lane.portIndex, -1);
    EXPECT_EQ (lane.noteId, -1);
    EXPECT_TRUE (lane.vst3Name.isEmpty());
    // Values go through the var's conversion to int: the text "2" reads as 2, and 1.9 is cut to 1
    // instead of rounded. A portIndex of 0 is a real value and stays distinct from the -1 that
    // means absent.
    const auto full = laneIdFromRpcParams (juce::JSON::parse ("{\"laneType\":10,\"subParam\":\"2\",\"effectIndex\":1.9,\"nodeId\":4,\"portIndex\":0}"));
    EXPECT_EQ (full.type, 10);
    EXPECT_EQ (full.subParam, 2);
    EXPECT_EQ (full.effectIndex, 1);
    EXPECT_EQ (full.nodeId, 4);
    EXPECT_EQ (full.portIndex, 0);
}

TEST (GraphCommandParts, PortsAndDiagnosticsAsJson)
{
    using namespace Sonvale::grid;
    Port unknown;
    // A carrier outside the enum is written as "none", so the key is present for every port.
    unknown.carrier = (Carrier) 42;
    unknown.dir = PortDirection::in;
    unknown.channels = 1;
    unknown.name = "in";
    EXPECT_EQ (juce::JSON::toString (zibro::commands::gridPortToJson (unknown), true),
               "{\"carrier\": \"none\", \"dir\": \"in\", \"channels\": 1, \"name\": \"in\"}");
    // The last two fields are the node and the edge. -1 means neither is named and the key is left
    // out, while 0 is a valid id and is written, as in the second entry. The number after the
    // severity does not appear in the JSON, and a severity outside the enum is written as info.
    const std::vector<Diagnostic> list { { Severity::error, 3, "a", 2, -1 }, { Severity::warning, 9, "b", -1, 0 }, { (Severity) 7, 1, "c", -1, -1 } };
    EXPECT_EQ (juce::JSON::toString (zibro::commands::gridDiagnosticsToJson (list), true),
               "[{\"severity\": \"error\", \"message\": \"a\", \"node\": 2}, {\"severity\": \"warning\", \"message\": \"b\", \"edge\": 0}, "
               "{\"severity\": \"info\", \"message\": \"c\"}]");
}
} // namespace
