#include "processor/ProcessorFacets.h"
#include "processor/RenderCopies.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackInstruments.h"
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

    const int before = p.getTrackInstruments().getGridRoutingSyncCount();
    p.getSessionGraphs().getSessionGraph().recompile();
    EXPECT_EQ (p.getTrackInstruments().getGridRoutingSyncCount(), before + 1);

    EXPECT_NE (p.getTrackInstruments().getSoundfontSynth().getSfzEngine(), nullptr);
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
    EXPECT_EQ (p.getTrackInstruments().getTrackFmVoiceManager (0), fm);
    EXPECT_NE (p.getTrackInstruments().getTrackVaVoiceManager (0), nullptr);
    for (int bad : { -1, 1, 300 })
    {
        EXPECT_EQ (p.getTrackInstruments().getTrackFmVoiceManager (bad), nullptr);
        EXPECT_EQ (p.getTrackInstruments().getTrackVaVoiceManager (bad), nullptr);
    }
}
} // namespace
