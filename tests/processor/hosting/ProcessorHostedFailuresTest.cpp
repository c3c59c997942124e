// What the slots of sandboxed plug-ins show when their worker fails, and the
// restart they offer: instruments and chain effects in the real worker, with
// the worker killed, stopped, or given a bundle that is not there.
#include "processor/PluginHosting.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackSettings.h"
#include "processor/UserSettings.h"
#include "HostingTestRig.h"

#include "hosting/ProxyPluginInstance.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "processor/TrackEffectCapture.h"
#include "support/ProcessLimits.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace hostingtest;

namespace
{
using Phase = PluginHosting::HostedSlotStatus::Phase;

// The gain fixture's bundle copied under its own name into a folder of the
// test, so it can be taken away and put back.
struct MovableGain
{
    MovableGain (const std::filesystem::path& folder)
        : bundle (juce::File (folder.string()).getChildFile ("moved").getChildFile ("ZibroFixtureGain.vst3"))
    {
        putBack();
    }
    void remove() { bundle.deleteRecursively(); }
    void putBack()
    {
        bundle.getParentDirectory().createDirectory();
        juce::File (ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH).copyDirectoryTo (bundle);
    }
    juce::File bundle;
};


void playBlock (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> audio (2, 512);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 512; ++i)
            audio.setSample (k, i, 0.5f);
    juce::MidiBuffer midi;
    plugin.processBlock (audio, midi);
}

class HostedSlotFailures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gain = knowFixture (p, movable.bundle.getFullPathName().toRawUTF8());
        ASSERT_TRUE (gain.name.isNotEmpty());
        trackId = p.getTrackSettings().getTracks()[0].id;
    }
    void TearDown() override
    {
        settleLoads();
        p.getPluginHosting().unloadVST3Instrument (trackId);
        p.getPluginHosting().releaseChainPlugins (p.getTrackEffectChains().getTrackEffectChain (0));
        p.getPluginHosting().waitForPluginReaper();
    }
    PluginHosting& hosting() { return p.getPluginHosting(); }

    zibrotest::ScopedTempHome home;
    const ScopedWorker worker { ZIBRO_PLUGIN_HOST };
    MovableGain movable { home.root() };
    std::unique_ptr<ProcessorFacets> owned = createProcessor (plugin());
    ProcessorFacets& p = *owned;
    juce::PluginDescription gain;
    int trackId = -1;
};
} // namespace

TEST_F (HostedSlotFailures, AnInstrumentShowsLoadingMissesAndALostWorkerThenComesBackOnRestart)
{
    p.getUserSettings().getUserPreferences().setPluginWorkerMemoryMB (2048);
    hosting().loadVST3Instrument (trackId, gain);
    auto status = hosting().getHostedInstrumentStatus (trackId);
    EXPECT_EQ (status.phase, Phase::loading);
    EXPECT_EQ (status.message, "loading");
    EXPECT_EQ (hosting().getTrackHostedStatus (trackId).phase, Phase::loading);
    ASSERT_TRUE (pumpUntil ([&] { return hosting().isVST3InstrumentReady (trackId); }));
    auto* proxy = dynamic_cast<ProxyPluginInstance*> (hosting().getVST3Instrument (trackId));
    ASSERT_NE (proxy, nullptr);
    EXPECT_EQ (hosting().getHostedInstrumentStatus (trackId).phase, Phase::running);
    EXPECT_FALSE (hosting().restartHostedInstrument (trackId)) << "nothing to restart";
    if (zibro::sidecar::addressSpaceLimitApplies)
        EXPECT_EQ (zibrotest::addressSpaceLimitOf (proxy->getSandbox().getWorkerProcessId()), std::to_string (std::uint64_t (2048) << 20));

    // A worker held still misses its block: counted, while the slot still runs.
    playBlock (*proxy);
    const int workerPid = proxy->getSandbox().getWorkerProcessId();
    ASSERT_EQ (::kill (workerPid, SIGSTOP), 0);
    ASSERT_TRUE (pumpUntil ([&] { return processState (workerPid) == 'T'; }));
    playBlock (*proxy);
    ASSERT_EQ (::kill (proxy->getSandbox().getWorkerProcessId(), SIGCONT), 0);
    status = hosting().getHostedInstrumentStatus (trackId);
    EXPECT_EQ (status.missedBlocks, 1u);
    EXPECT_EQ (status.phase, Phase::running);
    EXPECT_EQ (hosting().getTrackHostedStatus (trackId).missedBlocks, 1u);

    // Killed: the slot and the track say so, until a restart.
    ASSERT_EQ (::kill (proxy->getSandbox().getWorkerProcessId(), SIGKILL), 0);
    ASSERT_TRUE (pumpUntil ([&] { return hosting().getHostedInstrumentStatus (trackId).phase == Phase::failed; }));
    status = hosting().getHostedInstrumentStatus (trackId);
    EXPECT_EQ (status.message, gain.name + " crashed (exit code -1)");
    EXPECT_TRUE (status.canRestart);
    EXPECT_EQ (hosting().getTrackHostedStatus (trackId).message, status.message);

    ASSERT_TRUE (hosting().restartHostedInstrument (trackId));
    EXPECT_NE (hosting().getHostedInstrumentStatus (trackId).phase, Phase::failed);
    ASSERT_TRUE (pumpUntil ([&] {
        playBlock (*proxy);
        return hosting().getHostedInstrumentStatus (trackId).phase == Phase::running
            && proxy->getSandbox().getProcessedBlocks() > 1;
    }));
    EXPECT_EQ (hosting().getVST3Instrument (trackId), proxy) << "the same plug-in, a new worker";
}

TEST_F (HostedSlotFailures, AnInstrumentThatDoesNotLoadSaysWhyAndLoadsAgainOnRestart)
{
    movable.remove();
    hosting().loadVST3Instrument (trackId, gain);
    ASSERT_TRUE (settleLoads());
    auto status = hosting().getHostedInstrumentStatus (trackId);
    EXPECT_EQ (status.phase, Phase::failed);
    EXPECT_EQ (status.message, gain.name + " failed to load in worker");
    EXPECT_TRUE (status.canRestart);
    EXPECT_FALSE (hosting().isVST3InstrumentReady (trackId));

    movable.putBack();
    ASSERT_TRUE (hosting().restartHostedInstrument (trackId));
    EXPECT_EQ (hosting().getHostedInstrumentStatus (trackId).phase, Phase::loading);
    ASSERT_TRUE (settleLoads());
    EXPECT_TRUE (hosting().isVST3InstrumentReady (trackId));
    EXPECT_EQ (hosting().getHostedInstrumentStatus (trackId).phase, Phase::running);
}

// The start time-out is the preference's: a plug-in that hangs while its
// worker loads it fails the slot after the second set there, not the default.
TEST_F (HostedSlotFailures, TheStartTimeOutIsTheSetting)
{
    p.getUserSettings().getUserPreferences().setPluginWorkerStartTimeoutSeconds (1);
    auto hanging = gain;
    hanging.name = "Hanging";
    hanging.fileOrIdentifier = ZIBRO_FIXTURE_ZIBRO_FIXTURE_HANG_PATH;
    hosting().loadVST3Instrument (trackId, hanging);
    EXPECT_EQ (hosting().getHostedInstrumentStatus (trackId).phase, Phase::loading);
    ASSERT_TRUE (settleLoads());
    const auto status = hosting().getHostedInstrumentStatus (trackId);
    EXPECT_EQ (status.phase, Phase::failed);
    EXPECT_EQ (status.message, "Hanging did not start in time (not ready within 1.0 s)");
    EXPECT_TRUE (status.canRestart);
}

TEST_F (HostedSlotFailures, AChainEffectShowsItsFailureOnItsEntryAndTheTrack)
{
    Sonvale::Track::SerializedEffect record;
    record.type = Sonvale::Track::SerializedEffect::typeVST3;
    record.pluginId = gain.createIdentifierString();
    record.name = gain.name;
    auto& chain = p.getTrackEffectChains().getTrackEffectChain (0);

    // Not loadable: the entry waits, then fails and loads again on restart.
    movable.remove();
    restoreTrackEffectChain (p, trackId, { record });
    ASSERT_EQ (chain.size(), 1);
    const int effectId = chain.effects[0].stableId;
    EXPECT_EQ (hosting().getChainEffectStatus (trackId, effectId).phase, Phase::loading);
    ASSERT_TRUE (settleLoads());
    auto status = hosting().getChainEffectStatus (trackId, effectId);
    EXPECT_EQ (status.phase, Phase::failed);
    EXPECT_EQ (status.message, gain.name + " failed to load in worker");
    EXPECT_EQ (hosting().getTrackHostedStatus (trackId).message, status.message);
    movable.putBack();
    ASSERT_TRUE (hosting().restartChainEffect (trackId, effectId));
    ASSERT_TRUE (settleLoads());
    auto* proxy = dynamic_cast<ProxyPluginInstance*> (chain.effects[0].hosted.get());
    ASSERT_NE (proxy, nullptr);
    EXPECT_EQ (hosting().getChainEffectStatus (trackId, effectId).phase, Phase::running);

    // Its worker killed: shown until the restart brings a new one.
    ASSERT_EQ (::kill (proxy->getSandbox().getWorkerProcessId(), SIGKILL), 0);
    ASSERT_TRUE (pumpUntil ([&] { return hosting().getChainEffectStatus (trackId, effectId).phase == Phase::failed; }));
    EXPECT_EQ (hosting().getChainEffectStatus (trackId, effectId).message, gain.name + " crashed (exit code -1)");
    EXPECT_EQ (hosting().getTrackHostedStatus (trackId).phase, Phase::failed);
    ASSERT_TRUE (hosting().restartChainEffect (trackId, effectId));
    ASSERT_TRUE (pumpUntil ([&] { return hosting().getChainEffectStatus (trackId, effectId).phase == Phase::running; }));
    EXPECT_FALSE (hosting().restartChainEffect (trackId, effectId)) << "nothing to restart";
}

// A state sent to a worker that does not answer (held stopped) returns on the
// message thread at once; the slot and its track show "waiting" until the
// request gives up after the preference's time-out (far below the default 5 s).
TEST_F (HostedSlotFailures, AStateRequestToAWorkerThatDoesNotAnswerShowsWaiting)
{
    p.getUserSettings().getUserPreferences().setPluginWorkerRequestTimeoutMs (100);
    hosting().loadVST3Instrument (trackId, gain);
    ASSERT_TRUE (pumpUntil ([&] { return hosting().isVST3InstrumentReady (trackId); }));
    auto* proxy = dynamic_cast<ProxyPluginInstance*> (hosting().getVST3Instrument (trackId));
    ASSERT_NE (proxy, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return ! proxy->getSandbox().isWaiting(); }));
    EXPECT_EQ (hosting().getHostedInstrumentStatus (trackId).message, "");

    juce::MemoryBlock state;
    proxy->getStateInformation (state);
    const int workerPid = proxy->getSandbox().getWorkerProcessId();
    ASSERT_EQ (::kill (workerPid, SIGSTOP), 0);
    ASSERT_TRUE (pumpUntil ([&] { return processState (workerPid) == 'T'; }));
    proxy->setStateInformation (state.getData(), (int) state.getSize());
    auto status = hosting().getHostedInstrumentStatus (trackId);
    EXPECT_EQ (status.phase, Phase::running);
    EXPECT_TRUE (status.waiting);
    EXPECT_EQ (status.message, "waiting");
    EXPECT_EQ (hosting().getTrackHostedStatus (trackId).message, "waiting");
    EXPECT_TRUE (pumpUntil ([&] { return ! proxy->getSandbox().isWaiting(); }, 80)); // 4 s
    ASSERT_EQ (::kill (workerPid, SIGCONT), 0);
    EXPECT_FALSE (hosting().getHostedInstrumentStatus (trackId).waiting);
}
