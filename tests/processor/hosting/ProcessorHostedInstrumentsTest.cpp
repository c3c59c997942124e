#include "HostedInstrumentsFixture.h"
#include "HostingTestRig.h"

#include "hosting/ProxyPluginInstance.h"
#include "model/Track.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace hostingtest;

TEST_F (HostedInstruments, InProcessLoadUnloadAndReloadKeepTheState)
{
    inProcess();
    // No instrument has the gain's id: the effect is loaded as the instrument.
    p.getPluginHosting().setTrackVST3Plugin (trackId, gain.createIdentifierString());
    ASSERT_TRUE (ready());
    auto* instance = p.getPluginHosting().getVST3Instrument (trackId);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (dynamic_cast<ProxyPluginInstance*> (instance), nullptr);
    EXPECT_EQ (track().vst3PluginName, gain.name);
    instance->getParameters()[0]->setValueNotifyingHost (0.25f);

    p.getPluginHosting().unloadVST3Instrument (trackId);
    EXPECT_FALSE (p.getPluginHosting().isVST3InstrumentReady (trackId));
    EXPECT_EQ (p.getPluginHosting().getVST3Instrument (trackId), nullptr);
    EXPECT_EQ (p.getPluginHosting().getTrackVST3PluginId (trackId), gain.createIdentifierString()); // the id stays
    EXPECT_GT (track().vst3State.getSize(), 0u);

    // The same plug-in again gets its state back.
    p.getPluginHosting().loadVST3Instrument (trackId, gain);
    ASSERT_TRUE (ready());
    EXPECT_NEAR (firstParameter (p.getPluginHosting().getVST3Instrument (trackId)), 0.25f, 1e-6f);

    // Another plug-in drops the previous one's state.
    p.getPluginHosting().loadVST3Instrument (trackId, emitter);
    EXPECT_EQ (track().vst3State.getSize(), 0u);
    ASSERT_TRUE (ready());
    EXPECT_EQ (p.getPluginHosting().getVST3Instrument (trackId)->getName(), emitter.name);

    // An empty id unloads.
    p.getPluginHosting().setTrackVST3Plugin (trackId, {});
    EXPECT_FALSE (p.getPluginHosting().isVST3InstrumentReady (trackId));
    EXPECT_TRUE (p.getPluginHosting().getTrackVST3PluginId (trackId).isEmpty());
}

TEST_F (HostedInstruments, SandboxedLoadUnloadAndReloadKeepTheState)
{
    const ScopedWorker worker (ZIBRO_PLUGIN_HOST);
    ASSERT_TRUE (p.getPluginHosting().sandboxHostingEnabled());
    p.getTrackSettings().getTracksForEdit()[1].vst3PluginId = gain.createIdentifierString();
    const auto saved = gainState (p, gain, 0.25f);
    p.getTrackSettings().getTracksForEdit()[1].vst3State.replaceAll (saved.getData(), saved.getSize());

    p.getPluginHosting().loadVST3Instrument (trackId, gain);
    EXPECT_FALSE (p.getPluginHosting().isVST3InstrumentReady (trackId)); // the worker starts on its own thread
    ASSERT_TRUE (ready());
    auto* proxy = dynamic_cast<ProxyPluginInstance*> (p.getPluginHosting().getVST3Instrument (trackId));
    ASSERT_NE (proxy, nullptr);
    EXPECT_TRUE (proxy->isSandboxReady());
    ASSERT_FALSE (proxy->getParameters().isEmpty()); // built before the completion
    EXPECT_NEAR (firstParameter (proxy), 0.25f, 1e-6f);

    // The worker's state comes back on unload and goes out again on reload.
    proxy->getParameters()[0]->setValueNotifyingHost (0.75f);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    proxy->processBlock (audio, midi); // the change reaches the worker with a block
    // The unload, on the message thread, saves the last state read from the
    // worker, which a read after the noted change brings up to date.
    ASSERT_TRUE (pumpUntil ([&] { return proxy->getSandbox().isStateCurrent(); }));
    p.getPluginHosting().unloadVST3Instrument (trackId);
    EXPECT_FALSE (p.getPluginHosting().isVST3InstrumentReady (trackId));
    ASSERT_GT (track().vst3State.getSize(), 0u);
    p.getPluginHosting().loadVST3Instrument (trackId, gain);
    ASSERT_TRUE (ready());
    EXPECT_NEAR (firstParameter (p.getPluginHosting().getVST3Instrument (trackId)), 0.75f, 1e-6f);

    p.getPluginHosting().unloadVST3Instrument (trackId);
    p.getPluginHosting().waitForPluginReaper();
}

TEST_F (HostedInstruments, AnOutdatedSandboxedStartIsDiscarded)
{
    const ScopedWorker worker (ZIBRO_PLUGIN_HOST);
    p.getPluginHosting().loadVST3Instrument (trackId, gain);
    p.getPluginHosting().loadVST3Instrument (trackId, emitter); // before the first worker runs
    ASSERT_TRUE (settleLoads());
    ASSERT_TRUE (p.getPluginHosting().isVST3InstrumentReady (trackId));
    EXPECT_EQ (p.getPluginHosting().getVST3Instrument (trackId)->getName(), emitter.name);
    p.getPluginHosting().unloadVST3Instrument (trackId);
    p.getPluginHosting().waitForPluginReaper();
}

TEST_F (HostedInstruments, WithoutTheWorkerASandboxedLoadLeavesNoInstance)
{
    const ScopedWorker worker (home.root().string() + "/NoWorker");
    p.getPluginHosting().loadVST3Instrument (trackId, gain);
    settleLoads();
    EXPECT_FALSE (p.getPluginHosting().isVST3InstrumentReady (trackId));
    EXPECT_EQ (p.getPluginHosting().getTrackVST3PluginId (trackId), gain.createIdentifierString());

    // Legacy multi-instance tuning stays in process even with the worker switch on.
    p.getTrackSettings().getTracksForEdit()[1].vst3LegacyTuning = true;
    p.getPluginHosting().loadVST3Instrument (trackId, gain);
    ASSERT_TRUE (ready());
    EXPECT_EQ (dynamic_cast<ProxyPluginInstance*> (p.getPluginHosting().getVST3Instrument (trackId)), nullptr);
}
