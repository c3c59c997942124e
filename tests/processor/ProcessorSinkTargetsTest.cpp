/*
 * Checks how graph sinks find the parameters they modulate: the list of possible targets, the
 * routings made from it, and the classification of a sink's target. The tests change tracks,
 * effect chains and the session graph's document on a SinkRig, then ask SessionGraphs for the
 * result. A target is a lane type plus a track, refined by an effect, a node and port, or a
 * sub-parameter, with -1 for a part that does not apply. List order is part of what is checked,
 * since entries are compared by position. Routing edits are also measured by the undo depth, which
 * must grow by one for a change and stay put for a refused or empty one.
 */
#include "processor/ProcessorFacets.h"
#include "processor/SessionGraphs.h"
#include "graph/engine/SessionGraph.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"

#include "graph/NodeRegistry.h"
#include "graph/engine/ControlEngine.h"
#include "support/UndoDepth.h"
#include "support/ScopedTempHome.h"
#include "support/TestEffects.h"
#include "effects/BuiltInEffect.h"
#include "effects/EffectChain.h"
#include "graph/GraphDoc.h"
#include "graph/engine/EvalState.h"
#include "model/AutomationLane.h"
#include "model/Track.h"
#include "processor/GraphSinkTargets.h"
#include "synth/va/Oscillators.h"

#include "support/LatencyEntry.h"

#include <gtest/gtest.h>

#include <cstring>

namespace grid = Sonvale::grid;

namespace
{
const ProcessorFlavour flavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");
// A middle dot between two spaces. It is two bytes in UTF-8, so it goes through fromUTF8; the
// plain char constructor of juce::String expects ASCII.
const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");

// Member order matters: the temporary home is set up before the processor that uses it and removed
// after it, and p refers to what owned holds.
struct SinkRig
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned = createProcessor (flavour);
    ProcessorFacets& p = *owned;
    size_t undos() const { return zibrotest::undoDepth (p); }
    grid::GraphDoc& graph() { return p.getSessionGraphs().getSessionGraph().doc; }
    // Looks the node up anew on each call, so no pointer is kept across an edit that may move the
    // nodes. A removed id gives null, which the deletion checks rely on.
    const grid::Node* node (int id) { return grid::detail::findNode (graph(), id); }
    // Edits the document directly, not through the SessionGraphs routing calls, and returns the
    // plain id number those calls take.
    int addNode (const char* kind, double x = 10, double y = 20) { return grid::addNodeOfKind (graph(), kind, x, y).value; }
};

// Keeps the order of the full list, so the tests can compare entries by index.
std::vector<GridSinkTargetOption> optionsOfTrack (const std::vector<GridSinkTargetOption>& all, int trackId)
{
    std::vector<GridSinkTargetOption> out;
    for (const auto& o : all)
        if (o.target.trackId == trackId)
            out.push_back (o);
    return out;
}

// A built-in effect with one named and one unnamed parameter.
class TwoKnobs final : public zibro::fx::BuiltInEffect
{
public:
    TwoKnobs() : zibro::fx::BuiltInEffect (2) {}
    juce::String getName() const override { return "Knobs"; }
    void processReplacing (float**, float**, int) override {}
    float getParameter (int) const override { return 0.0f; }
    void setParameter (int, float) override {}
    // For index 1 the text is left untouched; the listing then has to make up the label "Param 2",
    // counting from one.
    void getParameterName (int index, char* text) const override
    {
        if (index == 0)
            std::strcpy (text, "Drive");
    }
};
} // namespace

TEST (ProcessorSinkTargets, PlainTrackListsNineFixedEntries)
{
    SinkRig rig;
    auto& tracks = rig.p.getTrackSettings().getTracksForEdit();
    // The filter below asks for track id 0, so the test stops here if the first track has another
    // id.
    ASSERT_EQ (tracks[0].id, 0);
    // Without a name the section title falls back to the track's number, "Track 1".
    tracks[0].name = {};
    tracks[0].synthType = Sonvale::SynthType::SoundFont;
    const int hiddenId = tracks[1].id;
    tracks[1].id = -4; // a negative id contributes nothing
    const auto all = rig.p.getSessionGraphs().enumerateGridSinkTargets();
    // The borrowed id is put back as soon as the list is taken, so the project is whole again for
    // the rest of the test.
    tracks[1].id = hiddenId;
    EXPECT_TRUE (optionsOfTrack (all, -4).empty());

    const auto mine = optionsOfTrack (all, 0);
    struct Want
    {
        const char* label;
        int lane, sub;
    };
    // The four envelope stages share lane 7 and differ by sub-parameter, 1 for attack to 4 for
    // release; the other entries have a lane of their own and sub-parameter 0.
    const Want want[] = { { "Volume", 0, 0 },     { "Pan", 1, 0 },     { "Mute", 11, 0 },
                          { "Reverb Size", 12, 0 }, { "Reverb Mix", 13, 0 }, { "Attack", 7, 1 },
                          { "Decay", 7, 2 },      { "Sustain", 7, 3 }, { "Release", 7, 4 } };
    // An assertion, not an expectation, because the loop below indexes nine entries.
    ASSERT_EQ (mine.size(), 9u);
    // Two spaces and a two-byte dot make 4 bytes; a wrongly decoded dot would be longer and would
    // spoil the section titles on both sides.
    EXPECT_EQ (dot.getNumBytesAsUTF8(), 4u);
    for (size_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ (mine[i].section, "Track 1" + dot + "Track");
        EXPECT_EQ (mine[i].label, want[i].label);
        EXPECT_EQ (mine[i].target.laneType, want[i].lane);
        EXPECT_EQ (mine[i].target.subParam, want[i].sub);
        EXPECT_EQ (mine[i].target.effectIndex, -1);
        EXPECT_EQ (mine[i].target.nodeId, -1);
        EXPECT_EQ (mine[i].target.curve, "Linear");
        EXPECT_EQ (mine[i].target.mode, "Add");
    }
}

TEST (ProcessorSinkTargets, PatchNodesAndChainEntriesAreListed)
{
    SinkRig rig;
    auto& p = rig.p;
    auto& track = p.getTrackSettings().getTracksForEdit()[0];
    track.name = "Lead";
    track.synthType = Sonvale::SynthType::NodeGraph;
    const int id = track.id;

    // A graph-instrument track without a patch: its record is made, no node entries.
    EXPECT_EQ (p.getSessionGraphs().trackGraphInstrumentScope (id), 0);
    // The scope is 0 before this call and non-zero after it, so listing the targets is not a pure
    // read: it creates the missing record.
    EXPECT_EQ (optionsOfTrack (p.getSessionGraphs().enumerateGridSinkTargets(), id).size(), 9u);
    EXPECT_NE (p.getSessionGraphs().trackGraphInstrumentScope (id), 0);

    // The expectations below read node 1 of the default document as the oscillator and node 2 as
    // the envelope; a change in that order breaks them.
    auto doc = SessionGraphs::makeDefaultGraphInstrumentDoc();
    grid::addNodeOfKind (*doc, "structure.deviceref", 0, 0); // never listed
    // A port without a name must be listed by its index, here as "port 0".
    doc->nodes[2].ports[0].name = {};                       // the envelope's gate
    p.getSessionGraphs().setTrackGraphInstrumentDoc (id, doc, {});

    auto* chain = p.getTrackEffectChains().getEffectChain (id);
    ASSERT_NE (chain, nullptr);
    ChainEffect knobs;
    knobs.kind = ChainEffect::Type::builtIn;
    knobs.builtIn = std::make_unique<TwoKnobs>();
    // The chain takes the effect over and returns its id. The id is separate from the position in
    // the chain, which is 0 for this first effect and 1 for the plugin added next.
    const int knobsId = chain->addEffect (std::move (knobs));
    zibrotest::addPluginWithUnnamedParameter (*chain, "id");

    const auto mine = optionsOfTrack (p.getSessionGraphs().enumerateGridSinkTargets(), id);
    // Nine fixed entries, three patch ports, two knob parameters and one plugin parameter: 15 in
    // all. The device reference node adds nothing.
    ASSERT_EQ (mine.size(), 9u + 3u + 2u + 1u);
    struct Want
    {
        juce::String section, label;
        int lane, effectIndex, nodeId, port, sub;
    };
    const int osc = doc->nodes[1].id.value, env = doc->nodes[2].id.value;
    // Columns after the label are lane, effect position, node id, port and sub-parameter. The port
    // is the index in the node's own port list, so "pitch" keeps 2 although it is the second port
    // listed. Built-in effects use lane 8, plugins lane 6, and both put the parameter index in the
    // sub-parameter.
    const Want want[] = {
        { "Lead" + dot + "Patch", "Oscillator" + dot + "fm", 10, -1, osc, 0, 0 },
        { "Lead" + dot + "Patch", "Oscillator" + dot + "pitch", 10, -1, osc, 2, 0 },
        { "Lead" + dot + "Patch", "Envelope" + dot + "port 0", 10, -1, env, 0, 0 },
        { "Lead" + dot + "Knobs", "Drive", 8, 0, -1, -1, 0 },
        { "Lead" + dot + "Knobs", "Param 2", 8, 0, -1, -1, 1 },
        { "Lead" + dot + "VST3", "Param 1", 6, 1, -1, -1, 0 },
    };
    for (size_t i = 0; i < std::size (want); ++i)
    {
        // Skips the nine fixed entries; the six rows then cover indices 9 to 14, the rest of the
        // list.
        const auto& o = mine[9 + i];
        EXPECT_EQ (o.section, want[i].section) << i;
        EXPECT_EQ (o.label, want[i].label) << i;
        EXPECT_EQ (o.target.laneType, want[i].lane) << i;
        EXPECT_EQ (o.target.effectIndex, want[i].effectIndex) << i;
        EXPECT_EQ (o.target.nodeId, want[i].nodeId) << i;
        EXPECT_EQ (o.target.portIndex, want[i].port) << i;
        EXPECT_EQ (o.target.subParam, want[i].sub) << i;
    }
    // Index 12 is the first knob entry, after nine fixed and three patch ones. The target carries
    // the effect's id beside its position, so it can still be found when the position no longer
    // fits.
    EXPECT_EQ (mine[12].target.effectId, knobsId);
}

TEST (ProcessorSinkTargets, RoutingEditsSaveOneUndoStepEach)
{
    SinkRig rig;
    auto& p = rig.p;
    const int track = p.getTrackSettings().getTracks()[0].id;
    const int lfo = rig.addNode ("control.lfo", 100, 50);
    const int audioSource = rig.addNode ("audio.osc");
    // The nodes went into the document directly, so the graph is recompiled by hand before the
    // routing calls work on it.
    p.getSessionGraphs().getSessionGraph().recompile();

    // Just the track is filled in; the default lane is volume, as the label check further down
    // confirms.
    grid::SinkTarget volume;
    volume.trackId = track;
    // Undo depth is compared with this baseline, so steps saved earlier do not matter.
    const size_t before = rig.undos();
    // Not a control output: the audio output of an oscillator, an input port, a missing port.
    EXPECT_EQ (p.getSessionGraphs().createSessionGraphRouting (audioSource, 1, volume), -1);
    EXPECT_EQ (p.getSessionGraphs().createSessionGraphRouting (audioSource, 0, volume), -1);
    EXPECT_EQ (p.getSessionGraphs().createSessionGraphRouting (lfo, 5, volume), -1);
    // The three refused calls must leave no undo step behind.
    EXPECT_EQ (rig.undos(), before);

    const int sink = p.getSessionGraphs().createSessionGraphRouting (lfo, 0, volume);
    ASSERT_GE (sink, 0);
    EXPECT_EQ (rig.undos(), before + 1);
    // The new sink lands 200 to the right of its source at the same height: the LFO at (100, 50)
    // gives (300, 50).
    EXPECT_EQ (rig.node (sink)->x, 300.0);
    EXPECT_EQ (rig.node (sink)->y, 50.0);
    EXPECT_EQ (p.getSessionGraphs().classifyGridSink (*rig.node (sink)), (int) GridSinkState::resolved);
    EXPECT_EQ (p.getSessionGraphs().classifyGridSink (*rig.node (lfo)), (int) GridSinkState::notASink);
    // The result is an index into the list enumerateGridSinkTargets returns, or -1 for no match,
    // so it is checked before the cast to size_t.
    const int volumeIndex = p.getSessionGraphs().gridSinkCurrentOptionIndex (sink);
    ASSERT_GE (volumeIndex, 0);
    EXPECT_EQ (p.getSessionGraphs().enumerateGridSinkTargets()[(size_t) volumeIndex].label, "Volume");

    Automation::LaneId volumeLane;
    // Lane ids use the same numbers as the target's laneType: 0 is volume, and 1, used further
    // down, is pan.
    volumeLane.type = 0;
    volumeLane.trackId = track;
    auto found = p.getSessionGraphs().findSessionGraphModulationsForTarget (volumeLane);
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0].sinkNodeId, sink);
    EXPECT_EQ (found[0].sourceLabel, "LFO");

    // Retarget to a graph node port, then park it twice: one undo step, then none.
    grid::SinkTarget port;
    port.laneType = 10;
    port.trackId = track;
    port.nodeId = 3;
    port.portIndex = 0;
    p.getSessionGraphs().applyGridSinkTarget (sink, port);
    EXPECT_EQ (rig.undos(), before + 2);
    // The sink has left the volume lane, so a search by that lane must no longer find it.
    EXPECT_TRUE (p.getSessionGraphs().findSessionGraphModulationsForTarget (volumeLane).empty());
    p.getSessionGraphs().parkSessionGraphRouting (sink);
    EXPECT_EQ (rig.undos(), before + 3);
    // The sink is already parked, so nothing changes and the depth stays at before + 3.
    p.getSessionGraphs().parkSessionGraphRouting (sink);
    EXPECT_EQ (rig.undos(), before + 3);
    ASSERT_NE (rig.node (sink), nullptr);
    // Parking keeps the node and takes away just its target, so the sink can be given a new one
    // later, as the next step does.
    EXPECT_EQ (p.getSessionGraphs().classifyGridSink (*rig.node (sink)), (int) GridSinkState::targetNotFound);
    EXPECT_EQ (rig.graph().edges.size(), 1u); // the feeding edge stays

    // A routing on a track's own setting parks too, and stops modulating its lane.
    p.getSessionGraphs().applyGridSinkTarget (sink, volume);
    EXPECT_EQ (rig.undos(), before + 4);
    p.getSessionGraphs().parkSessionGraphRouting (sink);
    EXPECT_EQ (rig.undos(), before + 5);
    EXPECT_TRUE (p.getSessionGraphs().findSessionGraphModulationsForTarget (volumeLane).empty());

    // Two routings on the volume lane, one of them fed by a removed source.
    p.getSessionGraphs().applyGridSinkTarget (sink, volume);
    const int second = p.getSessionGraphs().createSessionGraphRouting (lfo, 0, volume);
    // Two steps on top of before + 5: one for pointing the parked sink at volume again, one for
    // the second routing.
    EXPECT_EQ (rig.undos(), before + 7);
    const int constant = rig.addNode ("control.const");
    const int gone = p.getSessionGraphs().createSessionGraphRouting (constant, 0, volume);
    // Takes away the source but not the sink it fed. The routing must still be found, with an
    // empty source label.
    rig.graph().removeNode (grid::NodeId (constant));
    found = p.getSessionGraphs().findSessionGraphModulationsForTarget (volumeLane);
    // The lane now has three sinks, found in the order they were created: sink, second and gone.
    ASSERT_EQ (found.size(), 3u);
    EXPECT_EQ (found[2].sinkNodeId, gone);
    EXPECT_TRUE (found[2].sourceLabel.isEmpty());

    const size_t beforeRemove = rig.undos();
    Automation::LaneId pan = volumeLane;
    pan.type = 1;
    // No routing targets pan, so the count is 0 and no undo step is saved.
    EXPECT_EQ (p.getSessionGraphs().removeSessionGraphModulationForTarget (pan), 0);
    EXPECT_EQ (rig.undos(), beforeRemove);
    // Three routings go in one call and one undo step, so a single undo covers the whole removal.
    EXPECT_EQ (p.getSessionGraphs().removeSessionGraphModulationForTarget (volumeLane), 3);
    EXPECT_EQ (rig.undos(), beforeRemove + 1);
    EXPECT_EQ (rig.node (sink), nullptr);
    EXPECT_EQ (rig.node (second), nullptr);

    // Deleting: nothing for a non-sink, one step for a sink.
    const int last = p.getSessionGraphs().createSessionGraphRouting (lfo, 0, volume);
    const size_t beforeDelete = rig.undos();
    p.getSessionGraphs().deleteSessionGraphRouting (lfo);
    EXPECT_EQ (rig.undos(), beforeDelete);
    p.getSessionGraphs().deleteSessionGraphRouting (last);
    EXPECT_EQ (rig.undos(), beforeDelete + 1);
    EXPECT_EQ (rig.node (last), nullptr);
    // Deleting a sink must take its incoming edge along; an edge left over from any of the
    // routings above would show here.
    EXPECT_TRUE (rig.graph().edges.empty());
}

TEST (ProcessorSinkTargets, ClassificationAndPortals)
{
    SinkRig rig;
    auto& p = rig.p;
    const int track = p.getTrackSettings().getTracks()[0].id;
    auto* chain = p.getTrackEffectChains().getEffectChain (track);
    ChainEffect knobs;
    knobs.kind = ChainEffect::Type::builtIn;
    knobs.builtIn = std::make_unique<TwoKnobs>();
    // This effect sits at position 0 of the chain; the cases below set its id against right and
    // wrong positions.
    const int effectId = chain->addEffect (std::move (knobs));

    // Builds a sink that is not part of the graph: classification works from the node passed in
    // and its payload.
    auto sinkWith = [&] (const grid::SinkTarget& t) {
        grid::Node n;
        n.kind = "control.paramsink";
        SessionGraphs::writeSinkTargetPayload (n, t);
        return n;
    };
    // The defaults of -1 leave a part unset, so each case spells out just what it tests.
    auto target = [&] (int lane, int trackId, int effectIndex = -1, int fxId = -1, int nodeId = -1, int port = -1) {
        grid::SinkTarget t;
        t.laneType = lane;
        t.trackId = trackId;
        t.effectIndex = effectIndex;
        t.effectId = fxId;
        t.nodeId = nodeId;
        t.portIndex = port;
        return t;
    };
    grid::SinkTarget video;
    video.isVideo = true;
    // Differs from the plain video target by its destination alone, which decides between resolved
    // and not found.
    grid::SinkTarget screen = video;
    screen.destination = "opacity";
    struct Case
    {
        grid::SinkTarget t;
        GridSinkState want;
    };
    // Position 3 is past the end of the chain, so it fails alone but resolves together with the
    // real id. An unknown id is not found even though position 0 exists. Lane 10 needs both a node
    // and a port, and it is refused when an effect position is given too. Lane 3 is a kind that
    // sinks do not support, which is reported apart from a missing target.
    const Case cases[] = {
        { target (0, track), GridSinkState::resolved },
        { target (13, 999), GridSinkState::targetNotFound },
        { target (8, track, 0), GridSinkState::resolved },
        { target (8, track, 3), GridSinkState::targetNotFound },
        { target (8, track, 3, effectId), GridSinkState::resolved }, // the id wins over the position
        { target (6, track, 0, effectId + 5), GridSinkState::targetNotFound },
        { target (10, track, -1, -1, 4, 0), GridSinkState::resolved },
        { target (10, track, -1, -1, 4, -1), GridSinkState::targetNotFound },
        { target (10, track, 1, -1, 4, 0), GridSinkState::targetNotFound },
        { target (3, track), GridSinkState::unsupportedSinkKind },
        { video, GridSinkState::targetNotFound },
        { screen, GridSinkState::resolved },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (p.getSessionGraphs().classifyGridSink (sinkWith (cases[i].t)), (int) cases[i].want) << i;

    // The payload keeps attributes of the other kind and reads back the same.
    auto n = sinkWith (screen);
    // Turns the video sink into an effect sink on the same payload; the video flag has to be
    // switched off, or the read-back below would still report a video target.
    SessionGraphs::writeSinkTargetPayload (n, target (8, track, 0, effectId));
    EXPECT_EQ (n.payload->getStringAttribute ("destination"), "opacity");
    const auto back = grid::detail::resolveSinkTarget (n);
    EXPECT_FALSE (back.isVideo);
    EXPECT_EQ (back.effectId, effectId);

    // Portals: the instrument portal for an instrument-node target, the effect one by id or position.
    auto portal = [&] (const char* ref, int fxId) {
        const int id = rig.addNode ("structure.deviceref");
        auto payload = std::make_shared<juce::XmlElement> ("NodeParams");
        payload->setAttribute ("trackId", track);
        payload->setAttribute ("ref", ref);
        payload->setAttribute ("effectId", fxId);
        // Walks the nodes itself because rig.node() returns a const pointer and the payload has to
        // be replaced.
        for (auto& node : rig.graph().nodes)
            if (node.id.value == id)
                node.payload = payload;
        return id;
    };
    const int instrumentPortal = portal ("instrument", -1);
    const int effectPortal = portal ("effect", effectId);
    const int lfo = rig.addNode ("control.lfo");
    const int toNode = p.getSessionGraphs().createSessionGraphRouting (lfo, 0, target (10, track, -1, -1, 2, 0));
    // This target names the effect by position, while the portal stores the effect's id. Finding
    // the portal means turning position 0 into that id first.
    const int toEffect = p.getSessionGraphs().createSessionGraphRouting (lfo, 0, target (8, track, 0));
    const int toVideo = p.getSessionGraphs().createSessionGraphRouting (lfo, 0, screen);
    EXPECT_EQ (p.getSessionGraphs().sessionGraphPortalForSink (toNode), instrumentPortal);
    EXPECT_EQ (p.getSessionGraphs().sessionGraphPortalForSink (toEffect), effectPortal);
    EXPECT_EQ (p.getSessionGraphs().sessionGraphPortalForSink (toVideo), -1);
    // A video sink can be resolved and still have no place in the option list, so a caller must
    // expect -1 here.
    EXPECT_EQ (p.getSessionGraphs().gridSinkCurrentOptionIndex (toVideo), -1);
    // The LFO is not a sink, so it has no portal either.
    EXPECT_EQ (p.getSessionGraphs().sessionGraphPortalForSink (lfo), -1);
}
