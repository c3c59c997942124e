// The generator's own Euclidean pattern (the pairing of sequences) against
// the shared Bjorklund helper and the textbook rhythms.

#include "transforms/GenerativeFill.h"

#include "editing/TransformGrouping.h"

#include <gtest/gtest.h>

namespace
{
std::string text (const std::vector<bool>& pattern)
{
    std::string out;
    for (const bool on : pattern)
        out += on ? 'x' : '.';
    return out;
}

TEST (GeneratorPattern, MatchesTheSharedHelperAndTheKnownRhythms)
{
    // Pulses run from -1 to one more than the steps, so both functions must also agree on counts
    // outside the valid range.
    for (int steps = 1; steps <= 32; ++steps)
        for (int pulses = -1; pulses <= steps + 1; ++pulses)
            ASSERT_EQ (text (NoteTransforms::generatorPattern (steps, pulses)),
                       text (TransformGrouping::bjorklund (steps, pulses)))
                << steps << " " << pulses;
    // Agreement alone would not notice the same mistake in both functions, so these strings fix
    // the result. More pulses than steps fill the pattern (4 and 9 give "xxxx"), and zero steps
    // give an empty one.
    struct Case
    {
        int steps, pulses;
        const char* pattern;
    } cases[] = { { 8, 3, "x..x..x." },          { 8, 5, "x.xx.xx." }, { 16, 5, "x..x..x..x..x..." },
                  { 12, 5, "x..x.x..x.x." },      { 7, 3, "x.x.x.." },  { 4, 9, "xxxx" },
                  { 4, 0, "...." },               { 0, 3, "" } };
    for (const auto& c : cases)
        EXPECT_EQ (text (NoteTransforms::generatorPattern (c.steps, c.pulses)), c.pattern) << c.steps << " " << c.pulses;
}
} // namespace
