// The track list of the state document against real processors: hosted
// instruments travel from one processor into a second, and a missing plug-in
// or a dead worker keeps its state.

#include "processor/ProcessorFacets.h"
#include "processor/PluginHosting.h"
#include "processor/TrackSettings.h"
#include "processor/UserSettings.h"

#include "hosting/ProxyPluginInstance.h"
#include "state/processor/TrackStateRig.h"
#include "support/KnownFixture.h"
#include "support/ScopedTempHome.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace
{
ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

using zibrotest::moveSession;
using zibrotest::restoreText;

using zibrotest::knowFixture;

// Runs the message loop until the condition holds or about rounds * 50 ms pass.
bool pumpUntil (const std::function<bool()>& condition, int rounds = 1200)
{
    // The condition is tested before each 50 ms slice, so one that already holds returns without
    // running the loop. The default of 1200 rounds gives up after about 60 s.
    for (int i = 0; i < rounds && ! condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // Asked once more after the loop, so a condition met during the last slice still counts. A
    // timeout only gives false: the caller decides whether that fails the test.
    return condition();
}

// Lets hosted loads come to rest before a test looks at the outcome or destroys its processor. The
// result of the wait is dropped, so a load still running after the full wait does not fail the
// test here.
void settleLoads()
{
    // The count of loads in flight can reach zero while messages are still queued, hence the
    // further 100 ms of message loop after it.
    pumpUntil ([] { return PluginHosting::getHostedLoadsInFlight() == 0; });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
}

// Gives -1 for a null instance or one without parameters. Normalised JUCE parameter values lie in
// 0 to 1, so that answer can never pass for the 0.25 the tests look for.
float firstParameter (juce::AudioPluginInstance* instance)
{
    return instance != nullptr && ! instance->getParameters().isEmpty() ? instance->getParameters()[0]->getValue() : -1.0f;
}

// Points the worker path at a given binary for the length of a scope. The variable is removed at
// the end, not set back to an earlier value.
struct ScopedWorker
{
    explicit ScopedWorker (const juce::String& path) { ::setenv ("ZIBRO_PLUGIN_HOST_BIN", path.toRawUTF8(), 1); }
    ~ScopedWorker() { ::unsetenv ("ZIBRO_PLUGIN_HOST_BIN"); }
};
} // namespace

TEST (TrackState, HostedInstrumentStateRoundTripInProcess)
{
    zibrotest::ScopedTempHome home;
    auto ownedA = createProcessor (plugin());
    auto& a = *ownedA;
    // Chosen before any plug-in is loaded, so that the instrument lives in this process and its
    // parameter can be set directly below.
    a.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    const auto gain = knowFixture (a, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    ASSERT_TRUE (gain.name.isNotEmpty());
    const int trackId = a.getTrackSettings().getTracks()[1].id;
    a.getTrackSettings().getTracksForEdit()[1].synthType = Sonvale::SynthType::HostedVST3;
    // The instrument is not taken as loaded when this call returns: the message loop has to run
    // until the track reports it ready.
    a.getPluginHosting().setTrackVST3Plugin (trackId, gain.createIdentifierString());
    ASSERT_TRUE (pumpUntil ([&] { return a.getPluginHosting().isVST3InstrumentReady (trackId); }));
    a.getPluginHosting().getVST3Instrument (trackId)->getParameters()[0]->setValueNotifyingHost (0.25f);

    // The live instance's state is saved, not the record's (empty) one.
    const auto doc = zibrotest::sessionDocument (a);
    // Child 1 of the Tracks element belongs to the track at position 1 of the list, the one given
    // the instrument above.
    const auto* saved = doc->getChildByName ("Tracks")->getChildElement (1);
    ASSERT_TRUE (saved->hasAttribute ("vst3State"));
    EXPECT_EQ (saved->getStringAttribute ("vst3PluginName"), gain.name);

    auto ownedB = createProcessor (plugin());
    auto& b = *ownedB;
    b.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    // The second processor learns of the same plug-in before the session arrives, so that the
    // identifier in the document can be matched there.
    knowFixture (b, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    moveSession (a, b);
    // The id comes from the first processor, so this also relies on the restore keeping track ids.
    ASSERT_TRUE (pumpUntil ([&] { return b.getPluginHosting().isVST3InstrumentReady (trackId); }));
    EXPECT_NEAR (firstParameter (b.getPluginHosting().getVST3Instrument (trackId)), 0.25f, 1e-6f);
    settleLoads();
}

TEST (TrackState, MissingPluginKeepsItsStateByteForByte)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    juce::MemoryBlock state;
    // Appends one byte of the counter. On a little-endian machine that is its low byte: 0 to 255,
    // then 0 to 43 for the last 44 rounds, so every byte value occurs, zero included.
    for (int i = 0; i < 300; ++i)
        state.append (&i, 1);
    const auto encoded = state.toBase64Encoding();
    // The identifier belongs to no plug-in this test has made known, so the load cannot produce an
    // instrument.
    const juce::String track = "<Track id=\"0\" synthType=\"5\" vst3PluginId=\"VST3-Gone-1234-abcd\" vst3PluginName=\"Gone\" "
                               "vst3LegacyInstanceCount=\"2\" vst3State=\"" + encoded + "\"/>";
    restoreText (p, "<Tracks>" + track + "</Tracks>");
    settleLoads();
    // With no live instance to ask, the saves below can take the state only from what the restore
    // kept.
    EXPECT_FALSE (p.getPluginHosting().isVST3InstrumentReady (0));

    // A save, a restore of that save and a second save keep the block.
    for (int round = 0; round < 2; ++round)
    {
        const auto doc = zibrotest::sessionDocument (p);
        const auto* saved = doc->getChildByName ("Tracks")->getChildByName ("Track");
        // Compares the encoded text itself, so the size and every byte must match. Round 0 sees
        // what the hand-written document left behind, round 1 what came through a save and a
        // restore.
        EXPECT_EQ (saved->getStringAttribute ("vst3State"), encoded);
        EXPECT_EQ (saved->getStringAttribute ("vst3PluginId"), "VST3-Gone-1234-abcd");
        EXPECT_EQ (saved->getIntAttribute ("vst3LegacyInstanceCount"), 2);
        zibrotest::saveAndRestoreSession (p);
        settleLoads();
    }
}

TEST (TrackState, DeadWorkerSavesTheLastKnownState)
{
    zibrotest::ScopedTempHome home;
    // Declared before the processor, so the variable is set when the processor is created and
    // stays set until after it is destroyed.
    const ScopedWorker worker (ZIBRO_PLUGIN_HOST);
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    // No hosting mode is chosen in this test: the sandbox has to be on already, or there would be
    // no worker to kill.
    ASSERT_TRUE (p.getPluginHosting().sandboxHostingEnabled());
    const auto gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    ASSERT_TRUE (gain.name.isNotEmpty());

    // A state of the gain at 0.25, loaded into the worker with the document.
    juce::String error;
    // This instance is made straight from the format manager and serves only to produce a state
    // block. It is released before the document is restored, as the block holds its own copy of
    // the bytes.
    auto local = p.getPluginHosting().getPluginFormatManager().createPluginInstance (gain, 44100.0, 512, error);
    ASSERT_NE (local, nullptr);
    local->getParameters()[0]->setValueNotifyingHost (0.25f);
    juce::MemoryBlock loaded;
    local->getStateInformation (loaded);
    local.reset();
    restoreText (p, "<Tracks><Track id=\"0\" synthType=\"5\" vst3PluginId=\"" + gain.createIdentifierString()
                        + "\" vst3State=\"" + loaded.toBase64Encoding() + "\"/></Tracks>");
    ASSERT_TRUE (pumpUntil ([&] { return p.getPluginHosting().isVST3InstrumentReady (0); }));
    // The cast proves that the track plays through a proxy and not through an instance in this
    // process. The proxy is also the way to the worker's process id.
    auto* proxy = dynamic_cast<ProxyPluginInstance*> (p.getPluginHosting().getVST3Instrument (0));
    ASSERT_NE (proxy, nullptr);
    // Saved while the worker still runs, so its state has been asked for at least once before the
    // kill.
    const auto live = zibrotest::sessionDocument (p)->getChildByName ("Tracks")->getChildByName ("Track")->getStringAttribute ("vst3State");
    ASSERT_TRUE (live.isNotEmpty());

    // The worker dies: the save keeps the last state it answered with.
    const int pid = proxy->getSandbox().getWorkerProcessId();
    // More than a check of the worker: kill with 0 would signal the whole process group of the
    // test, and with -1 every process it may signal.
    ASSERT_GT (pid, 0);
    ::kill (pid, SIGKILL);
    // The worker's supervisor may start it again; either way nothing is lost.
    pumpUntil ([&] { return ! proxy->getSandbox().isReady(); }, 100);
    // The wait above ends after at most 100 rounds, about 5 s, and its result is not checked, so
    // this save may meet a dead worker or a restarted one.
    const auto after = zibrotest::sessionDocument (p)->getChildByName ("Tracks")->getChildByName ("Track")->getStringAttribute ("vst3State");
    juce::MemoryBlock back;
    ASSERT_TRUE (back.fromBase64Encoding (after));
    EXPECT_GT (back.getSize(), 0u);
    // The saved block is judged by its effect, not by comparing bytes: a fresh instance in this
    // process takes it and must show 0.25 again.
    auto check = p.getPluginHosting().getPluginFormatManager().createPluginInstance (gain, 44100.0, 512, error);
    ASSERT_NE (check, nullptr);
    check->setStateInformation (back.getData(), (int) back.getSize());
    EXPECT_NEAR (firstParameter (check.get()), 0.25f, 1e-6f);
    settleLoads();
}
