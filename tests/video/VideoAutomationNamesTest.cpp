// Names of video automation lanes: a clip's own parameters, effect
// parameters and switches by slot and type, text overlays, unknown ids.

#include "video/VideoAutomation.h"

#include <gtest/gtest.h>

namespace
{
// The id of the owner travels in effectIndex, whether the owner is a clip or a text overlay;
// subParam decides which of the two it is.
Automation::LaneId videoLane (int subParam, int ownerId)
{
    Automation::LaneId id;
    id.type = 9;
    id.subParam = subParam;
    id.effectIndex = ownerId;
    return id;
}
} // namespace

TEST (VideoAutomationNames, OwnerAndParameterNames)
{
    struct Case
    {
        int subParam, owner, effectType;
        const char* ownerName;
        const char* expected;
    };
    // For effects, subParam - 2000 splits into slot and parameter by hundreds. 2399 leaves 399:
    // slot index 3, shown as FX4, and remainder 99, the Enabled switch. 2005 is FX1, parameter 5.
    // An empty owner name is replaced by the kind and id, as in "Clip 5".
    const Case cases[] = {
        { 2, 3, -1, "Clip 3", "Clip 3: Position X" },
        { 1, 5, -1, "", "Clip 5: Scale" },
        { 1103, 5, -1, "Intro", "Intro: Mask Width" },
        { 3002, 8, -1, "", "Text 8: Position X" },
        { 3001, 8, -1, "", "Text 8: Opacity" },
        { 1001, 2, -1, "", "Clip 2: Opacity" },
        { 2100, 4, 6, "", "Clip 4: FX2 Blur Blur Radius" },
        { 2001, 4, 6, "", "Clip 4: FX1 Blur" },                   // past the effect's parameters
        { 2399, 4, 17, "", "Clip 4: FX4 Chroma Key Enabled" },
        { 2005, 4, 17, "", "Clip 4: FX1 Chroma Key Spill Suppress" },
        { 2000, 4, 40, "", "Clip 4: FX1 ?" },                     // no such effect type
        { 9, 5, -1, "", "Clip 5: param 9" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (VideoAutomation::displayNameFor (videoLane (c.subParam, c.owner), c.effectType, c.ownerName), c.expected)
            << c.subParam;
}

// The definition found for a type must carry that same number, so an entry out of place in the
// table shows up here.
TEST (VideoEffectDefs, EveryTypeHasItsParametersInRange)
{
    for (int type = 0; type < videofx::numEffectTypes; ++type)
    {
        const auto& def = videofx::effectDefFor (type);
        EXPECT_EQ (def.type, type);
        // ASSERT, because the loop below indexes params by this count and must not run with one
        // that is out of range.
        ASSERT_GE (def.paramCount, 1);
        ASSERT_LE (def.paramCount, 9);
        for (int p = 0; p < def.paramCount; ++p)
        {
            const auto& param = def.params[(std::size_t) p];
            // The range must be strictly wider than zero, while a default may sit on either end of
            // it.
            EXPECT_LT (param.minValue, param.maxValue) << type << " " << p;
            EXPECT_GE (param.defaultValue, param.minValue) << type << " " << p;
            EXPECT_LE (param.defaultValue, param.maxValue) << type << " " << p;
        }
    }
    EXPECT_STREQ (videofx::effectDefFor (25).params[0].label, "Decay");
    EXPECT_FLOAT_EQ (videofx::effectDefFor (25).params[0].maxValue, 0.999f);
}
