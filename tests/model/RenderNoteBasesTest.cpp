// Clip-note ids held relative to a base per chunk read back exactly as a
// plain vector with the same edits, through every way a list gives a record
// or its id, after any mix of edits in a row (each made on a list whose
// chunks already carry bases); the chunks an id shift covers whole stay
// shared.

#include "model/RenderNote.h"
#include "model/TimelineInputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Sonvale;

namespace
{
::testing::AssertionResult readsAs (const RenderNoteList& list, const std::vector<Note>& notes)
{
    // Reads the same ids through the records, a view, an iterator and a found record. A chunk
    // stores clip-note ids relative to its base, so each way of access has to bring in that base
    // for itself, and one that agrees proves nothing about the others.
    const auto& records = list.records();
    if (records.size() != notes.size())
        return ::testing::AssertionFailure() << "size " << records.size() << " for " << notes.size();
    const RenderNoteView view = records;
    auto it = view.begin();
    size_t wholes = 0;
    for (size_t i = 0; i < notes.size(); ++i, ++it)
    {
        const auto id = notes[i].id;
        const auto record = records[i];
        if (! sameNote (notes[i], noteOf (record)) || record.id != id)
            return ::testing::AssertionFailure() << "record " << i << " id " << record.id << " for " << id;
        // it[0] and begin() + i reach the record by a jump, while ++it gets there step by step.
        // Both must land on the same record with the same base when they pass a chunk's edge.
        if (records.idAt (i) != id || view.idAt (i) != id || view[i].id != id || (*it).id != id || it->id != id
            || it[0].id != id || (view.begin() + static_cast<std::ptrdiff_t> (i))->id != id)
            return ::testing::AssertionFailure() << "an accessor's id at " << i;
        // wholes moves on only at a record with a whole note, since the pointer test comes first.
        // Equality with the next element shows that whole notes lie in record order, and the whole
        // note must carry the full id, not the relative one.
        if (record.whole != nullptr && (record.whole != &list.wholeNotes()[wholes++] || record.whole->id != id))
            return ::testing::AssertionFailure() << "whole note of " << i;
        if (RenderNoteFound (record)->id != id)
            return ::testing::AssertionFailure() << "found record " << i;
    }
    // Anything left over would be whole notes that no record points at.
    if (wholes != list.wholeNotes().size())
        return ::testing::AssertionFailure() << "whole notes";
    // A reader from a position on gives each record's start and id in turn.
    for (const auto from : { size_t { 0 }, notes.size() / 3, notes.size() - notes.size() / 4 })
    {
        // For 10 notes the readers start at 0, 3 and 8. With fewer than four notes the last start
        // is the end itself, where a reader is made but nothing is read.
        auto reader = view.readerAt (from);
        for (auto i = from; i < notes.size(); ++i)
        {
            const auto read = reader.nextStartAndId();
            const auto indexed = view.startAndIdAt (i);
            if (read.id != notes[i].id || read.id != indexed.id || read.start != indexed.start)
                return ::testing::AssertionFailure() << "reader from " << from << " at " << i;
        }
    }
    if (! notes.empty() && (records.front().id != notes.front().id || records.back().id != notes.back().id))
        return ::testing::AssertionFailure() << "front or back";
    return ::testing::AssertionSuccess();
}
// Every chunk's id span the list keeps is the one its records give.
::testing::AssertionResult spansAsScanned (const RenderNoteRecords& records, size_t& known)
{
    // Chunks for which knownIdsOf gives null are passed over. known is added to, not set, so one
    // counter can run through many lists and show at the end that some span was really compared.
    for (size_t c = 0; c < records.chunkCount(); ++c)
        if (const auto* span = records.knownIdsOf (c))
        {
            ++known;
            const auto scanned = records.scannedIdsOf (c);
            if (span->of != scanned.of || span->clipLow != scanned.clipLow || span->clipHigh != scanned.clipHigh
                || span->freeLow != scanned.freeLow || span->freeHigh != scanned.freeHigh)
                return ::testing::AssertionFailure() << "chunk " << c << " keeps clip ids " << span->clipLow << ".."
                                                     << span->clipHigh << ", free " << span->freeLow << ".." << span->freeHigh
                                                     << " for " << scanned.clipLow << ".." << scanned.clipHigh << ", "
                                                     << scanned.freeLow << ".." << scanned.freeHigh;
        }
    return ::testing::AssertionSuccess();
}
} // namespace

// Makes each list from the newest one by a random edit and does the same edit by hand on a plain
// vector. Half the draws splice and shift ids by runs. After a step the new list and up to three
// earlier ones are read in full, so an edit that wrote into a shared chunk shows up in an older
// list.
TEST (RenderNoteBases, EditsInARowMatchAPlainVector)
{
    struct Case
    {
        size_t records;
        int steps;
        unsigned seed;
    };
    const Case cases[] = {
        { RenderNoteRecords::chunkSize * 24 + 7, 400, 3 },
        { RenderNoteRecords::chunkSize * 2, 300, 4 },
        { 3, 100, 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seed);
        std::mt19937 random (c.seed);
        // Draws from 0 to n - 1, so n must be at least 1: with 0 the upper bound wraps to the
        // largest size_t. Callers that draw a position add 1 to the size or check for an empty
        // list first.
        const auto pick = [&random] (size_t n) {
            return static_cast<uint32_t> (std::uniform_int_distribution<size_t> (0, n - 1) (random));
        };
        // Free notes' ids low, clip notes' high: a range shift over the clip
        // ids moves every clip note of a chunk and no free note.
        int32_t nextFree = 1, nextClip = 1'000'000;
        const auto noteWith = [&] (float start) {
            Note n;
            n.startBeat = start;
            n.midiNote = 30 + static_cast<int32_t> (pick (60));
            n.fromClipId = pick (4) == 0 ? -1 : static_cast<int32_t> (pick (3));
            n.id = n.fromClipId >= 0 ? nextClip++ : nextFree++;
            if (pick (13) == 0)
                n.editDetails().lyrics = "la"; // needs its whole note
            return n;
        };
        std::vector<Note> plain;
        for (size_t i = 0; i < c.records; ++i)
            plain.push_back (noteWith (static_cast<float> (i)));

        std::vector<std::pair<RenderNoteList, std::vector<Note>>> lists;
        lists.emplace_back (RenderNoteList (plain), plain);
        size_t sharedChecked = 0;
        size_t spansKnown = 0;
        for (int step = 0; step < c.steps; ++step)
        {
            SCOPED_TRACE (step);
            // References into lists.back(). They hold until the new pair is added at the end of
            // the step, which may move the elements, so next and after are built apart from them.
            const auto& [last, before] = lists.back();
            auto after = before;
            std::vector<Note> made;
            // Splices and placements point at these notes until next is made, so the vector must
            // not outgrow its room. A step makes at most six: three splices with up to two new
            // notes each.
            made.reserve (16);
            RenderNoteList next;
            const auto kind = pick (8);
            if (kind <= 3)
            {
                // Splices, then runs of shifts over the new positions (long
                // ones, so most chunks lie in one run).
                std::vector<RenderNoteList::Splice> splices;
                std::vector<Note> spliced;
                uint32_t kept = 0;
                // A cut may lie at before.size(), which appends. Later cuts start at least one
                // record past the end of the last splice, so the splices ascend and do not
                // overlap.
                for (uint32_t at = pick (before.size() + 1); at <= before.size() && splices.size() < 3;
                     at = kept + 1 + pick (before.size() / 2 + 1))
                {
                    RenderNoteList::Splice s;
                    s.begin = at;
                    s.end = at + std::min<uint32_t> (static_cast<uint32_t> (before.size()) - at, pick (3));
                    spliced.insert (spliced.end(), before.begin() + kept, before.begin() + at);
                    for (size_t k = 0, puts = pick (3); k < puts; ++k)
                    {
                        // An entry with a null note copies the record at that position of the old
                        // list, even one that a splice takes out; an entry with a note brings in a
                        // new record.
                        if (! before.empty() && pick (2) == 0)
                        {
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
                after = spliced;
                std::vector<RenderNoteList::IdShiftRun> runs;
                // A run lasts until the next one begins, the last one to the end, and notes before
                // the first run keep their ids. One shift in five is 0; of the others one in nine
                // is INT32_MAX or INT32_MIN, the rest lie from -3 to 3.
                for (uint32_t at = pick (after.size() / 4 + 1); at < after.size() && runs.size() < 4;
                     at += 1 + pick (after.size() / 2 + 1))
                    runs.push_back ({ at, pick (5) == 0 ? 0 : pick (9) == 0 ? (pick (2) == 0 ? INT32_MAX : INT32_MIN) : static_cast<int32_t> (pick (7)) - 3 });
                for (size_t r = 0; r < runs.size(); ++r)
                {
                    const auto end = r + 1 < runs.size() ? runs[r + 1].begin : static_cast<uint32_t> (after.size());
                    // The sum is made in uint32_t, where it wraps instead of overflowing:
                    // 1'000'000 plus INT32_MAX gives -2'146'483'649.
                    for (auto at = runs[r].begin; at < end; ++at)
                        if (after[at].fromClipId >= 0)
                            after[at].id = static_cast<int32_t> (static_cast<uint32_t> (after[at].id) + static_cast<uint32_t> (runs[r].shift));
                }
                next = last.withSplicedAndShifted (splices, runs);
                // Well before the first splice (a chunk holds up to two chunk
                // sizes), a chunk (records side by side) that one run covers
                // whole is the same chunk, whatever its shift.
                const size_t untouched = splices.empty() ? after.size() : splices.front().begin;
                // Stops at 0 instead of wrapping when the first splice is near the start. With
                // that splice at 5 chunk sizes, the first 3 are looked at.
                const size_t limit = untouched > 2 * RenderNoteRecords::chunkSize ? untouched - 2 * RenderNoteRecords::chunkSize : 0;
                // Records point into the whole notes' storage. If that storage is a new one,
                // chunks with such pointers have to be rewritten, so sharing is not asked for.
                if (next.wholeNotes().data() == last.wholeNotes().data())
                    for (size_t b = 0, e = 0; b < limit; b = e)
                    {
                        // Finds the chunk's end by address: e goes on while the next stored record
                        // lies right behind the last one in memory. The bound is tested first, so
                        // storedAt is not asked past the list.
                        for (e = b + 1; e < after.size() && &next.records().storedAt (e - 1) + 1 == &next.records().storedAt (e); ++e) {}
                        // A run that begins at b itself still covers the chunk whole. One that
                        // begins strictly inside gives the chunk's records two shifts, which a
                        // single base cannot hold.
                        const bool oneRun = std::none_of (runs.begin(), runs.end(), [&] (const auto& r) { return r.begin > b && r.begin < e; });
                        if (! oneRun || e > limit)
                            continue;
                        for (auto i = b; i < e; ++i)
                            ASSERT_EQ (&next.records().storedAt (i), &last.records().storedAt (i)) << "record " << i << " copied";
                        sharedChecked += e - b;
                    }
            }
            else if (kind == 4)
            {
                // Every id in a range moved: the clip ids' range (often all
                // of them) or any range.
                int32_t lo = 1'000'000 + static_cast<int32_t> (pick (40)) - 20, hi = INT32_MAX;
                // One time in three the range may take in free ids, or none at all. lo is part of
                // the range and hi is not, and notes are picked by id alone, clip note or not.
                if (pick (3) == 0)
                {
                    lo = static_cast<int32_t> (pick (static_cast<size_t> (nextFree) + 5));
                    hi = lo + static_cast<int32_t> (pick (2000));
                }
                const auto shift = static_cast<int32_t> (pick (7)) - 3;
                for (auto& n : after)
                    if (n.id >= lo && n.id < hi)
                        n.id += shift;
                next = last.withIdRangeShifted (lo, hi, shift);
            }
            else if (kind == 5 && ! before.empty())
            {
                std::vector<uint32_t> at;
                for (size_t k = 0, count = 1 + pick (3); k < count; ++k)
                    at.push_back (pick (before.size()));
                // Now and then every note (a whole tree retuned): each chunk written whole.
                if (pick (6) == 0)
                    for (uint32_t a = 0; a < before.size(); ++a)
                        at.push_back (a);
                // Sorted and without repeats, so each position has one change and the outcome does
                // not rest on which of two would win.
                std::sort (at.begin(), at.end());
                at.erase (std::unique (at.begin(), at.end()), at.end());
                std::vector<std::pair<uint32_t, Note>> changes;
                for (const auto a : at)
                {
                    auto n = pick (2) == 0 ? before[a] : noteWith (static_cast<float> (a));
                    n.velocity = 1 + static_cast<int32_t> (pick (127));
                    after[a] = n;
                    changes.emplace_back (a, n);
                }
                next = last.withChanges (changes);
            }
            else if (kind == 6 && ! before.empty())
            {
                std::vector<uint32_t> at;
                for (size_t k = 0, count = 1 + pick (3); k < count; ++k)
                    at.push_back (pick (before.size()));
                std::sort (at.begin(), at.end());
                at.erase (std::unique (at.begin(), at.end()), at.end());
                std::vector<RenderNoteList::Placed> placed;
                for (const auto a : at)
                {
                    RenderNoteList::Placed p;
                    p.at = a;
                    if (pick (3) == 0)
                    {
                        made.push_back (noteWith (static_cast<float> (a)));
                        p.note = &made.back();
                        after[a] = made.back();
                    }
                    else
                    {
                        p.from = pick (before.size());
                        // The copy takes a new id from the counter of its own kind, so new clip
                        // ids stay high and free ids low. Its source is read from before, not from
                        // placements already made in this step.
                        p.id = before[p.from].fromClipId >= 0 ? nextClip++ : nextFree++;
                        after[a] = before[p.from];
                        after[a].id = p.id;
                    }
                    placed.push_back (p);
                }
                next = last.withPlaced (placed);
            }
            else
            {
                // Records taken out and kept ones put back elsewhere.
                std::vector<RenderNoteList::Splice> splices;
                // Kinds 5 and 6 also end up here when the list is empty; the splices then stay
                // empty and the result must be empty too. Otherwise one record goes out and one
                // goes in twice, so two records share an id.
                if (! before.empty())
                {
                    const auto at = pick (before.size());
                    const auto from = pick (before.size());
                    splices.push_back ({ at, at + 1, { { from, nullptr }, { from, nullptr } } });
                    after.erase (after.begin() + at);
                    after.insert (after.begin() + at, 2, before[from]);
                }
                next = last.withSpliced (splices);
            }
            ASSERT_TRUE (readsAs (next, after)) << "kind " << kind;
            lists.emplace_back (std::move (next), std::move (after));
            if (lists.size() > 4)
                lists.erase (lists.begin());
            for (const auto& [list, notes] : lists)
            {
                ASSERT_TRUE (readsAs (list, notes)) << "an earlier list";
                ASSERT_TRUE (spansAsScanned (list.records(), spansKnown)) << "kind " << kind;
            }
        }
        if (c.records > 4 * RenderNoteRecords::chunkSize)
        {
            EXPECT_GT (spansKnown, 0u) << "id spans were kept";
        }
        if (c.records > 4 * RenderNoteRecords::chunkSize)
        {
            // Without this a run in which no chunk met the conditions for the address check would
            // pass with nothing compared.
            EXPECT_GT (sharedChecked, 4 * RenderNoteRecords::chunkSize) << "shared chunks were seen";
        }
    }
}
