#include "processor/SonvaleProcessor.h"

#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

void expectTablesCleared (const SonvaleProcessor& p)
{
    for (int i = 0; i < p.getNumTracks(); ++i)
        for (int v : p.getTrackTable (i))
            ASSERT_EQ (v, -1) << "track " << i;
}

TEST (ProcessorTracks, CountIsClamped)
{
    zibrotest::ScopedTempHome home;
    SonvaleProcessor p (pluginFlavour);
    struct Case
    {
        int requested, expected;
    } cases[] = { { 0, 1 }, { -5, 1 }, { 300, 256 }, { 256, 256 }, { 4, 4 } };
    for (const auto& c : cases)
    {
        p.initializeTracks (c.requested);
        ASSERT_EQ (p.getNumTracks(), c.expected) << c.requested;
        ASSERT_EQ ((int) p.getTracks().size(), c.expected);
        EXPECT_EQ (p.getNextTrackId(), p.getTracks().back().id + 1);
        expectTablesCleared (p);
    }
    p.initializeTracks (0);
    EXPECT_EQ (p.getTracks()[0].id, 0);
    p.initializeTracks (300);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (p.getTracks()[(size_t) i].id, i);
}

TEST (ProcessorTracks, ShrinkKeepsLeadingTracksAndFallsBackSelection)
{
    zibrotest::ScopedTempHome home;
    SonvaleProcessor p (pluginFlavour);
    ASSERT_EQ (p.getNumTracks(), 16);
    p.getTracksForEdit()[2].name = "Bass";
    p.getTracksForEdit()[2].synthType = Sonvale::SynthType::FM;
    p.setSelectedTrackId (9);

    p.initializeTracks (4);
    EXPECT_EQ (p.getNumTracks(), 4);
    EXPECT_EQ (p.getTracks()[2].name, juce::String ("Bass"));
    EXPECT_EQ (p.getTracks()[2].synthType, Sonvale::SynthType::FM);
    EXPECT_EQ (p.getSelectedTrackId(), 0);

    p.setSelectedTrackId (3);
    p.initializeTracks (6);
    EXPECT_EQ (p.getSelectedTrackId(), 3); // still present
}

TEST (ProcessorTracks, GrowAppendsIndexIdsAndNextIdFollowsLargest)
{
    zibrotest::ScopedTempHome home;
    SonvaleProcessor p (pluginFlavour);
    p.initializeTracks (4);
    for (int i = 0; i < 4; ++i)
        p.getTracksForEdit()[(size_t) i].id = 20 + i;
    p.initializeTracks (8);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ (p.getTracks()[(size_t) i].id, i);
    EXPECT_EQ (p.getNextTrackId(), 24);
    EXPECT_EQ (p.getTracks()[0].id, 20);
}
} // namespace
