// Chord grouping by start and by overlap, the Bjorklund rhythms and their
// rotated pulse indices.

#include "editing/TransformGrouping.h"

#include <gtest/gtest.h>

#include <deque>

namespace
{
using TransformGrouping::bjorklund;
using TransformGrouping::euclideanPulseIndices;

// Keeps the notes in the order given, unsorted, with pointers to them as the grouping functions
// take them. The pointers lead into this object's own store, so a copy would still point at the
// original's notes.
struct Notes
{
    // A deque, because adding at its end leaves earlier elements where they are; a growing vector
    // would move them and leave the pointers dangling.
    std::deque<Sonvale::Note> store;
    std::vector<Sonvale::Note*> pointers;
    Notes (std::initializer_list<std::pair<float, float>> placements)
    {
        for (const auto& [start, length] : placements)
        {
            auto& n = store.emplace_back();
            n.startBeat = start;
            n.lengthBeats = length;
            pointers.push_back (&n);
        }
    }
};

std::vector<std::vector<float>> startsOf (const std::vector<TransformGrouping::Group>& groups)
{
    std::vector<std::vector<float>> out;
    for (const auto& group : groups)
    {
        auto& starts = out.emplace_back();
        for (const auto* n : group)
            starts.push_back (n->startBeat);
    }
    return out;
}

TEST (TransformGrouping, GroupsBySameStartAndByOverlap)
{
    using Starts = std::vector<std::vector<float>>;
    // Sorted, the starts are 0, 0.01, 0.02 and 0.5. 0.02 is further than 0.015625 from the first
    // note but only 0.01 from the one before it, so it joins.
    Notes chained { { 0.5f, 1 }, { 0.0f, 1 }, { 0.02f, 1 }, { 0.01f, 1 } };
    EXPECT_EQ (startsOf (TransformGrouping::groupBySameStart (chained.pointers, 0.015625f)),
               (Starts { { 0.0f, 0.01f, 0.02f }, { 0.5f } }))
        << "each note against its predecessor";
    // 0.015625 is 1/64, exact in a float, so the distance equals the bound without rounding.
    Notes bound { { 0.0f, 1 }, { 0.015625f, 1 } };
    EXPECT_EQ (startsOf (TransformGrouping::groupBySameStart (bound.pointers, 0.015625f)), (Starts { { 0.0f, 0.015625f } }))
        << "the bound is inclusive";
    // Comparisons with NaN are false, so even a wide bound does not join it. Only the number of
    // groups is checked, since NaN never equals itself.
    Notes withNaN { { 0.0f, 1 }, { std::numeric_limits<float>::quiet_NaN(), 1 } };
    EXPECT_EQ (TransformGrouping::groupBySameStart (withNaN.pointers, 1.0f).size(), 2u) << "NaN opens a group";

    // The first note ends at 1, just where the second starts: touching is not overlapping.
    Notes touching { { 0, 1 }, { 1, 1 } };
    EXPECT_EQ (startsOf (TransformGrouping::groupByOverlap (touching.pointers)), (Starts { { 0 }, { 1 } }));
    // The note at 0.5 ends at 1, before 1.5, but the first lasts until 2. The group must therefore
    // remember its furthest end, not the last note's.
    Notes held { { 0.5f, 0.5f }, { 0, 2 }, { 1.5f, 1 } };
    EXPECT_EQ (startsOf (TransformGrouping::groupByOverlap (held.pointers)), (Starts { { 0, 0.5f, 1.5f } }))
        << "the long note keeps the group open";
    Notes single { { 3, 1 } };
    EXPECT_EQ (TransformGrouping::groupByOverlap (single.pointers).size(), 1u);
    EXPECT_EQ (TransformGrouping::groupBySameStart (single.pointers, 0.015625f).size(), 1u);
    EXPECT_TRUE (TransformGrouping::groupBySameStart ({}, 1.0f).empty());
    EXPECT_TRUE (TransformGrouping::groupByOverlap ({}).empty());
}

std::string text (const std::vector<bool>& pattern)
{
    std::string out;
    for (const bool pulse : pattern)
        out += pulse ? '1' : '0';
    return out;
}

TEST (TransformGrouping, BjorklundSpreadsPulsesEvenly)
{
    // The last rows hold the edges: more pulses than steps fill the pattern, negative pulses count
    // as none, and zero or negative steps give an empty pattern.
    struct Case
    {
        int steps, pulses;
        const char* pattern;
    } cases[] = {
        { 8, 3, "10010010" },   { 8, 5, "10110110" },         { 5, 2, "10100" },
        { 12, 4, "100100100100" }, { 16, 4, "1000100010001000" }, { 9, 4, "101010100" },
        { 12, 7, "101101011010" }, { 13, 5, "1001010010100" },  { 16, 7, "1001010100101010" },
        { 8, 8, "11111111" },   { 8, 0, "00000000" },         { 4, 9, "1111" },
        { 0, 0, "" },           { -3, 2, "" },                { 3, -1, "000" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (text (bjorklund (c.steps, c.pulses)), c.pattern) << c.steps << ", " << c.pulses;
}

TEST (TransformGrouping, PulseIndicesRotateModuloTheLength)
{
    using Indices = std::vector<int>;
    EXPECT_EQ (euclideanPulseIndices (8, 3, 0), (Indices { 0, 3, 6 }));
    // A positive rotation moves pulses earlier: 0, 3, 6 less 1 are -1, 2, 5, and -1 wraps to 7.
    // The indices come back in ascending order.
    EXPECT_EQ (euclideanPulseIndices (8, 3, 1), (Indices { 2, 5, 7 }));
    EXPECT_EQ (euclideanPulseIndices (8, 3, -1), (Indices { 1, 4, 7 }));
    EXPECT_EQ (euclideanPulseIndices (8, 3, 8), euclideanPulseIndices (8, 3, 0));
    EXPECT_EQ (euclideanPulseIndices (8, 3, -9), euclideanPulseIndices (8, 3, 7));
    // The smallest int has no positive counterpart, so a rotation that is simply negated would
    // overflow.
    EXPECT_EQ (euclideanPulseIndices (8, 3, std::numeric_limits<int>::min()).size(), 3u);
    EXPECT_TRUE (euclideanPulseIndices (8, 0, 3).empty());
    EXPECT_TRUE (euclideanPulseIndices (0, 3, 3).empty());
}
} // namespace
