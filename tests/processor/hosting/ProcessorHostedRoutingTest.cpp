// What reaches a hosted instrument besides its notes, through processBlock on
// the fixture plug-ins: the track's plug-in parameter lanes (on the instance,
// and on every copy of a legacy-tuned one), another track's output on its
// sidechain inputs, and an instance that throws being disabled with its notes
// ended. Also host-parameter automation recording on the instrument: armed, a
// move while the transport plays becomes lane points that play back.
#include "processor/PluginHosting.h"
#include "processor/Recording.h"
#include "processor/RenderCopies.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"
#include "processor/ProcessorFacets.h"
#include "processor/BlockRenderContext.h"
#include "processor/UserSettings.h"
#include "HostingTestRig.h"

#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "recording/LastTouchedParam.h"

#include "hosting/LegacyTuningManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace hostingtest;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

Automation::LaneId pluginLane (int param, int trackId, int effectIndex)
{
    Automation::LaneId id;
    id.type = 6;
    id.subParam = param;
    id.trackId = trackId;
    id.effectIndex = effectIndex;
    return id;
}

class HostedRouting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
        p.getTrackSettings().initializeTracks (3);
        for (auto& track : p.getTrackSettings().getTracksForEdit())
        {
            track.synthType = Sonvale::SynthType::HostedVST3;
            track.useExternalInstrument = false;
        }
        gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
        tone = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_TONE_PATH);
        sidechain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_SIDECHAIN_PATH);
        failing = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_FAILING_TONE_PATH);
        ASSERT_TRUE (gain.name.isNotEmpty() && tone.isInstrument && sidechain.name.isNotEmpty() && failing.isInstrument);
        p.setRateAndBufferSizeDetails (rate, blockSize);
        p.prepareToPlay (rate, blockSize);
        midi.ensureSize (1 << 16);
    }
    void TearDown() override
    {
        p.setPlayHead (nullptr);
        p.getTransport().stopPreviewTransport (false);
        settleLoads();
        p.releaseResources();
    }

    int id (int position) const { return p.getTrackSettings().getTracks()[(size_t) position].id; }
    bool load (int position, const juce::PluginDescription& description)
    {
        p.getPluginHosting().loadVST3Instrument (id (position), description);
        return pumpUntil ([this, position] { return p.getPluginHosting().isVST3InstrumentReady (id (position)); });
    }
    float parameter (int position, int index) { return p.getPluginHosting().getVST3Instrument (id (position))->getParameters()[index]->getValue(); }
    void setParameter (int position, int index, float value)
    {
        p.getPluginHosting().getVST3Instrument (id (position))->getParameters()[index]->setValueNotifyingHost (value);
    }
    void play (double from = 0.0)
    {
        p.getTransport().previewStartBeat.store (from);
        p.getTransport().startPreviewTransport (false);
    }
    void block()
    {
        buffer.clear();
        midi.clear();
        p.processBlock (buffer, midi);
    }
    void blocks (int count)
    {
        for (int b = 0; b < count; ++b)
            block();
    }
    float meter (int position) const
    {
        auto& m = const_cast<ProcessorFacets&> (p).getRenderContext().getOutputMeters().getTrackMeter (position);
        return std::max (m.peakL.load(), m.peakR.load());
    }

    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned = createProcessor (plugin());
    ProcessorFacets& p = *owned;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    juce::PluginDescription gain, tone, sidechain, failing;
};
} // namespace

TEST_F (HostedRouting, InstrumentLanesOfTheTrackDriveItsParameters)
{
    ASSERT_TRUE (load (0, gain));
    const float untouched1 = parameter (0, 1), untouched2 = parameter (0, 2);
    auto& store = p.getRecording().getAutomationStore();
    auto& ramp = store.getLane (pluginLane (0, id (0), -1));
    ramp.addPoint ({ 0.0f, 0.2f, 0.0f, 0.0f });
    ramp.addPoint ({ 4.0f, 0.6f, 0.0f, 0.0f });
    // Lanes that are not this instance's: an effect slot, another track, a
    // parameter past the list, a lane without points.
    store.getLane (pluginLane (1, id (0), 0)).addPoint ({ 0.0f, 0.9f, 0.0f, 0.0f });
    store.getLane (pluginLane (2, id (1), -1)).addPoint ({ 0.0f, 0.9f, 0.0f, 0.0f });
    store.getLane (pluginLane (999, id (0), -1)).addPoint ({ 0.0f, 0.9f, 0.0f, 0.0f });
    store.getLane (pluginLane (1, id (0), -1));
    p.getRenderCopies().requestRenderRebuild();

    p.getTransport().setPreviewPlayheadBeat (2.0); // the block plays from here while stopped
    block();
    EXPECT_NEAR (parameter (0, 0), 0.4f, 1.0e-3f);
    EXPECT_EQ (parameter (0, 1), untouched1);
    EXPECT_EQ (parameter (0, 2), untouched2);

    p.getTransport().setPreviewPlayheadBeat (6.0);
    block();
    EXPECT_NEAR (parameter (0, 0), 0.6f, 1.0e-3f);
}

TEST_F (HostedRouting, InstrumentLanesReachEveryLegacyCopy)
{
    p.getTrackInstruments().setTrackLegacyTuning (id (1), true, 3);
    p.getPluginHosting().loadVST3Instrument (id (1), gain);
    const auto copies = [this] { return p.getPluginHosting().getLegacyTuningManager (id (1)); };
    ASSERT_TRUE (pumpUntil ([&] { return p.getPluginHosting().isVST3InstrumentReady (id (1)) && copies() != nullptr; }));
    ASSERT_EQ (copies()->getInstanceCount(), 3);
    p.getRecording().getAutomationStore().getLane (pluginLane (0, id (1), -1)).addPoint ({ 0.0f, 0.15f, 0.0f, 0.0f });
    p.getRenderCopies().requestRenderRebuild();
    blocks (2);
    for (int c = 0; c < 3; ++c)
    {
        ASSERT_NE (copies()->getInstance (c), nullptr);
        EXPECT_NEAR (copies()->getInstance (c)->getParameters()[0]->getValue(), 0.15f, 1.0e-3f) << "copy " << c;
    }
}

TEST_F (HostedRouting, SidechainInputsReceiveTheSourceTrack)
{
    // Track 0 sounds a tone; track 1's plug-in adds its sidechain input to its
    // (silent) main input, first sidechain channel left, last one right.
    ASSERT_TRUE (load (0, tone));
    ASSERT_TRUE (load (1, sidechain));
    auto* instance = p.getPluginHosting().getVST3Instrument (id (1));
    ASSERT_EQ (instance->getTotalNumInputChannels(), 4);
    zibrotest::addStoredNote (p, 69, 0.0f, 64.0f, id (0));
    play();
    blocks (4);
    ASSERT_GT (meter (0), 0.05f);
    EXPECT_EQ (meter (1), 0.0f); // no source chosen

    const float level = p.getTrackSettings().getTracks()[1].volume;
    struct Case
    {
        const char* name;
        bool monoSidechain;
    };
    for (const auto& c : { Case { "stereo sidechain: left and right", false }, Case { "mono sidechain: the mid", true } })
    {
        if (c.monoSidechain)
        {
            // A three-input layout of the same plug-in.
            instance->releaseResources();
            ASSERT_TRUE (instance->getBus (true, 1)->setCurrentLayout (juce::AudioChannelSet::mono()));
            instance->prepareToPlay (rate, blockSize);
            ASSERT_EQ (instance->getTotalNumInputChannels(), 3);
        }
        p.getTrackSettings().getTracksForEdit()[1].vst3SidechainSourceTrackId = id (0);
        p.getRenderCopies().requestRenderRebuild();
        blocks (4);
        auto& m = p.getRenderContext().getOutputMeters().getTrackMeter (1);
        EXPECT_NEAR (m.peakL.load(), meter (0) * level, 0.01f) << c.name;
        EXPECT_NEAR (m.peakR.load(), meter (0) * level, 0.01f) << c.name;
    }
}

TEST_F (HostedRouting, AnInstrumentThatThrowsIsDisabledAndItsNotesEnd)
{
    // Track 0 sounds a tone beside a track whose plug-in throws when a note starts.
    ASSERT_TRUE (load (0, tone));
    ASSERT_TRUE (load (2, failing));
    zibrotest::addStoredNote (p, 60, 0.0f, 64.0f, id (0));
    zibrotest::addStoredNote (p, 69, 0.0f, 64.0f, id (2));
    p.getRenderCopies().refreshRenderSnapshot();
    block();

    HostPlaying head;
    p.setPlayHead (&head);
    block();
    EXPECT_FALSE (p.getPluginHosting().isVST3InstrumentReady (id (2)));
    // The block's output: the note's start, then its end and a centred wheel
    // on the same channel; the other track's note goes on.
    int onChannel = -1;
    bool ended = false, centred = false;
    for (const auto meta : midi)
    {
        const auto m = meta.getMessage();
        EXPECT_FALSE (m.isNoteOff() && m.getNoteNumber() == 60);
        if (m.isNoteOn() && m.getNoteNumber() == 69)
            onChannel = m.getChannel();
        else if (m.isNoteOff() && m.getNoteNumber() == 69 && m.getChannel() == onChannel)
            ended = true;
        else if (ended && m.isPitchWheel() && m.getPitchWheelValue() == 8192 && m.getChannel() == onChannel)
            centred = true;
    }
    EXPECT_GT (onChannel, 0);
    EXPECT_TRUE (ended);
    EXPECT_TRUE (centred);
    for (const auto& g : p.getTunedOutput().getDawPlayback().notes())
        EXPECT_FALSE (g.active && g.isHosted && g.hostedTrackIndex == 2);

    // Silent from then on, the note not ended a second time; the block goes on.
    for (int b = 0; b < 4; ++b)
    {
        block();
        EXPECT_EQ (meter (2), 0.0f) << "block " << b;
        EXPECT_GT (meter (0), 0.05f) << "block " << b;
        for (const auto meta : midi)
            EXPECT_FALSE (meta.getMessage().isNoteOff() && meta.getMessage().getNoteNumber() == 69);
    }
}

TEST_F (HostedRouting, RecordedInstrumentMovesPlayBackOntoTheParameter)
{
    ASSERT_TRUE (load (0, gain));
    setParameter (0, 0, 0.5f);
    p.getRecording().setAutomationRecordArmed (true);
    ASSERT_TRUE (p.getRecording().isAutomationRecordArmed());

    play();
    blocks (8);
    const float firstBeat = (float) p.getTransport().getPreviewPlayheadBeat();
    setParameter (0, 0, 0.3f);
    blocks (16);
    const float secondBeat = (float) p.getTransport().getPreviewPlayheadBeat();
    setParameter (0, 0, 0.8f);
    blocks (2);
    p.getRecording().drainPendingAutoPoints();

    const auto id0 = pluginLane (0, id (0), -1);
    const auto recorded = [&] {
        std::vector<Automation::AutomationPoint> points;
        for (const auto& lane : p.getRecording().getAutomationStore().lanes)
            if (lane.laneId.sameLaneAs (id0))
                points.insert (points.end(), lane.points.begin(), lane.points.end());
        return points;
    };
    auto points = recorded();
    ASSERT_EQ (points.size(), 2u);
    EXPECT_FLOAT_EQ (points[0].beat, firstBeat);
    EXPECT_FLOAT_EQ (points[0].value, 0.3f);
    EXPECT_FLOAT_EQ (points[1].beat, secondBeat);
    EXPECT_FLOAT_EQ (points[1].value, 0.8f);
    EXPECT_EQ (p.getRecording().getAutomationStore().lanes.size(), 1u);

    // Played back, still armed: the lane drives the parameter and its own
    // values are not recorded again.
    p.getTransport().stopPreviewTransport (false);
    setParameter (0, 0, 0.0f);
    play();
    block();
    EXPECT_NEAR (parameter (0, 0), 0.3f, 1.0e-3f);
    blocks (40);
    EXPECT_NEAR (parameter (0, 0), 0.8f, 1.0e-3f);
    p.getRecording().drainPendingAutoPoints();
    EXPECT_EQ (recorded().size(), 2u);
    EXPECT_EQ (p.getRecording().getAutomationStore().lanes.size(), 1u);
    EXPECT_EQ (p.getRecording().getLastTouchedParam(), (Recording::TouchedParam { 6, 0, id (0), -1, true }));
}
