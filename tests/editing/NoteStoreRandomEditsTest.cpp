#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <vector>

#include "editing/NoteStore.h"
#include "model/TimelineInputs.h"

// The note store against a plain vector of notes kept beside it, after
// thousands of random edits through every writer the store has: its notes,
// its id index, its change record and change hint (no note outside them
// differs from the reference) and its kept answers (asked in random order,
// some left unasked for many edits, so one asking must bring the others up
// to date too) all match what a full pass over the plain vector gives.

namespace
{
using Sonvale::Note;
using Sonvale::NoteSplice;
using Sonvale::editing::NoteStore;

struct Fixture
{
    std::mt19937 rng;
    std::atomic<std::uint64_t> generation { 0 };
    NoteStore store { generation };
    std::vector<Note> plain;
    int nextId = 1;

    explicit Fixture (unsigned seed) : rng (seed) {}

    int pick (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }

    // Each property rare but where the writes mostly go (the first few
    // places), so the answers change often.
    void giveProperties (Note& n)
    {
        n.editDetails().samplePath = pick (1500) == 0 ? "/samples/snare.wav" : "";
        n.clipProjectionScratch = pick (1500) == 0;
        n.fromClipId = pick (1500) == 0 ? 2 : -1;
    }

    Note fresh()
    {
        Note n;
        n.id = nextId++;
        n.startBeat = (float) pick (1000) * 0.25f;
        n.midiNote = 40 + pick (40);
        giveProperties (n);
        return n;
    }

    // One of the rare properties turned on or off, or a plain field written.
    void write (Note& n) { write (n, pick (4)); }
    static void write (Note& n, int kind)
    {
        switch (kind)
        {
            case 0: n.editDetails().samplePath = n.details().samplePath.isEmpty() ? "/samples/hat.wav" : ""; break;
            case 1: n.clipProjectionScratch = ! n.clipProjectionScratch; break;
            case 2: n.fromClipId = n.fromClipId >= 0 ? -1 : 4; break;
            default: n.startBeat += 0.5f; break;
        }
    }
};

bool has (const Note& n, int question)
{
    return question == 0 ? n.details().samplePath.isNotEmpty() : question == 1 ? n.clipProjectionScratch : n.fromClipId >= 0;
}

bool anyWith (const std::vector<Note>& notes, int question)
{
    return std::any_of (notes.begin(), notes.end(), [question] (const Note& n) { return has (n, question); });
}

// Every note the record says is unchanged equals the reference note at its place then.
template <typename MayDiffer>
void expectUnchangedOutside (const std::vector<Note>& now, const std::vector<Note>& reference, const NoteSplice& splice,
                             MayDiffer&& mayDiffer)
{
    for (std::size_t p = 0; p < now.size(); ++p)
    {
        if (splice.any() && p >= splice.at && p < splice.at + splice.inserted)
            continue;
        const auto then = ! splice.any() || p < splice.at ? p : p - splice.inserted + splice.removed;
        if (mayDiffer (p))
            continue;
        ASSERT_LT (then, reference.size()) << "position " << p;
        ASSERT_TRUE (Sonvale::sameNote (now[p], reference[then])) << "position " << p << " was " << then;
    }
}
} // namespace

TEST (NoteStoreRandomEdits, StoreMatchesAPlainVectorAfterEveryEdit)
{
    for (const unsigned seed : { 3u, 17u, 101u })
    {
        SCOPED_TRACE (::testing::Message() << "seed " << seed);
        Fixture f (seed);
        auto& store = f.store;
        auto& plain = f.plain;
        for (int i = 0; i < 1300; ++i)
        {
            auto n = f.fresh();
            plain.push_back (n);
            store.appendIndexed (n);
        }
        store.markUnchanged();
        auto recordReference = plain;
        (void) store.takeChangeHint();
        auto hintReference = plain;
        Note* handedOut = nullptr;
        int answered[3][2] = {};

        for (int step = 0; step < 3000; ++step)
        {
            const int op = f.pick (14);
            SCOPED_TRACE (::testing::Message() << "step " << step << " op " << op);
            const auto count = plain.size();
            const auto somewhere = count == 0 ? 0 : (std::size_t) f.pick (f.pick (2) == 0 ? std::min<int> ((int) count, 8) : (int) count);
            if (handedOut != nullptr)
            {
                // A note taken for writing before the last check, written after it.
                const auto p = store.notes().positionOf (handedOut);
                f.write (*handedOut);
                plain[p] = *handedOut;
                handedOut = nullptr;
            }
            if (op <= 1)
            {
                auto n = f.fresh();
                plain.push_back (n);
                store.appendIndexed (n);
            }
            else if (op == 2 && count > 0)
            {
                store.eraseNotesWithId (plain[somewhere].id);
                plain.erase (plain.begin() + (std::ptrdiff_t) somewhere);
            }
            else if (op == 3 && count > 0)
            {
                const int mod = 5 + f.pick (60);
                const int hit = f.pick (mod);
                const auto picked = [mod, hit] (const Note& n) { return n.id % mod == hit; };
                const auto erased = (std::size_t) std::count_if (plain.begin(), plain.end(), picked);
                ASSERT_EQ (store.eraseNotesWhere (picked), erased);
                plain.erase (std::remove_if (plain.begin(), plain.end(), picked), plain.end());
            }
            else if (op == 4 && count > 0)
            {
                auto* n = store.findNoteForEdit (plain[somewhere].id);
                ASSERT_NE (n, nullptr);
                f.write (*n);
                plain[somewhere] = *n;
            }
            else if (op == 5 && count > 0)
                handedOut = store.findNoteForEdit (plain[somewhere].id);
            else if (op == 6 && count > 0)
            {
                store.editAllNotes ([&] (std::vector<Note>& all) { f.write (all[somewhere]); });
                plain[somewhere] = store.notes()[somewhere];
            }
            else if (op == 7 && count > 0)
            {
                // One note written in place, then one put in or taken out, as told (or untold).
                const bool tells = f.pick (5) != 0;
                const int then = f.pick (3);
                const auto at = (std::size_t) f.pick ((int) count);
                const int kind = f.pick (4);
                const auto fresh = f.fresh();
                const auto edit = [&] (std::vector<Note>& all, std::vector<std::size_t>& written, NoteSplice& moved) {
                    Fixture::write (all[somewhere], kind);
                    written.push_back (somewhere);
                    if (then == 1)
                    {
                        all.erase (all.begin() + (std::ptrdiff_t) at);
                        moved = { at, 1, 0 };
                    }
                    else if (then == 2)
                    {
                        all.insert (all.begin() + (std::ptrdiff_t) at, fresh);
                        moved = { at, 0, 1 };
                    }
                    return tells;
                };
                store.editTelling (edit);
                std::vector<std::size_t> written;
                NoteSplice moved;
                edit (plain, written, moved);
                store.rebuildNoteIdIndex();
            }
            else if (op == 8)
            {
                // A stretch replaced through editAllNotes, the index patched for it.
                const auto at = (std::size_t) f.pick ((int) count + 1);
                const auto removed = std::min<std::size_t> (count - at, (std::size_t) f.pick (4));
                std::vector<std::int32_t> gone;
                std::vector<Note> in;
                for (std::size_t i = 0; i < removed; ++i)
                    gone.push_back (plain[at + i].id);
                for (int i = f.pick (4); i > 0; --i)
                    in.push_back (f.fresh());
                const auto edit = [&] (std::vector<Note>& all) {
                    all.erase (all.begin() + (std::ptrdiff_t) at, all.begin() + (std::ptrdiff_t) (at + removed));
                    all.insert (all.begin() + (std::ptrdiff_t) at, in.begin(), in.end());
                };
                store.editAllNotes (edit);
                edit (plain);
                store.reindexStretch ({ at, removed, in.size() }, gone);
            }
            else if (op == 9 && f.pick (8) == 0)
            {
                // The whole list handed out, one note put in, the index rebuilt.
                auto& all = store.notesForEdit();
                const auto at = (std::size_t) f.pick ((int) count + 1);
                all.insert (all.begin() + (std::ptrdiff_t) at, f.fresh());
                plain.insert (plain.begin() + (std::ptrdiff_t) at, all[at]);
                store.rebuildNoteIdIndex();
                // The rebuild ends the hand-out: the gathered vector is let go.
                ASSERT_FALSE (store.notesGathered());
                // A write after the rebuild (which reads the kept answers) is seen too.
                if (f.pick (2) == 0)
                {
                    f.write (store.noteForEdit (at));
                    plain[at] = store.notes()[at];
                }
            }
            else if (op == 11 && f.pick (3) == 0)
            {
                // A whole new list assigned (notes written, one put in, one
                // taken out, two swapped, a property now and then taken off
                // every note), the index rebuilt.
                auto next = plain;
                if (count > 0)
                    f.write (next[somewhere]);
                for (int i = f.pick (4); i > 0 && ! next.empty(); --i)
                    Fixture::write (next[(std::size_t) f.pick ((int) next.size())], 3);
                next.insert (next.begin() + f.pick ((int) next.size() + 1), f.fresh());
                next.erase (next.begin() + f.pick ((int) next.size()));
                if (next.size() > 1)
                    std::swap (next[(std::size_t) f.pick ((int) next.size())], next[(std::size_t) f.pick ((int) next.size())]);
                if (const int kind = f.pick (6); kind < 3)
                    for (auto& n : next)
                        if (has (n, kind))
                            Fixture::write (n, kind);
                plain = next;
                store.replaceAllNotes (std::move (next));
                store.rebuildNoteIdIndex();
            }
            else if (op == 12 && count > 0)
            {
                // The whole list taken for a write that is done at once.
                f.write (store.notesForEditNow()[somewhere]);
                plain[somewhere] = store.notes()[somewhere];
                if (f.pick (4) == 0)
                {
                    store.notesForEditNow().push_back (f.fresh());
                    plain.push_back (store.notes().back());
                    store.rebuildNoteIdIndex();
                }
            }
            else if (op == 13 && count > 0)
            {
                // Told through the chunked list itself: a note written, then a
                // run put in or taken out, often across chunk edges or into a full chunk.
                const auto at = (std::size_t) f.pick ((int) count);
                const bool putIn = f.pick (2) == 0;
                const auto n = putIn ? (std::size_t) (1 + f.pick (300)) : std::min (count - at, (std::size_t) (1 + f.pick (300)));
                const int kind = f.pick (4);
                std::vector<Note> run;
                for (std::size_t i = 0; putIn && i < n; ++i)
                    run.push_back (f.fresh());
                store.editTelling ([&] (Sonvale::StoredNoteChunks& all, std::vector<std::size_t>& written, NoteSplice& moved) {
                    Fixture::write (all[somewhere], kind);
                    written.push_back (somewhere);
                    if (putIn)
                        Sonvale::insertNotesRelocating (all, at, run.begin(), run.end());
                    else
                        Sonvale::eraseNotesRelocating (all, at, at + n);
                    moved = { at, putIn ? 0 : n, putIn ? n : 0 };
                    return true;
                });
                Fixture::write (plain[somewhere], kind);
                if (putIn)
                    plain.insert (plain.begin() + (std::ptrdiff_t) at, run.begin(), run.end());
                else
                    plain.erase (plain.begin() + (std::ptrdiff_t) at, plain.begin() + (std::ptrdiff_t) (at + n));
                store.rebuildNoteIdIndex();
            }
            else if (op == 10)
            {
                // The readers' turn: the change record and the hint start anew now and then.
                if (f.pick (3) == 0)
                {
                    store.markUnchanged();
                    recordReference = plain;
                }
                if (f.pick (3) == 0)
                {
                    (void) store.takeChangeHint();
                    hintReference = plain;
                }
            }

            // Notes and index.
            ASSERT_EQ (store.notes().size(), plain.size());
            for (std::size_t p = 0; p < plain.size(); ++p)
            {
                ASSERT_TRUE (Sonvale::sameNote (store.notes()[p], plain[p])) << "position " << p;
                ASSERT_EQ (store.positionOf (plain[p].id), p) << "id " << plain[p].id;
            }
            ASSERT_TRUE (store.idsUnique());
            ASSERT_EQ (store.findNoteById (f.nextId), nullptr);

            // The kept answers, some asked, in a random order.
            int order[3] = { 0, 1, 2 };
            std::shuffle (std::begin (order), std::end (order), f.rng);
            for (const int q : order)
            {
                if (f.pick (3) == 0)
                    continue;
                const bool answer = q == 0 ? store.anyNamesASample() : q == 1 ? store.anyScratchNote() : store.anyFromClip();
                ASSERT_EQ (answer, anyWith (plain, q)) << "question " << q;
                ++answered[q][answer ? 1 : 0];
            }

            // The change record and the hint, against their references (a note
            // handed out is not written yet: the records must still hold it).
            if (step % 7 == 0)
            {
                const auto record = store.changeRecord();
                if (! record.everyNote)
                    expectUnchangedOutside (plain, recordReference, record.splice,
                                            [&record] (std::size_t p) { return record.mayDiffer (p, p + 1); });
                const auto hint = store.takeChangeHint();
                if (! hint.everyNote)
                    expectUnchangedOutside (plain, hintReference, hint.splice, [&hint] (std::size_t p) { return hint.mayDiffer (p); });
                hintReference = plain;
            }
        }
        for (int q = 0; q < 3; ++q)
        {
            EXPECT_GT (answered[q][0], 5) << "question " << q;
            EXPECT_GT (answered[q][1], 5) << "question " << q;
        }
    }
}
