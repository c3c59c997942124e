// The session graph's query and structure editing commands. Every edit is
// checked first, then takes one undo step, then changes the document and
// recompiles it once (a move only changes the canvas and is not compiled).
// Payload elements are replaced by edited copies, never changed in place: a
// compiled plan the audio thread runs may still share them. Edges are stored
// unchecked: compiling reports bad ones as diagnostics.

#include "commands/CommandFamilies.h"
#include "commands/CommandEditSteps.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/GraphCommandParts.h"
#include "commands/MixCommandParts.h"
#include "commands/NoteCommandParts.h"

#include "graph/NodeRegistry.h"
#include "graph/engine/SessionGraph.h"
#include "processor/EditorLink.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/SessionGraphs.h"

namespace grid = Sonvale::grid;

namespace zibro::commands
{
juce::var gridPortToJson (const grid::Port& port)
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("carrier", grid::carrierWord (port.carrier));
    o->setProperty ("dir", port.dir == grid::PortDirection::out ? "out" : "in");
    o->setProperty ("channels", port.channels);
    o->setProperty ("name", port.name);
    return o.get();
}

juce::var gridDiagnosticsToJson (const std::vector<grid::Diagnostic>& diagnostics)
{
    juce::Array<juce::var> list;
    for (const auto& d : diagnostics)
    {
        juce::DynamicObject::Ptr o (new juce::DynamicObject());
        o->setProperty ("severity", d.severity == grid::Severity::error     ? "error"
                                    : d.severity == grid::Severity::warning ? "warning"
                                                                            : "info");
        o->setProperty ("message", d.message);
        if (d.node >= 0)
            o->setProperty ("node", d.node);
        if (d.edge >= 0)
            o->setProperty ("edge", d.edge);
        list.add (o.get());
    }
    return list;
}

Automation::LaneId laneIdFromRpcParams (const juce::var& params)
{
    Automation::LaneId lane;
    lane.type = getInt (params, "laneType", 0);
    lane.subParam = getInt (params, "subParam", 0);
    lane.trackId = getInt (params, "trackId", -1);
    lane.effectIndex = getInt (params, "effectIndex", -1);
    lane.nodeId = getInt (params, "nodeId", -1);
    lane.portIndex = getInt (params, "portIndex", -1);
    return lane;
}

namespace
{
using mix::objectReply;
using mix::quoted;
using mix::withSession;

const juce::String nodeNotFound ("\"error: node not found\"");

grid::SessionGraph& sessionGraphOf (ProcessorFacets& p) { return p.getSessionGraphs().getSessionGraph(); }

grid::Node* findNode (grid::GraphDoc& doc, int id)
{
    for (auto& n : doc.nodes)
        if (n.id.value == id)
            return &n;
    return nullptr;
}

juce::var portsOf (const std::vector<grid::Port>& ports)
{
    juce::Array<juce::var> list;
    for (const auto& port : ports)
        list.add (gridPortToJson (port));
    return list;
}

// The edited copy of a node's payload, or a fresh parameter element.
std::unique_ptr<juce::XmlElement> payloadCopy (const grid::Node& node)
{
    return node.payload != nullptr ? std::make_unique<juce::XmlElement> (*node.payload)
                                   : std::make_unique<juce::XmlElement> (grid::nodeParamsTag);
}

// Undo step, then the node's payload replaced: the snapshot may move the
// document's storage, so the node is looked up again after it.
void replacePayloadWithUndo (ProcessorFacets& p, int nodeId, std::unique_ptr<juce::XmlElement> payload)
{
    auto edit = CommandEditSteps (p).beginEdit ("Edit graph");
    auto& graph = sessionGraphOf (p);
    if (auto* node = findNode (graph.doc, nodeId))
        node->payload = std::move (payload);
    graph.recompile();
}

juce::var nodeToJson (const grid::Node& n)
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("id", n.id.value);
    o->setProperty ("kind", n.kind);
    o->setProperty ("name", n.name);
    o->setProperty ("x", n.x);
    o->setProperty ("y", n.y);
    o->setProperty ("enabled", n.enabled);
    o->setProperty ("ports", portsOf (n.ports));
    if (n.payload != nullptr)
    {
        juce::DynamicObject::Ptr params (new juce::DynamicObject());
        for (int i = 0; i < n.payload->getNumAttributes(); ++i)
            params->setProperty (n.payload->getAttributeName (i), n.payload->getAttributeValue (i));
        o->setProperty ("params", params.get());
    }
    return o.get();
}

juce::var edgeToJson (const grid::Edge& e)
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("id", e.id);
    o->setProperty ("fromNode", e.from.node);
    o->setProperty ("fromPort", e.from.port);
    o->setProperty ("toNode", e.to.node);
    o->setProperty ("toPort", e.to.port);
    o->setProperty ("carrier", grid::carrierWord (e.carrier));
    return o.get();
}

juce::String graphQuery (ProcessorFacets& p, const juce::var&)
{
    auto& graph = sessionGraphOf (p);
    const auto& doc = graph.doc;
    const auto plan = graph.compiled;
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("name", doc.name);
    o->setProperty ("schemaVersion", doc.schemaVersion);
    o->setProperty ("cyclePolicy", doc.cyclePolicy == grid::CyclePolicy::allowWithUnitDelay ? "allowWithUnitDelay" : "rejectStrict");
    juce::Array<juce::var> nodes, edges;
    for (const auto& n : doc.nodes)
        nodes.add (nodeToJson (n));
    for (const auto& e : doc.edges)
        edges.add (edgeToJson (e));
    o->setProperty ("nodes", nodes);
    o->setProperty ("edges", edges);
    if (plan != nullptr)
    {
        o->setProperty ("runnable", plan->runnable);
        o->setProperty ("totalLatencySamples", plan->totalLatencySamples);
        juce::Array<juce::var> order;
        for (const auto id : plan->order)
            order.add (id.value);
        o->setProperty ("order", order);
        o->setProperty ("diagnostics", gridDiagnosticsToJson (plan->diagnostics));
    }
    return objectReply (o);
}

juce::String listKinds (ProcessorFacets&, const juce::var&)
{
    juce::Array<juce::var> list;
    for (const auto& spec : grid::NodeRegistry::instance().kinds())
    {
        juce::DynamicObject::Ptr o (new juce::DynamicObject());
        o->setProperty ("id", spec->id);
        o->setProperty ("name", spec->name);
        o->setProperty ("domain", grid::carrierWord (spec->domain));
        o->setProperty ("executable", spec->isExecutable());
        juce::Array<juce::var> ports, params;
        for (const auto& ps : spec->ports)
            ports.add (gridPortToJson ({ ps.carrier, ps.dir, ps.channels, ps.name }));
        for (const auto& ps : spec->params)
        {
            juce::DynamicObject::Ptr param (new juce::DynamicObject());
            param->setProperty ("id", ps.id);
            param->setProperty ("name", ps.name);
            param->setProperty ("min", (double) ps.min);
            param->setProperty ("max", (double) ps.max);
            param->setProperty ("default", (double) ps.defaultValue);
            params.add (param.get());
        }
        o->setProperty ("ports", ports);
        o->setProperty ("params", params);
        list.add (o.get());
    }
    return mix::arrayReply (list);
}

juce::String createNode (ProcessorFacets& p, const juce::var& params)
{
    const auto kind = getString (params, "kind", {});
    const float x = getFloat (params, "x", 0.0f), y = getFloat (params, "y", 0.0f);
    if (kind.isEmpty())
        return "\"error: kind required\"";
    if (! grid::NodeRegistry::instance().contains (kind))
        return quoted ("error: unknown node kind: " + kind);
    auto edit = CommandEditSteps (p).beginEdit ("Edit graph");
    auto& graph = sessionGraphOf (p);
    const int id = grid::addNodeOfKind (graph.doc, kind, x, y).value;
    const auto plan = graph.recompile();
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("nodeId", id);
    const auto* node = grid::detail::findNode (graph.doc, id);
    o->setProperty ("ports", node != nullptr ? portsOf (node->ports) : juce::var (juce::Array<juce::var>()));
    if (plan != nullptr)
        o->setProperty ("diagnostics", gridDiagnosticsToJson (plan->diagnostics));
    return objectReply (o);
}

juce::String okObject()
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("ok", true);
    return objectReply (o);
}

juce::String deleteNode (ProcessorFacets& p, const juce::var& params)
{
    const int nodeId = getInt (params, "nodeId", -1);
    if (nodeId < 0)
        return "\"error: nodeId required\"";
    if (grid::detail::findNode (sessionGraphOf (p).doc, nodeId) == nullptr)
        return nodeNotFound;
    auto edit = CommandEditSteps (p).beginEdit ("Edit graph");
    auto& graph = sessionGraphOf (p);
    graph.doc.removeNode (grid::NodeId (nodeId));
    graph.recompile();
    return okObject();
}

juce::String connect (ProcessorFacets& p, const juce::var& params)
{
    const int fromNode = getInt (params, "fromNode", -1), fromPort = getInt (params, "fromPort", -1);
    const int toNode = getInt (params, "toNode", -1), toPort = getInt (params, "toPort", -1);
    if (fromNode < 0 || fromPort < 0 || toNode < 0 || toPort < 0)
        return "\"error: fromNode/fromPort/toNode/toPort required\"";
    const auto word = getString (params, "carrier", "none");
    auto carrier = grid::carrierFromWord (word);
    if (carrier == grid::Carrier::none)
        if (const auto* source = grid::detail::findNode (sessionGraphOf (p).doc, fromNode))
            if (fromPort < (int) source->ports.size())
                carrier = source->ports[(size_t) fromPort].carrier;
    auto edit = CommandEditSteps (p).beginEdit ("Edit graph");
    auto& graph = sessionGraphOf (p);
    const int edgeId = graph.doc.addEdge ({ fromNode, fromPort }, { toNode, toPort }, carrier);
    const auto plan = graph.recompile();
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("edgeId", edgeId);
    if (plan != nullptr)
        o->setProperty ("diagnostics", gridDiagnosticsToJson (plan->diagnostics));
    return objectReply (o);
}

juce::String disconnect (ProcessorFacets& p, const juce::var& params)
{
    const int edgeId = getInt (params, "edgeId", -1);
    if (edgeId < 0)
        return "\"error: edgeId required\"";
    auto& edges = sessionGraphOf (p).doc.edges;
    if (std::none_of (edges.begin(), edges.end(), [edgeId] (const grid::Edge& e) { return e.id == edgeId; }))
        return "\"error: edge not found\"";
    auto edit = CommandEditSteps (p).beginEdit ("Edit graph");
    auto& graph = sessionGraphOf (p);
    std::erase_if (graph.doc.edges, [edgeId] (const grid::Edge& e) { return e.id == edgeId; });
    graph.recompile();
    return okObject();
}

juce::String setParam (ProcessorFacets& p, const juce::var& params)
{
    const int nodeId = getInt (params, "nodeId", -1);
    const auto param = getString (params, "param", {});
    if (nodeId < 0 || param.isEmpty())
        return "\"error: nodeId and param required\"";
    const auto* node = grid::detail::findNode (sessionGraphOf (p).doc, nodeId);
    if (node == nullptr)
        return nodeNotFound;
    const auto* spec = grid::NodeRegistry::instance().find (node->kind);
    if (spec == nullptr)
        return "\"error: unknown node kind\"";
    const auto found = std::find_if (spec->params.begin(), spec->params.end(), [&] (const grid::ParamSpec& s) { return s.id == param; });
    if (found == spec->params.end())
        return quoted ("error: unknown param: " + param);
    float value = getFloat (params, "value", found->defaultValue);
    if (value < found->min)
        value = found->min;
    else if (value > found->max)
        value = found->max;
    auto payload = payloadCopy (*node);
    payload->setAttribute (juce::Identifier (param), (double) value);
    replacePayloadWithUndo (p, nodeId, std::move (payload));
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("ok", true);
    o->setProperty ("param", param);
    o->setProperty ("value", (double) value);
    return objectReply (o);
}

juce::String setDeviceRef (ProcessorFacets& p, const juce::var& params)
{
    const int nodeId = getInt (params, "nodeId", -1);
    if (nodeId < 0)
        return "\"error: nodeId required\"";
    const auto* node = grid::detail::findNode (sessionGraphOf (p).doc, nodeId);
    if (node == nullptr)
        return nodeNotFound;
    if (node->kind != "structure.deviceref")
        return "\"error: node is not a structure.deviceref\"";
    auto payload = payloadCopy (*node);
    const auto ref = getString (params, "ref", payload->getStringAttribute ("ref", "instrument"));
    if (ref != "instrument" && ref != "effect")
        return "\"error: ref must be 'instrument' or 'effect'\"";
    payload->setAttribute ("ref", ref);
    if (hasParam (params, "trackId"))
        payload->setAttribute ("trackId", getInt (params, "trackId", -1));
    if (hasParam (params, "effectId"))
        payload->setAttribute ("effectId", getInt (params, "effectId", -1));
    replacePayloadWithUndo (p, nodeId, std::move (payload));
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("ok", true);
    o->setProperty ("ref", ref);
    return objectReply (o);
}

juce::String moveNode (ProcessorFacets& p, const juce::var& params)
{
    const int nodeId = getInt (params, "nodeId", -1);
    if (nodeId < 0)
        return "\"error: nodeId required\"";
    if (grid::detail::findNode (sessionGraphOf (p).doc, nodeId) == nullptr)
        return nodeNotFound;
    auto edit = CommandEditSteps (p).beginEdit ("Edit graph");
    if (auto* node = findNode (sessionGraphOf (p).doc, nodeId))
    {
        node->x = getFloat (params, "x", (float) node->x);
        node->y = getFloat (params, "y", (float) node->y);
    }
    return okObject();
}

juce::String sessionLayer (ProcessorFacets& p, const juce::var& params)
{
    auto& window = p.getProgramServices().getEditorLink().sessionGraphWindow;
    if (! window.show)
        return "\"error: no active editor\"";
    const auto action = getString (params, "action", "depth");
    // The window opens before the action is checked.
    if (! window.show())
        return "\"error: session graph editor unavailable\"";
    bool ok = true;
    if (action == "descend")
    {
        const int nodeId = getInt (params, "nodeId", -1);
        if (nodeId < 0)
            return "\"error: nodeId required for descend\"";
        // The patch editor that would show the referenced device's layer is
        // still to come: nothing is pushed, and the reply says so.
        return notAvailableYet ("graph_session_layer descend");
    }
    else if (action == "ascend")
        ok = window.ascend();
    else if (action != "depth")
        return "\"error: action must be descend|ascend|depth\"";
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("ok", ok);
    o->setProperty ("depth", window.depth());
    return objectReply (o);
}
} // namespace

void registerGraphCommands (CommandTable& table)
{
    table.add ("graph_query", withSession (graphQuery));
    table.add ("graph_list_kinds", withSession (listKinds));
    table.add ("graph_create_node", withSession (createNode));
    table.add ("graph_delete_node", withSession (deleteNode));
    table.add ("graph_connect", withSession (connect));
    table.add ("graph_disconnect", withSession (disconnect));
    table.add ("graph_set_param", withSession (setParam));
    table.add ("graph_set_deviceref", withSession (setDeviceRef));
    table.add ("graph_move_node", withSession (moveNode));
    table.add ("graph_session_layer", withSession (sessionLayer));
}
} // namespace zibro::commands
