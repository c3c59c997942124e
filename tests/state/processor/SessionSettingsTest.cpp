/*
 * Saves a filled session from one processor, restores it into a second and checks that the second
 * then saves the same document. State travels as a packed block: getStateInformation writes it,
 * setStateInformation applies it elsewhere, and unpacked and comparable turn blocks into text that
 * can be matched. The larger session comes from populate, and a further test makes the same trip
 * for the tempo alone. Both tests set up a ScopedTempHome before they create a processor.
 */
#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/HarmonyTools.h"
#include "processor/NotesAndLinks.h"
#include "processor/SessionGraphs.h"
#include "graph/engine/SessionGraph.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "effects/EffectChain.h"
#include "processor/Transport.h"
#include "harmony/IntervalSettings.h"

#include "graph/GraphXml.h"
#include "state/StatePacking.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "graph/GraphDoc.h"
#include "model/AutomationClip.h"
#include "model/AutomationLane.h"

#include <gtest/gtest.h>

namespace
{
ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

// The error text is dropped, so a caller has only the pointer to go by; the comparisons below
// assert that it is not null before they use it.
std::unique_ptr<juce::XmlElement> unpacked (const juce::MemoryBlock& block)
{
    juce::String error;
    return zibro::state::unpackXml (block.getData(), block.getSize(), error);
}

// The document without what differs between two processors by design.
juce::String comparable (const juce::XmlElement& root)
{
    // Works on a copy, so the caller's document keeps its attributes. Only the root's own
    // attributes go; the same names deeper in the tree would still be compared.
    juce::XmlElement copy (root);
    copy.removeAttribute ("saveTimestamp");
    copy.removeAttribute ("instanceUUID");
    return copy.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

// Names its effect by track id and position only and carries no effectId, so the round trip can
// show that a restore fills that id in.
Sonvale::grid::Node effectSink (int id, int trackId)
{
    Sonvale::grid::Node n;
    n.id = Sonvale::grid::NodeId { id };
    n.kind = "control.paramsink";
    auto payload = std::make_shared<juce::XmlElement> ("Params");
    payload->setAttribute ("sinkKind", "audio");
    payload->setAttribute ("laneType", 8);
    payload->setAttribute ("trackId", trackId);
    // Positions count from zero: 1 is the second effect of the chain, the one the test reads with
    // effects.at (1).
    payload->setAttribute ("effectIndex", 1);
    n.payload = std::move (payload);
    return n;
}

// Needs at least two tracks, as at (1) throws otherwise. The order matters in places: the link
// needs the ids of both notes, and the graph is recompiled only once its document is complete.
void populate (ProcessorFacets& p)
{
    const auto n1 = zibrotest::addStoredNote (p, 60, 0.0f);
    const auto n2 = zibrotest::addStoredNote (p, 67, 1.0f, 2.0f);
    zibrotest::addLink (p, n2.id, n1.id, 3, 2);

    p.getTransport().setGridSwingAmount (0.25f);
    p.getTransport().setGridSwingDivision (8);
    p.getTransport().setLoopSection (true, 2.0, 10.0);
    // The two lists differ in length and content, so a restore that mixed them up would not match.
    p.getHarmonyTools().getIntervalSettings().setCustomIntervals ({ { 7, 4 }, { 11, 8 } });
    p.getHarmonyTools().getIntervalSettings().setCustomSubIntervals ({ { 9, 8 } });
    const int secondTrack = p.getTrackSettings().getTracks().at (1).id;
    p.getTrackSettings().moveTrackToAux (secondTrack);

    Automation::LaneId volume;
    volume.type = 1;
    volume.trackId = p.getTrackSettings().getTracks().at (0).id;
    p.getRecording().getAutomationStore().getLane (volume).addPoint ({ 2.0f, 0.75f });
    auto& main = p.getRecording().getLanePanelUIState (false);
    main.velocityExpanded = false;
    main.ccLaneExpanded[11] = false;
    // The panel shows the very lane that was just given a point, so the same lane id has to
    // survive both in the store and in the panel state.
    main.visibleLanes = { volume };

    Sonvale::AutomationClip clip;
    clip.id = 3;
    clip.trackId = -1;
    clip.name = "Rise";
    clip.lengthBeats = 4.0f;
    clip.ccAutomation = { { 1, 0.5f, 64 } };
    p.getTransport().getMasterAutomationClips() = { clip };

    p.getSessionGraphs().getSessionGraph().doc.nodes = { effectSink (1, p.getTrackSettings().getTracks().at (0).id) };
    // The node list is assigned directly, so the counter is set by hand: the only node has id 1,
    // which makes 2 the next free id.
    p.getSessionGraphs().getSessionGraph().doc.nextNodeId = 2;
    p.getSessionGraphs().getSessionGraph().recompile();
    // The tempo lane every restored session gets from its tempo map.
    p.getTransport().syncTempoMapToAutomationTempo (false);
}
} // namespace

TEST (SessionSettingsState, WholeSessionTravelsToASecondProcessor)
{
    zibrotest::ScopedTempHome home;
    auto ownedA = createProcessor (plugin());
    auto& a = *ownedA;
    populate (a);
    // The second processor gets the chain from the document.
    auto ownedB = createProcessor (plugin());
    auto& b = *ownedB;
    // Two effects of the same name, so only position or id can tell them apart; a sink matched by
    // name could end up on the first.
    ASSERT_NE (a.getTrackEffectChains().getTrackEffectChain (0).addEffect ("Reverb"), nullptr);
    ASSERT_NE (a.getTrackEffectChains().getTrackEffectChain (0).addEffect ("Reverb"), nullptr);
    const int secondEffectId = a.getTrackEffectChains().getTrackEffectChain (0).effects.at (1).stableId;
    // A missing effectId reads as -1 further down, so the real id must not be negative or the two
    // cases would look alike.
    ASSERT_GE (secondEffectId, 0);

    juce::MemoryBlock state;
    a.getStateInformation (state);
    b.setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_EQ (b.getNotesAndLinks().getNotes().size(), 2u);
    EXPECT_EQ (b.getNotesAndLinks().getLinks().size(), 1u);
    // 0.25 has an exact binary form, so plain equality holds for the float.
    EXPECT_EQ (b.getTransport().getGridSwingAmount(), 0.25f);
    EXPECT_EQ (b.getTransport().getGridSwingDivision(), 8);
    EXPECT_TRUE (b.getTransport().isLoopEnabled());
    EXPECT_EQ (b.getTransport().getLoopSectionEnd(), 10.0);
    EXPECT_EQ (b.getHarmonyTools().getCustomIntervals(), a.getHarmonyTools().getCustomIntervals());
    EXPECT_EQ (b.getHarmonyTools().getCustomSubIntervals(), a.getHarmonyTools().getCustomSubIntervals());
    EXPECT_EQ (b.getTrackSettings().getAuxTrackIds(), a.getTrackSettings().getAuxTrackIds());
    EXPECT_FALSE (b.getTrackSettings().isAuxPianoRollCollapsed());
    ASSERT_EQ (b.getTransport().getMasterAutomationClips().size(), 1u);
    EXPECT_EQ (b.getTransport().getMasterAutomationClips()[0].name, "Rise");
    EXPECT_FALSE (b.getRecording().getLanePanelUIState (false).velocityExpanded);
    ASSERT_EQ (b.getRecording().getLanePanelUIState (false).visibleLanes.size(), 1u);
    // The store also holds the tempo lane, so the search looks for type 1 with exactly one point
    // instead of counting lanes.
    bool volumeLane = false;
    for (const auto& lane : b.getRecording().getAutomationStore().lanes)
        volumeLane = volumeLane || (lane.laneId.type == 1 && lane.points.size() == 1);
    EXPECT_TRUE (volumeLane);

    // The graph came back, its sink tied to the chain effect it names by position.
    ASSERT_EQ (b.getSessionGraphs().getSessionGraph().doc.nodes.size(), 1u);
    // The expected id was read from the first processor, so this also shows that an effect keeps
    // its stable id across the restore.
    EXPECT_EQ (b.getSessionGraphs().getSessionGraph().doc.nodes[0].payload->getIntAttribute ("effectId", -1), secondEffectId);

    // Saving the second processor gives the first one's document, the migrated
    // id aside.
    juce::MemoryBlock again;
    b.getStateInformation (again);
    auto first = unpacked (state), second = unpacked (again);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    // The second document's sink now has an effectId that the first one's lacks. Only the children
    // of Graph are dropped, on both sides, so the element itself and its attributes are still
    // compared.
    for (auto* doc : { first.get(), second.get() })
        if (auto* e = doc->getChildByName ("Graph"))
            e->deleteAllChildElements();
    EXPECT_EQ (comparable (*second), comparable (*first));

    // A full restore of a document without a graph empties the live graph.
    juce::MemoryBlock bare;
    {
        // Unpacks the saved block again because the graph in the first document has already been
        // stripped. Here the whole element goes, so its absence, not an empty element, has to
        // clear the nodes.
        auto doc = unpacked (state);
        doc->deleteAllChildElementsWithTagName ("Graph");
        zibro::state::packXml (*doc, bare);
    }
    b.setStateInformation (bare.getData(), (int) bare.getSize());
    EXPECT_TRUE (b.getSessionGraphs().getSessionGraph().doc.nodes.empty());
    // The bare document still carries the panel state, so only the graph is emptied.
    EXPECT_TRUE (b.getRecording().getLanePanelUIState (false).visibleLanes.size() == 1u);
}

TEST (SessionSettingsState, RestoredTempoReadsBackWhatWasSaved)
{
    zibrotest::ScopedTempHome home;
    // Neither tempo fits a float lane value exactly.
    for (const double bpm : { 120.0, 133.37 })
    {
        // Each tempo gets a new pair of processors, so nothing from the first round can make the
        // second pass.
        auto ownedA = createProcessor (plugin());
        auto& a = *ownedA;
        a.getTransport().setPreviewBpm (bpm);
        a.getTransport().syncTempoMapToAutomationTempo (false);
        juce::MemoryBlock state;
        a.getStateInformation (state);

        auto ownedB = createProcessor (plugin());
        auto& b = *ownedB;
        b.setStateInformation (state.getData(), (int) state.getSize());
        const auto points = b.getTransport().getTempoMap().getPoints();
        ASSERT_EQ (points.size(), 1u) << bpm;
        // Exact equality is intended: 133.37 squeezed through a float would come back as about
        // 133.369995 and fail here.
        EXPECT_EQ (points[0].bpm, bpm);
        EXPECT_EQ (b.getTransport().getTempoMap().getTempoAtBeat (3.0), bpm);

        // The file keeps its tempo lane, and saving again changes nothing.
        auto doc = unpacked (state);
        ASSERT_NE (doc, nullptr);
        bool lane = false;
        if (auto* data = doc->getChildByName ("AutomationData"))
            for (const auto* l : data->getChildWithTagNameIterator ("AutomationLane"))
                lane = lane || (l->getIntAttribute ("type") == 3 && l->getNumChildElements() == 1);
        EXPECT_TRUE (lane) << bpm;
        juce::MemoryBlock again;
        b.getStateInformation (again);
        auto second = unpacked (again);
        ASSERT_NE (second, nullptr);
        // Graph stays in this comparison, since this session has no sink whose id a restore would
        // fill in.
        EXPECT_EQ (comparable (*second), comparable (*doc)) << bpm;
    }
}
