/*
 * Gives the slot failure tests a processor whose first track can host the gain plug-in from a copy
 * that a test may delete and put back. The copy is made while the fixture's members are built, so
 * set-up can already make it known by its movable path.
 */
#include "HostedSlotFailuresFixture.h"

#include "processor/TrackEffectChains.h"
#include "processor/TrackSettings.h"

#include "model/Track.h"

namespace hostedfailurestest
{
using namespace hostingtest;

MovableGain::MovableGain (const std::filesystem::path& folder)
    : bundle (juce::File (folder.string()).getChildFile ("moved").getChildFile ("ZibroFixtureGain.vst3"))
{
    putBack();
}

void MovableGain::remove() { bundle.deleteRecursively(); }

void MovableGain::putBack()
{
    bundle.getParentDirectory().createDirectory();
    juce::File (ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH).copyDirectoryTo (bundle);
}

void playBlock (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> audio (2, 512);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 512; ++i)
            audio.setSample (k, i, 0.5f);
    juce::MidiBuffer midi;
    plugin.processBlock (audio, midi);
}

HostedSlotFailures::HostedSlotFailures() : owned (createProcessor (plugin())), p (*owned) {}

HostedSlotFailures::~HostedSlotFailures() = default;

void HostedSlotFailures::SetUp()
{
    // Known by the movable path, not the built fixture's, so that remove() takes away the very
    // file a later load looks for.
    gain = knowFixture (p, movable.bundle.getFullPathName().toRawUTF8());
    ASSERT_TRUE (gain.name.isNotEmpty());
    trackId = p.getTrackSettings().getTracks()[0].id;
}

void HostedSlotFailures::TearDown()
{
    // Loads end first, so that none completes into a slot already unloaded; the reaper is awaited
    // last, after both releases.
    settleLoads();
    p.getPluginHosting().unloadVST3Instrument (trackId);
    p.getPluginHosting().releaseChainPlugins (p.getTrackEffectChains().getTrackEffectChain (0));
    p.getPluginHosting().waitForPluginReaper();
}
} // namespace hostedfailurestest
