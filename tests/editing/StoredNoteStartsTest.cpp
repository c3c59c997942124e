// The kept index of stored starts the partial link solves read must list
// exactly the starts of the stored notes as they are, whatever the note
// store did since the last refresh: random edits through the store (notes
// put in and taken out, starts moved in place, whole-list writes, a note
// handed out before a refresh and written after it), each refresh compared
// with the starts sorted afresh. The same for splices anywhere in a long
// list (notes put in and taken out mid-list, many at one place so its kept
// chunks split and empty), as a store that inserts in order would report;
// one list long enough that the read of every note sorts by radix passes.
// The ids the starts carry are checked the same way (by start, then id),
// with notes given another id in place in the second test.

#include "editing/NoteStore.h"
#include "harmony/StoredNoteStarts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>

namespace
{
using Sonvale::Note;

std::vector<float> startsSortedAfresh (Sonvale::NoteListView notes, float from, float to)
{
    std::vector<float> out;
    for (const auto& n : notes)
        if (n.startBeat >= from && n.startBeat <= to)
            out.push_back (n.startBeat);
    std::sort (out.begin(), out.end());
    return out;
}

std::vector<int32_t> idsSortedAfresh (Sonvale::NoteListView notes, float from, float to)
{
    std::vector<std::pair<float, int32_t>> in;
    for (const auto& n : notes)
        if (n.startBeat >= from && n.startBeat <= to)
            in.emplace_back (n.startBeat, n.id);
    // By start (-0 and +0 alike), then by id.
    std::sort (in.begin(), in.end(), [] (const auto& a, const auto& b) {
        return a.first < b.first || (! (b.first < a.first) && a.second < b.second);
    });
    std::vector<int32_t> out;
    for (const auto& e : in)
        out.push_back (e.second);
    return out;
}
} // namespace

TEST (StoredNoteStarts, FollowsTheStoreAsAFreshSortDoes)
{
    std::mt19937 rng (2323);
    const auto pick = [&rng] (size_t n) { return static_cast<size_t> (rng() % n); };
    const auto someStart = [&] {
        const float grid = static_cast<float> (pick (400)) * 0.25f;
        switch (pick (10))
        {
            case 0: return grid + 0.00005f;
            case 1: return -0.0f;
            default: return grid;
        }
    };
    for (int trial = 0; trial < 20; ++trial)
    {
        std::atomic<std::uint64_t> generation { 0 };
        Sonvale::editing::NoteStore store (generation);
        int nextId = 1;
        const auto fresh = [&] {
            Note n;
            n.id = nextId++;
            n.startBeat = someStart();
            return n;
        };
        for (int i = 0, count = 50 + (int) pick (3000); i < count; ++i)
            store.appendIndexed (fresh());
        store.rebuildNoteIdIndex();
        Sonvale::harmony::StoredNoteStarts starts;
        Note* heldOut = nullptr;
        for (int round = 0; round < 60; ++round)
        {
            for (int e = 0, edits = 1 + (int) pick (pick (4) == 0 ? 80 : 4); e < edits; ++e)
            {
                const auto n = store.notes().size();
                switch (pick (12))
                {
                    case 0:
                    case 1: store.appendIndexed (fresh()); break;
                    case 2:
                    case 3:
                        if (n > 10)
                            store.eraseNotesWithId (store.notes()[pick (n)].id);
                        break;
                    case 4:
                        if (n > 10)
                        {
                            const auto cut = someStart();
                            store.eraseNotesWhere ([cut] (const Note& note) { return note.startBeat == cut; });
                        }
                        break;
                    case 5:
                        heldOut = nullptr; // a whole-list write may move every note
                        if (pick (8) == 0)
                            store.notesForEdit()[pick (n)].startBeat = someStart();
                        else
                            store.editAllNotes ([&] (std::vector<Note>& notes) { notes[pick (n)].startBeat = someStart(); });
                        break;
                    case 6: heldOut = store.findNoteForEdit (store.notes()[pick (n)].id); break; // handed out
                    default: store.noteForEdit (pick (n)).startBeat = someStart(); break;
                }
                if (store.notes().size() != n)
                    heldOut = nullptr; // the list moved
            }
            starts.refresh (store.notes(), store.takeStartChanges());
            ASSERT_EQ (starts.size(), store.notes().size()) << "trial " << trial << " round " << round;
            std::vector<float> kept;
            starts.startsIn (-1.0f, 1000.0f, kept);
            ASSERT_EQ (kept, startsSortedAfresh (store.notes(), -1.0f, 1000.0f)) << "trial " << trial << " round " << round;
            for (int ask = 0; ask < 4; ++ask)
            {
                const float from = someStart(), to = from + 0.25f * static_cast<float> (pick (8));
                starts.startsIn (from, to, kept);
                EXPECT_EQ (kept, startsSortedAfresh (store.notes(), from, to)) << "trial " << trial << " round " << round;
                std::vector<int32_t> ids;
                starts.idsIn (from, to, ids);
                EXPECT_EQ (ids, idsSortedAfresh (store.notes(), from, to)) << "trial " << trial << " round " << round;
            }
            // Written just after the refresh took what changed: the next one sees it.
            if (heldOut != nullptr && pick (2) == 0)
                heldOut->startBeat = someStart();
            heldOut = nullptr;
        }
    }
}

TEST (StoredNoteStarts, FollowsSplicesAnywhereAsAFreshSortDoes)
{
    std::mt19937 rng (4242);
    const auto pick = [&rng] (size_t n) { return static_cast<size_t> (rng() % n); };
    const auto someStart = [&] {
        switch (pick (12))
        {
            case 0: return std::nanf ("");
            case 1: return static_cast<float> (pick (8)); // many equal starts
            case 2: return -0.0f;                          // equal to +0
            default: return static_cast<float> (pick (100'000)) * 0.01f;
        }
    };
    for (int trial = 0; trial < 6; ++trial)
    {
        // The first trial past the size the full read sorts by radix passes.
        std::vector<Note> notes (trial == 0 ? 6000 : pick (3) == 0 ? 0 : 2000 + pick (3000));
        int32_t nextId = 1;
        for (auto& n : notes)
        {
            n.startBeat = someStart();
            n.id = nextId++;
        }
        Sonvale::harmony::StoredNoteStarts starts;
        Sonvale::NoteChangeHint hint;
        hint.to = 1;
        starts.refresh (notes, hint);
        // One place most edits come back to, as a run of notes added in a row.
        size_t hot = notes.empty() ? 0 : pick (notes.size());
        // Then every note taken out, a stretch at a time, so each kept start is read.
        for (int round = 0; round < 400 || ! notes.empty(); ++round)
        {
            const bool draining = round >= 400;
            // Every other trial starts with runs of notes put in at one place,
            // all at one start, so both kept lists grow a chunk past splitting.
            const bool growing = trial % 2 == 1 && round < 60;
            hint = {};
            hint.everyNote = false;
            hint.from = round + 1;
            hint.to = round + 2;
            hint.positionsExact = true;
            const auto n = notes.size();
            const auto at = growing ? std::min (n, hot) : std::min (n, pick (3) == 0 || draining ? pick (n + 1) : hot + pick (3));
            const auto removed = growing ? 0 : std::min (n - at, pick (4) == 0 || draining ? pick (60) : pick (3));
            const auto inserted = growing ? 8 + pick (24) : draining ? 0 : pick (4) == 0 && round % 2 == 0 ? pick (40) : pick (4);
            notes.erase (notes.begin() + (std::ptrdiff_t) at, notes.begin() + (std::ptrdiff_t) (at + removed));
            std::vector<Note> in (inserted);
            for (auto& note : in)
            {
                note.startBeat = growing ? 17.25f : someStart();
                note.id = nextId++;
            }
            notes.insert (notes.begin() + (std::ptrdiff_t) at, in.begin(), in.end());
            if (removed + inserted > 0)
                hint.splice = { at, removed, inserted };
            // A few moved in place outside the splice.
            for (int k = draining ? 0 : (int) pick (3); k > 0 && ! notes.empty(); --k)
            {
                const auto p = (uint32_t) pick (notes.size());
                if (p >= at && p < at + inserted)
                    continue;
                if (pick (4) == 0)
                    notes[p].id = nextId++; // the same start, another note
                else
                    notes[p].startBeat = someStart();
                hint.positions.push_back (p);
            }
            std::sort (hint.positions.begin(), hint.positions.end());
            hint.positions.erase (std::unique (hint.positions.begin(), hint.positions.end()), hint.positions.end());
            starts.refresh (notes, hint);
            ASSERT_EQ (starts.size(), notes.size()) << "trial " << trial << " round " << round;
            std::vector<float> kept;
            starts.startsIn (-1.0f, 2000.0f, kept);
            ASSERT_EQ (kept, startsSortedAfresh (notes, -1.0f, 2000.0f)) << "trial " << trial << " round " << round;
            const float from = someStart(), to = from + static_cast<float> (pick (30));
            starts.startsIn (from, to, kept);
            ASSERT_EQ (kept, startsSortedAfresh (notes, from, to)) << "trial " << trial << " round " << round;
            std::vector<int32_t> ids;
            starts.idsIn (-1.0f, 2000.0f, ids);
            ASSERT_EQ (ids, idsSortedAfresh (notes, -1.0f, 2000.0f)) << "trial " << trial << " round " << round;
            if (! growing && pick (20) == 0 && ! notes.empty())
                hot = pick (notes.size());
            hot = std::min (hot, notes.size());
        }
    }
}
