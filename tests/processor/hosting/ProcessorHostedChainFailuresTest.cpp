// What a sandboxed chain effect's entry and its track show when the worker
// fails, and a state request to a worker that does not answer.
#include "HostedSlotFailuresFixture.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackSettings.h"
#include "processor/UserSettings.h"

#include "hosting/ProxyPluginInstance.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "processor/TrackEffectCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace hostingtest;
using namespace hostedfailurestest;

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
