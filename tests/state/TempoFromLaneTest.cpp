#include "state/TempoFromLane.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The tempo lane's writer: bpm -> float lane value.
float laneValue (double bpm) { return (float) ((bpm - 20.0) / 230.0); }
} // namespace

TEST (TempoFromLane, SavedTempoStandsWhereTheLaneWasWrittenFromIt)
{
    const TempoMap::Points saved { { 0.0, 120.0 }, { 1.0 / 3.0, 97.123456789 }, { 8.5, 133.37 }, { 16.0, 300.0 } };
    const std::vector<Automation::AutomationPoint> lane {
        { 0.0f, laneValue (120.0) },           // written from the map: exact
        { (float) (1.0 / 3.0), laneValue (97.123456789) },
        { 8.5f, laneValue (140.0) },          // edited apart from the map: the lane decides
        { 12.0f, laneValue (60.0) },          // a lane point the map does not have
        { 16.0f, 1.0f },                      // the map's 300 bpm lies beyond the lane: 250
    };
    const auto points = zibro::state::tempoPointsFromLane (lane, saved, 20.0, 250.0);
    ASSERT_EQ (points.size(), 5u);
    EXPECT_EQ (points[0].bpm, 120.0);
    EXPECT_EQ (points[1].beat, 1.0 / 3.0);
    EXPECT_EQ (points[1].bpm, 97.123456789);
    EXPECT_NEAR (points[2].bpm, 140.0, 1.0e-4);
    EXPECT_EQ (points[3].beat, 12.0);
    EXPECT_NEAR (points[3].bpm, 60.0, 1.0e-4);
    EXPECT_EQ (points[4].bpm, 250.0);

    // Without a saved map every tempo is the lane's, sorted by beat.
    const auto lone = zibro::state::tempoPointsFromLane ({ { 4.0f, 0.5f }, { 0.0f, laneValue (120.0) } }, {}, 20.0, 250.0);
    ASSERT_EQ (lone.size(), 2u);
    EXPECT_EQ (lone[0].beat, 0.0);
    EXPECT_NEAR (lone[0].bpm, 120.0, 1.0e-4);
    EXPECT_EQ (lone[1].bpm, 135.0);
}

// The map set from the lane's value at a point's beat (the interpolation may
// give it a few float steps off the point) is the map that comes back.
TEST (TempoFromLane, SavedTempoAFewFloatStepsOffTheLaneStands)
{
    const float value = laneValue (65.0);
    const float up = std::nextafter (value, 1.0f), down = std::nextafter (value, 0.0f);
    const TempoMap::Points saved { { 0.0, 20.0 + 230.0 * (double) up }, { 4.0, 20.0 + 230.0 * (double) std::nextafter (down, 0.0f) },
                                   { 8.0, 20.0 + 230.0 * ((double) value + 1.0e-5) } };
    const auto points = zibro::state::tempoPointsFromLane ({ { 0.0f, value }, { 4.0f, value }, { 8.0f, value } }, saved,
                                                           20.0, 250.0);
    ASSERT_EQ (points.size(), 3u);
    EXPECT_EQ (points[0].bpm, saved[0].bpm);
    EXPECT_EQ (points[1].bpm, saved[1].bpm);
    EXPECT_EQ (points[2].bpm, 20.0 + 230.0 * (double) value) << "an edit's distance off: the lane decides";
}
