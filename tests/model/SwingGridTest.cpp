#include "model/SwingGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (SwingGrid, NearestGridStepTable)
{
    struct Case
    {
        float beat, grid, swing;
        int step;
    };
    const Case cases[] = {
        // No swing: plain rounding, halves away from zero.
        { 0.62f, 0.25f, 0.0f, 2 },
        { 0.125f, 0.25f, 0.0f, 1 },
        { -0.125f, 0.25f, 0.0f, -1 },
        { 0.3f, 0.5f, 0.00009f, 1 }, // below the threshold counts as none
        // Full swing on a half-beat grid: odd steps at 0.75, 1.75, ...
        { 0.7f, 0.5f, 1.0f, 1 },
        { 0.4f, 0.5f, 1.0f, 1 },
        { 0.3f, 0.5f, 1.0f, 0 },
        { 1.3f, 0.5f, 1.0f, 2 },
        { 0.4f, 0.5f, 2.0f, 1 }, // clamped to 1
        { 0.3f, 0.5f, 2.0f, 0 },
        // Full negative swing: odd steps at 0.25, 1.25, ...
        { 0.3f, 0.5f, -1.0f, 1 },
        { 0.7f, 0.5f, -1.0f, 2 },
        { 0.6f, 0.5f, -1.0f, 1 },
        // Equal distance to 0 and 0.75 (s = 1): 0.375 rounds to step 1, which is among the nearest and wins.
        { 0.375f, 0.5f, 1.0f, 1 },
        // Negative positions.
        { -0.3f, 0.5f, 1.0f, -1 }, // step -1 lies at -0.25
        // Unusable grids.
        { 0.62f, 0.0f, 0.5f, 0 },
        { 0.62f, -1.0f, 0.5f, 0 },
        { 0.62f, std::nanf (""), 0.5f, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SwingGrid::nearestGridStep (c.beat, c.grid, c.swing), c.step)
            << "beat " << c.beat << " grid " << c.grid << " swing " << c.swing;
}

TEST (SwingGrid, TiesKeepTheRoundedStep)
{
    // s = -1, g = 1: steps at 0, 0.5, 2, 2.5, 4 ...
    EXPECT_EQ (SwingGrid::nearestGridStep (1.25f, 1.0f, -1.0f), 1); // 0.5 and 2 both 0.75 away
    EXPECT_EQ (SwingGrid::nearestGridStep (2.25f, 1.0f, -1.0f), 2); // 2 and 2.5 both 0.25 away
    EXPECT_EQ (SwingGrid::nearestGridStep (1.625f, 1.0f, -1.0f), 2);
    // s = 1, g = 1: steps at 0, 1.5, 2, 3.5, 4 ...
    EXPECT_EQ (SwingGrid::nearestGridStep (2.5f, 1.0f, 1.0f), 2);  // rounds to 3, but 2 is nearer
    EXPECT_EQ (SwingGrid::nearestGridStep (2.75f, 1.0f, 1.0f), 3); // 2 and 3.5 both 0.75 away
}

TEST (SwingGrid, NearestProjectedGridBeatTable)
{
    struct Case
    {
        float beat, grid, swingStep, swing, expected;
    };
    const Case cases[] = {
        { 0.62f, 0.25f, 0.5f, 0.0f, 0.5f }, // no swing
        { 0.62f, 0.25f, 0.0f, 0.5f, 0.5f }, // no swing grid
        { 0.62f, 0.0f, 0.5f, 0.5f, 0.62f }, // no grid: unchanged
        { 0.62f, -0.25f, 0.5f, 0.5f, 0.62f },
        // g = 0.25, w = 0.5, s = 0.5: line 0.5 is on odd swing step 1 -> 0.625; line
        // 0.25 rounds to swing step 1 (half away from zero) -> 0.375; line 0.75
        // rounds to swing step 2 and stays; line 1.0 is even.
        { 0.6f, 0.25f, 0.5f, 0.5f, 0.625f },
        { 0.52f, 0.25f, 0.5f, 0.5f, 0.625f }, // 0.5 itself has moved away
        { 0.3f, 0.25f, 0.5f, 0.5f, 0.375f },
        { 0.74f, 0.25f, 0.5f, 0.5f, 0.75f },
        { 0.05f, 0.25f, 0.5f, 0.5f, 0.0f },
        { 0.98f, 0.25f, 0.5f, 0.5f, 1.0f },
        // Amount clamped to 1: line 0.5 moves to 0.75, shared with the straight 0.75.
        { 0.7f, 0.25f, 0.5f, 3.0f, 0.75f },
        // A swing step far wider than the grid: lines inside odd swing step 1 (0.5..1.5) move by 0.25.
        { 1.3f, 0.125f, 1.0f, 0.5f, 1.25f },
        { 1.6f, 0.125f, 1.0f, 0.5f, 1.625f }, // line 1.375 moved; line 1.5 rounds to swing step 2 and stays
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (SwingGrid::nearestProjectedGridBeat (c.beat, c.grid, c.swingStep, c.swing), c.expected)
            << "beat " << c.beat << " grid " << c.grid << " swing step " << c.swingStep << " swing " << c.swing;
}

TEST (SwingGrid, HelpersAndGuards)
{
    EXPECT_FLOAT_EQ (SwingGrid::gridBeatForStep (3, 0.5f, 1.0f), 1.75f);
    EXPECT_FLOAT_EQ (SwingGrid::gridBeatForStep (2, 0.5f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ (SwingGrid::gridBeatForStep (-1, 0.5f, -2.0f), -0.75f);
    EXPECT_FLOAT_EQ (SwingGrid::nearestGridBeat (0.4f, 0.5f, 1.0f), 0.75f);
    EXPECT_FLOAT_EQ (SwingGrid::nearestGridBeat (0.4f, 0.0f, 1.0f), 0.4f);
    EXPECT_FLOAT_EQ (SwingGrid::projectBeat (0.5f, 0.5f, 0.5f), 0.625f);
    EXPECT_FLOAT_EQ (SwingGrid::projectBeat (1.0f, 0.5f, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ (SwingGrid::projectBeat (0.5f, 0.0f, 0.5f), 0.5f);
    EXPECT_TRUE (SwingGrid::isEnabled (0.001f));
    EXPECT_FALSE (SwingGrid::isEnabled (-0.0001f));
    EXPECT_EQ (SwingGrid::sanitizeAmount (-7.0f), -1.0f);
    EXPECT_EQ (SwingGrid::sanitizeAmount (std::nanf ("")), 0.0f);
    for (int d : { 1, 2, 4, 8, 16, 32 })
        EXPECT_EQ (SwingGrid::sanitizeDivision (d), d);
    for (int d : { 0, 3, 5, 64, -4 })
        EXPECT_EQ (SwingGrid::sanitizeDivision (d), 4);

    // Positions far outside int range saturate instead of overflowing.
    const float huge = 1e30f;
    EXPECT_GT (SwingGrid::nearestGridStep (huge, 0.25f, 0.5f), 2000000000);
    EXPECT_LT (SwingGrid::nearestGridStep (-huge, 0.25f, 0.0f), -2000000000);
    EXPECT_EQ (SwingGrid::nearestGridStep (std::numeric_limits<float>::infinity(), 0.25f, 0.0f), 2147483647 - 4096);
    EXPECT_EQ (SwingGrid::nearestGridStep (std::nanf (""), 0.25f, 0.5f), 0);
    EXPECT_TRUE (std::isfinite (SwingGrid::nearestProjectedGridBeat (huge, 0.25f, 0.5f, 0.5f)));
    // A swing step absurdly wider than the grid stays bounded (and finishes).
    EXPECT_NEAR (SwingGrid::nearestProjectedGridBeat (0.3f, 1e-6f, 1e6f, 0.5f), 0.3f, 1e-3f);
}
