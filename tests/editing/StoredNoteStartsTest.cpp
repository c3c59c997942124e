// The kept index of stored starts the partial link solves read must list
// exactly the starts of the stored notes as they are, whatever the note
// store did since the last refresh: random edits through the store (notes
// put in and taken out, starts moved in place, whole-list writes, a note
// handed out before a refresh and written after it), each refresh compared
// with the starts sorted afresh.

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
                        if (pick (8) == 0)
                            store.notesForEdit()[pick (n)].startBeat = someStart();
                        else
                            store.editAllNotes ([&] (std::vector<Note>& notes) { notes[pick (n)].startBeat = someStart(); });
                        break;
                    case 6: heldOut = &store.noteForEdit (pick (n)); break;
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
            }
            // Written just after the refresh took what changed: the next one sees it.
            if (heldOut != nullptr && pick (2) == 0)
                heldOut->startBeat = someStart();
            heldOut = nullptr;
        }
    }
}
