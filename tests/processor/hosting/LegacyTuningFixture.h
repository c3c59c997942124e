#pragma once

// The legacy tuning tests' fixture: two tracks of hosted instruments played
// in process, the second of which loads the tone fixture on its copies.

#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/UserSettings.h"
#include "HostingTestRig.h"

#include "hosting/LegacyTuningManager.h"
#include "log/DebugLog.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace legacytuningtest
{
using namespace hostingtest;

inline constexpr double rate = 48000.0;
inline constexpr int blockSize = 512;
inline constexpr double beatsPerBlock = blockSize / rate * 2.0; // at 120 bpm

inline juce::String drainedLog()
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
} // namespace legacytuningtest
