// The note store's marked runs after many appends and erasures in one period:
// a mark moves with its notes and never lands past the end of the list, so
// a long recording or import does not make each later edit walk marks of
// notes that do not exist.

#include "editing/NoteStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>

using Sonvale::Note;
using Sonvale::editing::NoteStore;

namespace
{
Note freshNote (NoteStore& store, int pitch)
{
    Note n;
    n.id = store.allocateNoteId();
    n.midiNote = pitch;
    return n;
}

::testing::AssertionResult runsWithin (const std::vector<std::uint32_t>& runs, std::size_t count)
{
    const auto lastRun = count == 0 ? 0 : (count - 1) / NoteStore::changeRunLength;
    for (const auto k : runs)
        if (count == 0 || k > lastRun)
            return ::testing::AssertionFailure() << "run " << k << " past the " << count << " notes";
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (NoteStoreRunMarks, MarksFollowTheirNotesAndStayWithinTheList)
{
    struct Case
    {
        const char* name;
        int appends, erasures;
    };
    for (const auto& c : { Case { "appends only", 3000, 0 }, Case { "appends and erasures", 3000, 1500 }, Case { "erased to empty", 0, 700 } })
    {
        SCOPED_TRACE (c.name);
        std::atomic<std::uint64_t> generation { 0 };
        NoteStore store (generation);
        for (int i = 0; i < 700; ++i)
            store.appendIndexed (freshNote (store, 40 + i % 40));
        store.rebuildNoteIdIndex();
        store.markUnchanged();
        (void) store.takeChangeHint();

        // A note near the end is written; then the list grows and shrinks
        // around it with no reading between.
        const int watched = store.notes()[650].id;
        store.findNoteForEdit (watched)->velocity = 3;
        std::mt19937 rng (7);
        for (int i = 0, a = 0, e = 0; a < c.appends || e < c.erasures; ++i)
        {
            if (a < c.appends && (e >= c.erasures || rng() % 3 != 0))
            {
                store.appendIndexed (freshNote (store, 60));
                ++a;
                continue;
            }
            ++e;
            if (store.notes().empty())
                continue;
            auto at = rng() % store.notes().size();
            if (store.notes()[at].id == watched && c.appends > 0)
                at = (at + 1) % store.notes().size();
            store.eraseNotesWithId (store.notes()[at].id);
        }

        const auto count = store.notes().size();
        const auto record = store.changeRecord();
        const auto hint = store.takeChangeHint();
        EXPECT_TRUE (runsWithin (record.runs, count));
        EXPECT_TRUE (runsWithin (hint.runs, count));
        if (const auto p = store.positionOf (watched); p != SIZE_MAX)
        {
            EXPECT_TRUE (hint.mayDiffer (p));
            EXPECT_TRUE (record.mayDiffer (p, p + 1));
        }
    }
}

// Marked runs moved by a splice against each run moved alone (its positions'
// new places, cut at the end of the list), with few runs to move and with
// many (marks of many edits spread along while no reader took them).
TEST (NoteStoreRunMarks, SpliceMovesEachMarkedRunAsAloneWithFewOrManyMarks)
{
    constexpr std::size_t runLength = 256;
    std::mt19937 rng (59);
    for (const unsigned marked : { 3u, 20u, 60u, 180u })
        for (int trial = 0; trial < 40; ++trial)
        {
            SCOPED_TRACE (::testing::Message() << marked << " marked, trial " << trial);
            const std::size_t count = 200 * runLength + rng() % runLength;
            std::vector<std::uint8_t> runMarks ((count + runLength - 1) / runLength, 0);
            std::vector<std::uint32_t> markedRuns;
            for (unsigned i = 0; i < marked; ++i)
            {
                const auto k = (std::uint32_t) (rng() % runMarks.size());
                if (runMarks[k] == 0)
                    markedRuns.push_back (k);
                runMarks[k] |= (std::uint8_t) (1 + rng() % 3);
            }
            const auto at = (std::size_t) (rng() % (count + 1));
            const auto removed = std::min<std::size_t> (count - at, rng() % 3 == 0 ? rng() % 700 : rng() % 3);
            const auto inserted = (std::size_t) (rng() % 3 == 0 ? rng() % 700 : rng() % 3);
            const Sonvale::NoteSplice splice { at, removed, inserted };
            const auto countAfter = count - removed + inserted;

            // Each run's positions moved alone: kept before the splice, shifted after it,
            // and the removed ones standing for the whole new stretch.
            std::vector<std::uint8_t> expected ((countAfter + runLength - 1) / runLength + 1, 0);
            for (std::size_t k = 0; k < runMarks.size(); ++k)
                if (runMarks[k] != 0)
                    for (auto p = k * runLength; p < std::min (count, (k + 1) * runLength); ++p)
                    {
                        const auto mark = [&] (std::size_t q) { if (q < countAfter) expected[q / runLength] |= runMarks[k]; };
                        if (p < at)
                            mark (p);
                        else if (p >= at + removed)
                            mark (p - removed + inserted);
                        else
                            for (auto q = at; q < at + inserted; ++q)
                                mark (q);
                    }

            auto runs = runMarks;
            auto list = markedRuns;
            Sonvale::editing::moveRunMarks (runs, list, splice, runLength, countAfter);
            std::sort (list.begin(), list.end());
            ASSERT_TRUE (std::adjacent_find (list.begin(), list.end()) == list.end()) << "a run listed twice";
            std::vector<std::uint32_t> expectedList;
            for (std::size_t j = 0; j < expected.size(); ++j)
                if (expected[j] != 0)
                    expectedList.push_back ((std::uint32_t) j);
            // Never fewer than the positions reach.
            for (const auto j : expectedList)
            {
                ASSERT_LT (j, runs.size());
                ASSERT_EQ (runs[j] & expected[j], expected[j]) << "run " << j;
            }
            // And exactly the runs from each marked run's first place to its
            // end's, however many move: a run cut by the splice stands for
            // the whole new stretch.
            std::vector<std::uint8_t> spans (expected.size() + 1, 0);
            for (std::size_t k = 0; k < runMarks.size(); ++k)
            {
                if (runMarks[k] == 0)
                    continue;
                const auto first = k * runLength, end = (k + 1) * runLength;
                const auto lo = first < at ? first : (first >= at + removed && first > at ? first - removed + inserted : at);
                auto hi = end <= at ? end : (end >= at + removed ? end - removed + inserted : at + inserted);
                hi = std::min (hi, countAfter);
                for (auto j = lo / runLength; j * runLength < hi; ++j)
                    spans[j] |= runMarks[k];
            }
            for (std::size_t j = 0; j < std::max (spans.size(), runs.size()); ++j)
                ASSERT_EQ (j < runs.size() ? runs[j] : 0, j < spans.size() ? spans[j] : 0) << "run " << j;
            for (std::size_t j = 0; j < runs.size(); ++j)
                ASSERT_EQ (runs[j] != 0, std::binary_search (list.begin(), list.end(), (std::uint32_t) j)) << "run " << j;
            ASSERT_TRUE (runsWithin (list, countAfter));
        }
}
