// The note store's marked runs after many appends and erasures in one period:
// a mark moves with its notes and never lands past the end of the list, so
// a long recording or import does not make each later edit walk marks of
// notes that do not exist.

#include "editing/NoteStore.h"

#include <gtest/gtest.h>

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
