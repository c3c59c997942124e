#pragma once

// The hosted instrument tests' processor with the gain and emitter fixtures
// made known to it; set up in HostedInstrumentsFixture.cpp, compiled once.

#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class ProcessorFacets;
namespace Sonvale
{
struct Track;
}

class HostedInstruments : public ::testing::Test
{
protected:
    HostedInstruments();
    ~HostedInstruments() override;
    void SetUp() override;
    void TearDown() override;

    void inProcess();
    bool ready();
    const Sonvale::Track& track();

    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned;
    ProcessorFacets& p;
    juce::PluginDescription gain, emitter;
    int trackId = -1;
};
