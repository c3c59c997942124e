/*
 * Checks the arithmetic between a master note and its slave, using fixed cases: reducing a ratio,
 * deriving an octave from two keys, turning a ratio into a frequency and a frequency into a key.
 * The nearest-key lookup is also compared with its logarithm form over a wide sweep of float bit
 * patterns. The last test builds small link lists and checks the order in which a cascade walks
 * them. The tests share no state.
 */
#include "harmony/LinkRatios.h"
#include "harmony/LinkStore.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace hy = Sonvale::harmony;

TEST (LinkRatios, ReductionAcceptsTermsUpTo32767AndRefusesTheRest)
{
    struct Case
    {
        int s, m;
        bool ok;
        // Read only when ok is true.
        int rs, rm;
    };
    // The limit applies to the reduced terms, not the given ones: 65534/2 passes as 32767/1, while
    // 65536/2 would give 32768 and is refused.
    const Case cases[] = {
        { 6, 4, true, 3, 2 },     { 65534, 2, true, 32767, 1 }, { 65536, 2, false, 0, 0 },
        { 0, 3, false, 0, 0 },    { 3, -1, false, 0, 0 },       { 32767, 32767, true, 1, 1 },
        { 2, 65536, false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto r = hy::reduceHarmonics (c.s, c.m);
        // An assert rather than an expect, so a missing result ends the test before r is
        // dereferenced.
        ASSERT_EQ (r.has_value(), c.ok) << c.s << "/" << c.m;
        if (c.ok)
        {
            EXPECT_EQ (r->slaveHarmonic, c.rs);
            EXPECT_EQ (r->masterHarmonic, c.rm);
        }
    }
}

TEST (LinkRatios, OctaveFromEqualTemperedKeysRoundsHalvesAwayFromZero)
{
    // 12 keys up is 1 octave, less log2(3/2) = 0.585, leaves 0.415, which rounds to 0.
    EXPECT_EQ (hy::deriveOctaveFromKeys (72, 60, 3, 2), 0);
    EXPECT_EQ (hy::deriveOctaveFromKeys (84, 60, 3, 2), 1);
    EXPECT_EQ (hy::deriveOctaveFromKeys (48, 60, 3, 2), -2); // log2(1/3) = -1.58
    EXPECT_EQ (hy::deriveOctaveFromKeys (60, 60, 1, 1), 0);
    EXPECT_EQ (hy::deriveOctaveFromKeys (36, 60, 1, 1), -2);
}

TEST (LinkRatios, LinkedFrequencyAndNearestKey)
{
    EXPECT_FLOAT_EQ (hy::linkedFrequency (200.0f, 3, 2, 0), 300.0f);
    EXPECT_FLOAT_EQ (hy::linkedFrequency (200.0f, 3, 2, -1), 150.0f);
    EXPECT_FLOAT_EQ (hy::linkedFrequency (200.0f, 3, 2, 2), 1200.0f);
    // A harmonic of 0 gives back the master's frequency, with the octave shift of 2 ignored as
    // well.
    EXPECT_FLOAT_EQ (hy::linkedFrequency (200.0f, 0, 2, 2), 200.0f);
    EXPECT_EQ (hy::nearestLinkedKey (440.0f), 69);
    // Out of range results are held to keys 21 and 108, and NaN gives the lowest key.
    EXPECT_EQ (hy::nearestLinkedKey (10.0f), 21);
    EXPECT_EQ (hy::nearestLinkedKey (20000.0f), 108);
    EXPECT_EQ (hy::nearestLinkedKey (std::nanf ("")), 21);
    EXPECT_EQ (hy::clampOctaveShift (9), 6);
    EXPECT_EQ (hy::clampOctaveShift (-9), -6);
}

// The key found from the table of key starts is the one the logarithm
// gives: every float within 2^14 steps of each semitone's half-way point
// (where the key changes), every 251st positive float, and the values no
// key belongs to.
TEST (LinkRatios, NearestKeyIsTheOneTheLogarithmGives)
{
    const auto check = [] (uint32_t bits) {
        const float hz = std::bit_cast<float> (bits);
        // The assert returns from this lambda only, so the sweeps go on after a mismatch.
        ASSERT_EQ (hy::nearestLinkedKey (hz), hy::nearestLinkedKeyByLog (hz)) << bits << " (" << hz << " Hz)";
    };
    // One past the highest key, so that key's upper edge is covered too.
    for (int key = hy::lowestLinkedKey; key <= hy::highestLinkedKey + 1; ++key)
    {
        const float halfway = 440.0f * std::pow (2.0f, (static_cast<float> (key) - 0.5f - 69.0f) / 12.0f);
        const auto at = std::bit_cast<uint32_t> (halfway);
        // Neighbouring bit patterns of positive floats are neighbouring values, so adding to the
        // bits steps through adjacent floats on both sides of the edge.
        for (uint32_t d = 0; d < (1u << 15); ++d)
            check (at - (1u << 14) + d);
    }
    for (uint64_t bits = 0; bits < 0x80000000u; bits += 251)
        check (static_cast<uint32_t> (bits));
    for (const float hz : { 0.0f, -0.0f, -440.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::nanf (""), std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max() })
        check (std::bit_cast<uint32_t> (hz));
}

TEST (LinkRatios, RatioSearchFollowsTheSnappingSwitch)
{
    hy::RatioSearchSettings s;
    s.activeIntervals = { { 1, 1 }, { 5, 4 }, { 3, 2 }, { 2, 1 } };
    // 301/200 = 1.505, closest to the active interval 3/2.
    auto r = hy::searchRatioAtFrequency (s, 200.0f, 301.0f);
    EXPECT_EQ (r, (hy::LinkRatio { 3, 2, 0 }));
    s.useIntervalSnapping = false;
    s.maxHarmonics = 1;
    // 790/200 = 3.95, which 1/1 raised two octaves meets at 4.
    r = hy::searchRatioAtFrequency (s, 200.0f, 790.0f);
    EXPECT_EQ (r, (hy::LinkRatio { 1, 1, 2 }));
}

namespace
{
// The slave comes before the master, so link (10, 2, 1) is the arrow 1 -> 2.
Sonvale::HarmonicLink link (int id, int slave, int master)
{
    auto l = hy::blankLink();
    l.id = id;
    l.slaveNoteId = slave;
    l.masterNoteId = master;
    return l;
}
} // namespace

TEST (LinkRatios, CascadeVisitsAChainDepthFirstAndEndsOnCycles)
{
    // A(1) -> B(2) -> C(3), A -> D(4)
    const std::vector<Sonvale::HarmonicLink> chain { link (10, 2, 1), link (11, 3, 2), link (12, 4, 1) };
    // Link 12 also leaves note 1 but is not below link 10, so it stays out.
    EXPECT_EQ (hy::cascadeLinkOrder (chain, 10), (std::vector<int32_t> { 10, 11 }));
    EXPECT_EQ (hy::cascadeLinkOrder (chain, 99), (std::vector<int32_t> {}));
    // Link 11 comes before the second starting link, as the walk finishes below link 10 first.
    EXPECT_EQ (hy::cascadeLinkOrder (chain, { 10, 12 }, {}), (std::vector<int32_t> { 10, 11, 12 }));

    // 1 -> 2 -> 3 -> 1, as loaded data may hold.
    const std::vector<Sonvale::HarmonicLink> cycle { link (20, 2, 1), link (21, 3, 2), link (22, 1, 3) };
    EXPECT_EQ (hy::cascadeLinkOrder (cycle, 20), (std::vector<int32_t> { 20, 21, 22 }));
    // Link 20 leads to note 2, given in the last argument, so the walk ends before it.
    EXPECT_EQ (hy::cascadeLinkOrder (cycle, { 21 }, { 2 }), (std::vector<int32_t> { 21, 22 }));
}
