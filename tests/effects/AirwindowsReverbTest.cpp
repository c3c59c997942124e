#include "effects/AirwindowsReverb.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
TEST (AirwindowsReverb, SettingsAreLimitedAndTravelWithCopies)
{
    struct Case
    {
        float in, stored;
    } cases[] = { { 0.4f, 0.4f }, { -0.2f, 0.0f }, { 1.7f, 1.0f }, { std::numeric_limits<float>::quiet_NaN(), 0.0f } };
    for (const auto& c : cases)
    {
        AirwindowsReverb r;
        r.setRoomSize (c.in);
        r.setMix (c.in);
        EXPECT_FLOAT_EQ (r.getRoomSize(), c.stored) << c.in;
        EXPECT_FLOAT_EQ (r.getMix(), c.stored) << c.in;
    }

    // The processor's per-track vector moves records when a track goes.
    std::vector<AirwindowsReverb> slots (3);
    slots[2].setRoomSize (0.9f);
    slots[2].prepare (48000.0, 256);
    slots.erase (slots.begin() + 1);
    EXPECT_FLOAT_EQ (slots[1].getRoomSize(), 0.9f);
    EXPECT_DOUBLE_EQ (slots[1].getSampleRate(), 48000.0);
    EXPECT_FLOAT_EQ (AirwindowsReverb().getRoomSize(), 0.3f);
}
} // namespace
