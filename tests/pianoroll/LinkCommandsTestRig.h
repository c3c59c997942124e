/*
 * Checks a link's two harmonics, naming the case in each failure message.
 */
#pragma once

// What the link command tests share.

#include "LinkCommandsRig.h"


namespace linkcommandstest
{
using rolltest::LinkRig;
using rolltest::tet;
using rolltest::undoCount;

inline void expectRatio (const std::optional<Sonvale::HarmonicLink>& l, int slaveHarmonic, int masterHarmonic,
                  const char* what)
{
    // ASSERT leaves only this helper, which keeps the reads below off an empty optional; the
    // calling test runs on.
    ASSERT_TRUE (l.has_value()) << what;
    EXPECT_EQ (l->slaveHarmonic, slaveHarmonic) << what;
    EXPECT_EQ (l->masterHarmonic, masterHarmonic) << what;
}
} // namespace linkcommandstest
