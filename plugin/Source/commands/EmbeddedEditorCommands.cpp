// The embedded plug-in editor commands: the server creates one frame ring
// at a time for the plug-in host to capture a hosted node's editor into,
// forwards input to that editor, saves the newest captured frame as a PNG,
// and opens the session graph window at the graph that holds a hosted node.
// None of them changes the project. The ring is the message thread's; the
// open waits on it at most openTimeoutMs for the host's answer.

#include "commands/CommandFamilies.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/EmbedFrameReader.h"
#include "commands/HostedNodeParts.h"
#include "commands/MixCommandParts.h"

#include "processor/EditorLink.h"
#include "processor/ProgramServices.h"
#include "effects/EffectChain.h"
#include "graph/GraphDoc.h"
#include "graph/engine/HostedNodes.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/SessionGraphs.h"
#include "commands/CommandTracksAndTimeline.h"

#include <optional>

namespace grid = Sonvale::grid;

namespace zibro::commands
{
namespace
{
using namespace mix;

constexpr int openTimeoutMs = 5000;

const juce::String notFxHosted ("\"error: node is not fx.hosted\"");
const juce::String noActiveEditor ("\"error: no active editor\"");

using EmbedHandler = juce::String (*) (ProcessorFacets&, embed::EmbedRing&, const juce::var&);

CommandHandler withRing (EmbedHandler handler)
{
    return [handler] (CommandContext& context, const juce::var& params)
    {
        if (context.processor == nullptr || context.embedRing == nullptr)
            return juce::String ("\"error: no session\"");
        return handler (*context.processor, *context.embedRing, params);
    };
}

struct Selection
{
    ChainEffect* entry = nullptr;
    int trackId = -1, nodeId = -1;
    juce::String error; // a quoted reply when entry is null
};

Selection selectEntry (ProcessorFacets& p, const juce::var& params, bool needsDoc)
{
    Selection s;
    s.trackId = getInt (params, "trackId", CommandTracks (p).getSelectedTrackId());
    const int chainIndex = getInt (params, "chainIndex", -1);
    s.nodeId = getInt (params, "nodeId", -1);
    if (chainIndex < 0 || s.nodeId < 0)
    {
        s.error = quoted ("error: chainIndex and nodeId required");
        return s;
    }
    s.entry = hosted::graphEntryAt (trackChainFor (p, s.trackId), chainIndex, needsDoc);
    if (s.entry == nullptr)
        s.error = quoted ("error: not a NodeGraph effect at chainIndex");
    return s;
}

juce::String embedHostedEditor (ProcessorFacets& p, embed::EmbedRing& ring, const juce::var& params)
{
    const auto s = selectEntry (p, params, false);
    if (s.entry == nullptr)
        return s.error;
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    if (! getBool (params, "open", true))
    {
        const bool ok = p.getPluginHosting().closeHostedPluginEmbed (*s.entry, s.nodeId);
        ring.close();
        reply->setProperty ("ok", ok);
        return objectReply (reply);
    }

    ring.close();
    ring.embedFrameRegionName = embed::ringName;
    if (! ring.embedFrameRegion.create (embed::ringName, embed::ringSlotCount, embed::ringSlotBytes))
    {
        ring.close();
        reply->setProperty ("ok", false);
        reply->setProperty ("reason", "shm create failed");
        return objectReply (reply);
    }
    const auto size = p.getPluginHosting().embedHostedPluginEditorWaiting (
        *s.entry, s.nodeId, embed::ringName, getBool (params, "parkOffscreen", true), openTimeoutMs);
    const bool ok = size.x > 0 && size.y > 0;
    if (! ok)
        ring.close();
    reply->setProperty ("ok", ok);
    reply->setProperty ("shm", ring.embedFrameRegionName);
    reply->setProperty ("w", size.x);
    reply->setProperty ("h", size.y);
    if (! ok)
        reply->setProperty ("reason", hosted::noLiveBackend);
    return objectReply (reply);
}

juce::String embedInput (ProcessorFacets& p, embed::EmbedRing&, const juce::var& params)
{
    const auto s = selectEntry (p, params, false);
    if (s.entry == nullptr)
        return s.error;
    const juce::int64 keysym = params.isObject() && params.hasProperty ("keysym") ? (juce::int64) params["keysym"] : 0;
    const bool ok = p.getPluginHosting().sendHostedPluginEmbedInput (
        *s.entry, s.nodeId, getString (params, "type", "move"), getInt (params, "x", 0), getInt (params, "y", 0),
        getInt (params, "button", 1), getInt (params, "wheelDir", 0), keysym, getInt (params, "modifiers", 0));
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("ok", ok);
    return objectReply (reply);
}

juce::String embedDebugFrame (ProcessorFacets&, embed::EmbedRing& ring, const juce::var& params)
{
    return embed::debugFrameReply (ring, params);
}

// The open editor's calls, none when no editor is open.
EditorLink::Views* mainEditor (ProcessorFacets& p)
{
    auto& views = p.getProgramServices().getEditorLink().views;
    return views.any() ? &views : nullptr;
}

// The hosted node's display name, or nothing when the node is missing or not hosted.
std::optional<juce::String> hostedNodeName (grid::GraphDoc& doc, int nodeId)
{
    const auto* node = hosted::topLevelNode (doc, nodeId);
    if (node == nullptr || ! grid::isHostedPluginKind (node->kind))
        return std::nullopt;
    return grid::hostedplugin::fromPayload (node->payload.get()).displayName;
}

juce::String embedInWindow (ProcessorFacets& p, embed::EmbedRing&, const juce::var& params)
{
    const auto s = selectEntry (p, params, true);
    if (s.entry == nullptr)
        return s.error;
    const auto name = hostedNodeName (*s.entry->graphDoc, s.nodeId);
    if (! name.has_value())
        return notFxHosted;
    if (mainEditor (p) == nullptr)
        return noActiveEditor;
    // The session graph's window would show the effect's layer; that editor
    // is still to come, so nothing is opened and the reply says so.
    return notAvailableYet ("graph_embed_in_window");
}

juce::String embedInstrumentInWindow (ProcessorFacets& p, embed::EmbedRing&, const juce::var& params)
{
    const int trackId = getInt (params, "trackId", CommandTracks (p).getSelectedTrackId());
    const int nodeId = getInt (params, "nodeId", -1);
    if (nodeId < 0)
        return quoted ("error: nodeId required");
    // Registers an empty record for a track that had none, as the processor does on first use.
    auto& graphs = p.getSessionGraphs();
    graphs.getOrCreateTrackGraphInstrument (trackId);
    std::shared_ptr<grid::GraphDoc> doc;
    juce::String patchName;
    if (! graphs.copyTrackGraphInstrumentDoc (trackId, doc, patchName) || doc == nullptr)
        return quoted ("error: track has no grid instrument");
    const auto name = hostedNodeName (*doc, nodeId);
    if (! name.has_value())
        return notFxHosted;
    if (mainEditor (p) == nullptr)
        return noActiveEditor;
    return notAvailableYet ("graph_embed_instrument_in_window");
}
} // namespace

void registerEmbeddedEditorCommands (CommandTable& table)
{
    table.add ("graph_embed_hosted_editor", withRing (embedHostedEditor));
    table.add ("graph_embed_input", withRing (embedInput));
    table.add ("graph_embed_debug_frame", withRing (embedDebugFrame));
    table.add ("graph_embed_in_window", withRing (embedInWindow));
    table.add ("graph_embed_instrument_in_window", withRing (embedInstrumentInWindow));
}
} // namespace zibro::commands
