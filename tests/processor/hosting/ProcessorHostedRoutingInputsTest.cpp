// What reaches a hosted instrument through processBlock on the fixture
// plug-ins besides its notes and lanes: another track's output on its
// sidechain inputs, and an instance that throws being disabled with its notes
// ended.
#include "HostedRoutingFixture.h"
#include "processor/PluginHosting.h"
#include "processor/RenderCopies.h"
#include "processor/TrackSettings.h"
#include "processor/TunedOutput.h"
#include "processor/ProcessorFacets.h"
#include "processor/BlockRenderContext.h"

#include "support/ProjectBuilders.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace hostingtest;
using namespace hostedroutingtest;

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
