/*
 * Checks what a processor sets up when it is built: the shared registry of node kinds, the engines
 * it owns, and the voice managers it makes for a track on request. The registry is one instance
 * used by all processors, while the engines are reached through each processor's own facets.
 */
#include "processor/MediaPlayback.h"
#include "processor/ProcessorFacets.h"
#include "processor/RenderCopies.h"
#include "processor/SessionGraphs.h"
#include "graph/engine/SessionGraph.h"
#include "processor/TrackInstruments.h"
#include "sampler/SoundfontSynth.h"
#include "synth/fm/Dx7PresetManager.h"
#include "processor/TrackSettings.h"

#include "graph/NodeRegistry.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

TEST (ProcessorEngines, NodeKindsInstalledOnceAcrossProcessors)
{
    zibrotest::ScopedTempHome home;
    auto& registry = Sonvale::grid::NodeRegistry::instance();
    auto first = createProcessor (pluginFlavour);
    // Read after the first processor exists, so its registrations and those of earlier tests are
    // already counted; the second processor must add none.
    const auto size = registry.size();
    for (auto* kind : { "control.const", "audio.osc", "inst.note", "fx.hosted", "inst.hosted", "video.out" })
    {
        SCOPED_TRACE (kind);
        const auto* spec = registry.find (kind);
        ASSERT_NE (spec, nullptr);
        EXPECT_TRUE (spec->factory != nullptr);
    }
    auto second = createProcessor (pluginFlavour);
    EXPECT_EQ (registry.size(), size);
}

TEST (ProcessorEngines, OwnedEnginesAreWired)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;

    // A recompile re-derives the video routings the session graph expresses.
    auto& graph = p.getSessionGraphs().getSessionGraph();
    const auto clock = Sonvale::grid::addNodeOfKind (graph.doc, "control.clock.phase", 0, 0);
    const auto sink = Sonvale::grid::addNodeOfKind (graph.doc, "control.paramsink", 200, 0);
    graph.doc.addEdge ({ clock.value, 0 }, { sink.value, 0 }, Sonvale::grid::Carrier::control);
    Sonvale::grid::setNodeParam (graph.doc.nodes.back(), "depth", 0.5);
    // The payload is copied, changed and put back rather than edited in place. The copy comes
    // after setNodeParam so that it keeps whatever that call stored, and nodes.back() is the sink
    // because it was added last.
    auto payload = std::make_shared<juce::XmlElement> (*graph.doc.nodes.back().payload);
    payload->setAttribute ("sinkKind", "video");
    payload->setAttribute ("destination", "clip1/opacity");
    graph.doc.nodes.back().payload = payload;
    graph.recompile();
    ASSERT_EQ (p.getMediaPlayback().getVideoModRoutings().size(), 1u);
    EXPECT_TRUE (p.getMediaPlayback().getVideoModRoutings()[0].derivedFromGraph);

    EXPECT_NE (p.getTrackInstruments().getSoundfontSynth().getSfzEngine(), nullptr);
    // Guards the back() call below, which is undefined on an empty list.
    ASSERT_GE (p.getTrackInstruments().getDx7PresetManager().totalPresets(), 1);
    const auto presets = p.getTrackInstruments().getDx7PresetManager().getAllPresets();
    EXPECT_EQ (presets.back().name, "INIT VOICE");
    EXPECT_EQ (p.getRenderCopies().getActualNoteFrequencySafe (42, 0), 440.0f);
}

TEST (ProcessorEngines, TrackVoiceManagersCreatedOnFirstUseWithinTracks)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    ASSERT_EQ (p.getTrackSettings().getNumTracks(), 1);
    auto* fm = p.getTrackInstruments().getTrackFmVoiceManager (0);
    ASSERT_NE (fm, nullptr);
    // A second request must return the same object, so the manager is made once and then kept.
    EXPECT_EQ (p.getTrackInstruments().getTrackFmVoiceManager (0), fm);
    EXPECT_NE (p.getTrackInstruments().getTrackVaVoiceManager (0), nullptr);
    // With one track only index 0 is valid: -1 lies below it, 1 is the first past the end and 300
    // is far beyond. Each must give null instead of creating a manager.
    for (int bad : { -1, 1, 300 })
    {
        EXPECT_EQ (p.getTrackInstruments().getTrackFmVoiceManager (bad), nullptr);
        EXPECT_EQ (p.getTrackInstruments().getTrackVaVoiceManager (bad), nullptr);
    }
}
} // namespace
