/*
 * Checks the conversion between host automation values, nominally 0 to 1, and the fields of a
 * track. A lane's type and subParam choose the field; applyHostValue scales the value and writes
 * it, and readHostValue turns the field back into a host value. The cases cover scaling and
 * limits, input that must leave the track alone, the readings of a new track, and the round trip
 * through both functions. They work on local Track objects and need no processor.
 */
#include "recording/HostParamMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using zibro::recording::applyHostValue;
using zibro::recording::readHostValue;

namespace
{
Automation::LaneId lane (int type, int sub = 0)
{
    Automation::LaneId id;
    id.type = type;
    id.subParam = sub;
    id.trackId = 0;
    return id;
}
} // namespace

TEST (HostParamMapping, WritesTheTrackFields)
{
    // The pointer to member lets one table row name the field it expects to change.
    struct Case { int type, sub; float value; float Sonvale::Track::*field; float expected; };
    // Pan spreads 0 to 1 over -1 to 1, so 0.25 becomes 0.25 x 2 - 1 = -0.5. Attack and release
    // have floors of 0.001 and 0.05 instead of zero. Values outside 0 to 1 are limited first: 1.5
    // gives full volume and -0.2 gives pan hard left.
    const Case cases[] = {
        { 0, 0, 0.8f, &Sonvale::Track::volume, 0.8f },
        { 1, 0, 0.25f, &Sonvale::Track::pan, -0.5f },
        { 7, 1, 0.0f, &Sonvale::Track::adsrAttack, 0.001f },
        { 7, 1, 1.0f, &Sonvale::Track::adsrAttack, 5.0f },
        { 7, 2, 1.0f, &Sonvale::Track::adsrDecay, 5.0f },
        { 7, 3, 0.6f, &Sonvale::Track::adsrSustain, 0.6f },
        { 7, 4, 0.0f, &Sonvale::Track::adsrRelease, 0.05f },
        { 7, 4, 1.0f, &Sonvale::Track::adsrRelease, 5.0f },
        { 12, 0, 0.7f, &Sonvale::Track::reverbSize, 0.7f },
        { 13, 0, 0.4f, &Sonvale::Track::reverbMix, 0.4f },
        { 0, 0, 1.5f, &Sonvale::Track::volume, 1.0f },
        { 1, 0, -0.2f, &Sonvale::Track::pan, -1.0f },
    };
    for (const auto& c : cases)
    {
        Sonvale::Track track (0);
        applyHostValue (track, lane (c.type, c.sub), c.value);
        EXPECT_NEAR (track.*c.field, c.expected, 1.0e-5f) << c.type << "/" << c.sub << " <- " << c.value;
    }

    Sonvale::Track track (0);
    // The result tells the caller which kind of field was written: 0 for reverb size, 1 for reverb
    // mix, and -1 for mute, which belongs to neither.
    EXPECT_EQ (applyHostValue (track, lane (11), 0.6f), -1);
    EXPECT_TRUE (track.muted);
    EXPECT_EQ (applyHostValue (track, lane (12), 0.5f), 0);
    EXPECT_EQ (applyHostValue (track, lane (13), 0.5f), 1);
}

TEST (HostParamMapping, IgnoresNonFiniteValuesAndUnknownLanes)
{
    Sonvale::Track track (0);
    const Sonvale::Track before (0);
    // NaN compares false with every number, so limiting to a range would not be enough to stop it;
    // the fields are compared with an untouched track.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
        applyHostValue (track, lane (0), bad);
    applyHostValue (track, lane (7, 9), 0.9f);
    applyHostValue (track, lane (6, 2), 0.9f);
    EXPECT_EQ (track.volume, before.volume);
    EXPECT_EQ (track.adsrAttack, before.adsrAttack);
    EXPECT_EQ (readHostValue (track, lane (6, 2)), 0.0f);
    EXPECT_EQ (readHostValue (track, lane (7, 9)), 0.0f);
}

TEST (HostParamMapping, ReadsANewTrack)
{
    const Sonvale::Track track (0);
    struct Case { int type, sub; float expected; };
    // Centre pan, stored as 0, reads as 0.5, and the default volume of about 0.501 is a gain of -6
    // dB.
    for (const auto& c : { Case { 7, 1, 0.0f }, Case { 7, 2, 0.0f }, Case { 7, 3, 0.0f }, Case { 7, 4, 0.0f },
                           Case { 0, 0, 0.5011872f }, Case { 1, 0, 0.5f }, Case { 11, 0, 0.0f }, Case { 12, 0, 0.3f },
                           Case { 13, 0, 0.0f } })
        EXPECT_NEAR (readHostValue (track, lane (c.type, c.sub)), c.expected, 1.0e-6f) << c.type << "/" << c.sub;
}

TEST (HostParamMapping, ReadBackGivesTheAppliedValue)
{
    for (const auto& id : { lane (0), lane (1), lane (7, 1), lane (7, 2), lane (7, 3), lane (7, 4), lane (12), lane (13) })
        for (float v : { 0.0f, 0.1f, 0.37f, 0.5f, 0.93f, 1.0f })
        {
            Sonvale::Track track (0);
            applyHostValue (track, id, v);
            // Reading has to undo the floors too: an attack of 0 is stored as 0.001, and plain
            // division by 5 would return 0.0002, outside the tolerance.
            EXPECT_NEAR (readHostValue (track, id), v, 2.0e-6f) << id.type << "/" << id.subParam << " " << v;
        }
    // Mute is kept out of the round trip because it stores only on or off: 0.7 reads back as 1 and
    // 0.2 as 0.
    Sonvale::Track track (0);
    applyHostValue (track, lane (11), 0.7f);
    EXPECT_EQ (readHostValue (track, lane (11)), 1.0f);
    applyHostValue (track, lane (11), 0.2f);
    EXPECT_EQ (readHostValue (track, lane (11)), 0.0f);
}
