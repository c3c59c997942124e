#include "model/ProjectedGraphCopyRenames.h"

#include <gtest/gtest.h>

#include "support/NarrowWords.h"

#include <cstdint>
#include <random>
#include <vector>

namespace
{
using Sonvale::HarmonicLink;
using namespace Sonvale::projectedgraph;

// A run of kept copies renamed at once gives what renaming each end on its
// own gives: blocks whose ends all keep their ids, all lie in the tail, all
// lie past the kept places, or lie anywhere (some on an end renamed to
// `lost`), at lengths that leave short blocks and odd copies at the end.
static void renamesAsEachEndRenamedAlone()
{
    std::mt19937 rng (7);
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<unsigned> (n)); };
    constexpr int32_t lost = INT32_MIN;
    for (int round = 0; round < 300; ++round)
    {
        SCOPED_TRACE (round);
        const bool seeLost = pick (2) == 0;
        const int32_t firstKept = 1000 + pick (1000);
        const auto kept = static_cast<size_t> (200 + pick (2000));
        const auto identityEnd = static_cast<uint32_t> (pick (static_cast<int> (kept)));
        const auto tailFrom = static_cast<uint32_t> (identityEnd + static_cast<uint32_t> (pick (static_cast<int> (kept - identityEnd) + 1)));
        const auto tailShift = static_cast<uint32_t> (pick (600) - 300);
        // Places below identityEnd keep their ids, those from tailFrom on
        // move by tailShift, those between go anywhere (or are lost).
        std::vector<int32_t> graphIdOf (kept);
        for (size_t p = 0; p < kept; ++p)
            graphIdOf[p] = p < identityEnd ? firstKept + static_cast<int32_t> (p)
                           : p >= tailFrom ? static_cast<int32_t> (static_cast<uint32_t> (firstKept) + static_cast<uint32_t> (p) + tailShift)
                           : (seeLost && pick (8) == 0) ? lost
                                                        : firstKept + pick (3 * static_cast<int> (kept));
        const EndRename rename { graphIdOf.data(), firstKept, kept };
        const RunSteps steps { identityEnd, tailFrom, tailShift, 5000 };
        const auto idStep = pick (3) == 0 ? 0u : static_cast<uint32_t> (pick (50));

        const int64_t keepBelow = firstKept + static_cast<int64_t> (identityEnd), keptEnd = firstKept + static_cast<int64_t> (kept);
        const int64_t tailAt = firstKept + static_cast<int64_t> (tailFrom);
        const auto within = [&] (int64_t lo, int64_t hi) {
            return hi <= lo ? static_cast<int32_t> (lo) : static_cast<int32_t> (lo + pick (static_cast<int> (hi - lo)));
        };
        const auto total = static_cast<size_t> (pick (5) == 0 ? pick (8) : 1 + pick (700));
        std::vector<HarmonicLink> links (total);
        for (size_t b = 0; b < total; b += 64)
        {
            // Kinds 4 to 6: as 0 to 2 but for one end, anywhere (each end
            // of a block counts in telling it apart).
            const int kind = pick (7);
            const auto blockEnd = std::min (total, b + 64);
            for (size_t i = b; i < blockEnd; ++i)
            {
                const auto end = [&] {
                    switch (kind >= 4 ? kind - 4 : kind)
                    {
                        case 0: return within (firstKept - 50, keepBelow);
                        case 1: return within (tailAt, keptEnd);
                        case 2: return within (keptEnd, keptEnd + 50);
                        default: return within (firstKept - 50, keptEnd + 50);
                    }
                };
                links[i] = { 4990 + pick (20), end(), end(), pick (8), pick (8), pick (3) - 1 };
            }
            if (kind >= 4)
            {
                auto& odd = links[b + static_cast<size_t> (pick (static_cast<int> (blockEnd - b)))];
                (pick (2) == 0 ? odd.slaveNoteId : odd.masterNoteId) = within (firstKept - 50, keptEnd + 50);
            }
        }
        auto plain = links;
        bool plainKept = true;
        for (auto& link : plain)
        {
            link.slaveNoteId = rename (link.slaveNoteId);
            link.masterNoteId = rename (link.masterNoteId);
            plainKept = plainKept && link.slaveNoteId != lost && link.masterNoteId != lost;
            if (link.id > steps.largestLinkId)
                link.id = static_cast<int32_t> (static_cast<uint32_t> (link.id) + idStep);
        }
        const bool keptAll = seeLost ? renameRun<true> (links.data(), total, idStep, rename, steps, lost)
                                     : renameRun<false> (links.data(), total, idStep, rename, steps, lost);
        EXPECT_EQ (keptAll, plainKept);
        for (size_t i = 0; i < total; ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (links[i].id, plain[i].id);
            EXPECT_EQ (links[i].slaveNoteId, plain[i].slaveNoteId);
            EXPECT_EQ (links[i].masterNoteId, plain[i].masterNoteId);
            EXPECT_EQ (links[i].slaveHarmonic, plain[i].slaveHarmonic);
            EXPECT_EQ (links[i].masterHarmonic, plain[i].masterHarmonic);
            EXPECT_EQ (links[i].octaveTranspose, plain[i].octaveTranspose);
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

TEST (CopyRenameRun, RenamesAsEachEndRenamedAlone)
{
    renamesAsEachEndRenamedAlone();
}

// The same blocks through the narrower pass.
TEST (CopyRenameRun, RenamesAsEachEndRenamedAloneWithNarrowWords)
{
    const zibrotest::NarrowWords narrow;
    renamesAsEachEndRenamedAlone();
}
} // namespace
