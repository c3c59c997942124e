#pragma once

// The legacy tuning tests' fixture: two tracks of hosted instruments played
// in process, the second of which loads the tone fixture on its copies. Its
// set-up is compiled once.

#include "processor/ProcessorFacets.h"
#include "HostingTestRig.h"

#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class LegacyTuningManager;

namespace legacytuningtest
{
using namespace hostingtest;

inline constexpr double rate = 48000.0;
inline constexpr int blockSize = 512;
inline constexpr double beatsPerBlock = blockSize / rate * 2.0; // at 120 bpm

// The debug log once the audio thread's queued lines are written.
juce::String drainedLog();

class LegacyTuning : public ::testing::Test
{
protected:
    LegacyTuning();
    ~LegacyTuning() override;

    void SetUp() override;
    void TearDown() override;

    const LegacyTuningManager* copies() const;
    // Turns legacy tuning on with the given number of copies and loads the
    // tone fixture on track 1; true once it and its copies are ready.
    bool load (int count);
    // One block; its louder channel's peak.
    float block();

    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned;
    ProcessorFacets& p;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    juce::PluginDescription tone;
    int trackId = -1;
};
} // namespace legacytuningtest
