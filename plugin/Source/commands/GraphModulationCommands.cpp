// The session graph's parameter sinks, routings and modulations. A sink keeps
// its target as attributes of its payload (requests say "targetNodeId", the
// payload says "nodeId"); the target list, the sink states and the routing
// edits are the processor's, which take their own undo step only when they
// change something. An option index addresses the list as it is at the
// moment of the request.

#include "commands/CommandFamilies.h"
#include "commands/CommandEditSteps.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/GraphCommandParts.h"
#include "commands/MixCommandParts.h"
#include "commands/NoteCommandParts.h"

#include "graph/engine/ControlEngine.h"
#include "graph/engine/SessionGraph.h"
#include "processor/ProcessorFacets.h"
#include "processor/SessionGraphs.h"

namespace grid = Sonvale::grid;

namespace zibro::commands
{
namespace
{
using mix::objectReply;
using mix::withSession;

// setSink, sinkStates and routingAction compare a node's kind with this text. setSink also accepts
// "control.param.source", which the other two pass over or refuse.
constexpr const char* sinkKind = "control.paramsink";
// The text carries its own quotes because a handler's return value is the reply as JSON text. An
// error is therefore a JSON string, while a success is an object or an array.
const juce::String optionOutOfRange ("\"error: optionIndex out of range\"");
const juce::String nodeIdRequired ("\"error: nodeId required\"");

// Gives the live document, not a copy. A node pointer found in it is good only until an edit
// touches the node list, so the handlers below look a node up again after an edit.
grid::GraphDoc& sessionDoc (ProcessorFacets& p) { return p.getSessionGraphs().getSessionGraph().doc; }

// Turns the processor's sink classification into the word the replies use. A value outside the
// four known states gives "unknown", so a new state needs its own case here before clients can
// tell it apart.
const char* stateText (int state)
{
    switch (state)
    {
        case (int) GridSinkState::resolved: return "resolved";
        case (int) GridSinkState::notASink: return "notASink";
        case (int) GridSinkState::targetNotFound: return "targetNotFound";
        case (int) GridSinkState::unsupportedSinkKind: return "unsupportedSinkKind";
        default: return "unknown";
    }
}

// Edits a copy of the node's payload and puts it in place at the end. Every check runs before the
// undo step opens, so a refused request leaves neither a change nor an undo entry.
juce::String setSink (ProcessorFacets& p, const juce::var& params)
{
    // The -1 default makes a missing id and a negative id the same error.
    const int nodeId = getInt (params, "nodeId", -1);
    if (nodeId < 0)
        return nodeIdRequired;
    const auto* node = grid::detail::findNode (sessionDoc (p), nodeId);
    if (node == nullptr)
        return "\"error: node not found\"";
    if (node->kind != sinkKind && node->kind != "control.param.source")
        return "\"error: node is not a control.paramsink or control.param.source\"";
    // Starting from a copy keeps the attributes the request does not mention. A node without a
    // payload starts from an empty element with the node parameter tag.
    auto payload = node->payload != nullptr ? std::make_unique<juce::XmlElement> (*node->payload)
                                            : std::make_unique<juce::XmlElement> (grid::nodeParamsTag);
    // The request's kind wins, then the payload's, then "audio". A sink stored as "video"
    // therefore stays video when the request only sends a depth.
    const auto kind = getString (params, "sinkKind", payload->getStringAttribute ("sinkKind", "audio"));
    if (kind != "audio" && kind != "video")
        return "\"error: sinkKind must be 'audio' or 'video'\"";
    // Written even when the request left it out, so the node states its kind from now on.
    // Attributes that belong to the other kind are not removed when the kind changes.
    payload->setAttribute ("sinkKind", kind);
    // Depth is bipolar and clamped: 1.5 is stored as 1.0 and -3 as -1.0. Without the key the
    // stored depth stays as it is.
    if (hasParam (params, "depth"))
        payload->setAttribute ("depth", (double) juce::jlimit (-1.0f, 1.0f, getFloat (params, "depth", 1.0f)));
    if (kind == "video")
    {
        // The first pair spells out its type because the list's element type is deduced from it;
        // the other braces have no type of their own. Here request key and attribute share one
        // name.
        for (const auto& [key, fallback] : { std::pair<const char*, const char*> { "destination", "" }, { "curve", "Linear" }, { "mode", "Add" } })
            if (hasParam (params, key))
                payload->setAttribute (key, getString (params, key, fallback));
        if (hasParam (params, "smoothing"))
            payload->setAttribute ("smoothing", (double) getFloat (params, "smoothing", 0.0f));
    }
    else
    {
        // Request key first, payload attribute second. Only targetNodeId changes its name on the
        // way, because nodeId in the request already names the sink being edited.
        const std::pair<const char*, const char*> keys[] = { { "laneType", "laneType" },     { "subParam", "subParam" },
                                                             { "trackId", "trackId" },       { "effectIndex", "effectIndex" },
                                                             { "effectId", "effectId" },     { "targetNodeId", "nodeId" },
                                                             { "portIndex", "portIndex" } };
        for (const auto& [key, attribute] : keys)
            if (hasParam (params, key))
            {
                // The fallback is 0 for laneType and subParam, and -1, meaning none, for the ids
                // and indices. The juce::String wrapper makes this a comparison of text; two char
                // pointers would compare addresses.
                const bool zeroDefault = juce::String (key) == "laneType" || juce::String (key) == "subParam";
                payload->setAttribute (attribute, getInt (params, key, zeroDefault ? 0 : -1));
            }
    }
    // The edit object lives until the handler returns, so the payload swap and the recompile both
    // fall inside its lifetime. The node pointer found earlier must not be used from here on.
    auto edit = CommandEditSteps (p).beginEdit ("Edit modulation");
    auto& graph = p.getSessionGraphs().getSessionGraph();
    // The undo snapshot may move the document's storage: look the node up again.
    for (auto& n : graph.doc.nodes)
        if (n.id.value == nodeId)
        {
            // The move empties the local payload, so the loop has to stop at the first match, and
            // the reply below uses the separate kind string.
            n.payload = std::move (payload);
            break;
        }
    // Must follow the swap, since a graph compiled earlier would still hold the old payload's
    // values.
    graph.recompile();
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("ok", true);
    o->setProperty ("sinkKind", kind);
    return objectReply (o);
}

// Reports the sinks in document order and changes nothing. Nodes of kind "control.param.source"
// are left out, although setSink can edit them.
juce::String sinkStates (ProcessorFacets& p, const juce::var&)
{
    auto& graphs = p.getSessionGraphs();
    juce::Array<juce::var> list;
    for (const auto& node : sessionDoc (p).nodes)
    {
        if (node.kind != sinkKind)
            continue;
        // The target fields are sent whatever the state is, so a client can still see what a sink
        // in state "targetNotFound" points at.
        const auto t = grid::detail::resolveSinkTarget (node);
        juce::DynamicObject::Ptr o (new juce::DynamicObject());
        o->setProperty ("nodeId", node.id.value);
        o->setProperty ("state", stateText (graphs.classifyGridSink (node)));
        o->setProperty ("sinkKind", t.isVideo ? "video" : "audio");
        if (t.isVideo)
            o->setProperty ("destination", t.destination);
        else
        {
            o->setProperty ("laneType", t.laneType);
            o->setProperty ("trackId", t.trackId);
            o->setProperty ("effectId", t.effectId);
            o->setProperty ("effectIndex", t.effectIndex);
            // Sent under the name setSink reads, so the value can go back in a later request
            // without being mistaken for the sink's own nodeId.
            o->setProperty ("targetNodeId", t.nodeId);
            o->setProperty ("portIndex", t.portIndex);
        }
        // The var takes a counted reference, which keeps the object alive after o goes out of
        // scope at the end of the loop pass.
        list.add (o.get());
    }
    return mix::arrayReply (list);
}

// Shared by the current, apply and retarget requests. The index is asked for at the moment of the
// reply, so after an apply it describes the new target; withOk is false for the plain query.
juce::String currentReply (ProcessorFacets& p, int nodeId, bool withOk)
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    if (withOk)
        o->setProperty ("ok", true);
    o->setProperty ("current", p.getSessionGraphs().gridSinkCurrentOptionIndex (nodeId));
    return objectReply (o);
}

// Applies the option at optionIndex of the list as it is now.
juce::String applyOption (ProcessorFacets& p, int nodeId, const juce::var& params)
{
    auto& graphs = p.getSessionGraphs();
    const auto options = graphs.enumerateGridSinkTargets();
    // A missing index becomes -1 and fails the range check like any other bad one. With five
    // options, 0 to 4 pass and 5 is refused.
    const int index = getInt (params, "optionIndex", -1);
    if (index < 0 || index >= (int) options.size())
        return optionOutOfRange;
    graphs.applyGridSinkTarget (nodeId, options[(size_t) index].target);
    // The ok says that the index was accepted. The current value, read back after the apply, shows
    // which option the sink now matches.
    return currentReply (p, nodeId, true);
}

// Three requests in one command, with "list" as the default. Listing needs no nodeId; applying and
// querying do, which is why that check sits inside their branch.
juce::String sinkTargetOptions (ProcessorFacets& p, const juce::var& params)
{
    const auto action = getString (params, "action", "list");
    if (action == "list")
    {
        juce::Array<juce::var> list;
        const auto options = p.getSessionGraphs().enumerateGridSinkTargets();
        for (size_t i = 0; i < options.size(); ++i)
        {
            const auto& option = options[i];
            juce::DynamicObject::Ptr o (new juce::DynamicObject());
            // The position in this enumeration. applyOption and createRouting look the number up
            // in a fresh enumeration of their own, so an index a client kept may name another
            // target once the list has changed.
            o->setProperty ("index", (int) i);
            o->setProperty ("section", option.section);
            o->setProperty ("label", option.label);
            o->setProperty ("laneType", option.target.laneType);
            o->setProperty ("trackId", option.target.trackId);
            o->setProperty ("effectId", option.target.effectId);
            o->setProperty ("effectIndex", option.target.effectIndex);
            o->setProperty ("targetNodeId", option.target.nodeId);
            o->setProperty ("portIndex", option.target.portIndex);
            o->setProperty ("subParam", option.target.subParam);
            list.add (o.get());
        }
        return mix::arrayReply (list);
    }
    if (action == "apply" || action == "current")
    {
        const int nodeId = getInt (params, "nodeId", -1);
        if (nodeId < 0)
            return nodeIdRequired;
        return action == "apply" ? applyOption (p, nodeId, params) : currentReply (p, nodeId, false);
    }
    return "\"error: action must be list|apply|current\"";
}

// Creates a sink fed from the given source port and pointed at one of the listed options. The
// processor does the graph edit, so no edit step is opened here.
juce::String createRouting (ProcessorFacets& p, const juce::var& params)
{
    const int sourceNodeId = getInt (params, "sourceNodeId", -1);
    // Without a sourcePort the routing starts at port 0 of the source node.
    const int sourcePort = getInt (params, "sourcePort", 0);
    if (sourceNodeId < 0)
        return "\"error: sourceNodeId required\"";
    auto& graphs = p.getSessionGraphs();
    const auto options = graphs.enumerateGridSinkTargets();
    // An absent optionIndex becomes -1, so it gets the same out of range error as a bad one and
    // never falls back to the first option.
    const int index = hasParam (params, "optionIndex") ? getInt (params, "optionIndex", -1) : -1;
    if (index < 0 || index >= (int) options.size())
        return optionOutOfRange;
    const int sinkId = graphs.createSessionGraphRouting (sourceNodeId, sourcePort, options[(size_t) index].target);
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    // A negative id means that no routing was made. The client then gets ok false together with
    // that id, not an error string.
    o->setProperty ("ok", sinkId >= 0);
    o->setProperty ("sinkId", sinkId);
    return objectReply (o);
}

// Runs one of four actions on an existing sink. The node is checked before the action word, so an
// unknown action on a missing node reports the node.
juce::String routingAction (ProcessorFacets& p, const juce::var& params)
{
    const int nodeId = getInt (params, "nodeId", -1);
    const auto action = getString (params, "action", {});
    if (nodeId < 0)
        return nodeIdRequired;
    // This pointer serves the check alone. Each action passes the id on, because the edits below
    // may move or remove the node.
    const auto* node = grid::detail::findNode (sessionDoc (p), nodeId);
    if (node == nullptr || node->kind != sinkKind)
        return "\"error: node is not a control.paramsink routing\"";
    auto& graphs = p.getSessionGraphs();
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    if (action == "park")
    {
        graphs.parkSessionGraphRouting (nodeId);
        // Looked up again after the edit, so the reported state is that of the parked sink as the
        // document now holds it. If the node has gone, ok is false and the state is "missing".
        const auto* again = grid::detail::findNode (sessionDoc (p), nodeId);
        o->setProperty ("ok", again != nullptr);
        o->setProperty ("state", again != nullptr ? stateText (graphs.classifyGridSink (*again)) : "missing");
    }
    else if (action == "delete")
    {
        graphs.deleteSessionGraphRouting (nodeId);
        o->setProperty ("ok", true);
        // Read from the document after the call: true when no node with this id is left. The ok
        // beside it just says that the request was carried out.
        o->setProperty ("removed", grid::detail::findNode (sessionDoc (p), nodeId) == nullptr);
    }
    else if (action == "reveal")
    {
        // A query with no edit. A negative id means that the sink has no portal to show, and ok
        // turns false with it.
        const int portal = graphs.sessionGraphPortalForSink (nodeId);
        o->setProperty ("ok", portal >= 0);
        o->setProperty ("portalNodeId", portal);
    }
    else if (action == "retarget")
        return applyOption (p, nodeId, params);
    else
        return "\"error: action must be park|delete|reveal|retarget\"";
    return objectReply (o);
}

// Lists what modulates one parameter. The request names the parameter by its lane, and
// laneIdFromRpcParams turns that into the id; removeModulation uses the same helper, so equal
// parameters address the same target in both commands.
juce::String modulationsForTarget (ProcessorFacets& p, const juce::var& params)
{
    const auto found = p.getSessionGraphs().findSessionGraphModulationsForTarget (laneIdFromRpcParams (params));
    juce::Array<juce::var> list;
    for (const auto& m : found)
    {
        juce::DynamicObject::Ptr o (new juce::DynamicObject());
        o->setProperty ("sinkNodeId", m.sinkNodeId);
        o->setProperty ("source", m.sourceLabel);
        list.add (o.get());
    }
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    // The length of the list beside it. A target without modulations gets count 0 and an empty
    // list, not an error.
    o->setProperty ("count", (int) found.size());
    o->setProperty ("modulations", list);
    return objectReply (o);
}

// Passes on the number the processor returns. The ok is true whatever that number is, so a client
// that needs to know whether something went away must read removed.
juce::String removeModulation (ProcessorFacets& p, const juce::var& params)
{
    const int removed = p.getSessionGraphs().removeSessionGraphModulationForTarget (laneIdFromRpcParams (params));
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("ok", true);
    o->setProperty ("removed", removed);
    return objectReply (o);
}
} // namespace

// Binds the request names to the handlers above. All handlers share one signature, so the same
// withSession wrapper fits each; it is visible here through the using declaration in the unnamed
// namespace.
void registerGraphModulationCommands (CommandTable& table)
{
    table.add ("graph_set_sink", withSession (setSink));
    table.add ("graph_sink_states", withSession (sinkStates));
    table.add ("graph_sink_target_options", withSession (sinkTargetOptions));
    table.add ("graph_create_routing", withSession (createRouting));
    table.add ("graph_routing_action", withSession (routingAction));
    table.add ("graph_modulations_for_target", withSession (modulationsForTarget));
    table.add ("graph_remove_modulation", withSession (removeModulation));
}
} // namespace zibro::commands
