// A hosted instrument with legacy tuning playing on its in-process copies:
// the copies come and go with the instrument (reload, unload, track removal,
// a new project); DAW playback gives every note a copy, a ninth note at the
// same offset is dropped and a later one steals the copy used longest ago
// after All Notes Off; the copies sound, and the blocks allocate nothing.
// Their playback by the program's transport, a NaN, the editor's edits and a
// transport start are in ProcessorLegacyTuningPlaybackTest.cpp.
#include "LegacyTuningFixture.h"
#include "processor/PluginHosting.h"
#include "processor/TrackSettings.h"
#include "hosting/LegacyTuningManager.h"
#include "model/Track.h"
#include "processor/ProjectSession.h"
#include "processor/RenderCopies.h"

#include "support/AllocationCounter.h"
#include "support/ProjectBuilders.h"

#include <vector>

using namespace hostingtest;
using legacytuningtest::LegacyTuning;
using legacytuningtest::beatsPerBlock;
using legacytuningtest::blockSize;
using legacytuningtest::drainedLog;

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
