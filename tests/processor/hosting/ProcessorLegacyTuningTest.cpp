// A hosted instrument with legacy tuning playing on its in-process copies:
// the copies come and go with the instrument (reload, unload, track removal,
// a new project); DAW playback gives every note a copy, a ninth note at the
// same offset is dropped and a later one steals the copy used longest ago
// after All Notes Off; the copies sound, and the blocks allocate nothing.
#include "processor/PluginHosting.h"
#include "processor/ProjectSession.h"
#include "processor/RenderCopies.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/ProcessorFacets.h"
#include "processor/UserSettings.h"
#include "HostingTestRig.h"

#include "log/DebugLog.h"
#include "support/AllocationCounter.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"
#include "hosting/LegacyTuningManager.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace hostingtest;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double beatsPerBlock = blockSize / rate * 2.0; // at 120 bpm

juce::String drainedLog()
{
    RtDebugLogQueue::instance().drain();
    return ZibroPaths::getDebugLogFile().loadFileAsString();
}

class LegacyTuning : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RtDebugLogQueue::instance().drain(); // earlier lines land before this home
        debuglog::resetProcessStateForTesting();
        p.getTrackSettings().initializeTracks (2);
        for (auto& track : p.getTrackSettings().getTracksForEdit())
        {
            track.synthType = Sonvale::SynthType::HostedVST3;
            track.useExternalInstrument = false;
        }
        trackId = p.getTrackSettings().getTracks()[1].id;
        p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
        tone = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_TONE_PATH);
        ASSERT_TRUE (tone.isInstrument);
        p.setRateAndBufferSizeDetails (rate, blockSize);
        p.prepareToPlay (rate, blockSize);
        midi.ensureSize (1 << 16);
    }
    void TearDown() override
    {
        p.setPlayHead (nullptr);
        settleLoads();
        p.releaseResources();
    }

    const LegacyTuningManager* copies() const { return p.getPluginHosting().getLegacyTuningManager (trackId); }
    bool load (int count)
    {
        p.getTrackInstruments().setTrackLegacyTuning (trackId, true, count);
        p.getPluginHosting().loadVST3Instrument (trackId, tone);
        return pumpUntil ([this] { return p.getPluginHosting().isVST3InstrumentReady (trackId) && copies() != nullptr; });
    }
    float block()
    {
        buffer.clear();
        midi.clear();
        p.processBlock (buffer, midi);
        return std::max (buffer.getMagnitude (0, 0, blockSize), buffer.getMagnitude (1, 0, blockSize));
    }

    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned = createProcessor (plugin());
    ProcessorFacets& p = *owned;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    juce::PluginDescription tone;
    int trackId = -1;
};
} // namespace

TEST_F (LegacyTuning, CopiesComeAndGoWithTheInstrument)
{
    ASSERT_TRUE (load (12));
    EXPECT_EQ (copies()->getInstanceCount(), 8);
    EXPECT_TRUE (copies()->isLoaded());
    EXPECT_TRUE (drainedLog().contains ("[LegacyTuning] Loaded 8/8 instances"));

    ASSERT_TRUE (load (3)); // a new load replaces them
    EXPECT_EQ (copies()->getInstanceCount(), 3);

    p.getPluginHosting().unloadVST3Instrument (trackId);
    EXPECT_EQ (copies(), nullptr);

    ASSERT_TRUE (load (2));
    p.releaseResources(); // no block runs: track-list changes go ahead without waiting for one
    p.getTrackSettings().removeTrack (p.getTrackSettings().getTracks()[0].id); // the legacy track moves up with its copies
    ASSERT_EQ (p.getTrackSettings().trackIndexForId (trackId), 0);
    ASSERT_NE (copies(), nullptr);
    EXPECT_EQ (copies()->getInstanceCount(), 2);
    EXPECT_EQ (p.getPluginHosting().getLegacyTuningManager (-12345), nullptr);

    p.getProjectSession().startNewProject();
    ASSERT_EQ (p.getTrackSettings().getTracks().size(), 16u);
    for (const auto& track : p.getTrackSettings().getTracks())
        EXPECT_EQ (p.getPluginHosting().getLegacyTuningManager (track.id), nullptr);
}

TEST_F (LegacyTuning, NinthNoteAtOneOffsetDropsAndALaterOneStealsAfterAllNotesOff)
{
    ASSERT_TRUE (load (8));
    block(); // settles the render copies before the host plays
    for (int i = 0; i < 9; ++i)
        zibrotest::addStoredNote (p, 60 + i, 0.0f, 8.0f, trackId, (float) (i * 10 - 40));
    // Starts a few samples into the first block: a new offset for the allocation.
    zibrotest::addStoredNote (p, 72, (float) (beatsPerBlock * 100.0 / blockSize), 8.0f, trackId, 25.0f);
    p.getRenderCopies().refreshRenderSnapshot();
    block();
    drainedLog();

    HostPlaying head;
    p.setPlayHead (&head);
    float loudest = 0.0f;
    {
        zibrotest::ScopedAllocationCounter counter;
        for (int b = 0; b < 8; ++b)
            loudest = std::max (loudest, block());
        EXPECT_EQ (counter.allocations(), 0u);
    }
    EXPECT_GT (loudest, 0.05f);

    const auto log = drainedLog();
    EXPECT_TRUE (log.contains ("[LegacyAlloc] FREE inst=7 cents=30"));
    EXPECT_TRUE (log.contains ("[LegacyAlloc] DROP cents=40 (simultaneous, all 8 instances occupied)"));
    EXPECT_TRUE (log.contains ("[LegacyAlloc] STEAL inst=0 oldCents=-40 newCents=25"));
    const auto& allocator = copies()->getAllocator();
    EXPECT_EQ (allocator.centsOf (0), 25);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ (allocator.centsOf (i), i * 10 - 40);

    // What the steal wrote into the copy's stream before it rendered: the
    // emitter's part alone, at a later offset of a block.
    auto* streams = legacyInstanceMidi (p, 1);
    ASSERT_NE (streams, nullptr);
    for (auto& s : *streams)
        s.clear();
    int copy = -2;
    ASSERT_TRUE (p.getPluginHosting().legacyNoteStart (1, 55, 70, 90, 300, true, copy));
    ASSERT_EQ (copy, 1); // copy 1 (-30 cents) is now the one used longest ago
    std::vector<juce::MidiMessage> sent;
    std::vector<int> at;
    for (const auto meta : (*streams)[1])
    {
        sent.push_back (meta.getMessage());
        at.push_back (meta.samplePosition);
    }
    ASSERT_EQ (sent.size(), 7u);
    EXPECT_TRUE (sent[0].isAllNotesOff());
    EXPECT_EQ (sent[0].getChannel(), 1);
    EXPECT_EQ (at[0], 299);
    EXPECT_TRUE (sent[1].isController() && sent[1].getControllerNumber() == 101); // the bend-range RPN
    EXPECT_TRUE (sent[5].isPitchWheel());
    EXPECT_EQ (sent[5].getPitchWheelValue(), 8192 + 2252); // 55 cents of a ±2-semitone wheel
    EXPECT_TRUE (sent[6].isNoteOn());
    EXPECT_EQ (sent[6].getNoteNumber(), 70);
    EXPECT_EQ (at[6], 300);
    for (auto& s : *streams)
        s.clear();
}

TEST_F (LegacyTuning, AWheelIsCentredOnlyWhenTheCopysLastNoteEnds)
{
    ASSERT_TRUE (load (2));
    block(); // the generator takes the track count
    auto* streams = legacyInstanceMidi (p, 1);
    ASSERT_NE (streams, nullptr);
    int first = -1, second = -1;
    ASSERT_TRUE (p.getPluginHosting().legacyNoteStart (1, 14, 60, 100, 0, false, first));
    ASSERT_TRUE (p.getPluginHosting().legacyNoteStart (1, 14, 64, 100, 10, false, second));
    ASSERT_EQ (first, second); // one detune, one copy
    auto& stream = (*streams)[(size_t) first];
    const auto wheels = [&stream] {
        int n = 0;
        for (const auto meta : stream)
            n += meta.getMessage().isPitchWheel() && meta.getMessage().getPitchWheelValue() == 8192 ? 1 : 0;
        return n;
    };
    stream.clear();
    p.getPluginHosting().legacyNoteEnd (1, first, 60, 20);
    EXPECT_EQ (wheels(), 0) << "the other note still sounds 14 cents up";
    p.getPluginHosting().legacyNoteEnd (1, second, 64, 30);
    EXPECT_EQ (wheels(), 1);
    EXPECT_EQ (copies()->getAllocator().noteCountOf (first), 0);
    for (auto& s : *streams)
        s.clear();
}

// The program's own transport plays the copies as well, and its stop gives
// their notes back.
TEST_F (LegacyTuning, PreviewTransportPlaysTheCopies)
{
    ASSERT_TRUE (load (2));
    zibrotest::addStoredNote (p, 69, 0.0f, 64.0f, trackId, 12.0f);
    p.getRenderCopies().refreshRenderSnapshot();
    p.getTransport().previewStartBeat.store (0.0);
    p.getTransport().startPreviewTransport (false);
    float loudest = 0.0f;
    for (int b = 0; b < 8; ++b)
        loudest = std::max (loudest, block());
    EXPECT_GT (loudest, 0.05f);
    EXPECT_EQ (copies()->getAllocator().centsOf (0), 12);
    EXPECT_EQ (copies()->getAllocator().noteCountOf (0), 1);

    p.getTransport().stopPreviewTransport (false);
    for (int b = 0; b < 4; ++b)
        block();
    EXPECT_EQ (copies()->getAllocator().noteCountOf (0), 0);
}

// A NaN from a copy is the instrument's: the block is silenced before the
// track's effects and the mix, the slot muted (no copy plays) and shown
// failed with why, and a restart resets the copies, which play again.
TEST_F (LegacyTuning, ACopysNaNIsSilencedMutesTheSlotAndARestartPlaysAgain)
{
    tone = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_NAN_TONE_PATH);
    ASSERT_TRUE (tone.isInstrument);
    ASSERT_TRUE (load (2));
    auto& hosting = p.getPluginHosting();
    block();
    zibrotest::addStoredNote (p, 110, 0.0f, 1.0f, trackId); // the fixture sounds NaN from key 100 up
    zibrotest::addStoredNote (p, 64, 0.0f, 1.0f, trackId, 30.0f); // on the other copy, finite
    zibrotest::addStoredNote (p, 69, 2.0f, 1.0f, trackId);
    p.getRenderCopies().refreshRenderSnapshot();
    block();

    bool finite = true;
    const auto played = [&] {
        const float peak = block();
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < blockSize; ++i)
                finite = finite && std::isfinite (buffer.getSample (k, i));
        return peak;
    };
    HostPlaying head;
    p.setPlayHead (&head);
    const auto expected = tone.name + " gave a non-finite output (NaN or infinity) and was muted";
    for (int b = 0; b < 8 && hosting.getHostedInstrumentStatus (trackId).message != expected; ++b)
        played();
    const auto status = hosting.getHostedInstrumentStatus (trackId);
    EXPECT_EQ (status.phase, PluginHosting::HostedSlotStatus::Phase::failed);
    EXPECT_EQ (status.message, expected);
    EXPECT_TRUE (status.canRestart);
    EXPECT_EQ (hosting.getTrackHostedStatus (trackId).message, expected);
    float muted = 0.0f;
    for (int b = 0; b < 8; ++b)
        muted = std::max (muted, played());
    EXPECT_TRUE (finite) << "the mix stays finite";
    EXPECT_EQ (muted, 0.0f) << "the finite copy is muted with the other";

    ASSERT_TRUE (hosting.restartHostedInstrument (trackId));
    EXPECT_EQ (hosting.getHostedInstrumentStatus (trackId).phase, PluginHosting::HostedSlotStatus::Phase::running);
    float loudest = 0.0f;
    while (head.ppq < 3.0)
        loudest = std::max (loudest, played());
    EXPECT_TRUE (finite);
    EXPECT_GT (loudest, 0.05f) << "the note at beat 2 sounds";
    EXPECT_EQ (hosting.getHostedInstrumentStatus (trackId).phase, PluginHosting::HostedSlotStatus::Phase::running);
}

#include "support/XServerErrors.h"

// What the user set in the instrument's editor reaches every copy when the
// editor closes.
TEST_F (LegacyTuning, ClosingTheEditorGivesItsEditsToEveryCopy)
{
    if (std::getenv ("DISPLAY") == nullptr || juce::Desktop::getInstance().getDisplays().displays.size() == 0)
        GTEST_SKIP() << "no display";
    prepareXServerForWindows();
    const auto gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    p.getTrackInstruments().setTrackLegacyTuning (trackId, true, 3);
    p.getPluginHosting().loadVST3Instrument (trackId, gain);
    ASSERT_TRUE (pumpUntil ([this] { return p.getPluginHosting().isVST3InstrumentReady (trackId) && copies() != nullptr; }));

    p.getPluginHosting().openVST3InstrumentEditor (trackId);
    ASSERT_TRUE (p.getPluginHosting().isVST3InstrumentEditorOpen (trackId));
    p.getPluginHosting().getVST3Instrument (trackId)->getParameters()[0]->setValueNotifyingHost (0.25f);
    for (int c = 0; c < 3; ++c)
        EXPECT_GT (std::abs (firstParameter (copies()->getInstance (c)) - 0.25f), 1e-3f) << c;
    p.getPluginHosting().closeVST3InstrumentEditor (trackId);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR (firstParameter (copies()->getInstance (c)), 0.25f, 1e-6f) << c;
}

// A transport start gives every copy the first copy's state.
TEST_F (LegacyTuning, TransportStartGivesTheFirstCopysStateToTheOthers)
{
    const auto gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    p.getTrackInstruments().setTrackLegacyTuning (trackId, true, 3);
    p.getPluginHosting().loadVST3Instrument (trackId, gain);
    ASSERT_TRUE (pumpUntil ([this] { return p.getPluginHosting().isVST3InstrumentReady (trackId) && copies() != nullptr; }));
    copies()->getInstance (0)->getParameters()[0]->setValueNotifyingHost (0.25f);
    EXPECT_GT (std::abs (firstParameter (copies()->getInstance (2)) - 0.25f), 1e-3f);
    p.getTransport().startPreviewTransport (false);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR (firstParameter (copies()->getInstance (c)), 0.25f, 1e-6f) << c;
    p.getTransport().stopPreviewTransport (false);
}
