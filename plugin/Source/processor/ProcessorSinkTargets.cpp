// Parameter sinks: the list of everything a sink node can drive, the writing
// and classification of a sink's target, and the routings of the session
// graph (create, retarget, park, delete, and the look-up and removal of the
// routings that modulate one automation lane). Message thread only; every
// edit of the session graph saves one undo state before and recompiles once
// after.

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/SessionGraphs.h"
#include "graph/engine/SessionGraph.h"
#include "processor/GraphInstrument.h"
#include "processor/TrackList.h"
#include "processor/TrackEffectChains.h"
#include "processor/UndoSteps.h"

#include "graph/NodeRegistry.h"
#include "graph/engine/ControlEngine.h"
#include "effects/BuiltInEffect.h"
#include "effects/EffectChain.h"
#include "graph/GraphDoc.h"
#include "graph/engine/EvalState.h"
#include "model/AutomationLane.h"
#include "model/Track.h"
#include "processor/GraphSinkTargets.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace grid = Sonvale::grid;

namespace
{
// Built with fromUTF8 because the escaped bytes form a character outside ASCII, which the plain
// char constructor of juce::String does not accept.
const juce::String separator = juce::String::fromUTF8 (" \xc2\xb7 ");
constexpr const char* sinkKind = "control.paramsink";

bool isSink (const grid::Node& node) { return node.kind == sinkKind; }

// Returns a pointer into the document's own node list, so it holds only until that list changes.
// The editing methods below therefore look the node up again after saving the undo state or adding
// a node.
grid::Node* findNode (grid::GraphDoc& doc, int id)
{
    for (auto& n : doc.nodes)
        if (n.id.value == id)
            return &n;
    return nullptr;
}

const grid::Node* findNode (const grid::GraphDoc& doc, int id) { return grid::detail::findNode (doc, id); }

// Fills in only the lane type, sub-parameter and track; the effect, node and port fields keep
// their SinkTarget defaults. A caller aiming at an effect parameter or a graph port must set those
// itself.
grid::SinkTarget trackTarget (int trackId, int laneType, int subParam = 0)
{
    grid::SinkTarget t;
    t.laneType = laneType;
    t.subParam = subParam;
    t.trackId = trackId;
    return t;
}

// One entry per control input of every top-level node that is not a structure node.
void addGraphNodeEntries (std::vector<GridSinkTargetOption>& out, const grid::GraphDoc& doc, const juce::String& section,
                          int trackId, int effectIndex, int effectId)
{
    for (const auto& node : doc.nodes)
    {
        if (node.kind.startsWith ("structure."))
            continue;
        const auto nodeLabel = node.name.isNotEmpty() ? node.name : node.kind;
        // The index runs over all ports of the node, not over the control inputs alone, because
        // portIndex is stored in the sink and must keep naming the same port. With an audio input
        // at 0 and a control input at 1, the one entry made has portIndex 1, and an unnamed port
        // reads "port 1".
        for (int p = 0; p < (int) node.ports.size(); ++p)
        {
            const auto& port = node.ports[(size_t) p];
            if (port.carrier != grid::Carrier::control || port.dir != grid::PortDirection::in)
                continue;
            const auto portLabel = port.name.isNotEmpty() ? port.name : "port " + juce::String (p);
            auto t = trackTarget (trackId, 10);
            t.effectIndex = effectIndex;
            t.effectId = effectId;
            t.nodeId = node.id.value;
            t.portIndex = p;
            out.push_back ({ section, nodeLabel + separator + portLabel, t });
        }
    }
}

// The lock is held only while the size is read, so the count is a snapshot. juce::SpinLock is not
// re-entrant: do not call this with the chain's lock already held.
int entryCountLocked (AirwindowsEffectChain& chain)
{
    const juce::SpinLock::ScopedLockType held (chain.lock);
    return (int) chain.effects.size();
}

// Turns a stable effect id into the effect's present position. It takes the chain's lock itself,
// so the same rule applies as for entryCountLocked; classifyGridSink calls the two one after the
// other, not nested.
int positionOfEffectIdLocked (AirwindowsEffectChain& chain, int effectId)
{
    const juce::SpinLock::ScopedLockType held (chain.lock);
    return chain.indexForEffectId (effectId);
}

// Compares what two targets drive, not every field they store. Video targets are equal when their
// destinations are, so differing curve, mode or smoothing does not count.
bool sameTarget (const grid::SinkTarget& a, const grid::SinkTarget& b)
{
    if (a.isVideo != b.isVideo)
        return false;
    if (a.isVideo)
        return a.destination == b.destination;
    if (a.laneType != b.laneType || a.trackId != b.trackId)
        return false;
    // Stable ids decide when both sides have one, and positions only when at least one side lacks
    // it. A sink saved with id 5 at position 0 still equals the option with id 5 at position 2
    // after the effect has moved, while a sink with no id is matched by position alone.
    if (a.effectId >= 0 && b.effectId >= 0 ? a.effectId != b.effectId : a.effectIndex != b.effectIndex)
        return false;
    // A graph port is named by node and port, everything else by its sub-parameter. For lane type
    // 7 that tells Attack (1) from Decay (2); the plain track targets leave it at 0.
    return a.laneType == 10 ? a.nodeId == b.nodeId && a.portIndex == b.portIndex : a.subParam == b.subParam;
}
} // namespace

// Builds the list afresh on each call, track by track: the fixed track parameters, then the ports
// of a graph instrument, then the effects in chain order. An index into the result is therefore
// good only until tracks, effects or graphs change; the target inside an option is what gets
// stored.
std::vector<GridSinkTargetOption> SessionGraphs::enumerateGridSinkTargets()
{
    std::vector<GridSinkTargetOption> out;
    // The graph-instrument records made below never touch the track list, but copy the ids first anyway.
    for (size_t ti = 0; ti < model.tracks.size(); ++ti)
    {
        const auto& track = model.tracks[ti];
        if (track.id < 0)
            continue;
        const int id = track.id;
        const auto trackName = track.name.isNotEmpty() ? track.name : "Track " + juce::String (id + 1);
        const auto fixedSection = trackName + separator + "Track";
        // These lane type and sub-parameter numbers are written into sink payloads and compared
        // with automation lanes, so they must agree with the cases in classifyGridSink and
        // findSessionGraphModulationsForTarget. A new lane type added here alone would be
        // classified as unsupported.
        const std::pair<const char*, grid::SinkTarget> fixed[] = {
            { "Volume", trackTarget (id, 0) },        { "Pan", trackTarget (id, 1) },
            { "Mute", trackTarget (id, 11) },         { "Reverb Size", trackTarget (id, 12) },
            { "Reverb Mix", trackTarget (id, 13) },   { "Attack", trackTarget (id, 7, 1) },
            { "Decay", trackTarget (id, 7, 2) },      { "Sustain", trackTarget (id, 7, 3) },
            { "Release", trackTarget (id, 7, 4) },
        };
        for (const auto& [label, target] : fixed)
            out.push_back ({ fixedSection, label, target });

        // The instrument record is asked for only on tracks that play a node graph, since the call
        // may create one.
        if (track.synthType == Sonvale::SynthType::NodeGraph)
        {
            const auto& record = getOrCreateTrackGraphInstrument (id);
            if (record.doc != nullptr)
                addGraphNodeEntries (out, *record.doc,
                                     trackName + separator + (record.name.isNotEmpty() ? record.name : juce::String ("Instrument")),
                                     id, -1, -1);
        }

        auto* chain = owner.getTrackEffectChains().getEffectChain (id);
        if (chain == nullptr)
            continue;
        const int count = entryCountLocked (*chain);
        for (int pos = 0; pos < count && pos < (int) chain->effects.size(); ++pos)
        {
            const auto& e = chain->effects[(size_t) pos];
            // The effect's kind fixes the lane type of its entries: 8 for built-in effects, 6 for
            // hosted plug-ins and 10 for the ports of a graph effect. Position and stable id are
            // both stored, so that the effect can still be found by id after it moves.
            switch (e.kind)
            {
                case ChainEffect::Type::builtIn:
                {
                    if (e.airwindows == nullptr && e.builtIn == nullptr)
                        break;
                    const auto section = trackName + separator + e.getDisplayName();
                    auto* fx = e.builtInEffect();
                    // An entry may hold either of two effect objects. The parameter count comes
                    // from the first when it is set, otherwise from the second, which the check
                    // above has shown to be non-null.
                    const int params = e.airwindows != nullptr ? e.airwindows->nParams : e.builtIn->getNumParameters();
                    for (int k = 0; k < params; ++k)
                    {
                        juce::String label;
                        if (fx != nullptr)
                        {
                            char text[zibro::fx::BuiltInEffect::textCapacity] = {};
                            fx->getParameterName (k, text);
                            // Ends the text in the last byte whatever the effect wrote, so a name
                            // that fills the whole buffer cannot make fromUTF8 read past it.
                            text[zibro::fx::BuiltInEffect::textCapacity - 1] = 0;
                            label = juce::String::fromUTF8 (text);
                        }
                        if (label.isEmpty())
                            label = "Param " + juce::String (k + 1);
                        auto t = trackTarget (id, 8, k);
                        t.effectIndex = pos;
                        t.effectId = e.stableId;
                        out.push_back ({ section, label, t });
                    }
                    break;
                }
                case ChainEffect::Type::hostedPlugin:
                {
                    if (e.hosted == nullptr)
                        break;
                    const auto section = trackName + separator + (e.pluginName.isNotEmpty() ? e.pluginName : juce::String ("VST3"));
                    const auto& params = e.hosted->getParameters();
                    for (int k = 0; k < params.size(); ++k)
                    {
                        auto label = params[k] != nullptr ? params[k]->getName (64) : juce::String();
                        if (label.isEmpty())
                            label = "Param " + juce::String (k + 1);
                        auto t = trackTarget (id, 6, k);
                        t.effectIndex = pos;
                        t.effectId = e.stableId;
                        out.push_back ({ section, label, t });
                    }
                    break;
                }
                case ChainEffect::Type::nodeGraph:
                    if (e.graphDoc != nullptr)
                        addGraphNodeEntries (out, *e.graphDoc,
                                             trackName + separator + (e.graphName.isNotEmpty() ? e.graphName : juce::String ("Patch")),
                                             id, pos, e.stableId);
                    break;
            }
        }
    }
    return out;
}

// Matches with sameTarget against a freshly built list, so the result belongs to the list
// enumerateGridSinkTargets gives at this moment. It is -1 for a missing node, for a node that is
// not a sink and for a target with no matching option.
int SessionGraphs::gridSinkCurrentOptionIndex (int sinkNodeId)
{
    const auto* node = findNode (sessionGraph.doc, sinkNodeId);
    if (node == nullptr || ! isSink (*node))
        return -1;
    const auto target = grid::detail::resolveSinkTarget (*node);
    const auto options = enumerateGridSinkTargets();
    for (size_t i = 0; i < options.size(); ++i)
        if (sameTarget (target, options[i].target))
            return (int) i;
    return -1;
}

// Works on the stored payload alone and changes nothing. Resolved means that the place the target
// names can be found: a track by its id, an effect in that track's chain, or a destination text
// for video.
int SessionGraphs::classifyGridSink (const grid::Node& node) const
{
    if (! isSink (node))
        return (int) GridSinkState::notASink;
    const auto t = grid::detail::resolveSinkTarget (node);
    if (t.isVideo)
        return (int) (t.destination.isNotEmpty() ? GridSinkState::resolved : GridSinkState::targetNotFound);

    auto& self = owner; // the chain look-up is not const; nothing changes
    auto effectFound = [&] {
        if (owner.getTrackList().trackIndexForId (t.trackId) < 0)
            return false;
        auto* chain = self.getTrackEffectChains().getEffectChain (t.trackId);
        if (chain == nullptr)
            return false;
        // An id wins over the position and there is no falling back: if id 5 has left the chain,
        // the sink counts as not found even when another effect now stands at its old position.
        // The range test then covers a stored position beyond the end of a chain that has become
        // shorter.
        const int pos = t.effectId >= 0 ? positionOfEffectIdLocked (*chain, t.effectId) : t.effectIndex;
        return pos >= 0 && pos < entryCountLocked (*chain);
    };
    switch (t.laneType)
    {
        case 6:
        case 8: return (int) (effectFound() ? GridSinkState::resolved : GridSinkState::targetNotFound);
        case 10:
            if (t.nodeId < 0 || t.portIndex < 0)
                return (int) GridSinkState::targetNotFound;
            // With neither an effect position nor an id the port belongs to the track's
            // instrument, so there is no chain entry to look for. The instrument's graph is not
            // opened here.
            if (t.effectIndex < 0 && t.effectId < 0)
                return (int) GridSinkState::resolved;
            return (int) (effectFound() ? GridSinkState::resolved : GridSinkState::targetNotFound);
        case 0:
        case 1:
        case 7:
        case 11:
        case 12:
        case 13: return (int) (owner.getTrackList().trackIndexForId (t.trackId) >= 0 ? GridSinkState::resolved : GridSinkState::targetNotFound);
        default: return (int) GridSinkState::unsupportedSinkKind;
    }
}

// Swaps in an edited copy of the payload instead of changing it in place. The payload is held by
// shared pointer, so another holder of the old element keeps seeing the old target. Copying also
// preserves attributes not written here, including those of the other sink form when a sink
// changes between audio and video; sinkKind records which form was written last.
void SessionGraphs::writeSinkTargetPayload (grid::Node& node, const grid::SinkTarget& t)
{
    auto element = node.payload != nullptr ? std::make_shared<juce::XmlElement> (*node.payload)
                                           : std::make_shared<juce::XmlElement> (grid::nodeParamsTag);
    if (t.isVideo)
    {
        element->setAttribute ("sinkKind", "video");
        element->setAttribute ("destination", t.destination);
        element->setAttribute ("curve", t.curve);
        element->setAttribute ("mode", t.mode);
        element->setAttribute ("smoothing", (double) t.smoothing);
    }
    else
    {
        element->setAttribute ("sinkKind", "audio");
        element->setAttribute ("laneType", t.laneType);
        element->setAttribute ("subParam", t.subParam);
        element->setAttribute ("trackId", t.trackId);
        element->setAttribute ("effectIndex", t.effectIndex);
        element->setAttribute ("effectId", t.effectId);
        element->setAttribute ("nodeId", t.nodeId);
        element->setAttribute ("portIndex", t.portIndex);
    }
    node.payload = std::move (element);
}

// Checks the node before saving the undo state, so a wrong id leaves neither an undo step nor a
// recompile behind.
void SessionGraphs::applyGridSinkTarget (int sinkNodeId, const grid::SinkTarget& target)
{
    auto* node = findNode (sessionGraph.doc, sinkNodeId);
    if (node == nullptr || ! isSink (*node))
        return;
    owner.getUndoSteps().saveUndoState();
    // The undo snapshot may have touched the document's storage: look the node up again.
    node = findNode (sessionGraph.doc, sinkNodeId);
    if (node == nullptr)
        return;
    writeSinkTargetPayload (*node, target);
    sessionGraph.recompile();
}

// Returns the new sink's id, or -1 when the source is missing or the port is not a control output.
// Both are checked before the undo state is saved, so a refused request leaves no step in the
// history.
int SessionGraphs::createSessionGraphRouting (int sourceNodeId, int sourcePort, const grid::SinkTarget& target)
{
    const auto* source = findNode (sessionGraph.doc, sourceNodeId);
    if (source == nullptr || sourcePort < 0 || sourcePort >= (int) source->ports.size())
        return -1;
    const auto& port = source->ports[(size_t) sourcePort];
    if (port.carrier != grid::Carrier::control || port.dir != grid::PortDirection::out)
        return -1;
    // The position is copied out now because source points into the node list, which the undo save
    // and the added node may move. A source at (100, 40) puts its sink at (300, 40).
    const double x = source->x + 200.0, y = source->y;
    owner.getUndoSteps().saveUndoState();
    const int sinkId = grid::addNodeOfKind (sessionGraph.doc, sinkKind, x, y).value;
    if (sinkId < 0)
        return -1;
    // The sink is fed through its port 0. The edge and the payload are both in place before the
    // single recompile, so the engine is not built from a sink without its target.
    sessionGraph.doc.addEdge ({ sourceNodeId, sourcePort }, { sinkId, 0 }, grid::Carrier::control);
    if (auto* sink = findNode (sessionGraph.doc, sinkId))
        writeSinkTargetPayload (*sink, target);
    sessionGraph.recompile();
    return sinkId;
}

// Takes the target away but keeps the sink node and the edge into it, so the modulation can be
// aimed elsewhere later with applyGridSinkTarget.
void SessionGraphs::parkSessionGraphRouting (int sinkNodeId)
{
    auto* node = findNode (sessionGraph.doc, sinkNodeId);
    if (node == nullptr || ! isSink (*node))
        return;
    const auto current = grid::detail::resolveSinkTarget (*node);
    // A graph-port target needs its node and port; every other audio target names its track.
    const bool drivesSomething = current.isVideo            ? current.destination.isNotEmpty()
                                 : current.laneType == 10 ? current.nodeId >= 0 && current.portIndex >= 0
                                                          : current.trackId >= 0;
    // A sink that drives nothing is left alone, so parking a video sink twice adds only one undo
    // step.
    if (! drivesSomething)
        return;
    grid::SinkTarget parked;
    if (current.isVideo)
    {
        // Only the destination is cleared; curve, mode and smoothing stay for the next
        // destination. An empty destination is what classifyGridSink reports as not found.
        parked = current;
        parked.destination = {};
    }
    else
    {
        parked.laneType = 10;
    }
    owner.getUndoSteps().saveUndoState();
    if (auto* again = findNode (sessionGraph.doc, sinkNodeId))
        writeSinkTargetPayload (*again, parked);
    sessionGraph.recompile();
}

void SessionGraphs::deleteSessionGraphRouting (int sinkNodeId)
{
    const auto* node = findNode (sessionGraph.doc, sinkNodeId);
    if (node == nullptr || ! isSink (*node))
        return;
    owner.getUndoSteps().saveUndoState();
    sessionGraph.doc.removeNode (grid::NodeId (sinkNodeId));
    sessionGraph.recompile();
}

// Finds the node of the session graph that stands for the device a sink drives, and returns the
// first match or -1. A target without effect position and id leads to the track's instrument node,
// and that includes plain track targets such as volume.
int SessionGraphs::sessionGraphPortalForSink (int sinkNodeId) const
{
    const auto* node = findNode (sessionGraph.doc, sinkNodeId);
    if (node == nullptr || ! isSink (*node))
        return -1;
    const auto t = grid::detail::resolveSinkTarget (*node);
    if (t.isVideo || t.trackId < 0)
        return -1;
    const bool wantsInstrument = t.effectIndex < 0 && t.effectId < 0;
    int wantedEffectId = t.effectId;
    // Device nodes name their effect by stable id, so a target that has only a position is
    // translated first: position 1 holding id 12 becomes a search for effectId 12. If the position
    // is empty the id stays negative and no effect node matches.
    if (! wantsInstrument && wantedEffectId < 0)
        if (auto* chain = owner.getTrackEffectChains().getEffectChain (t.trackId))
            if (const auto* e = chain->getChainEffect (t.effectIndex))
                wantedEffectId = e->stableId;
    for (const auto& n : sessionGraph.doc.nodes)
    {
        if (n.kind != "structure.deviceref" || n.payload == nullptr)
            continue;
        if (grid::detail::readIntAttribute (*n.payload, "trackId", -1) != t.trackId)
            continue;
        const auto ref = n.payload->getStringAttribute ("ref");
        if (wantsInstrument ? ref == "instrument"
                            : (wantedEffectId >= 0 && ref == "effect"
                               && grid::detail::readIntAttribute (*n.payload, "effectId", -1) == wantedEffectId))
            return n.id.value;
    }
    return -1;
}

// Lists the sinks that drive the same thing as the given lane, each with a label for its source.
// It reads the stored targets only; nothing is compiled or changed.
std::vector<ModulationOnTarget> SessionGraphs::findSessionGraphModulationsForTarget (const Automation::LaneId& lane) const
{
    auto& self = owner; // chain look-ups only
    auto idAt = [&self] (int trackId, int index) {
        if (index < 0 || self.getTrackList().trackIndexForId (trackId) < 0)
            return -1;
        auto* chain = self.getTrackEffectChains().getEffectChain (trackId);
        const auto* e = chain != nullptr ? chain->getChainEffect (index) : nullptr;
        return e != nullptr ? e->stableId : -1;
    };
    // The lane names its effect by position while a sink may name it by id, so both are turned
    // into stable ids before comparing. A sink storing id 12 matches a lane at position 2 when the
    // effect there has id 12, even if the sink's own stored position is 0.
    const int laneEffectId = idAt (lane.trackId, lane.effectIndex);

    std::vector<ModulationOnTarget> found;
    const auto& doc = sessionGraph.doc;
    for (const auto& node : doc.nodes)
    {
        if (! isSink (node))
            continue;
        const auto t = grid::detail::resolveSinkTarget (node);
        if (t.isVideo || t.laneType != lane.type || t.trackId != lane.trackId)
            continue;
        const int targetEffectId = t.effectId >= 0 ? t.effectId : idAt (t.trackId, t.effectIndex);
        bool matches = false;
        switch (t.laneType)
        {
            case 0:
            case 1:
            case 11:
            case 12:
            case 13: matches = true; break;
            case 7: matches = t.subParam == lane.subParam; break;
            case 6:
            // The lane's effect must really exist here, because idAt gives -1 for an absent one
            // and two absent effects would otherwise compare as equal.
            case 8: matches = laneEffectId >= 0 && t.subParam == lane.subParam && targetEffectId == laneEffectId; break;
            case 10:
                // No such test for graph ports: -1 on both sides is the normal case of a port in
                // the track's instrument.
                matches = targetEffectId == laneEffectId && t.nodeId == lane.nodeId && t.portIndex == lane.portIndex;
                break;
            default: break;
        }
        if (! matches)
            continue;
        juce::String label;
        for (const auto& edge : doc.edges)
        {
            // Feedback edges are passed over, and the search stops at the first other edge into
            // the sink, so one source gives the label. Without such an edge the sink is still
            // reported, with an empty label.
            if (edge.isFeedback || edge.to.node != node.id.value)
                continue;
            if (const auto* from = findNode (doc, edge.from.node))
            {
                label = from->name;
                if (label.isEmpty())
                {
                    label = from->kind;
                    if (label.startsWith ("control."))
                        label = label.substring (8);
                    else if (label.startsWith ("score."))
                        label = label.substring (6);
                }
            }
            break;
        }
        found.push_back ({ node.id.value, label });
    }
    return found;
}

// Returns how many sinks were removed. The ids are collected before the first removal, so the node
// list is not walked while it shrinks, and one undo step brings all of them back. With no match it
// returns 0 and leaves history and engine untouched.
int SessionGraphs::removeSessionGraphModulationForTarget (const Automation::LaneId& lane)
{
    const auto found = findSessionGraphModulationsForTarget (lane);
    if (found.empty())
        return 0;
    owner.getUndoSteps().saveUndoState();
    for (const auto& m : found)
        sessionGraph.doc.removeNode (grid::NodeId (m.sinkNodeId));
    sessionGraph.recompile();
    return (int) found.size();
}
