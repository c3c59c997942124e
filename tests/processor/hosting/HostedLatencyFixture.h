#pragma once

// The hosted latency tests' fixture, compiled once: track 0 plays dry, track
// 1 + i through latents[i]; every track plays the tone fixture on the same
// key at the same time.

#include "processor/ProcessorFacets.h"
#include "HostingTestRig.h"

#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace hostedlatencytest
{
inline constexpr double rate = 48000.0;
inline constexpr int blockSize = 512;

struct Latent
{
    const char* bundle;
    int latency;
};
inline const Latent latents[] = { { ZIBRO_FIXTURE_ZIBRO_FIXTURE_LATENCY_0_PATH, 0 },
                           { ZIBRO_FIXTURE_ZIBRO_FIXTURE_LATENCY_256_PATH, 256 },
                           { ZIBRO_FIXTURE_ZIBRO_FIXTURE_LATENCY_3000_PATH, 3000 } };

struct Pass
{
    int latent;     // the index into latents of the track heard beside the dry one
    bool sandboxed; // its plug-in runs in the worker
};


class HostedLatency : public ::testing::TestWithParam<Pass>
{
protected:
    HostedLatency();
    ~HostedLatency() override;

    void SetUp() override;
    void TearDown() override;

    int id (int position) const;

    void loadSandboxed (int position, const juce::PluginDescription& description);

    // Plays from beat 0 with only tracks 0 (hard left) and `other` (hard
    // right) heard; gives the left and right output.
    void render (int other, std::vector<float>& left, std::vector<float>& right);

    static int onset (const std::vector<float>& v);

    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned;
    ProcessorFacets& p;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    juce::PluginDescription tone;
    bool workerStarted = false;
};
} // namespace hostedlatencytest
