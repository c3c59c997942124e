// A list of many chunks (several groups of them) edited in a row through
// every way a list is made from another reads as a plain vector with the
// same edits, every earlier list still reads as it did, and a small edit
// leaves the chunks it does not reach shared.

#include "model/RenderNote.h"
#include "model/TimelineInputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_set>

using namespace Sonvale;

namespace
{
::testing::AssertionResult readsAs (const RenderNoteList& list, const std::vector<Note>& notes)
{
    // A record is checked against the plain note, the id the view gives for its index, and the
    // list's own store of whole notes.
    const auto& records = list.records();
    if (records.size() != notes.size())
        return ::testing::AssertionFailure() << "size " << records.size() << " for " << notes.size();
    const RenderNoteView view = records;
    size_t wholes = 0;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto record = records[i];
        if (! sameNote (notes[i], noteOf (record)) || view.idAt (i) != notes[i].id)
            return ::testing::AssertionFailure() << "record " << i << " id " << record.id << " for " << notes[i].id;
        // The count moves on only for records that have a whole note, because the null test comes
        // first. The k-th such record must therefore point at the k-th entry of this list's own
        // wholeNotes, not at another list's.
        if (record.whole != nullptr && record.whole != &list.wholeNotes()[wholes++])
            return ::testing::AssertionFailure() << "whole note of " << i;
    }
    // Catches entries left behind in wholeNotes that no record points at.
    if (wholes != list.wholeNotes().size())
        return ::testing::AssertionFailure() << "whole notes";
    return ::testing::AssertionSuccess();
}

// Records of b stored where a stores one (in a chunk the two share).
size_t storedTogether (const RenderNoteList& a, const RenderNoteList& b)
{
    // Identity is by address, not value: equal records in two separate chunks don't count as
    // shared. Both lists must be alive for the comparison to mean anything.
    std::unordered_set<const RenderNote*> inA;
    for (size_t i = 0; i < a.size(); ++i)
        inA.insert (&a.records().storedAt (i));
    size_t same = 0;
    for (size_t i = 0; i < b.size(); ++i)
        same += inA.count (&b.records().storedAt (i));
    return same;
}
} // namespace

TEST (RenderRecordGroups, EditsInARowOverManyChunksMatchAPlainVector)
{
    // A fixed seed repeats the same run of edits each time with a given standard library, so a
    // failing step can be reproduced.
    std::mt19937 random (23);
    // Gives 0 to n - 1. n must be at least 1, since n - 1 would wrap at 0; callers that may pick
    // one past the end pass size + 1.
    const auto pick = [&random] (size_t n) { return static_cast<uint32_t> (std::uniform_int_distribution<size_t> (0, n - 1) (random)); };
    // Free and clip notes draw ids from ranges far apart, so moving a range of clip ids up can't
    // catch a free note.
    int32_t nextFree = 1, nextClip = 2'000'000;
    const auto noteWith = [&] (float start) {
        Note n;
        n.startBeat = start;
        n.midiNote = 30 + static_cast<int32_t> (pick (60));
        n.fromClipId = pick (3) == 0 ? -1 : static_cast<int32_t> (pick (3));
        n.id = n.fromClipId >= 0 ? nextClip++ : nextFree++;
        if (pick (400) == 0)
            n.editDetails().lyrics = "la"; // needs its whole note
        return n;
    };
    std::vector<Note> plain;
    for (size_t i = 0; i < RenderNoteRecords::chunkSize * 100 + 17; ++i)
        plain.push_back (noteWith (static_cast<float> (i)));

    std::vector<std::pair<RenderNoteList, std::vector<Note>>> lists;
    lists.emplace_back (RenderNoteList (plain), plain);
    size_t smallEdits = 0;
    for (int step = 0; step < 160; ++step)
    {
        SCOPED_TRACE (step);
        // Both names refer into lists, so they may be used only until the emplace_back at the end
        // of the step, which can move its elements.
        const auto& [last, before] = lists.back();
        auto after = before;
        std::vector<Note> made;
        // At most three splices put in fewer than 3 * chunkSize notes each, so this capacity is
        // never outgrown and the pointers taken with &made.back() hold.
        made.reserve (9 * RenderNoteRecords::chunkSize + 16); // pieces point into it
        RenderNoteList next;
        const auto kind = pick (5);
        bool small = false;
        if (kind <= 1)
        {
            // A few splices anywhere: one record in or out mostly, now and
            // then a long stretch, so chunks come and go and later ones
            // move to other places in the table.
            std::vector<RenderNoteList::Splice> splices;
            std::vector<Note> spliced;
            uint32_t kept = 0;
            const bool longOne = pick (6) == 0;
            small = ! longOne;
            // at may equal before.size(), which appends. Each further splice begins at least one
            // record past the end of the one before, so splices are ascending and never touch:
            // after one that ends at 41, the next begins at 42 or later.
            for (uint32_t at = pick (before.size() + 1); at <= before.size() && splices.size() < 3;
                 at = kept + 1 + pick (before.size() / 2 + 1))
            {
                RenderNoteList::Splice s;
                s.begin = at;
                const auto out = longOne ? pick (3 * RenderNoteRecords::chunkSize) : pick (2);
                // Clamped to the records that remain: with 100 records, at 90 and out 30, the end
                // is 100 and the loop then stops.
                s.end = at + std::min<uint32_t> (static_cast<uint32_t> (before.size()) - at, out);
                spliced.insert (spliced.end(), before.begin() + kept, before.begin() + at);
                const auto puts = longOne ? pick (3 * RenderNoteRecords::chunkSize) : pick (2);
                for (size_t k = 0; k < puts; ++k)
                {
                    if (! before.empty() && pick (2) == 0)
                    {
                        // The index is a position in the list before the edit, and may name a
                        // record that this same edit removes. The copy keeps its id, so ids can
                        // repeat.
                        const auto from = pick (before.size());
                        s.records.push_back ({ from, nullptr });
                        spliced.push_back (before[from]);
                    }
                    else
                    {
                        made.push_back (noteWith (static_cast<float> (at)));
                        s.records.push_back ({ 0, &made.back() });
                        spliced.push_back (made.back());
                    }
                }
                kept = s.end;
                splices.push_back (std::move (s));
            }
            spliced.insert (spliced.end(), before.begin() + kept, before.end());
            next = last.withSpliced (splices);
            after = std::move (spliced);
        }
        else if (kind == 2)
        {
            // A few records replaced in place.
            std::vector<std::pair<uint32_t, Note>> changes;
            // Positions strictly ascend, so no record is changed twice.
            for (uint32_t at = pick (before.size()); at < before.size() && changes.size() < 3; at += 1 + pick (before.size() / 2))
            {
                auto n = before[at];
                n.midiNote = 20 + static_cast<int32_t> (pick (80));
                changes.emplace_back (at, n);
                after[at] = n;
            }
            next = last.withChanges (changes);
            small = true;
        }
        else if (kind == 3)
        {
            // The clip notes' ids from some id on moved up.
            const auto lo = nextClip - static_cast<int32_t> (pick (static_cast<size_t> (nextClip - 2'000'000) + 1));
            const auto shift = static_cast<int32_t> (1 + pick (5000));
            next = last.withIdRangeShifted (lo, nextClip, shift);
            // Ids at or above nextClip stay put; a +1 shift from the last kind of edit can have
            // put one there.
            for (auto& n : after)
                if (n.id >= lo && n.id < nextClip)
                    n.id += shift;
            // Keeps new ids clear of moved ones: with nextClip 2000500 and shift 300, the last id
            // 2000499 becomes 2000799 and the next new one is 2000800.
            nextClip += shift;
        }
        else
        {
            // Splices, then runs of shifts over the new positions.
            std::vector<RenderNoteList::Splice> splices;
            const auto at = pick (before.size() + 1);
            RenderNoteList::Splice s;
            s.begin = at;
            s.end = at + std::min<uint32_t> (static_cast<uint32_t> (before.size()) - at, pick (3));
            std::vector<Note> spliced (before.begin(), before.begin() + at);
            for (size_t k = 0, puts = pick (3); k < puts; ++k)
            {
                made.push_back (noteWith (static_cast<float> (at)));
                // Made a free note whatever noteWith chose, so the shift below passes over it.
                made.back().fromClipId = -1;
                made.back().id = nextFree++;
                s.records.push_back ({ 0, &made.back() });
                spliced.push_back (made.back());
            }
            spliced.insert (spliced.end(), before.begin() + s.end, before.end());
            splices.push_back (std::move (s));
            std::vector<RenderNoteList::IdShiftRun> runs;
            // Counted in the list after the splice. It may equal the size, giving a run that
            // covers nothing.
            const auto runAt = static_cast<uint32_t> (pick (spliced.size() + 1));
            // One of -1, 0 or 1, so a run that changes nothing is tried too.
            const auto shift = static_cast<int32_t> (pick (3)) - 1;
            runs.push_back ({ runAt, shift });
            for (size_t i = runAt; i < spliced.size(); ++i)
                if (spliced[i].fromClipId >= 0)
                    spliced[i].id += shift;
            next = last.withSplicedAndShifted (splices, runs);
            after = std::move (spliced);
        }
        ASSERT_TRUE (readsAs (next, after));
        if (small)
        {
            // The records of all but the few chunks the edit reached stay where they were.
            ++smallEdits;
            // Written as a sum because the sizes are unsigned and a subtraction could wrap. If
            // chunkSize were 64, a list of 6417 records would have to keep at least 5905 in place.
            EXPECT_GE (storedTogether (last, next) + 8 * RenderNoteRecords::chunkSize, before.size());
        }
        lists.emplace_back (std::move (next), std::move (after));
        if (lists.size() > 6)
            lists.erase (lists.begin());
        // Rereading the earlier lists after each edit shows up a write into a chunk they share
        // with the new one.
        for (const auto& [list, notes] : lists)
            ASSERT_TRUE (readsAs (list, notes));
    }
    // Makes sure the sharing check ran often enough to count.
    EXPECT_GT (smallEdits, 20u);
}
