// A hosted instrument with legacy tuning playing on its in-process copies,
// through the program: the preview transport plays them, a copy's NaN mutes
// the slot until a restart, and the editor's edits and a transport start
// give the copies the first one's state.

#include "LegacyTuningFixture.h"
#include "processor/PluginHosting.h"
#include "processor/TrackInstruments.h"
#include "hosting/LegacyTuningManager.h"
#include "processor/RenderCopies.h"
#include "processor/Transport.h"

#include "support/ProjectBuilders.h"

#include <cmath>
#include <cstdlib>

using namespace hostingtest;
using legacytuningtest::LegacyTuning;
using legacytuningtest::blockSize;
using legacytuningtest::drainedLog;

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
