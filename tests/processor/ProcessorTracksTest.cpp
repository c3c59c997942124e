/*
 * Checks what happens to tracks, ids, selection and per-track tables when the number of tracks is
 * set again on a live processor. Each test builds its own plug-in flavour processor over a
 * temporary home, calls initializeTracks and reads the result back through getTrackSettings.
 * Tracks carry over from one resize to the next within a test, so the order of the calls is part
 * of what is tested.
 */
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"

#include "support/ScopedTempHome.h"
#include "model/Track.h"

#include <gtest/gtest.h>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

void expectTablesCleared (const ProcessorFacets& p)
{
    for (int i = 0; i < p.getTrackSettings().getNumTracks(); ++i)
        for (int v : p.getTrackSettings().getTrackTable (i))
            ASSERT_EQ (v, -1) << "track " << i;
}

TEST (ProcessorTracks, CountIsClamped)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    struct Case
    {
        // The count is held within 1 to 256: 0 and -5 give 1, 300 gives 256.
        int requested, expected;
    } cases[] = { { 0, 1 }, { -5, 1 }, { 300, 256 }, { 256, 256 }, { 4, 4 } };
    for (const auto& c : cases)
    {
        p.getTrackSettings().initializeTracks (c.requested);
        ASSERT_EQ (p.getTrackSettings().getNumTracks(), c.expected) << c.requested;
        ASSERT_EQ ((int) p.getTrackSettings().getTracks().size(), c.expected);
        // Ids follow the index here, so 256 tracks end at id 255 and the next id is 256.
        EXPECT_EQ (p.getTrackSettings().getNextTrackId(), p.getTrackSettings().getTracks().back().id + 1);
        expectTablesCleared (p);
    }
    p.getTrackSettings().initializeTracks (0);
    EXPECT_EQ (p.getTrackSettings().getTracks()[0].id, 0);
    p.getTrackSettings().initializeTracks (300);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (p.getTrackSettings().getTracks()[(size_t) i].id, i);
}

TEST (ProcessorTracks, ShrinkKeepsLeadingTracksAndFallsBackSelection)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    ASSERT_EQ (p.getTrackSettings().getNumTracks(), 16);
    p.getTrackSettings().getTracksForEdit()[2].name = "Bass";
    p.getTrackSettings().getTracksForEdit()[2].synthType = Sonvale::SynthType::FM;
    // Id 9 exists among the 16 starting tracks but not among the four left below, which forces the
    // fallback to id 0.
    p.getTrackSettings().setSelectedTrackId (9);

    p.getTrackSettings().initializeTracks (4);
    EXPECT_EQ (p.getTrackSettings().getNumTracks(), 4);
    EXPECT_EQ (p.getTrackSettings().getTracks()[2].name, juce::String ("Bass"));
    EXPECT_EQ (p.getTrackSettings().getTracks()[2].synthType, Sonvale::SynthType::FM);
    EXPECT_EQ (p.getTrackSettings().getSelectedTrackId(), 0);

    p.getTrackSettings().setSelectedTrackId (3);
    p.getTrackSettings().initializeTracks (6);
    EXPECT_EQ (p.getTrackSettings().getSelectedTrackId(), 3); // still present
}

TEST (ProcessorTracks, GrowAppendsIndexIdsAndNextIdFollowsLargest)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    p.getTrackSettings().initializeTracks (4);
    // Ids 20 to 23 no longer match the indexes, so the growth below shows which of the two new
    // tracks take.
    for (int i = 0; i < 4; ++i)
        p.getTrackSettings().getTracksForEdit()[(size_t) i].id = 20 + i;
    p.getTrackSettings().initializeTracks (8);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ (p.getTrackSettings().getTracks()[(size_t) i].id, i);
    // The last track has id 7, but the largest id is 23, so the next one is 24.
    EXPECT_EQ (p.getTrackSettings().getNextTrackId(), 24);
    EXPECT_EQ (p.getTrackSettings().getTracks()[0].id, 20);
}
} // namespace
