#include "processor/SonvaleProcessor.h"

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
    auto first = std::make_unique<SonvaleProcessor> (pluginFlavour);
    const auto size = registry.size();
    for (auto* kind : { "control.const", "audio.osc", "inst.note", "fx.hosted", "inst.hosted", "video.out" })
    {
        SCOPED_TRACE (kind);
        const auto* spec = registry.find (kind);
        ASSERT_NE (spec, nullptr);
        EXPECT_TRUE (spec->factory != nullptr);
    }
    auto second = std::make_unique<SonvaleProcessor> (pluginFlavour);
    EXPECT_EQ (registry.size(), size);
}

TEST (ProcessorEngines, OwnedEnginesAreWired)
{
    zibrotest::ScopedTempHome home;
    SonvaleProcessor p (pluginFlavour);

    const int before = p.getGridRoutingSyncCount();
    p.getSessionGraph().recompile();
    EXPECT_EQ (p.getGridRoutingSyncCount(), before + 1);

    EXPECT_NE (p.getSoundfontSynth().getSfzEngine(), nullptr);
    ASSERT_GE (p.getDx7PresetManager().totalPresets(), 1);
    const auto presets = p.getDx7PresetManager().getAllPresets();
    EXPECT_EQ (presets.back().name, "INIT VOICE");
    EXPECT_EQ (p.getActualNoteFrequencySafe (42, 0), 440.0f);
}

TEST (ProcessorEngines, TrackVoiceManagersCreatedOnFirstUseWithinTracks)
{
    zibrotest::ScopedTempHome home;
    SonvaleProcessor p (ProcessorFlavour::standaloneProgram());
    ASSERT_EQ (p.getNumTracks(), 1);
    auto* fm = p.getTrackFmVoiceManager (0);
    ASSERT_NE (fm, nullptr);
    EXPECT_EQ (p.getTrackFmVoiceManager (0), fm);
    EXPECT_NE (p.getTrackVaVoiceManager (0), nullptr);
    for (int bad : { -1, 1, 300 })
    {
        EXPECT_EQ (p.getTrackFmVoiceManager (bad), nullptr);
        EXPECT_EQ (p.getTrackVaVoiceManager (bad), nullptr);
    }
}
} // namespace
