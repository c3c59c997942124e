/*
 * Drives the transport by direct calls, without a running audio device, and reads back playhead,
 * start beat, shuttle rate, tempo and queues. The fixture hands a recording bridge and a recording
 * voice control to a standalone processor, so a test can also see what the transport tells the
 * outside and in which order. Playback does not advance by itself here: tests place the playhead
 * by hand where time should have passed. Work left for the audio block or the message loop is
 * carried out by draining or pumping explicitly, which lets a test look at the state before and
 * after.
 */
#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/NotePreviews.h"
#include "processor/TrackInstruments.h"
#include "processor/Transport.h"

#include "support/PreviewQueueCopies.h"
#include "support/ScopedTempHome.h"
#include "playback/preview/PreviewQueues.h"
#include "playback/preview/PreviewServices.h"

#include <gtest/gtest.h>

// Lets a test hold the transport's lock from another thread. It stands outside the unnamed
// namespace because a friend declaration elsewhere could not name a type inside it.
struct TransportTestAccess
{
    static juce::CriticalSection& lock (Transport& t) { return t.transportLock; }
};

namespace
{
// Writes each call as a short text into one list, so a single comparison covers both the calls and
// their order.
struct BridgeLog : Sonvale::preview::TransportBridge
{
    std::vector<juce::String> sent;
    void sendTransportPlay() override { sent.push_back ("play"); }
    void sendTransportStop() override { sent.push_back ("stop"); }
    void sendTransportPosition (double beats) override { sent.push_back ("pos " + juce::String (beats)); }
};

struct VoiceLog : Sonvale::preview::InternalVoiceControl
{
    int releases = 0;
    std::vector<std::pair<int, float>> retunes;
    void releaseAllVoices() noexcept override { ++releases; }
    bool retuneVoice (int id, float hz) noexcept override
    {
        retunes.emplace_back (id, hz);
        return true;
    }
};

void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// Member order matters: the temporary home must be in place before the processor is created, and
// the reference needs the processor to exist.
struct TransportFixture : ::testing::Test
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned = createProcessor (ProcessorFlavour::standaloneProgram());
    ProcessorFacets& p = *owned;
    BridgeLog bridge;
    VoiceLog voices;
    void SetUp() override
    {
        p.getTransport().setTransportBridge (&bridge);
        p.getTransport().setInternalVoiceControl (&voices);
    }
};
} // namespace

TEST_F (TransportFixture, ShuttleStepsFromStoppedAndBack)
{
    std::vector<double> rates;
    // The first step starts at 1 and further steps double the rate up to 8, where the fifth one
    // stays.
    for (int i = 0; i < 5; ++i)
    {
        p.getTransport().shuttleStep (+1);
        rates.push_back (p.getTransport().getShuttleRate());
    }
    EXPECT_EQ (rates, (std::vector<double> { 1, 2, 4, 8, 8 }));
    EXPECT_TRUE (p.getTransport().isPreviewPlaying());
    EXPECT_EQ (bridge.sent.front(), "play");

    p.getTransport().shuttleStop();
    p.getTransport().shuttleStep (-1);
    EXPECT_EQ (p.getTransport().getShuttleRate(), -1.0);
    // Cleared so that the check below can only pass if the change of direction sets it again. A
    // step against the running direction goes straight from -1 to 1, without a halt at 0.
    p.getTransport().previewResyncPending.store (false);
    p.getTransport().shuttleStep (+1);
    EXPECT_EQ (p.getTransport().getShuttleRate(), 1.0);
    EXPECT_TRUE (p.getTransport().previewResyncPending.load());
}

TEST_F (TransportFixture, ShuttleStopKeepsThePositionAndAPlainStopReturns)
{
    p.getTransport().setPreviewStartBeat (4.0);
    p.getTransport().startPreviewTransport (false);
    // Stands for 2.5 beats of playback since the start at 4.
    p.getTransport().setPreviewPlayheadBeat (6.5);
    p.getTransport().shuttleStop(); // rate 0: a plain stop
    EXPECT_FALSE (p.getTransport().isPreviewPlaying());
    EXPECT_EQ (p.getTransport().getPreviewPlayheadBeat(), 4.0);
    EXPECT_EQ (p.getTransport().getPreviewStartBeat(), 4.0);

    p.getTransport().shuttleStep (-1);
    p.getTransport().setPreviewPlayheadBeat (-0.75); // a backward shuttle ran past 0
    bridge.sent.clear();
    p.getTransport().shuttleStop();
    EXPECT_EQ (p.getTransport().getPreviewPlayheadBeat(), 0.0);
    EXPECT_EQ (p.getTransport().getPreviewStartBeat(), 0.0);
    // The log shows the path: the stop first goes back to the start beat 4, then the position
    // reached by the shuttle is put in place, raised from -0.75 to 0. That position also becomes
    // the new start beat.
    EXPECT_EQ (bridge.sent, (std::vector<juce::String> { "pos 4", "stop", "pos 0" }));

    p.getTransport().shuttleStop(); // stopped: nothing
    EXPECT_EQ (bridge.sent.size(), 3u);
}

TEST_F (TransportFixture, CountInMovesTheStartByBarsOfTheSignatureInForce)
{
    auto& metronome = p.getTransport().getMetronomeSettings();
    metronome.enabled = true;
    metronome.countInBars = 2;
    p.getTransport().setPreviewStartBeat (8.0);

    // A 3/4 bar has 3 beats, so two bars of count-in move the start from 8 to 8 - 2 * 3 = 2.
    p.getTransport().resetTimeSignatureMap (3, 4);
    p.getTransport().startPreviewTransport (false);
    EXPECT_DOUBLE_EQ (p.getTransport().getPreviewPlayheadBeat(), 2.0);
    EXPECT_TRUE (p.getTransport().isMetronomeResetPending());

    // Beats are quarter notes: a 6/8 bar has 6 * 4 / 8 = 3 of them, so the playhead lands on 2
    // again. Counting eighths as beats would give 8 - 12 = -4.
    p.getTransport().resetTimeSignatureMap (6, 8);
    p.getTransport().startPreviewTransport (false); // restart while playing re-arms the count-in
    EXPECT_DOUBLE_EQ (p.getTransport().getPreviewPlayheadBeat(), 2.0);
    EXPECT_TRUE (p.getTransport().previewResyncPending.load());

    metronome.enabled = false;
    p.getTransport().startPreviewTransport (false);
    EXPECT_DOUBLE_EQ (p.getTransport().getPreviewPlayheadBeat(), 8.0);

    // The stop returns to 8, which shows that the count-in moved the playhead but left the start
    // beat alone.
    p.getTransport().stopPreviewTransport (false);
    EXPECT_DOUBLE_EQ (p.getTransport().getPreviewPlayheadBeat(), 8.0);

    // The same settings in the plug-in flavour start at 8: there the count-in is not applied.
    zibrotest::ScopedTempHome pluginHome;
    auto ownedPlugin = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    auto& plugin = *ownedPlugin;
    plugin.getTransport().getMetronomeSettings().enabled = true;
    plugin.getTransport().getMetronomeSettings().countInBars = 2;
    plugin.getTransport().setPreviewStartBeat (8.0);
    plugin.getTransport().startPreviewTransport (false);
    EXPECT_DOUBLE_EQ (plugin.getTransport().getPreviewPlayheadBeat(), 8.0);
}

TEST_F (TransportFixture, StopHandsSoundingNotesToTheNoteOffsAndReleasesVoices)
{
    p.getTransport().startPreviewTransport (true);
    // No block runs in this test, so the sounding note is put into the list by hand. Its id 5 is
    // what identifies it among the note-offs later.
    p.getNotePreviews().getQueues().withTransportNotes ([] (Sonvale::preview::PreviewQueues::TransportLists& lists) {
        lists.sounding.push_back ({ 5, 60, 2, 4.0f, 1, false, -1, -1, -1, 0.0, true });
    });
    auto* fm = p.getTrackInstruments().getTrackFmVoiceManager (0);
    ASSERT_NE (fm, nullptr);
    p.getTransport().stopPreviewTransport (true);
    EXPECT_TRUE (zibrotest::soundingTransportNotes (p.getNotePreviews().getQueues()).empty());
    const auto offs = zibrotest::queuedNoteOffs (p.getNotePreviews().getQueues());
    ASSERT_EQ (offs.size(), 1u);
    EXPECT_EQ (offs[0].noteId, 5);
    // Two ways of releasing meet here. The voice control is called during the stop, while the
    // engine releases wait in a queue until applyPendingEngineReleases empties it, a call that
    // belongs to the audio block.
    EXPECT_GE (voices.releases, 1);
    EXPECT_FALSE (p.getTransport().getEngineReleaseQueue().empty());
    p.getTransport().applyPendingEngineReleases();
    EXPECT_TRUE (p.getTransport().getEngineReleaseQueue().empty());
}

TEST_F (TransportFixture, StopWhileRecordingClosesHeldKeys)
{
    p.getNotePreviews().setRecordMidiInput (true);
    p.getTransport().startPreviewTransport (false);
    p.getTransport().setPreviewPlayheadBeat (1.0);
    p.getNotePreviews().triggerMidiNotePreview (60, 90, -1);
    p.getTransport().setPreviewPlayheadBeat (1.0005);
    p.getTransport().stopPreviewTransport (false);
    NotePreviews::RecordedNote note;
    EXPECT_FALSE (p.getNotePreviews().takeRecordedNote (note)); // 0.0005 beat: too short
    // Had the stop left the key open, this release would record a note of two beats, from 1.0 to
    // 3.0.
    p.getTransport().setPreviewPlayheadBeat (3.0);
    p.getNotePreviews().stopMidiNotePreview (60); // the stop closed the key: nothing more to record
    EXPECT_FALSE (p.getNotePreviews().takeRecordedNote (note));

    p.getTransport().startPreviewTransport (false);
    p.getTransport().setPreviewPlayheadBeat (2.0);
    p.getNotePreviews().triggerMidiNotePreview (62, 90, -1);
    p.getTransport().setPreviewPlayheadBeat (2.5);
    p.getTransport().stopPreviewTransport (false);
    // The key was never released: the stop alone ends the note, from 2.0 to 2.5, and half a beat
    // is long enough to be kept.
    ASSERT_TRUE (p.getNotePreviews().takeRecordedNote (note));
    EXPECT_EQ (note.midiNote, 62);
    EXPECT_FLOAT_EQ (note.lengthBeats, 0.5f);
}

TEST_F (TransportFixture, PreviewTempoClampsAndFollowsAConstantLane)
{
    // The tempo is held within 20 to 999 bpm, and the tempo map gets the limited value, not the
    // requested one.
    p.getTransport().setPreviewBpm (10.0);
    EXPECT_NEAR (p.getTransport().getPreviewBpm(), 20.0f, 1e-3f);
    p.getTransport().setPreviewBpm (2000.0);
    EXPECT_NEAR (p.getTransport().getPreviewBpm(), 999.0f, 1e-3f);
    EXPECT_NEAR (p.getTransport().getTempoMap().getTempoAtBeat (10.0), 999.0, 1e-9);

    auto& lane = p.getRecording().getAutomationStore().getLane (Transport::tempoLaneId());
    // A single point counts as a constant tempo, so a new tempo rewrites its value instead of
    // adding a point. Lane values are normalised: 135 bpm is stored as 0.5.
    lane.points = { { 0.0f, 0.2f, 0.0f, 0.0f } };
    p.getTransport().setPreviewBpm (135.0);
    ASSERT_EQ (lane.points.size(), 1u);
    EXPECT_FLOAT_EQ (lane.points[0].value, 0.5f);

    // 300 bpm does not fit the lane: the lane gives up its point, the map holds 300.
    p.getTransport().setPreviewBpm (300.0);
    EXPECT_TRUE (lane.points.empty());
    EXPECT_NEAR (p.getTransport().getTempoMap().getTempoAtBeat (0.0), 300.0, 1e-9);
    // An empty lane has no tempo to give, so syncing from it must leave the 300 in the map.
    p.getTransport().syncAutomationTempoToTempoMap (false);
    EXPECT_NEAR (p.getTransport().getTempoMap().getTempoAtBeat (0.0), 300.0, 0.05);

    // An automated tempo (more than one point) keeps map and lane.
    lane.points = { { 0.0f, 0.2f, 0.0f, 0.0f }, { 4.0f, 0.4f, 0.0f, 0.0f }, { 8.0f, 0.6f, 0.0f, 0.0f } };
    const auto before = p.getTransport().getTempoMap().getPoints();
    p.getTransport().setPreviewBpm (100.0);
    // The preview tempo itself still changes to 100. Only the automation and the map's points are
    // left as they were.
    EXPECT_NEAR (p.getTransport().getPreviewBpm(), 100.0f, 1e-3f);
    EXPECT_EQ (lane.points.size(), 3u);
    EXPECT_EQ (p.getTransport().getTempoMap().getPoints().size(), before.size());
}

TEST_F (TransportFixture, MachineControlMessagesReachTheBlockWhenTheLockIsFree)
{
    // At 120 bpm a second has two beats: 7384 s is 2 * 3600 + 3 * 60 + 4, and the extra beat adds
    // half a second.
    p.getTransport().setPlayheadPosition (7384.0 * 2.0 + 1.0); // 120 bpm: 2 h 3 min 4.5 s
    p.getTransport().toggleTransport();
    juce::MidiBuffer out;
    EXPECT_TRUE (p.getTransport().drainOutgoingTransportMidi (out));
    std::vector<juce::MidiMessage> messages;
    for (const auto meta : out)
        messages.push_back (meta.getMessage());
    ASSERT_EQ (messages.size(), 2u);
    int h = 0, m = 0, s = 0, f = 0;
    ASSERT_TRUE (messages[0].isMidiMachineControlGoto (h, m, s, f));
    EXPECT_EQ (h, 2);
    EXPECT_EQ (m, 3);
    EXPECT_EQ (s, 4);
    // Half a second is frame 15 at 30 frames per second.
    EXPECT_EQ (f, 15);
    EXPECT_EQ (messages[1].getMidiMachineControlCommand(), juce::MidiMessage::mmc_play);

    // A busy lock leaves the messages for a later block.
    p.getTransport().toggleTransport();
    juce::MidiBuffer later;
    // A handshake in two steps: the drain must not be tried before the lock is taken, and the lock
    // must not be given up before the drain has returned. It has to be another thread, since a
    // juce::CriticalSection lets its owner enter again.
    std::atomic<bool> held { false }, release { false };
    std::thread other ([&] {
        const juce::ScopedLock l (TransportTestAccess::lock (p.getTransport()));
        held = true;
        while (! release.load())
            std::this_thread::yield();
    });
    while (! held.load())
        std::this_thread::yield();
    // The drain does not wait for the lock. It reports false and leaves the buffer empty, so an
    // audio block would not be held up.
    EXPECT_FALSE (p.getTransport().drainOutgoingTransportMidi (later));
    release = true;
    other.join();
    EXPECT_TRUE (later.isEmpty());
    EXPECT_TRUE (p.getTransport().drainOutgoingTransportMidi (later));
    EXPECT_EQ (later.getNumEvents(), 1);
}

TEST_F (TransportFixture, AudioThreadStartRunsAtOnceAndDefersTheSlowSteps)
{
    p.getTransport().setPreviewStartBeat (3.0);
    // Leaves a preview in the queue, which makes the deferred part of the start visible: it is
    // what clears it.
    p.getNotePreviews().triggerFrequencyPreview (440.0f, 80, -1, 5);
    std::thread audio ([&] { p.getTransport().requestPreviewTransportStart(); });
    // Once the thread has ended, playing state and playhead must be right although the message
    // loop has not run yet.
    audio.join();
    EXPECT_TRUE (p.getTransport().isPreviewPlaying());
    EXPECT_EQ (p.getTransport().getPreviewPlayheadBeat(), 3.0);
    EXPECT_EQ (p.getTransport().getShuttleRate(), 0.0);
    // Waits for at most 50 rounds of 10 ms and leaves as soon as the deferred part has run.
    for (int i = 0; i < 50 && p.getTransport().getDeferredTransportStartCount() == 0; ++i)
        pump (10);
    EXPECT_EQ (p.getTransport().getDeferredTransportStartCount(), 1u);
    EXPECT_TRUE (zibrotest::pendingPreviews (p.getNotePreviews().getQueues()).empty());
}

TEST_F (TransportFixture, BridgeCallbackRequestsPlayAndStopsUnlessTheHostLoops)
{
    // The two directions differ: play only raises a request flag and starts nothing here, while
    // stop acts within the call.
    p.getTransport().handleBridgeTransportState (true);
    EXPECT_TRUE (p.getTransport().bridgePlayRequest.load());
    EXPECT_FALSE (p.getTransport().isPreviewPlaying());
    p.getTransport().startPreviewTransport (false);
    // A looping host may report a stop in passing, so the transport keeps playing while this flag
    // is set. With the flag down, the same call stops it.
    p.getTransport().hostLooping = true;
    p.getTransport().handleBridgeTransportState (false);
    EXPECT_TRUE (p.getTransport().isPreviewPlaying());
    p.getTransport().hostLooping = false;
    p.getTransport().handleBridgeTransportState (false);
    EXPECT_FALSE (p.getTransport().isPreviewPlaying());
}
