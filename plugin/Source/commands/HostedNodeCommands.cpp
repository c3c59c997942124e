// The hosted plug-in node commands: a plug-in goes into a node graph (a new
// node-graph entry of an effect chain, an existing hosted node, or a new
// graph instrument of a track) and its own editor window opens or closes.
// The commands only build and install the graphs; the processor's hosted
// backends load the plug-ins on background threads, and only plug-ins found
// in the scanned list, so a reply never waits for a load and a path outside
// that list leaves the node without a live backend.

#include "commands/CommandFamilies.h"
#include "commands/CommandEditSteps.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/HostedNodeParts.h"
#include "commands/MixCommandParts.h"

#include "effects/EffectChain.h"
#include "graph/GraphDoc.h"
#include "graph/NodeRegistry.h"
#include "graph/engine/HostedNodes.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "hosting/VST3PluginScanner.h"
#include "log/DebugLog.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackInstruments.h"
#include "commands/CommandTracksAndTimeline.h"

namespace grid = Sonvale::grid;

namespace zibro::commands
{
// Declared extern in HostedNodeParts.h so that other command files can give the same reason. It
// has no quotes of its own because it goes into a reply's "reason" property, not out as the whole
// reply.
const juce::String hosted::noLiveBackend ("no live backend for that node (not loaded/ready)");

// Takes no lock and returns a pointer into the chain's own list, so the result must not be kept
// across an insertion, a removal or an undo snapshot. With needsDoc false an entry without a
// document is accepted too.
ChainEffect* hosted::graphEntryAt (AirwindowsEffectChain& chain, int chainIndex, bool needsDoc)
{
    if (chainIndex < 0 || chainIndex >= (int) chain.effects.size())
        return nullptr;
    auto& entry = chain.effects[(std::size_t) chainIndex];
    if (entry.kind != ChainEffect::Type::nodeGraph || (needsDoc && entry.graphDoc == nullptr))
        return nullptr;
    return &entry;
}

// Looks through the document's own node list and does not descend into nested graphs. The pointer
// goes into that list, so adding nodes can make it invalid.
grid::Node* hosted::topLevelNode (grid::GraphDoc& doc, int nodeId)
{
    for (auto& n : doc.nodes)
        if (n.id.value == nodeId)
            return &n;
    return nullptr;
}

namespace
{
using namespace mix;

// Quoted, unlike noLiveBackend, because handlers return it as the complete reply.
const juce::String graphEntryMissing ("\"error: not a NodeGraph effect at chainIndex\"");

// The default track for every command here when the request has no trackId.
int selectedTrack (ProcessorFacets& p) { return CommandTracks (p).getSelectedTrackId(); }

// The request's plug-in, with the defaults every loading command applies:
// the display name is the file name without its extension when none is
// given, and the id is "format|displayName|path|descIndex" when none is.
grid::hostedplugin::Config configFrom (const juce::var& params, const juce::String& pluginPath, bool emptyNameStays)
{
    grid::hostedplugin::Config config;
    config.pluginPath = pluginPath;
    config.format = getString (params, "format", "VST3");
    config.descIndex = getInt (params, "descIndex", 0);
    // The path is request text and may not be absolute. This way of making a File takes it without
    // the check that the normal constructor makes. For "/plug/Echo.vst3" the name is "Echo".
    const auto fileName = juce::File::createFileWithoutCheckingPath (pluginPath).getFileNameWithoutExtension();
    // The two ways differ when the request sends an empty displayName: setHostedPlugin keeps it
    // empty, while the loading commands put the file name in its place.
    config.displayName = emptyNameStays ? getString (params, "displayName", fileName) : getString (params, "displayName", {});
    if (config.displayName.isEmpty() && ! emptyNameStays)
        config.displayName = fileName;
    config.pluginId = getString (params, "pluginId", {});
    // Has to come after the name is settled, since the name is part of the id. With the defaults,
    // "/plug/Echo.vst3" gives "VST3|Echo|/plug/Echo.vst3|0".
    if (config.pluginId.isEmpty())
        config.pluginId = config.format + "|" + config.displayName + "|" + config.pluginPath + "|" + juce::String (config.descIndex);
    return config;
}

// A new graph holding kind at (x, 120) with the given configuration, wired to
// an output at (outX, 120), and from an input at (40, 120) when it is an effect.
std::shared_ptr<grid::GraphDoc> hostedGraph (const char* kind, double x, double outX,
                                             const grid::hostedplugin::Config& config, int& hostedNodeId)
{
    auto doc = std::make_shared<grid::GraphDoc>();
    const bool effect = juce::String (kind) == "fx.hosted";
    // An instrument has no audio input. Its -1 is never used, because the edge that would need it
    // is guarded by the same flag.
    const int input = effect ? grid::addNodeOfKind (*doc, "audio.in", 40, 120).value : -1;
    // Handed back through the reference parameter, so the command can tell the client which node
    // to address later.
    hostedNodeId = grid::addNodeOfKind (*doc, kind, x, 120).value;
    const int output = grid::addNodeOfKind (*doc, "audio.out", outX, 120).value;
    // The node is fetched after all three have been added, because each addition may move the node
    // list and leave an earlier pointer dangling.
    if (auto* node = hosted::topLevelNode (*doc, hostedNodeId))
        node->payload = grid::hostedplugin::toPayload (config);
    if (effect)
        doc->addEdge ({ input, 0 }, { hostedNodeId, 0 }, grid::Carrier::audio);
    // The effect node takes its input at port 0 and gives its output at port 1. The instrument
    // node has its output at port 0.
    doc->addEdge ({ hostedNodeId, effect ? 1 : 0 }, { output, 0 }, grid::Carrier::audio);
    return doc;
}

// Adds a new entry to the track's effect chain. The graph is complete before the edit opens, then
// come the insertion, the backends and the latency, each of which needs the step before it.
juce::String loadHostedEffect (ProcessorFacets& p, const juce::var& params)
{
    const int trackId = getInt (params, "trackId", selectedTrack (p));
    const auto pluginPath = getString (params, "pluginPath", {});
    if (pluginPath.isEmpty())
        return quoted ("error: pluginPath required");
    auto& chain = trackChainFor (p, trackId);
    const auto config = configFrom (params, pluginPath, false);
    int nodeId = -1;
    auto doc = hostedGraph ("fx.hosted", 240, 460, config, nodeId);

    auto edit = CommandEditSteps (p).beginSessionEdit ("Hosted plug-in");
    int count = 0;
    {
        // Held just long enough to read the size. insertGraphEffect takes the same lock itself,
        // and a juce::SpinLock is not re-entrant, so calling it inside this scope would hang the
        // thread.
        const juce::SpinLock::ScopedLockType held (chain.lock);
        count = (int) chain.effects.size();
    }
    // Without a position the entry goes to the end: in a chain of three the default is 3. A
    // negative position is turned into 0 below.
    const int position = getInt (params, "position", count);
    // The chain prepares and compiles the entry before it takes its lock to insert it.
    const int effectId = chain.peekNextEffectId();
    // The id was read just before this call because it is the one the new entry will get. No other
    // insertion may come between the two, or the lookups below would find a different effect.
    chain.insertGraphEffect (position < 0 ? 0 : position, std::make_unique<grid::ZibroGraphEngine>(), doc,
                             config.displayName, {});
    int chainIndex = -1;
    {
        // The index is looked up by id and not taken from position, so the reply gives the place
        // where the entry really is.
        const juce::SpinLock::ScopedLockType held (chain.lock);
        chainIndex = chain.indexForEffectId (effectId);
    }
    // Needs the entry in the chain, hence after the insertion. This starts the load of the plug-in
    // named in the node's payload.
    if (auto* entry = chain.getChainEffectById (effectId))
        p.getPluginHosting().syncChainEffectHostedBackends (chain, *entry);
    // The chain has one more entry now, so its latency total is worked out again.
    p.getPluginHosting().recomputeEffectChainLatency();

    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("ok", true);
    reply->setProperty ("trackId", trackId);
    reply->setProperty ("chainIndex", chainIndex);
    reply->setProperty ("nodeId", nodeId);
    // The id in use, which may be the one built from the defaults, so a client that sent none
    // learns it here.
    reply->setProperty ("pluginId", config.pluginId);
    return objectReply (reply);
}

// Swaps the plug-in inside an existing node. The node keeps its id and its wiring, and the graph
// around it is left alone.
juce::String setHostedPlugin (ProcessorFacets& p, const juce::var& params)
{
    const int trackId = getInt (params, "trackId", selectedTrack (p));
    const int chainIndex = getInt (params, "chainIndex", -1);
    const int nodeId = getInt (params, "nodeId", -1);
    const auto pluginPath = getString (params, "pluginPath", {});
    if (chainIndex < 0 || nodeId < 0 || pluginPath.isEmpty())
        return quoted ("error: chainIndex, nodeId and pluginPath required");
    auto& chain = trackChainFor (p, trackId);
    // The document is required here, because the node to change is looked up in it.
    auto* entry = hosted::graphEntryAt (chain, chainIndex, true);
    if (entry == nullptr)
        return graphEntryMissing;
    const auto* node = hosted::topLevelNode (*entry->graphDoc, nodeId);
    if (node == nullptr)
        return quoted ("error: node not found");
    if (! grid::isHostedPluginKind (node->kind))
        return quoted ("error: node is not a hosted (fx.hosted / inst.hosted) node");

    // With true, a displayName sent as empty stays empty. The file name is used when the key is
    // absent.
    const auto given = configFrom (params, pluginPath, true);
    // Latency and saved state stay with the node.
    auto config = grid::hostedplugin::fromPayload (node->payload.get());
    config.pluginId = given.pluginId;
    config.format = given.format;
    config.pluginPath = given.pluginPath;
    config.descIndex = given.descIndex;
    config.displayName = given.displayName;

    // The snapshot reads the chains, so the entry is found again after it.
    const int effectId = entry->stableId;
    auto edit = CommandEditSteps (p).beginSessionEdit ("Hosted plug-in");
    // Found by its stable id and not by chainIndex, so it is the same effect even if the list was
    // rebuilt. The node is looked up again below for the same reason.
    entry = chain.getChainEffectById (effectId);
    if (entry == nullptr || entry->graphDoc == nullptr)
        return graphEntryMissing;
    if (auto* target = hosted::topLevelNode (*entry->graphDoc, nodeId))
        target->payload = grid::hostedplugin::toPayload (config);
    // Comes after the payload is written, because the recompile reads the node's configuration
    // from the document.
    p.getPluginHosting().liveRecompileGraphEffect (chain, *entry);

    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("ok", true);
    reply->setProperty ("trackId", trackId);
    reply->setProperty ("chainIndex", chainIndex);
    reply->setProperty ("nodeId", nodeId);
    reply->setProperty ("pluginId", config.pluginId);
    return objectReply (reply);
}

// Only for a track left on "Auto": the mode the plug-in's known capabilities ask for.
void autoConfigureTuningMode (ProcessorFacets& p, int trackId, const grid::hostedplugin::Config& config)
{
    auto& hosting = p.getPluginHosting();
    // The value -1 stands for "Auto". Any other value is a mode already chosen for the track and
    // is not overwritten.
    if (hosting.getTrackHostedVST3TuningMode (trackId) != -1)
        return;
    // Kept in a local variable because found points into it. Looping over a temporary would leave
    // that pointer dangling when found is read after the loop.
    const auto known = hosting.getVST3Scanner().getKnownTypes();
    const juce::PluginDescription* found = nullptr;
    // Matches the exact path, or an identifier of the same format that contains the path:
    // "Echo.vst3" matches "/plug/Echo.vst3". The first hit in list order wins.
    for (const auto& d : known)
        if (d.fileOrIdentifier == config.pluginPath
            || (d.pluginFormatName == config.format && d.fileOrIdentifier.contains (config.pluginPath)))
        {
            found = &d;
            break;
        }
    // A plug-in that the scan does not know has no capabilities to ask, so the track stays on
    // "Auto".
    if (found == nullptr)
        return;
    // Having no default mode is a valid answer and leaves the track on "Auto". Once another mode
    // is stored, the next load on this track stops at the first check.
    const auto mode = VST3PluginScanner::getCapabilities (*found).defaultTuningMode();
    if (! mode.has_value())
        return;
    hosting.setTrackHostedVST3TuningMode (trackId, *mode);
    appendDebugLog ("[VST3] Auto-configured tuning mode for " + found->name + ": " + juce::String (*mode));
}

// Replaces the track's instrument with a one-node graph, where loadHostedEffect adds to a chain.
// Nothing on the track is touched until the path has been checked.
juce::String loadHostedInstrument (ProcessorFacets& p, const juce::var& params)
{
    const int trackId = getInt (params, "trackId", selectedTrack (p));
    const auto pluginPath = getString (params, "pluginPath", {});
    if (pluginPath.isEmpty())
        return quoted ("error: pluginPath required");
    const auto config = configFrom (params, pluginPath, false);
    int nodeId = -1;
    auto doc = hostedGraph ("inst.hosted", 240, 480, config, nodeId);

    // Opened before the first change, so the instrument type, the graph and the tuning mode are
    // all changed within one edit.
    auto edit = CommandEditSteps (p).beginSessionEdit ("Hosted plug-in");
    p.getTrackInstruments().setTrackSynthType (trackId, Sonvale::SynthType::NodeGraph);
    p.getSessionGraphs().setTrackGraphInstrumentDoc (trackId, doc, config.displayName);
    // Reads the hosted nodes from the installed graph, so it must follow
    // setTrackGraphInstrumentDoc; called earlier it would work on the track's previous graph.
    p.getPluginHosting().syncTrackGraphInstrumentHostedBackends (trackId);
    autoConfigureTuningMode (p, trackId, config);

    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("ok", true);
    reply->setProperty ("trackId", trackId);
    reply->setProperty ("nodeId", nodeId);
    reply->setProperty ("pluginId", config.pluginId);
    return objectReply (reply);
}

// Opens the plug-in's window, or closes it when open is false. No edit step is taken, since the
// graph does not change.
juce::String openHostedEditor (ProcessorFacets& p, const juce::var& params)
{
    const int trackId = getInt (params, "trackId", selectedTrack (p));
    const int chainIndex = getInt (params, "chainIndex", -1);
    const int nodeId = getInt (params, "nodeId", -1);
    const bool open = getBool (params, "open", true);
    if (chainIndex < 0 || nodeId < 0)
        return quoted ("error: chainIndex and nodeId required");
    // The document is not needed here: the entry and the node id go straight to the hosting side,
    // which knows the running plug-ins.
    auto* entry = hosted::graphEntryAt (trackChainFor (p, trackId), chainIndex, false);
    if (entry == nullptr)
        return graphEntryMissing;
    const bool ok = p.getPluginHosting().openHostedPluginEditor (*entry, nodeId, open);
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    // A plug-in that is still loading is no request error. The client gets ok false with a reason
    // and can try again, while a bad index gets an error string.
    reply->setProperty ("ok", ok);
    if (! ok)
        reply->setProperty ("reason", hosted::noLiveBackend);
    return objectReply (reply);
}
} // namespace

// The using directive in the unnamed namespace makes withSession visible here as well. The strings
// are the interface to clients, so a handler can be renamed freely but its string cannot.
void registerHostedNodeCommands (CommandTable& table)
{
    table.add ("graph_load_hosted_effect", withSession (loadHostedEffect));
    table.add ("graph_set_hosted_plugin", withSession (setHostedPlugin));
    table.add ("graph_load_hosted_instrument", withSession (loadHostedInstrument));
    table.add ("graph_open_hosted_editor", withSession (openHostedEditor));
}
} // namespace zibro::commands
