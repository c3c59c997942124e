// Re-placing a stored note when the groove changes: straight positions
// recovered from the old groove, swung again on the new one, hand-moved notes
// keeping where they were put.

#include "editing/GrooveRegroove.h"

#include <gtest/gtest.h>

namespace
{
using Sonvale::editing::GrooveGrid;
using Sonvale::editing::GroovePlacement;
using Sonvale::editing::regroovedPlacement;

// 8th-note grid in 4/4 (step 0.5 beat).
constexpr GrooveGrid straight8 { 0.5f, 0.0f }, swing50 { 0.5f, 0.5f }, swing30 { 0.5f, 0.3f };

TEST (GrooveRegroove, NotesMoveBetweenStraightAndSwungPositions)
{
    struct Case
    {
        const char* what;
        GroovePlacement note;
        GrooveGrid from, to;
        GroovePlacement expected;
    };
    const Case cases[] = {
        { "an off-beat swings late and remembers its base", { 0.5f, false, 0.0f }, straight8, swing50, { 0.625f, true, 0.5f } },
        { "swing off brings it back and clears the base", { 0.625f, true, 0.5f }, swing50, straight8, { 0.5f, false, 0.0f } },
        { "a new amount swings from the base", { 0.625f, true, 0.5f }, swing50, swing30, { 0.575f, true, 0.5f } },
        // Nearest swung old-grid index of 0.9 is 2 (1.0), an even one: 0.9 is taken as it stands.
        { "moved by hand, where it was put is straight", { 0.9f, true, 0.5f }, swing50, swing30, { 0.9f, true, 0.9f } },
        { "beat 0 stays under any swing", { 0.0f, false, 0.0f }, straight8, swing50, { 0.0f, true, 0.0f } },
        { "without a base the start is unswung", { 1.625f, false, 0.0f }, swing50, straight8, { 1.5f, false, 0.0f } },
        { "a base under a straight grid is the straight position", { 2.0f, true, 1.5f }, straight8, swing50, { 1.625f, true, 1.5f } },
        { "a negative amount swings early", { 0.5f, false, 0.0f }, straight8, GrooveGrid { 0.5f, -0.5f }, { 0.375f, true, 0.5f } },
        { "a straight position below 0 becomes 0", { -0.3f, false, 0.0f }, straight8, swing50, { 0.0f, true, 0.0f } },
        { "a 16th grid swings by its own step", { 0.25f, false, 0.0f }, straight8, GrooveGrid { 0.25f, 0.5f }, { 0.3125f, true, 0.25f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto got = regroovedPlacement (c.note, c.from, c.to);
        EXPECT_NEAR (got.startBeat, c.expected.startBeat, 1.0e-5f);
        EXPECT_EQ (got.hasSwingBase, c.expected.hasSwingBase);
        if (c.expected.hasSwingBase)
        {
            EXPECT_NEAR (got.swingBaseStartBeat, c.expected.swingBaseStartBeat, 1.0e-5f);
        }
    }
}

TEST (GrooveRegroove, SwingAndItsToleranceFollowTheOldStep)
{
    EXPECT_FALSE ((GrooveGrid { 0.5f, 0.0001f }).swings());
    EXPECT_FALSE ((GrooveGrid { 0.0f, 0.5f }).swings());
    EXPECT_TRUE ((GrooveGrid { 0.5f, -0.2f }).swings());
    // Within 0.05 x step (0.025) of the base's swung 0.625 the base holds; beyond it the start is unswung.
    EXPECT_NEAR (Sonvale::editing::straightPosition ({ 0.645f, true, 0.5f }, swing50), 0.5f, 1.0e-6f);
    EXPECT_NEAR (Sonvale::editing::straightPosition ({ 0.655f, true, 0.5f }, swing50), 0.53f, 1.0e-5f);
}
} // namespace
