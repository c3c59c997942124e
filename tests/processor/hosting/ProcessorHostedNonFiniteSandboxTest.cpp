// A sandboxed hosted instrument that gives a NaN is muted and restarts in a
// new worker (the stand-in worker).
#include "processor/PluginHosting.h"
#include "processor/TrackSettings.h"
#include "HostingTestRig.h"

#include "hosting/HostedPluginBackend.h"
#include "hosting/ProxyPluginInstance.h"
#include "model/Track.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace hostingtest;

namespace
{
using Phase = PluginHosting::HostedSlotStatus::Phase;

constexpr int blockSize = 128;
} // namespace

TEST (HostedInstrumentNonFinite, ASandboxedInstrumentIsMutedAndRestartsInANewWorker)
{
    zibrotest::ScopedTempHome home;
    const ScopedWorker worker { ZIBRO_FAKE_PLUGIN_HOST };
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    auto& track = p.getTrackSettings().getTracksForEdit()[0];
    track.useExternalInstrument = false;
    track.synthType = Sonvale::SynthType::HostedVST3;
    const int trackId = track.id;
    p.prepareToPlay (48000.0, blockSize);
    auto& hosting = p.getPluginHosting();

    // A worker started while the switch file is there gives a NaN in every
    // block: a block that misses its deadline (played as the last one faded)
    // or a stall restart cannot lose the NaN.
    const auto armed = juce::File (home.root().string()).getChildFile ("give-nan");
    ASSERT_TRUE (armed.create());
    hosting.loadVST3Instrument (trackId, standInInstrument ("nan-if=" + armed.getFullPathName()));
    ASSERT_TRUE (settleLoads());
    ASSERT_TRUE (pumpUntil ([&] { return hosting.isVST3InstrumentReady (trackId); }));
    auto* proxy = dynamic_cast<ProxyPluginInstance*> (hosting.getVST3Instrument (trackId));
    ASSERT_NE (proxy, nullptr);
    ASSERT_TRUE (proxy->getSandbox().waitUntilReady (30.0));

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    bool finite = true;
    const auto block = [&] {
        buffer.clear();
        midi.clear();
        p.processBlock (buffer, midi);
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < blockSize; ++i)
                finite = finite && std::isfinite (buffer.getSample (k, i));
    };
    const juce::String expected = "Stand-in gave a non-finite output (NaN or infinity) and was muted";
    ASSERT_TRUE (pumpUntil ([&] {
        block();
        return hosting.getHostedInstrumentStatus (trackId).message == expected;
    }));
    EXPECT_TRUE (finite) << "the mix stays finite";
    const auto status = hosting.getHostedInstrumentStatus (trackId);
    EXPECT_EQ (status.phase, Phase::failed);
    EXPECT_TRUE (status.canRestart);
    EXPECT_FALSE (hosting.isVST3InstrumentReady (trackId));
    const int firstWorker = proxy->getSandbox().getWorkerProcessId();
    const auto answered = proxy->getSandbox().getProcessedBlocks();
    for (int b = 0; b < 4; ++b)
        block();
    EXPECT_EQ (proxy->getSandbox().getProcessedBlocks(), answered) << "muted: no block goes to the worker";
    EXPECT_EQ (hosting.getHostedInstrumentStatus (trackId).message, expected) << "still muted";

    // The worker that gave the NaN gives one in any block it takes: after the
    // restart only the new one (started without the file) may answer, and
    // the block it replaced is never played again.
    ASSERT_TRUE (armed.deleteFile());
    ASSERT_TRUE (hosting.restartHostedInstrument (trackId));
    EXPECT_NE (hosting.getHostedInstrumentStatus (trackId).phase, Phase::failed);
    ASSERT_TRUE (pumpUntil ([&] {
        block();
        return proxy->getSandbox().getProcessedBlocks() > answered + 4
            || hosting.getHostedInstrumentStatus (trackId).phase == Phase::failed;
    }));
    ASSERT_NE (hosting.getHostedInstrumentStatus (trackId).phase, Phase::failed)
        << hosting.getHostedInstrumentStatus (trackId).message;
    const int secondWorker = proxy->getSandbox().getWorkerProcessId();
    EXPECT_NE (secondWorker, firstWorker);
    EXPECT_GT (secondWorker, 0);
    for (int b = 0; b < 8; ++b)
        block();
    EXPECT_TRUE (finite);
    EXPECT_EQ (hosting.getHostedInstrumentStatus (trackId).phase, Phase::running);
    EXPECT_TRUE (hosting.isVST3InstrumentReady (trackId)) << "not muted again";
    hosting.unloadVST3Instrument (trackId);
    hosting.waitForPluginReaper();
    p.releaseResources();
}
