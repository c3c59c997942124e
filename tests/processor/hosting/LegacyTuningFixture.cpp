/*
 * Plays the tone fixture in process on the second of two tracks, with a chosen number of legacy
 * tuning copies, one block at a time. Set-up prepares the processor at the fixed rate and block
 * size; load() must then succeed before block() can give the peak of the loaded instrument.
 */
#include "LegacyTuningFixture.h"

#include "processor/PluginHosting.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/UserSettings.h"

#include "hosting/LegacyTuningManager.h"
#include "log/DebugLog.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "userdata/ZibroPaths.h"

#include <algorithm>

namespace legacytuningtest
{
juce::String drainedLog()
{
    // Queued lines reach the written text through the drain, so it has to come before the read.
    RtDebugLogQueue::instance().drain();
    return debuglog::writtenTextForTesting();
}

LegacyTuning::LegacyTuning() : owned (createProcessor (plugin())), p (*owned) {}

LegacyTuning::~LegacyTuning() = default;

void LegacyTuning::SetUp()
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
    // Reserves 65,536 bytes up front, so that a test's events need not grow the buffer.
    midi.ensureSize (1 << 16);
}

void LegacyTuning::TearDown()
{
    // A play head that a test set may be gone by now, so the processor must not keep its pointer.
    p.setPlayHead (nullptr);
    settleLoads();
    p.releaseResources();
}

const LegacyTuningManager* LegacyTuning::copies() const { return p.getPluginHosting().getLegacyTuningManager (trackId); }

bool LegacyTuning::load (int count)
{
    p.getTrackInstruments().setTrackLegacyTuning (trackId, true, count);
    p.getPluginHosting().loadVST3Instrument (trackId, tone);
    // Both are awaited, because an instrument that reports ready does not by itself show that its
    // copies exist.
    return pumpUntil ([this] { return p.getPluginHosting().isVST3InstrumentReady (trackId) && copies() != nullptr; });
}

float LegacyTuning::block()
{
    // The processor renders into these same buffers, so the last block's sound and events are
    // wiped first. Events put into midi before this call are lost.
    buffer.clear();
    midi.clear();
    p.processBlock (buffer, midi);
    return std::max (buffer.getMagnitude (0, 0, blockSize), buffer.getMagnitude (1, 0, blockSize));
}
} // namespace legacytuningtest
