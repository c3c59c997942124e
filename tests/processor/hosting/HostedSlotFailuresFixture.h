#pragma once

// The hosted slot failure tests' fixture, compiled once: a processor with the
// real worker, and the gain fixture copied under its own name into a folder
// of the test, so it can be taken away and put back.

#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "HostingTestRig.h"

#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <filesystem>
#include <memory>

namespace hostedfailurestest
{
using Phase = PluginHosting::HostedSlotStatus::Phase;

struct MovableGain
{
    explicit MovableGain (const std::filesystem::path& folder);
    void remove();
    void putBack();
    juce::File bundle;
};

// One block of a steady 0.5 through the plug-in.
void playBlock (juce::AudioPluginInstance& plugin);

class HostedSlotFailures : public ::testing::Test
{
protected:
    HostedSlotFailures();
    ~HostedSlotFailures() override;

    void SetUp() override;
    void TearDown() override;
    PluginHosting& hosting() { return p.getPluginHosting(); }

    zibrotest::ScopedTempHome home;
    const hostingtest::ScopedWorker worker { ZIBRO_PLUGIN_HOST };
    MovableGain movable { home.root() };
    std::unique_ptr<ProcessorFacets> owned;
    ProcessorFacets& p;
    juce::PluginDescription gain;
    int trackId = -1;
};
} // namespace hostedfailurestest
