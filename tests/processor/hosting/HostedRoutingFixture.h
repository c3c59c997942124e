#pragma once

// The hosted routing tests' fixture, compiled once: three tracks of hosted
// instruments played in process, with the gain, tone, sidechain and failing
// tone fixtures made known.

#include "processor/ProcessorFacets.h"
#include "HostingTestRig.h"

#include "model/AutomationLane.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace hostedroutingtest
{
inline constexpr double rate = 48000.0;
inline constexpr int blockSize = 512;

// The lane of a plug-in parameter on a track's instrument or effect.
Automation::LaneId pluginLane (int param, int trackId, int effectIndex);

class HostedRouting : public ::testing::Test
{
protected:
    HostedRouting();
    ~HostedRouting() override;

    void SetUp() override;
    void TearDown() override;

    int id (int position) const;
    // Loads the instrument on the track at the position; true once it is ready.
    bool load (int position, const juce::PluginDescription& description);
    float parameter (int position, int index);
    void setParameter (int position, int index, float value);
    void play (double from = 0.0);
    void block();
    void blocks (int count);
    // The louder channel's peak of the track's output meter.
    float meter (int position) const;

    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned;
    ProcessorFacets& p;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    juce::PluginDescription gain, tone, sidechain, failing;
};
} // namespace hostedroutingtest
