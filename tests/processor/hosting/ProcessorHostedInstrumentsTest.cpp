#include "processor/PluginHosting.h"
#include "processor/Recording.h"
#include "processor/TrackSettings.h"
#include "processor/ProcessorFacets.h"
#include "processor/UserSettings.h"
#include "HostingTestRig.h"

#include "hosting/ProxyPluginInstance.h"
#include "support/ScopedTempHome.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "recording/LastTouchedParam.h"

#include "recording/ParameterRecorder.h"

#include "processor/NoteEffect.h"

#include <gtest/gtest.h>

using namespace hostingtest;

namespace
{
class HostedInstruments : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
        emitter = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_EMITTER_PATH);
        ASSERT_TRUE (gain.name.isNotEmpty());
        ASSERT_TRUE (emitter.name.isNotEmpty());
        trackId = p.getTrackSettings().getTracks()[1].id;
    }
    void TearDown() override { settleLoads(); }

    void inProcess() { p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess); }
    bool ready() { return pumpUntil ([this] { return p.getPluginHosting().isVST3InstrumentReady (trackId); }); }
    const Sonvale::Track& track() { return p.getTrackSettings().getTracks()[(size_t) p.getTrackSettings().trackIndexForId (trackId)]; }

    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned = createProcessor (plugin());
    ProcessorFacets& p = *owned;
    juce::PluginDescription gain, emitter;
    int trackId = -1;
};
} // namespace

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

TEST_F (HostedInstruments, UnknownIdsAndTracks)
{
    inProcess();
    p.getPluginHosting().setTrackVST3Plugin (trackId, "VST3-Missing-1-2");
    settleLoads();
    EXPECT_EQ (p.getPluginHosting().getTrackVST3PluginId (trackId), "VST3-Missing-1-2"); // the state still names it
    EXPECT_FALSE (p.getPluginHosting().isVST3InstrumentReady (trackId));

    const int unknown = 999;
    p.getPluginHosting().loadVST3Instrument (unknown, gain);
    p.getPluginHosting().setTrackVST3Plugin (unknown, gain.createIdentifierString());
    p.getPluginHosting().unloadVST3Instrument (unknown);
    EXPECT_TRUE (p.getPluginHosting().getTrackVST3PluginId (unknown).isEmpty());
    EXPECT_EQ (p.getPluginHosting().getTrackHostedVST3TuningMode (unknown), -1);
    EXPECT_EQ (p.getPluginHosting().getVST3Instrument (unknown), nullptr);
    EXPECT_FALSE (p.getPluginHosting().isVST3InstrumentReady (unknown));
}

TEST_F (HostedInstruments, TuningModesAreClamped)
{
    const std::pair<int, int> cases[] = { { 12, 7 }, { -5, -1 }, { 3, 3 }, { -1, -1 }, { 0, 0 } };
    for (const auto& [given, stored] : cases)
    {
        p.getPluginHosting().setTrackHostedVST3TuningMode (trackId, given);
        EXPECT_EQ (p.getPluginHosting().getTrackHostedVST3TuningMode (trackId), stored) << given;
    }
}

TEST_F (HostedInstruments, NoteEffectsInsertAtTheirPositionAndLeaveOnRemoval)
{
    inProcess();
    auto make = [this]
    {
        juce::String error;
        auto instance = p.getPluginHosting().getPluginFormatManager().createPluginInstance (gain, 44100.0, 512, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    };
    p.getPluginHosting().addNoteEffectInstance (trackId, 0, make(), "a", "A", "M");
    p.getPluginHosting().addNoteEffectInstance (trackId, -1, make(), "b", "B", "M"); // first
    p.getPluginHosting().addNoteEffectInstance (trackId, 99, make(), "c", "C", "M"); // past the end: appended
    ASSERT_EQ (p.getPluginHosting().getNoteEffectCount (trackId), 3);
    const char* order[] = { "b", "a", "c" };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (p.getPluginHosting().getNoteEffect (trackId, i)->pluginId, order[i]);

    p.getPluginHosting().removeNoteEffect (trackId, 5);
    p.getPluginHosting().removeNoteEffect (trackId, -1);
    EXPECT_EQ (p.getPluginHosting().getNoteEffectCount (trackId), 3);
    p.getPluginHosting().removeNoteEffect (trackId, 0);
    ASSERT_EQ (p.getPluginHosting().getNoteEffectCount (trackId), 2);
    EXPECT_EQ (p.getPluginHosting().getNoteEffect (trackId, 0)->pluginId, "a");
    EXPECT_EQ (p.getPluginHosting().getNoteEffect (trackId, -1), nullptr);
    EXPECT_EQ (p.getPluginHosting().getNoteEffect (trackId, 2), nullptr);
    EXPECT_EQ (p.getPluginHosting().getNoteEffectCount (999), 0);
    p.getPluginHosting().addNoteEffectInstance (999, 0, make(), "d", "D", "M"); // destroyed, nothing added

    // Created asynchronously through the format manager.
    p.getPluginHosting().insertNoteEffect (trackId, 1, gain);
    ASSERT_TRUE (pumpUntil ([this] { return p.getPluginHosting().getNoteEffectCount (trackId) == 3; }));
    EXPECT_EQ (p.getPluginHosting().getNoteEffect (trackId, 1)->pluginId, gain.createIdentifierString());
    EXPECT_EQ (p.getPluginHosting().getNoteEffect (trackId, 1)->name, gain.name);

    // A removed track takes its note effects and instrument along; later tracks keep theirs.
    const int laterId = p.getTrackSettings().getTracks()[2].id;
    p.getPluginHosting().addNoteEffectInstance (laterId, 0, make(), "later", "L", "M");
    p.getPluginHosting().loadVST3Instrument (laterId, gain);
    ASSERT_TRUE (pumpUntil ([&] { return p.getPluginHosting().isVST3InstrumentReady (laterId); }));
    p.getTrackSettings().removeTrack (trackId);
    EXPECT_EQ (p.getPluginHosting().getNoteEffectCount (trackId), 0);
    ASSERT_EQ (p.getPluginHosting().getNoteEffectCount (laterId), 1);
    EXPECT_EQ (p.getPluginHosting().getNoteEffect (laterId, 0)->pluginId, "later");
    EXPECT_TRUE (p.getPluginHosting().isVST3InstrumentReady (laterId));
}

// The instrument's parameters report to a recorder on exactly the instance
// in the slot; a replaced or unloaded instance is left first.
TEST_F (HostedInstruments, InstrumentRecorderFollowsTheInstanceInTheSlot)
{
    inProcess();
    p.getPluginHosting().loadVST3Instrument (trackId, gain);
    ASSERT_TRUE (ready());
    auto* first = p.getPluginHosting().getVST3Instrument (trackId);
    const auto* recorder = p.getRecording().getInstrumentParamRecorder (trackId);
    ASSERT_NE (recorder, nullptr);
    EXPECT_EQ (recorder->getInstance(), first);
    first->getParameters()[0]->setValueNotifyingHost (0.3f);
    EXPECT_EQ (p.getRecording().getLastTouchedParam(), (Recording::TouchedParam { 6, 0, trackId, -1, true }));

    p.getPluginHosting().loadVST3Instrument (trackId, emitter);
    EXPECT_EQ (p.getRecording().getInstrumentParamRecorder (trackId), nullptr); // the old instance went with its recorder
    ASSERT_TRUE (ready());
    ASSERT_NE (p.getRecording().getInstrumentParamRecorder (trackId), nullptr);
    EXPECT_EQ (p.getRecording().getInstrumentParamRecorder (trackId)->getInstance(), p.getPluginHosting().getVST3Instrument (trackId));

    p.getPluginHosting().unloadVST3Instrument (trackId);
    EXPECT_EQ (p.getRecording().getInstrumentParamRecorder (trackId), nullptr);
}
