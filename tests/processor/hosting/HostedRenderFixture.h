#pragma once

// The hosted render tests' processor: one hosted-instrument track with a
// stored note, the tone and emitter fixtures made known, prepared to play.
// Compiled once in HostedRenderFixture.cpp.

#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class ProcessorFacets;

class HostedRender : public ::testing::Test
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;

    HostedRender();
    ~HostedRender() override;
    void SetUp() override;
    void TearDown() override;

    bool ready();
    void play();
    // The block's loudest sample over both channels.
    float block();
    float loudestOf (int blocks);

    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned;
    ProcessorFacets& p;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    juce::PluginDescription tone, emitter;
    int trackId = -1;
};
