// Note runs captured and restored through the note store's change record, as
// the processor's undo seam does, after random inserts, erasures and edits:
// each capture must hold the notes as a plain copy does, and each restore must
// give back exactly the notes of its entry, while an add or a delete leaves
// every run it did not cut shared.

#include "editing/NoteStore.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>
#include <utility>

namespace
{
using Sonvale::Note;
using Sonvale::editing::NoteStore;

struct Fixture
{
    std::atomic<std::uint64_t> generation { 0 };
    NoteStore store { generation };
    UndoNoteRuns reference; // the notes at the store's last markUnchanged
    std::mt19937 rng { 23 };

    Note fresh()
    {
        Note n;
        n.id = store.allocateNoteId();
        n.midiNote = 30 + (int) (rng() % 60);
        n.startBeat = 0.25f * (float) (rng() % 4000);
        n.lengthBeats = 0.5f;
        n.velocity = (int) (rng() % 127);
        if (rng() % 5 == 0)
            n.editDetails().lyrics = juce::String ((int) (rng() % 1000));
        return n;
    }

    UndoNoteRuns capture (const UndoNoteRuns* similar)
    {
        const auto record = store.changeRecord();
        UndoNoteRuns taken;
        taken.capture (
            store.notes(), similar, reference, [&record] (std::size_t b, std::size_t e) { return record.mayDiffer (b, e); },
            record.splice);
        reference = taken;
        store.markUnchanged();
        return taken;
    }

    // As the seam does: the index follows the stretch the restore replaced.
    bool restore (const UndoNoteRuns& entry)
    {
        const auto record = store.changeRecord();
        UndoNoteRuns::Restored made;
        store.editTelling ([&] (Sonvale::StoredNoteChunks& notes, std::vector<std::size_t>& written, Sonvale::NoteSplice& moved) {
            made = entry.restoreTelling (
                notes, reference, [&record] (std::size_t b, std::size_t e) { return record.mayDiffer (b, e); }, record.splice);
            written = made.written;
            moved = made.moved;
            return made.told;
        });
        lastRestored = made;
        if (made.idsKeptOutside && made.stretch.any() && ! made.sameIds)
        {
            store.reindexStretch (made.stretch, made.goneIds);
            ++stretchesIndexed;
        }
        else if (! made.sameIds || ! store.indexInStep())
            store.rebuildNoteIdIndex();
        reference = entry;
        store.markUnchanged();
        return made.sameIds;
    }
    int stretchesIndexed = 0;
    UndoNoteRuns::Restored lastRestored;
};

// Every id the store has handed out is found where a rebuilt index finds it, or nowhere.
::testing::AssertionResult indexMatchesARebuild (const NoteStore& store)
{
    std::atomic<std::uint64_t> otherGeneration { 0 };
    NoteStore rebuilt (otherGeneration);
    rebuilt.editAllNotes ([&store] (std::vector<Note>& notes) { notes = store.notes().toVector(); });
    rebuilt.rebuildNoteIdIndex();
    for (int id = 0; id <= store.peekNextNoteId(); ++id)
    {
        const auto* mine = store.findNoteById (id);
        const auto* theirs = rebuilt.findNoteById (id);
        if ((mine == nullptr) != (theirs == nullptr)
            || (mine != nullptr && store.notes().positionOf (mine) != rebuilt.notes().positionOf (theirs)))
            return ::testing::AssertionFailure() << "id " << id;
    }
    if (store.indexInStep() != rebuilt.indexInStep())
        return ::testing::AssertionFailure() << "index in step";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameNotes (const UndoNoteRuns& runs, Sonvale::NoteListView plain)
{
    if (runs.size() != plain.size())
        return ::testing::AssertionFailure() << "count " << runs.size() << " != " << plain.size();
    std::size_t i = 0;
    for (const auto& n : runs)
    {
        if (! sameUndoNote (n, plain[i]))
            return ::testing::AssertionFailure() << "note " << i;
        ++i;
    }
    // The last run of a list may be shorter. Each run's first position is
    // where the runs before it end, and a note read by position is the one there.
    for (std::size_t k = 0, begin = 0; k < runs.runCount(); begin += runs.runSize (k++))
    {
        if ((runs.runSize (k) < UndoNoteRuns::minRunLength && k + 1 < runs.runCount()) || runs.runSize (k) > UndoNoteRuns::maxRunLength)
            return ::testing::AssertionFailure() << "run " << k << " of " << runs.runSize (k) << " notes";
        if (runs.runStart (k) != begin || &runs[begin] != runs.runNotes (k) || ! sameUndoNote (runs[begin + runs.runSize (k) - 1], plain[begin + runs.runSize (k) - 1]))
            return ::testing::AssertionFailure() << "run " << k << " placed at " << runs.runStart (k) << ", not " << begin;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameNotes (Sonvale::NoteListView live, Sonvale::NoteListView plain)
{
    if (live.size() != plain.size())
        return ::testing::AssertionFailure() << "count " << live.size() << " != " << plain.size();
    for (std::size_t i = 0; i < live.size(); ++i)
        if (! sameUndoNote (live[i], plain[i]))
            return ::testing::AssertionFailure() << "note " << i;
    return ::testing::AssertionSuccess();
}

// Blocks of `runs` that `other` holds too, wherever they sit.
std::size_t blocksInCommon (const UndoNoteRuns& runs, const UndoNoteRuns& other)
{
    std::set<const Note*> theirs;
    for (std::size_t k = 0, begin = 0; k < other.runCount(); begin += other.runSize (k++))
        theirs.insert (&other[begin]);
    std::size_t common = 0;
    for (std::size_t k = 0, begin = 0; k < runs.runCount(); begin += runs.runSize (k++))
        common += theirs.count (&runs[begin]);
    return common;
}
} // namespace

// A list of one page of runs, and one of several pages (a capture holds the
// pages no write reached whole and reads only the others).
struct RandomCase
{
    int notes;
    int ops;
    std::size_t keptEntries;
};

class UndoNoteRunsRandom : public ::testing::TestWithParam<RandomCase>
{
};

TEST_P (UndoNoteRunsRandom, InsertsErasuresAndEditsCaptureAndRestoreExactly)
{
    const auto c = GetParam();
    Fixture f;
    for (int i = 0; i < c.notes; ++i)
        f.store.appendIndexed (f.fresh());
    f.store.rebuildNoteIdIndex();

    struct Entry
    {
        UndoNoteRuns runs;
        std::vector<Note> plain;
    };
    std::vector<Entry> entries;
    entries.push_back ({ f.capture (nullptr), f.store.notes().toVector() });
    ASSERT_TRUE (sameNotes (entries.back().runs, f.store.notes()));

    const auto anyPosition = [&f] { return (std::size_t) (f.rng() % f.store.notes().size()); };
    Note* early = nullptr; // handed out before the last capture, written after it
    int shiftedCaptures = 0;
    int inPlaceCaptures = 0;
    bool wholeListOut = false; // the list was handed out last period: nothing is known
    for (int op = 0; op < c.ops; ++op)
    {
        SCOPED_TRACE ("op " + std::to_string (op));
        if (entries.size() > c.keptEntries)
            entries.erase (entries.begin());
        if (early != nullptr)
            early->midiNote = 1 + (int) (f.rng() % 120);
        early = nullptr;
        const auto choice = (int) (f.rng() % 12);
        const bool step = choice >= 9 && entries.size() > 1;
        // A step back may come with writes of its own left uncaptured.
        const int kind = step ? (f.rng() % 2 == 0 ? (int) (f.rng() % 9) : -1) : choice;
        const auto edits = 1 + f.rng() % 3; // several writes before one capture, sometimes
        bool addOrDelete = false;
        const bool listOutBefore = std::exchange (wholeListOut, kind == 4);
        for (std::size_t e = 0; e < edits; ++e)
        {
            if (f.store.notes().size() < (std::size_t) c.notes / 8)
                f.store.appendIndexed (f.fresh());
            switch (kind)
            {
                case 0:
                case 2:
                    f.store.eraseNotesWithId (f.store.notes()[anyPosition()].id);
                    addOrDelete = edits == 1;
                    break;
                case 1:
                    f.store.appendIndexed (f.fresh());
                    addOrDelete = edits == 1;
                    break;
                case 5:
                    for (int a = 0; a < 150; ++a)
                        f.store.appendIndexed (f.fresh());
                    break;
                case 3:
                {
                    // Scattered erasures in one call, or a stretch of notes
                    // (every later note moves past a run or more).
                    std::set<int> gone;
                    if (f.rng() % 2 == 0)
                        for (int g = 0; g < 3; ++g)
                            gone.insert (f.store.notes()[anyPosition()].id);
                    else
                        for (auto p = anyPosition() / 2, n = 50 + f.rng() % 250; n > 0 && p < f.store.notes().size(); --n)
                            gone.insert (f.store.notes()[p++].id);
                    f.store.eraseNotesWhere ([&gone] (const Note& n) { return gone.count (n.id) != 0; });
                    break;
                }
                case 4:
                {
                    // A note put into the middle through the whole list.
                    const auto at = anyPosition();
                    auto& all = f.store.notesForEdit();
                    all.insert (all.begin() + (std::ptrdiff_t) at, f.fresh());
                    f.store.rebuildNoteIdIndex();
                    break;
                }
                case 6:
                    f.store.findNoteForEdit (f.store.notes()[anyPosition()].id)->velocity = (int) (f.rng() % 127);
                    f.store.noteForEdit (anyPosition()).startBeat += 1.0f;
                    break;
                case 7: f.store.editAllNotes ([&] (std::vector<Note>& all) { all[anyPosition()].muted ^= true; }); break;
                case 8:
                    // An erase, then an edit of a note after it, in one step.
                    f.store.eraseNotesWithId (f.store.notes()[anyPosition()].id);
                    f.store.noteForEdit (anyPosition()).lengthBeats += 0.25f;
                    break;
                default: break;
            }
        }

        if (step)
        {
            // Back to a random earlier entry (mostly the one before), with the
            // writes above left uncaptured.
            const auto k = f.rng() % 3 == 0 ? f.rng() % entries.size() : entries.size() - 2;
            const auto idsBefore = [&f] {
                std::vector<int> ids;
                for (const auto& n : f.store.notes())
                    ids.push_back (n.id);
                return ids;
            }();
            const bool sameIds = f.restore (entries[k].runs);
            ASSERT_TRUE (sameNotes (f.store.notes(), entries[k].plain)) << "restore of entry " << k;
            if (sameIds)
            {
                ASSERT_EQ (idsBefore.size(), f.store.notes().size());
                for (std::size_t i = 0; i < idsBefore.size(); ++i)
                    ASSERT_EQ (idsBefore[i], f.store.notes()[i].id) << "position " << i;
            }
            for (int probe = 0; probe < 5; ++probe)
            {
                const auto& n = f.store.notes()[anyPosition()];
                ASSERT_EQ (f.store.findNoteById (n.id), &n);
            }
            ASSERT_TRUE (indexMatchesARebuild (f.store)) << "restore of entry " << k;
            entries.push_back ({ f.capture (&entries[k].runs), f.store.notes().toVector() });
            ASSERT_TRUE (sameNotes (entries.back().runs, entries.back().plain)) << "capture after restore";
            continue;
        }
        const auto& before = entries.back().runs;
        entries.push_back ({ f.capture (&before), f.store.notes().toVector() });
        const auto& taken = entries.back().runs;
        ASSERT_TRUE (sameNotes (taken, f.store.notes())) << "capture";
        if (addOrDelete && ! listOutBefore)
        {
            // One note came or went: the runs it did not cut are shared, even those after it.
            EXPECT_GE (blocksInCommon (taken, entries[entries.size() - 2].runs) + 3, taken.runCount());
            ++shiftedCaptures;
        }
        if (kind == 6 && ! listOutBefore)
        {
            // Notes written in place: each write (and the note handed out
            // before) costs its page of the index; the others are shared.
            EXPECT_LE (taken.indexPageCount() - taken.indexPagesSharedWith (entries[entries.size() - 2].runs), 2 * edits + 2);
            ++inPlaceCaptures;
        }
        if (f.rng() % 4 == 0)
            early = f.store.findNoteForEdit (f.store.notes()[anyPosition()].id);
    }
    EXPECT_GT (shiftedCaptures, c.ops / 15);
    EXPECT_GT (inPlaceCaptures, c.ops / 30);
    EXPECT_GT (f.stretchesIndexed, c.ops / 30);

    // Every kept entry restored once more over the newest notes, oldest last.
    for (std::size_t k = entries.size(); k-- > 0;)
    {
        f.restore (entries[k].runs);
        ASSERT_TRUE (sameNotes (f.store.notes(), entries[k].plain)) << "final restore of entry " << k;
        ASSERT_TRUE (indexMatchesARebuild (f.store)) << "final restore of entry " << k;
    }
}

INSTANTIATE_TEST_SUITE_P (UndoNoteRunsSplice, UndoNoteRunsRandom,
                          ::testing::Values (RandomCase { 3000, 3000, 60 }, RandomCase { 14000, 1200, 24 }),
                          [] (const ::testing::TestParamInfo<RandomCase>& info) { return std::to_string (info.param.notes) + "Notes"; });

// Chains of undos and redos of adds and deletes in the middle, one step at a
// time as the history makes them (each step captured just before it is
// restored): notes, order and index equal the plain copies at every step.
TEST (UndoNoteRunsSplice, UndoAndRedoChainsOfMiddleAddsAndDeletesKeepTheIndex)
{
    Fixture f;
    for (int i = 0; i < 2500; ++i)
        f.store.appendIndexed (f.fresh());
    f.store.rebuildNoteIdIndex();
    struct Entry
    {
        UndoNoteRuns runs;
        std::vector<Note> plain;
    };
    std::vector<Entry> undos, redos;
    UndoNoteRuns last = f.capture (nullptr);
    const auto step = [&f, &last] (std::vector<Entry>& from, std::vector<Entry>& to) {
        to.push_back ({ f.capture (&from.back().runs), f.store.notes().toVector() });
        const auto target = std::move (from.back());
        from.pop_back();
        f.restore (target.runs);
        last = target.runs;
        return target.plain;
    };
    const auto middle = [&f] { return f.store.notes().size() / 4 + f.rng() % (f.store.notes().size() / 2); };
    for (int op = 0; op < 1500; ++op)
    {
        SCOPED_TRACE ("op " + std::to_string (op));
        const auto kind = f.rng() % 8;
        if (kind < 2 && ! undos.empty())
        {
            for (auto n = 1 + f.rng() % 4; n > 0 && ! undos.empty(); --n)
            {
                const auto plain = step (undos, redos);
                ASSERT_TRUE (sameNotes (f.store.notes(), plain)) << "undo";
                ASSERT_TRUE (indexMatchesARebuild (f.store)) << "undo";
            }
            continue;
        }
        if (kind < 4 && ! redos.empty())
        {
            for (auto n = 1 + f.rng() % 4; n > 0 && ! redos.empty(); --n)
            {
                const auto plain = step (redos, undos);
                ASSERT_TRUE (sameNotes (f.store.notes(), plain)) << "redo";
                ASSERT_TRUE (indexMatchesARebuild (f.store)) << "redo";
            }
            continue;
        }
        undos.push_back ({ f.capture (undos.empty() ? &last : &undos.back().runs), f.store.notes().toVector() });
        redos.clear();
        if (kind < 6)
            f.store.eraseNotesWithId (f.store.notes()[middle()].id);
        else if (kind == 6)
            f.store.appendIndexed (f.fresh());
        else
        {
            // Two notes out of the middle, far apart, in one step.
            const auto a = f.store.notes()[middle()].id;
            const auto b = f.store.notes()[middle()].id;
            f.store.eraseNotesWhere ([a, b] (const Note& n) { return n.id == a || n.id == b; });
        }
        if (f.store.notes().size() < 2000)
            for (int i = 0; i < 100; ++i)
                f.store.appendIndexed (f.fresh());
    }
    EXPECT_GT (f.stretchesIndexed, 300);
}

// The restore of an add or a delete writes the stretch between the runs both
// entries share, in place: notes before it keep their addresses.
TEST (UndoNoteRunsSplice, UndoOfADeleteInTheMiddleGivesTheNoteBackInPlace)
{
    Fixture f;
    for (int i = 0; i < 2000; ++i)
        f.store.appendIndexed (f.fresh());
    f.store.rebuildNoteIdIndex();
    const auto before = f.capture (nullptr);
    const auto plain = f.store.notes().toVector();
    const auto gone = plain[1000].id;
    f.store.eraseNotesWithId (gone);
    const auto after = f.capture (&before);
    EXPECT_GE (blocksInCommon (after, before) + 2, after.runCount());
    const auto* first = &f.store.notes()[0];
    EXPECT_FALSE (f.restore (before));
    EXPECT_TRUE (sameNotes (f.store.notes(), plain));
    EXPECT_EQ (&f.store.notes()[0], first);
    ASSERT_NE (f.store.findNoteById (gone), nullptr);
    EXPECT_EQ (f.store.notes().positionOf (f.store.findNoteById (gone)), 1000u);
    // And forward again: the note goes.
    EXPECT_FALSE (f.restore (after));
    EXPECT_EQ (f.store.findNoteById (gone), nullptr);
    EXPECT_TRUE (sameNotes (f.store.notes(), after.toVector()));
}

// A restore over notes that changed places since the copy it knows (two
// notes swapped through the whole list, no capture between) moves ids
// outside the stretch it replaces: the index is rebuilt, not patched.
TEST (UndoNoteRunsSplice, RestoreOverNotesSwappedSinceTheCopyRebuildsTheIndex)
{
    Fixture f;
    for (int i = 0; i < 2000; ++i)
        f.store.appendIndexed (f.fresh());
    f.store.rebuildNoteIdIndex();
    const auto before = f.capture (nullptr);
    const auto plain = f.store.notes().toVector();
    f.store.eraseNotesWithId (plain[1000].id);
    f.capture (&before);
    f.store.editAllNotes ([] (std::vector<Note>& notes) { std::swap (notes[10], notes[1500]); });
    f.store.rebuildNoteIdIndex();
    ASSERT_TRUE (indexMatchesARebuild (f.store));
    EXPECT_FALSE (f.restore (before));
    EXPECT_TRUE (sameNotes (f.store.notes(), plain));
    EXPECT_TRUE (indexMatchesARebuild (f.store));
}

// An entry of another length restored over notes written in place since the
// copy taken last, in the runs both hold at the end of many pages: each
// written note is found at its place in the list (moved by the notes the
// entry has more or fewer), and the pages nothing reached are passed over.
TEST (UndoNoteRunsSplice, RestoreOfAnotherLengthRewritesNotesWrittenInTheSharedTail)
{
    Fixture f;
    for (int i = 0; i < 20000; ++i)
        f.store.appendIndexed (f.fresh());
    f.store.rebuildNoteIdIndex();
    const auto longer = f.capture (nullptr);
    const auto longerPlain = f.store.notes().toVector();
    std::set<int> gone;
    for (std::size_t p = 100; p < 400; ++p)
        gone.insert (f.store.notes()[p].id);
    f.store.eraseNotesWhere ([&gone] (const Note& n) { return gone.count (n.id) != 0; });
    const auto shorter = f.capture (&longer);
    EXPECT_GT (shorter.indexPagesSharedWith (longer), 1u);

    // Written since the last copy, near the end and in the middle.
    f.store.noteForEdit (f.store.notes().size() - 10).velocity = 1;
    f.store.findNoteForEdit (f.store.notes()[12000].id)->midiNote = 2;
    f.restore (longer);
    EXPECT_TRUE (sameNotes (f.store.notes(), longerPlain));
    EXPECT_TRUE (indexMatchesARebuild (f.store));

    // And back: the shorter entry over the longer notes, written again.
    f.store.noteForEdit (f.store.notes().size() - 3).lengthBeats = 9.0f;
    f.restore (shorter);
    EXPECT_TRUE (sameNotes (f.store.notes(), shorter.toVector()));
    EXPECT_TRUE (indexMatchesARebuild (f.store));
}

// Captures and restores split over a few threads against the same steps on
// one thread, on twin stores: scattered writes, every note's key written (a
// retune), notes gone and come with every key written, a step with nothing
// written, and steps back to entries of either length. Each entry holds the
// same runs, each from the same earlier entry or new on both sides, and
// weighs the same bytes; each restore writes the same notes and tells the
// same positions and ids.
TEST (UndoNoteRunsSplice, CapturesAndRestoresOverThreadsMatchOneThread)
{
    struct Side
    {
        Fixture f;
        std::size_t threshold;
        std::vector<UndoNoteRuns> entries;
    };
    Side sides[2] { { {}, 1024, {} }, { {}, SIZE_MAX, {} } };
    const auto usual = UndoNoteRuns::notesForThreads;
    std::mt19937 rng (5);
    for (auto& s : sides)
    {
        for (int i = 0; i < 20000; ++i)
            s.f.store.appendIndexed (s.f.fresh());
        s.f.store.rebuildNoteIdIndex();
    }
    // Where each run's block comes from: the first entry holding it, or -1.
    const auto sources = [] (const Side& s, const UndoNoteRuns& runs) {
        std::vector<int> from;
        for (std::size_t k = 0; k < runs.runCount(); ++k)
        {
            int found = -1;
            for (std::size_t e = 0; e < s.entries.size() && found < 0; ++e)
                for (std::size_t j = 0; j < s.entries[e].runCount(); ++j)
                    if (s.entries[e].runNotes (j) == runs.runNotes (k) && &s.entries[e] != &runs)
                        found = (int) e;
            from.push_back (found);
        }
        return from;
    };
    const auto sameEntries = [&] (const UndoNoteRuns& a, const UndoNoteRuns& b, const UndoNoteRuns* aBefore, const UndoNoteRuns* bBefore) {
        EXPECT_TRUE (sameNotes (a, sides[0].f.store.notes()));
        EXPECT_TRUE (sameNotes (b, sides[1].f.store.notes()));
        ASSERT_EQ (a.runCount(), b.runCount());
        for (std::size_t k = 0; k < a.runCount(); ++k)
            ASSERT_EQ (a.runStart (k), b.runStart (k)) << "run " << k;
        EXPECT_EQ (sources (sides[0], a), sources (sides[1], b));
        EXPECT_EQ (a.indexPageCount(), b.indexPageCount());
        EXPECT_EQ (a.bytesBeside (nullptr), b.bytesBeside (nullptr));
        if (aBefore != nullptr)
        {
            EXPECT_EQ (a.bytesBeside (aBefore), b.bytesBeside (bBefore));
            EXPECT_EQ (aBefore->bytesBeside (&a), bBefore->bytesBeside (&b));
            EXPECT_EQ (a.bytesBesideBoth (*aBefore), b.bytesBesideBoth (*bBefore));
            EXPECT_EQ (a.indexPagesSharedWith (*aBefore), b.indexPagesSharedWith (*bBefore));
        }
    };
    const auto captureBoth = [&] (bool likeNewest) {
        for (auto& s : sides)
        {
            UndoNoteRuns::notesForThreads = s.threshold;
            const auto* like = likeNewest && ! s.entries.empty() ? &s.entries.back() : nullptr;
            auto taken = s.f.capture (like);
            s.entries.push_back (std::move (taken));
        }
        UndoNoteRuns::notesForThreads = usual;
        const auto n = sides[0].entries.size();
        sameEntries (sides[0].entries[n - 1], sides[1].entries[n - 1], n > 1 ? &sides[0].entries[n - 2] : nullptr,
                     n > 1 ? &sides[1].entries[n - 2] : nullptr);
    };
    const auto restoreBoth = [&] (std::size_t e) {
        for (auto& s : sides)
        {
            UndoNoteRuns::notesForThreads = s.threshold;
            s.f.restore (s.entries[e]);
        }
        UndoNoteRuns::notesForThreads = usual;
        const auto& a = sides[0].f.lastRestored;
        const auto& b = sides[1].f.lastRestored;
        EXPECT_TRUE (sameNotes (sides[0].f.store.notes(), sides[1].entries[e].toVector())) << "restore of entry " << e;
        EXPECT_TRUE (sameNotes (sides[1].f.store.notes(), sides[1].entries[e].toVector())) << "restore of entry " << e;
        EXPECT_TRUE (indexMatchesARebuild (sides[0].f.store));
        EXPECT_EQ (a.sameIds, b.sameIds);
        EXPECT_EQ (a.idsKeptOutside, b.idsKeptOutside);
        EXPECT_EQ (a.told, b.told);
        EXPECT_EQ (a.written, b.written);
        EXPECT_EQ (a.goneIds, b.goneIds);
        EXPECT_EQ (std::tie (a.stretch.at, a.stretch.removed, a.stretch.inserted), std::tie (b.stretch.at, b.stretch.removed, b.stretch.inserted));
        EXPECT_EQ (std::tie (a.moved.at, a.moved.removed, a.moved.inserted), std::tie (b.moved.at, b.moved.removed, b.moved.inserted));
    };
    const auto everyKey = [&] (int by) {
        for (auto& s : sides)
            for (std::size_t p = 0; p < s.f.store.notes().size(); ++p)
                s.f.store.noteForKeyEdit (p).midiNote += by;
    };

    captureBoth (false);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        // Scattered writes.
        std::vector<std::size_t> at;
        for (int w = 0; w < 300; ++w)
            at.push_back (rng() % sides[0].f.store.notes().size());
        for (auto& s : sides)
            for (const auto p : at)
                s.f.store.noteForEdit (p).velocity = (int) (p % 127);
        captureBoth (true);
        const auto scattered = sides[0].entries.size() - 1;
        // Every key, then every key again with notes gone from the middle and come at the end.
        everyKey (1);
        captureBoth (true);
        const auto retuned = sides[0].entries.size() - 1;
        const auto from = 5000 + rng() % 5000;
        for (auto& s : sides)
        {
            std::set<int> gone;
            for (auto p = from; p < from + 700; ++p)
                gone.insert (s.f.store.notes()[p].id);
            s.f.store.eraseNotesWhere ([&gone] (const Note& n) { return gone.count (n.id) != 0; });
            for (int i = 0; i < 900; ++i)
                s.f.store.appendIndexed (s.f.fresh());
        }
        everyKey (-2);
        captureBoth (true);
        captureBoth (true);
        // A whole capture like the newest entry, with no copy known.
        {
            UndoNoteRuns whole[2];
            for (int i = 0; i < 2; ++i)
            {
                UndoNoteRuns::notesForThreads = sides[i].threshold;
                whole[i].capture (sides[i].f.store.notes(), &sides[i].entries[scattered]);
            }
            UndoNoteRuns::notesForThreads = usual;
            sameEntries (whole[0], whole[1], &sides[0].entries[scattered], &sides[1].entries[scattered]);
        }
        // Back to the retuned entry (another length), with keys written since; then to the scattered one.
        everyKey (3);
        restoreBoth (retuned);
        captureBoth (true);
        everyKey (1);
        restoreBoth (scattered);
        captureBoth (true);
    }
}
