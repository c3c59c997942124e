// Undo and redo of the session graph's routing edits, through the processor's
// own calls and through a host's undo, in both program flavours.

#include "processor/SessionGraphs.h"
#include "graph/NodeRegistry.h"
#include "graph/engine/SessionGraph.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"

#include "graph/GraphXml.h"
#include "state/ZodaUndoExtension.h"
#include "state/processor/HostUndoRig.h"
#include "state/processor/SessionText.h"
#include "support/HostChangeCounter.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "model/AutomationLane.h"

#include <gtest/gtest.h>

#include <functional>

namespace grid = Sonvale::grid;
using zibrotest::sessionText;

namespace
{
// The graph document as one line of XML, so two states compare as strings. compiledText gives the
// same form for the compiled plan, which lets the test hold both against one expected text.
juce::String graphText (ProcessorFacets& p)
{
    return grid::toXml (p.getSessionGraphs().getSessionGraph().doc)->toString (juce::XmlElement::TextFormat().singleLine());
}

// The plan the engines read follows the document.
juce::String compiledText (ProcessorFacets& p)
{
    // With no plan or no document the result is empty, which cannot equal the text of a real
    // graph, so the comparison fails instead of crashing.
    const auto plan = p.getSessionGraphs().getSessionGraph().compiled;
    if (plan == nullptr || plan->doc == nullptr)
        return {};
    return grid::toXml (*plan->doc)->toString (juce::XmlElement::TextFormat().singleLine());
}

class UndoSessionGraph : public ::testing::TestWithParam<bool>
{
protected:
    // Members are built in order of declaration: the temporary home has to exist before the
    // processor is made, and the references below need the rig to be there.
    zibrotest::ScopedTempHome home;
    // Counts the steps announced to a ZODA host that reports undo support.
    zibrotest::HostUndoRig rig = zibrotest::makeHostUndoProcessor (GetParam() ? ProcessorFlavour::standaloneProgram()
                                                                              : ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    ProcessorFacets& p = *rig.processor;
    ZodaUndoExtension& host = *rig.host;
    const std::vector<std::string>& steps = *rig.steps;
};
} // namespace

TEST_P (UndoSessionGraph, EveryRoutingEditUndoesAndRedoesWithTheNotes)
{
    ASSERT_TRUE (host.canUseHostUndo());
    const int track = p.getTrackSettings().getTracks().at (0).id;
    grid::SinkTarget volume;
    volume.trackId = track;
    grid::SinkTarget port;
    port.laneType = 10;
    port.trackId = track;
    port.nodeId = 3;
    port.portIndex = 0;
    Automation::LaneId volumeLane;
    volumeLane.type = 0;
    volumeLane.trackId = track;

    // The source is placed without the history, as a document loaded with the session.
    const int lfo = grid::addNodeOfKind (p.getSessionGraphs().getSessionGraph().doc, "control.lfo", 100, 50).value;
    p.getSessionGraphs().getSessionGraph().recompile();
    // Set by the first edit and again by "add again"; the edits between and after use it, so they
    // work just in the order listed.
    int sink = -1;
    struct Edit
    {
        const char* what;
        int steps;
        std::function<void()> run;
    };
    // The number is how many undo steps the edit must announce. "second routing" makes two: it
    // points the parked sink back at the volume and then adds another, which is why the next edit
    // finds 2 routings to remove.
    const std::vector<Edit> edits = {
        { "add a routing (node and edge)", 1, [&] { sink = p.getSessionGraphs().createSessionGraphRouting (lfo, 0, volume); } },
        { "a note between", 1, [&] { p.getUndoSteps().saveUndoState(); zibrotest::addStoredNote (p, 60, 0.0f); } },
        { "retarget (node parameters)", 1, [&] { p.getSessionGraphs().applyGridSinkTarget (sink, port); } },
        { "park", 1, [&] { p.getSessionGraphs().parkSessionGraphRouting (sink); } },
        { "second routing", 2, [&] { p.getSessionGraphs().applyGridSinkTarget (sink, volume); p.getSessionGraphs().createSessionGraphRouting (lfo, 0, volume); } },
        { "remove the lane's routings", 1, [&] { EXPECT_EQ (p.getSessionGraphs().removeSessionGraphModulationForTarget (volumeLane), 2); } },
        { "add again", 1, [&] { sink = p.getSessionGraphs().createSessionGraphRouting (lfo, 0, volume); } },
        { "delete (node and its edge)", 1, [&] { p.getSessionGraphs().deleteSessionGraphRouting (sink); } },
    };

    const zibrotest::HostChangeCounter display (p);
    // Both lists begin with the state before any edit, so entry i is the state before edit i and
    // entry i + 1 the state after it.
    std::vector<juce::String> sessions { sessionText (p) }, graphs { graphText (p) };
    for (const auto& e : edits)
    {
        const int changesBefore = display.stateMarks();
        const auto announcedBefore = steps.size();
        e.run();
        ASSERT_GE (sink, 0) << e.what;
        // Each edit is its own step, told to the host as such.
        EXPECT_GT (display.stateMarks(), changesBefore) << e.what;
        EXPECT_EQ (steps.size(), announcedBefore + (std::size_t) e.steps) << e.what;
        sessions.push_back (sessionText (p));
        graphs.push_back (graphText (p));
        // An edit without effect would make its undo and redo checks pass for nothing.
        EXPECT_NE (sessions.back(), sessions[sessions.size() - 2]) << e.what << ": the edit changed nothing";
    }
    const auto told = steps.size();

    // Undo by the editor and by the host, alternately; the host's own steps
    // are not announced back.
    for (std::size_t i = edits.size(); i-- > 0;)
    {
        const int changesBefore = display.stateMarks();
        for (int k = 0; k < edits[i].steps; ++k)
            i % 2 == 0 ? p.getUndoSteps().undo() : host.onHostUndoRequest();
        // Document, compiled plan and session text are checked apart, since an undo could restore
        // the document and leave the engines on an old plan.
        EXPECT_EQ (graphText (p), graphs[i]) << "undo of " << edits[i].what;
        EXPECT_EQ (compiledText (p), graphs[i]) << "undo of " << edits[i].what;
        EXPECT_EQ (sessionText (p), sessions[i]) << "undo of " << edits[i].what;
        EXPECT_GT (display.stateMarks(), changesBefore);
    }
    EXPECT_EQ (p.getSessionGraphs().getSessionGraph().doc.nodes.size(), 1u);
    EXPECT_TRUE (p.getSessionGraphs().getSessionGraph().doc.edges.empty());
    // The routes are swapped against the undo loop: even edits, undone by the editor, are redone
    // by the host, and odd ones the other way round. Each edit thus crosses from one route to the
    // other.
    for (std::size_t i = 0; i < edits.size(); ++i)
    {
        for (int k = 0; k < edits[i].steps; ++k)
            i % 2 == 0 ? host.onHostRedoRequest() : p.getUndoSteps().redo();
        EXPECT_EQ (graphText (p), graphs[i + 1]) << "redo of " << edits[i].what;
        EXPECT_EQ (compiledText (p), graphs[i + 1]) << "redo of " << edits[i].what;
        EXPECT_EQ (sessionText (p), sessions[i + 1]) << "redo of " << edits[i].what;
    }
    // Nothing was announced during the undos and redos, by either route, and the host flag must be
    // down again afterwards.
    EXPECT_EQ (steps.size(), told);
    EXPECT_FALSE (host.hostUndoInProgress);
}

// Bool() runs the test with false and true, which the fixture turns into the plugin and the
// standalone flavour.
INSTANTIATE_TEST_SUITE_P (Flavours, UndoSessionGraph, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? "Standalone" : "Plugin"; });
