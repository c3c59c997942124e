// Render records give every projected note back exactly: the record alone
// for a plain note, the kept whole note for one with anything more.

#include "model/RenderNote.h"
#include "model/TimelineInputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

using namespace Sonvale;

// Builds one note per case, makes a list of them, moves the list and then compares each record
// with its note. The cases decide what a record can hold alone: the first must need no whole note,
// and each of the others must need one.
TEST (RenderNoteList, EveryNoteComesBackExactly)
{
    // Each edit after the first touches something the record alone does not keep. The last one
    // sets -0.0f, which == takes as equal to 0.0f, so a plain float comparison with a default of
    // zero would miss it and lose the sign.
    const std::vector<std::pair<const char*, std::function<void (Note&)>>> changes {
        { "record fields only",
          [] (Note& n) {
              n.velocity = 3, n.pan = 1, n.expression = 90, n.centsOffset = -0.0f, n.isRoot = true, n.muted = true;
              n.rootPathGeneratedAnchor = true, n.rootPathSplitGroupId = 4, n.sourceNoteId = 12, n.fromClipId = 5;
              n.fromClipRepeatIndex = 2;
          } },
        { "bend", [] (Note& n) { n.pitchBendPoints.push_back ({}); } },
        { "sample", [] (Note& n) { n.editDetails().samplePath = "/tmp/a.wav", n.editDetails().sampleMode = 1; } },
        { "sample mode alone", [] (Note& n) { n.editDetails().sampleMode = 2; } },
        { "lyrics", [] (Note& n) { n.editDetails().lyrics = "la"; } },
        { "vibrato", [] (Note& n) { n.editDetails().vibrato.depth = 30.0f; } },
        { "edo step", [] (Note& n) { n.edoStep = 3; } },
        { "swing base", [] (Note& n) { n.hasSwingBase = true; } },
        { "loop pass", [] (Note& n) { n.loopId = 2, n.loopIteration = 1; } },
        { "fade", [] (Note& n) { n.fadeOutBeats = 0.5f; } },
        { "scratch", [] (Note& n) { n.clipProjectionScratch = true; } },
        { "negative zero outside the record", [] (Note& n) { n.swingBaseStartBeat = -0.0f; } },
    };
    std::vector<Note> notes;
    for (size_t i = 0; i < changes.size(); ++i)
    {
        Note n;
        n.id = static_cast<int32_t> (i + 1);
        n.midiNote = 40 + static_cast<int32_t> (i);
        n.startBeat = 0.25f * static_cast<float> (i);
        n.lengthBeats = 0.5f;
        n.trackId = 7;
        // The edit runs last, on a note that already has its id, key and place, so it may override
        // any of them.
        changes[i].second (n);
        notes.push_back (n);
    }
    auto list = RenderNoteList (notes);
    // Moving the list must leave the whole notes at their addresses, or the pointers inside the
    // records would dangle. All checks below are made on the moved list for that reason.
    const RenderNoteList moved (std::move (list)); // records keep pointing at their whole notes
    ASSERT_EQ (moved.size(), notes.size());
    // Twelve cases give eleven whole notes, as only the first fits its record.
    EXPECT_EQ (moved.wholeNotes().size(), notes.size() - 1);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& record = moved.records()[i];
        EXPECT_TRUE (sameNote (noteOf (record), notes[i])) << changes[i].first;
        // The overload that compares a note with a record directly must agree with the one that
        // first turns the record back into a note.
        EXPECT_TRUE (sameNote (notes[i], record)) << changes[i].first;
        EXPECT_EQ (record.whole == nullptr, i == 0) << changes[i].first;
        if (record.whole != nullptr)
        {
            EXPECT_GE (record.whole, moved.wholeNotes().data());
        }
    }
    // These indices are places in the changes table: 0 has record fields only, 1 a bend, 2 a
    // sample path and 3 a sample mode alone. A case put in before them would shift what is asked
    // here.
    EXPECT_TRUE (moved.records()[2].hasSample());
    EXPECT_EQ (moved.records()[3].sampleMode(), 2);
    EXPECT_TRUE (moved.records()[1].hasPitchBend());
    EXPECT_FALSE (moved.records()[0].hasPitchBend());

    // A record without a whole note must not equal a note that would need one, even though the
    // fields the record does hold are the same.
    auto changed = notes[0];
    changed.editDetails().lyrics = "x";
    EXPECT_FALSE (sameNote (changed, moved.records()[0]));
}

// Lists made from one another by changes and placements share the chunks no
// edit touched, and each list, the earlier ones too, still gives exactly the
// notes a plain copy of the notes with the same edits gives.
TEST (RenderNoteList, EditsCopyOnlyTheChunksTheyTouchAndLeaveEarlierListsAsTheyWere)
{
    // Changes and placements keep the number of records, so a position stays in the same chunk for
    // the whole test. That lets the test work out from the positions alone which chunks an edit
    // may copy, and check addresses both ways: untouched chunks shared, touched ones not.
    std::mt19937 random (7);
    const auto pick = [&random] (size_t n) { return static_cast<uint32_t> (std::uniform_int_distribution<size_t> (0, n - 1) (random)); };
    const auto noteWith = [&random] (int32_t id, float start) {
        Note n;
        n.id = id;
        n.startBeat = start;
        n.midiNote = 30 + static_cast<int32_t> (random() % 60);
        n.velocity = 1 + static_cast<int32_t> (random() % 127);
        if (random() % 9 == 0)
            n.editDetails().lyrics = "la"; // needs its whole note
        return n;
    };
    // Three chunks and a short fourth, so edits also fall on a chunk that is not full.
    const size_t count = RenderNoteRecords::chunkSize * 3 + 17;
    std::vector<Note> plain;
    for (size_t i = 0; i < count; ++i)
        plain.push_back (noteWith (static_cast<int32_t> (i + 1), static_cast<float> (i)));

    const auto matches = [] (const RenderNoteList& list, const std::vector<Note>& notes) {
        if (list.size() != notes.size())
            return ::testing::AssertionFailure() << "size";
        size_t wholes = 0;
        for (size_t i = 0; i < notes.size(); ++i)
        {
            if (! sameNote (notes[i], noteOf (list.records()[i])))
                return ::testing::AssertionFailure() << "note " << i;
            // Counting the records that point at a whole note and comparing with the list's own
            // count finds whole notes kept after their record stopped needing them.
            wholes += list.records()[i].whole != nullptr ? 1 : 0;
        }
        if (wholes != list.wholeNotes().size())
            return ::testing::AssertionFailure() << "whole notes";
        return ::testing::AssertionSuccess();
    };

    std::vector<std::pair<RenderNoteList, std::vector<Note>>> lists;
    lists.emplace_back (RenderNoteList (plain), plain);
    for (int step = 0; step < 300; ++step)
    {
        const auto& [last, before] = lists.back();
        auto after = before;
        const bool place = step % 3 == 2;
        // Has an effect only on steps that do not place: at step 5 the placement branch is taken,
        // at step 10 lyrics are cleared from the picked notes and only then is the velocity set.
        const bool plainOnly = step % 5 == 0; // velocity edits of notes with no whole note
        std::vector<uint32_t> at;
        for (size_t e = 0, edits = 1 + random() % 4; e < edits; ++e)
            at.push_back (pick (count));
        // Repeats are dropped so that a position is edited once and fresh, sized from at, has one
        // note per placement.
        std::sort (at.begin(), at.end());
        at.erase (std::unique (at.begin(), at.end()), at.end());
        std::vector<uint8_t> touchedChunk (count / RenderNoteRecords::chunkSize + 1, 0);
        // Set when an edited position held a whole note before or holds one after. The whole notes
        // may then move to new storage, and chunks no edit touched have to be copied to point at
        // it, so the sharing check is left out for that step.
        bool wholesChange = false;
        RenderNoteList next;
        if (place)
        {
            std::vector<RenderNoteList::Placed> placed;
            // Made at full size before any address is taken, as the placements point at its
            // elements until withPlaced has run.
            std::vector<Note> fresh (at.size());
            for (size_t c = 0; c < at.size(); ++c)
            {
                RenderNoteList::Placed p;
                p.at = at[c];
                // A step places at most four notes and steps are eight ids apart, so no two
                // placements share an id: step 2 gives 10016 to 10019 and step 5 begins at 10040.
                p.id = static_cast<int32_t> (10000 + step * 8 + static_cast<int> (c));
                wholesChange = wholesChange || ! recordHoldsWholeNote (before[at[c]]);
                if (random() % 2 == 0)
                {
                    fresh[c] = noteWith (p.id, static_cast<float> (at[c]));
                    p.note = &fresh[c];
                    after[at[c]] = fresh[c];
                }
                else
                {
                    // The source is read from before, so a placement does not see another one made
                    // in the same step. Only the id is replaced; the rest of the note, its lyrics
                    // too, comes along.
                    p.from = pick (count);
                    after[at[c]] = before[p.from];
                    after[at[c]].id = p.id;
                }
                wholesChange = wholesChange || ! recordHoldsWholeNote (after[at[c]]);
                placed.push_back (p);
            }
            next = last.withPlaced (placed);
        }
        else
        {
            std::vector<std::pair<uint32_t, Note>> changes;
            for (const auto a : at)
            {
                auto n = before[a];
                if (plainOnly)
                    n.editDetails().lyrics = {};
                else if (random() % 3 == 0)
                    n.editDetails().lyrics = n.details().lyrics.isEmpty() ? "lo" : "";
                n.velocity = 1 + static_cast<int32_t> (random() % 127);
                // Both sides count: a note losing its lyrics gives up a whole note, and one
                // gaining them adds one. Either alters the list of whole notes.
                wholesChange = wholesChange || ! recordHoldsWholeNote (before[a]) || ! recordHoldsWholeNote (n);
                after[a] = n;
                changes.emplace_back (a, n);
            }
            next = last.withChanges (changes);
        }
        for (const auto a : at)
            touchedChunk[a / RenderNoteRecords::chunkSize] = 1;
        ASSERT_TRUE (matches (next, after)) << "step " << step;
        if (! wholesChange)
            for (size_t i = 0; i < count; ++i)
                if (touchedChunk[i / RenderNoteRecords::chunkSize] == 0)
                {
                    // Compares the addresses of the stored records, so an equal copy does not pass
                    // as shared.
                    ASSERT_EQ (&next.records().storedAt (i), &last.records().storedAt (i)) << "step " << step << ", chunk shared";
                }
        for (size_t i = 0; i < count; ++i)
            if (touchedChunk[i / RenderNoteRecords::chunkSize] != 0)
            {
                // Asked even when whole notes changed. A touched chunk at its old address would
                // mean the edit was written into memory that the earlier list still reads.
                ASSERT_NE (&next.records().storedAt (i), &last.records().storedAt (i)) << "step " << step << ", chunk copied";
            }
        lists.emplace_back (std::move (next), std::move (after));
        if (lists.size() > 4)
            lists.erase (lists.begin());
        for (const auto& [list, notes] : lists)
            ASSERT_TRUE (matches (list, notes)) << "step " << step << ", an earlier list";
    }
    // Read like a vector: iteration and indexing agree.
    const auto& records = lists.back().first.records();
    size_t i = 0;
    for (const auto& record : records)
    {
        ASSERT_TRUE (sameNote (noteOf (record), noteOf (records[i])));
        // The index moves on here, after the line above has used it, so both comparisons of a turn
        // look at the same record. The macro evaluates its argument once.
        ASSERT_EQ (record.id, records.idAt (i++));
    }
    EXPECT_EQ (i, records.size());
    EXPECT_EQ (records.end() - records.begin(), static_cast<std::ptrdiff_t> (records.size()));

    // A list moved from is empty.
    auto last = std::move (lists.back().first);
    // The language leaves a moved-from object's contents open in general; here the list is held to
    // being empty, in size as well as in records.
    EXPECT_EQ (lists.back().first.size(), 0u);
    EXPECT_TRUE (lists.back().first.records().empty());
    EXPECT_EQ (last.size(), count);
}

// Records taken out and put in anywhere (chunks grow, split and merge
// unevenly) read back exactly as a plain vector with the same edits, with
// changes and placements on the uneven chunks too; earlier lists stay as
// they were and a splice copies only a few chunks.
TEST (RenderNoteList, SplicesMatchAPlainVectorAndCopyOnlyTheChunksTheyReach)
{
    // Splices make chunks of uneven length, so a position can no longer be turned into a chunk by
    // dividing. The test therefore follows old positions to their new places and counts how many
    // records changed address.
    std::mt19937 random (11);
    const auto pick = [&random] (size_t n) { return static_cast<uint32_t> (std::uniform_int_distribution<size_t> (0, n - 1) (random)); };
    int32_t nextId = 1;
    const auto noteWith = [&] (float start) {
        Note n;
        n.id = nextId++;
        n.startBeat = start;
        n.midiNote = 30 + static_cast<int32_t> (pick (60));
        if (pick (9) == 0)
            n.editDetails().lyrics = "la"; // needs its whole note
        return n;
    };
    std::vector<Note> plain;
    for (size_t i = 0; i < RenderNoteRecords::chunkSize * 4 + 9; ++i)
        plain.push_back (noteWith (static_cast<float> (i)));

    const auto matches = [] (const RenderNoteList& list, const std::vector<Note>& notes) {
        if (list.size() != notes.size())
            return ::testing::AssertionFailure() << "size " << list.size() << " for " << notes.size();
        size_t wholes = 0;
        const RenderNoteView view = list.records();
        auto it = view.begin();
        for (size_t i = 0; i < notes.size(); ++i, ++it)
        {
            if (! sameNote (notes[i], noteOf (list.records()[i])))
                return ::testing::AssertionFailure() << "note " << i;
            // The view and the list must give the very same stored record, and iterating must
            // reach the same ids as indexing once chunks differ in length.
            if (&view.storedAt (i) != &list.records().storedAt (i) || (*it).id != notes[i].id || it->id != notes[i].id
                || view[i].id != notes[i].id || view.idAt (i) != notes[i].id)
                return ::testing::AssertionFailure() << "iteration at " << i;
            // The pointer has to be the next element of wholeNotes(), so a splice must put a new
            // whole note at its place in list order and not simply append it.
            if (list.records()[i].whole != nullptr && list.records()[i].whole != &list.wholeNotes()[wholes++])
                return ::testing::AssertionFailure() << "whole note of " << i << " out of list order";
        }
        if (wholes != list.wholeNotes().size())
            return ::testing::AssertionFailure() << "whole notes";
        // Chunks stay between one and two chunk sizes (the last may be shorter).
        const auto chunks = list.records().chunkCount();
        // For 4 chunk sizes and 9 records this allows 2 to 5 chunks. An empty list may have none
        // or one. Too many would mean that small neighbours were not merged, too few that a long
        // chunk was not split.
        if (chunks > notes.size() / RenderNoteRecords::chunkSize + 1 || chunks < notes.size() / (2 * RenderNoteRecords::chunkSize))
            return ::testing::AssertionFailure() << chunks << " chunks for " << notes.size();
        return ::testing::AssertionSuccess();
    };

    std::vector<std::pair<RenderNoteList, std::vector<Note>>> lists;
    lists.emplace_back (RenderNoteList (plain), plain);
    for (int step = 0; step < 400; ++step)
    {
        const auto& [last, before] = lists.back();
        std::vector<Note> after;
        RenderNoteList next;
        // Mostly small splices; now and then a long erase (down to a few
        // records, even none) or a long run put in.
        const bool shrink = before.size() > 600 && pick (25) == 0;
        // A short list gets 400 records per splice one time in four, which brings it back after a
        // long erase and makes a single splice fill more than one place's worth of records.
        const bool grow = before.size() < 300 && pick (4) == 0;
        if (step % 4 == 3 && ! before.empty())
        {
            // A change on the uneven chunks.
            std::vector<std::pair<uint32_t, Note>> changes;
            // Drawn only because the list is not empty here; pick needs at least 1.
            const auto at = pick (before.size());
            auto n = before[at];
            n.velocity = 1 + static_cast<int32_t> (pick (127));
            if (pick (3) == 0)
                n.editDetails().lyrics = n.details().lyrics.isEmpty() ? "lo" : "";
            changes.emplace_back (at, n);
            after = before;
            after[at] = n;
            next = last.withChanges (changes);
        }
        else
        {
            std::vector<uint32_t> cuts;
            for (size_t e = 0, edits = 1 + pick (3); e < edits; ++e)
                cuts.push_back (pick (before.size() + 1));
            // Equal cuts may stay. If the first splice at a place takes nothing out, a second one
            // can begin at that same place, so splices that touch are covered too.
            std::sort (cuts.begin(), cuts.end());
            std::vector<RenderNoteList::Splice> splices;
            std::vector<std::vector<Note>> fresh;
            fresh.reserve (cuts.size());
            uint32_t lastEnd = 0;
            size_t kept = 0; // plain's position of the next kept note
            for (const auto cut : cuts)
            {
                // A cut inside what the last splice took out is dropped, as splices must not
                // overlap. One exactly at its end is allowed.
                if (cut < lastEnd)
                    continue;
                RenderNoteList::Splice s;
                s.begin = cut;
                const auto room = static_cast<uint32_t> (before.size()) - cut;
                // When shrinking, the splice takes all that is left after the cut; otherwise up to
                // three records, or fewer if the list ends sooner.
                const auto erase = shrink ? room : std::min<uint32_t> (room, pick (4));
                s.end = cut + erase;
                auto& made = fresh.emplace_back();
                // All of a splice's notes are made before the address of any is taken below, since
                // a growing vector would move them.
                for (size_t k = 0, puts = grow ? 400 : pick (4); k < puts; ++k)
                    made.push_back (noteWith (static_cast<float> (cut)));
                after.insert (after.end(), before.begin() + static_cast<std::ptrdiff_t> (kept), before.begin() + cut);
                for (size_t k = 0; k < made.size(); ++k)
                {
                    // One entry in three becomes a kept record from anywhere in the old list, in
                    // place of the note just made, which then goes unused. before can be empty, so
                    // that is tested ahead of the draw.
                    if (! before.empty() && pick (3) == 0)
                    {
                        const auto from = pick (before.size());
                        s.records.push_back ({ from, nullptr });
                        after.push_back (before[from]);
                    }
                    else
                    {
                        s.records.push_back ({ 0, &made[k] });
                        after.push_back (made[k]);
                    }
                }
                kept = s.end;
                lastEnd = s.end;
                splices.push_back (std::move (s));
            }
            after.insert (after.end(), before.begin() + static_cast<std::ptrdiff_t> (kept), before.end());
            next = last.withSpliced (splices);
            // Records outside the splices' reach are the same records.
            size_t copied = 0;
            // The net number of records put in by the splices passed so far, signed because it can
            // be below zero. It turns an old position into the new one.
            int64_t delta = 0;
            size_t s = 0;
            for (uint32_t at = 0; at < before.size(); ++at)
            {
                // A splice counts once its end is at or before this position. One over 5 to 7 that
                // puts in three records adds 1 when at reaches 7, so old record 7 is looked for at
                // 8.
                for (; s < splices.size() && splices[s].end <= at; ++s)
                    delta += static_cast<int64_t> (splices[s].records.size()) - (splices[s].end - splices[s].begin);
                // Records the splice takes out have no new place to compare.
                if (s < splices.size() && splices[s].begin <= at && at < splices[s].end)
                    continue;
                const auto now = static_cast<size_t> (at + delta);
                if (now < next.size() && &next.records().storedAt (now) != &last.records().storedAt (at))
                    ++copied;
            }
            // Long erases and insertions rebuild more by their nature, and new storage for whole
            // notes copies chunks far from the splices. The limit is asked only when neither
            // happened.
            if (! grow && ! shrink && next.wholeNotes().data() == last.wholeNotes().data())
            {
                // The allowance grows with the number of splices and not with the list's length:
                // two splices may copy up to 8 chunk sizes of records.
                EXPECT_LE (copied, splices.size() * 4 * RenderNoteRecords::chunkSize) << "step " << step;
            }
        }
        ASSERT_TRUE (matches (next, after)) << "step " << step;
        lists.emplace_back (std::move (next), std::move (after));
        if (lists.size() > 4)
            lists.erase (lists.begin());
        for (const auto& [list, notes] : lists)
            ASSERT_TRUE (matches (list, notes)) << "step " << step << ", an earlier list";
    }
    // A splice that ends before it begins must be refused with an exception, not read as empty or
    // turned round.
    EXPECT_THROW ((void) lists.back().first.withSpliced ({ { 3, 2, {} } }), std::invalid_argument);

    // Neighbouring chunks shrunk far below a chunk's size, in turn, then
    // grown far above it: five records out of (or into) one place a step.
    auto notes = plain;
    auto list = RenderNoteList (notes);
    for (int step = 0; step < 160; ++step)
    {
        // The first 80 steps take out 400 records in all, 200 at each of the two places, and the
        // next 80 put as many back, so the list ends at the length it began with.
        const bool take = step < 80;
        const uint32_t at = step % 2 == 0 ? 5 : 300;
        std::vector<RenderNoteList::Splice> splices;
        std::vector<Note> made;
        if (take)
        {
            splices.push_back ({ at, at + 5, {} });
            notes.erase (notes.begin() + at, notes.begin() + at + 5);
        }
        else
        {
            for (int k = 0; k < 5; ++k)
                made.push_back (noteWith (static_cast<float> (at)));
            // begin equal to end takes nothing out; the new records go in before the one now at
            // that place. made is already complete, so the pointers taken next stay good.
            splices.push_back ({ at, at, {} });
            for (const auto& n : made)
                splices.back().records.push_back ({ 0, &n });
            notes.insert (notes.begin() + at, made.begin(), made.end());
        }
        // The new list is made from the old one before the assignment lets the old one go.
        list = list.withSpliced (splices);
        ASSERT_TRUE (matches (list, notes)) << "step " << step;
    }
}

// Splices with the clip notes' ids moved by runs of new positions read back
// as a plain vector with the same edits and the same ids moved; whole notes
// take the new ids too, earlier lists stay as they were, and the chunks
// before the first splice and the first moving run stay shared.
static void checkSplicesWithShiftedIds (size_t records, int steps, unsigned seed)
{
    // Each step does two things in one call: it splices, then shifts clip ids by runs that are
    // counted in positions after the splices. The plain vector is edited in that same order, and
    // the test then looks at which chunks kept their address.
    std::mt19937 random (seed);
    const auto pick = [&random] (size_t n) { return static_cast<uint32_t> (std::uniform_int_distribution<size_t> (0, n - 1) (random)); };
    int32_t nextId = 1;
    const auto noteWith = [&] (float start) {
        Note n;
        n.id = nextId++;
        n.startBeat = start;
        n.midiNote = 30 + static_cast<int32_t> (pick (60));
        n.fromClipId = pick (4) == 0 ? -1 : 7; // free notes keep their ids
        if (pick (9) == 0)
            n.editDetails().lyrics = "la"; // needs its whole note
        return n;
    };
    std::vector<Note> plain;
    for (size_t i = 0; i < records; ++i)
        plain.push_back (noteWith (static_cast<float> (i)));

    const auto matches = [] (const RenderNoteList& list, const std::vector<Note>& notes) {
        if (list.size() != notes.size())
            return ::testing::AssertionFailure() << "size " << list.size() << " for " << notes.size();
        size_t wholes = 0;
        for (size_t i = 0; i < notes.size(); ++i)
        {
            // The record read by index must give the full id, and so must its whole note, since
            // sameNote compares against the note after its shift.
            const auto& record = list.records()[i];
            if (! sameNote (notes[i], noteOf (record)))
                return ::testing::AssertionFailure() << "note " << i << " id " << record.id << " for " << notes[i].id;
            if (record.whole != nullptr && record.whole != &list.wholeNotes()[wholes++])
                return ::testing::AssertionFailure() << "whole note of " << i << " out of list order";
        }
        if (wholes != list.wholeNotes().size())
            return ::testing::AssertionFailure() << "whole notes";
        return ::testing::AssertionSuccess();
    };

    std::vector<std::pair<RenderNoteList, std::vector<Note>>> lists;
    lists.emplace_back (RenderNoteList (plain), plain);
    for (int step = 0; step < steps; ++step)
    {
        const auto& [last, before] = lists.back();
        // A few splices (records out, new ones and kept ones in).
        std::vector<uint32_t> cuts;
        // May be none, so some steps move ids without any splice.
        for (size_t e = 0, edits = pick (4); e < edits; ++e)
            cuts.push_back (pick (before.size() + 1));
        std::sort (cuts.begin(), cuts.end());
        std::vector<RenderNoteList::Splice> splices;
        std::vector<std::vector<Note>> fresh;
        fresh.reserve (cuts.size());
        std::vector<Note> after;
        uint32_t lastEnd = 0;
        size_t kept = 0;
        for (const auto cut : cuts)
        {
            // Keeps the splices ascending and apart. A cut that falls inside the last erase is
            // left out.
            if (cut < lastEnd)
                continue;
            RenderNoteList::Splice s;
            s.begin = cut;
            s.end = cut + std::min<uint32_t> (static_cast<uint32_t> (before.size()) - cut, pick (4));
            auto& made = fresh.emplace_back();
            for (size_t k = 0, puts = pick (4); k < puts; ++k)
                made.push_back (noteWith (static_cast<float> (cut)));
            after.insert (after.end(), before.begin() + static_cast<std::ptrdiff_t> (kept), before.begin() + cut);
            for (const auto& n : made)
            {
                // Here a kept record goes in as well as the new note, not instead of it, so a
                // splice with three new notes can hold up to six entries.
                if (! before.empty() && pick (3) == 0)
                {
                    const auto from = pick (before.size());
                    s.records.push_back ({ from, nullptr });
                    after.push_back (before[from]);
                }
                s.records.push_back ({ 0, &n });
                after.push_back (n);
            }
            kept = s.end;
            lastEnd = s.end;
            splices.push_back (std::move (s));
        }
        after.insert (after.end(), before.begin() + static_cast<std::ptrdiff_t> (kept), before.end());
        // Runs of shifts over the new positions, some of them none.
        std::vector<RenderNoteList::IdShiftRun> runs;
        // The first draw can equal the size, which gives no run at all. Each later run begins at
        // least one record further on, so no run is empty in this test.
        for (uint32_t at = pick (after.size() + 1); at < after.size(); at += 1 + pick (after.size() / 3 + 1))
            runs.push_back ({ at, pick (3) == 0 ? 0 : static_cast<int32_t> (pick (7)) - 3 });
        for (size_t r = 0; r < runs.size(); ++r)
        {
            const auto end = r + 1 < runs.size() ? runs[r + 1].begin : static_cast<uint32_t> (after.size());
            // Records just put in by a splice are shifted too, kept and new alike, because the
            // runs speak of the new list. Free notes under a run are passed over.
            for (auto at = runs[r].begin; at < end; ++at)
                if (after[at].fromClipId >= 0)
                    after[at].id += runs[r].shift;
        }
        auto next = last.withSplicedAndShifted (splices, runs);
        ASSERT_TRUE (matches (next, after)) << "step " << step;
        // Before the first splice and the first run that moves ids, the records are the same records.
        size_t untouched = splices.empty() ? before.size() : splices.front().begin;
        for (const auto& run : runs)
            if (run.shift != 0)
            {
                // Runs ascend, so the first one with a shift other than 0 is the lowest that moves
                // an id and the search can stop. A run of 0 lowers nothing.
                untouched = std::min<size_t> (untouched, run.begin);
                break;
            }
        // (A chunk holds up to two chunk sizes; whole notes that move copy the chunks holding theirs.)
        if (next.wholeNotes().data() == last.wholeNotes().data())
        {
            // Written as a sum because untouched is unsigned and taking two chunk sizes from a
            // small one would wrap. With untouched at 5 chunk sizes, the first 3 are compared.
            for (size_t at = 0; at + 2 * RenderNoteRecords::chunkSize < untouched; ++at)
                ASSERT_EQ (&next.records().storedAt (at), &last.records().storedAt (at)) << "step " << step << ": record " << at << " copied";
        }
        lists.emplace_back (std::move (next), std::move (after));
        if (lists.size() > 4)
            lists.erase (lists.begin());
        for (const auto& [list, notes] : lists)
            ASSERT_TRUE (matches (list, notes)) << "step " << step << ", an earlier list";
    }
}

// Few chunks but many steps, so the same chunks are spliced and shifted again and again.
TEST (RenderNoteList, SplicesWithShiftedIdsMatchAPlainVector)
{
    checkSplicesWithShiftedIds (RenderNoteRecords::chunkSize * 6 + 17, 300, 23);
}

// Enough chunks that the ids are moved on a few threads at once.
TEST (RenderNoteList, SplicesWithShiftedIdsInALargeListMatchAPlainVector)
{
    checkSplicesWithShiftedIds (RenderNoteRecords::chunkSize * 90 + 5, 30, 41);
}

// The ids moved by runs hold to a plain record-by-record pass (each clip
// note's id plus its run's shift, modulo 2^32 as the records' ids wrap)
// for runs that start at chunk edges and a record either side, runs left
// empty by the next one starting at the same place, shifts far below zero
// and far up, clip id 0 (a clip note) beside free notes, and whole notes;
// earlier lists stay as they were.
TEST (RenderNoteList, IdsMovedByRunsMatchAPlainPassAtChunkEdgesAndFarShifts)
{
    struct Case
    {
        size_t records;
        int steps;
        int32_t farShift; // shifts drawn up to this far either way
        unsigned seed;
    };
    // Full chunks with near shifts, one record over with shifts up to a million, one short of full
    // with shifts over nearly the whole int32_t range, and a list far shorter than a chunk.
    const Case cases[] = {
        { RenderNoteRecords::chunkSize * 3, 60, 3, 5 },
        { RenderNoteRecords::chunkSize * 12 + 1, 60, 1'000'000, 6 },
        { RenderNoteRecords::chunkSize * 40 - 1, 25, INT32_MAX, 7 },
        { 5, 40, INT32_MAX, 8 },
    };
    for (const auto& c : cases)
    {
        std::mt19937 random (c.seed);
        const auto pick = [&random] (size_t n) {
            return static_cast<uint32_t> (std::uniform_int_distribution<size_t> (0, n - 1) (random));
        };
        // Drawn as int64_t and then narrowed. The range is the same on both sides, so with
        // INT32_MAX the lowest shift is -INT32_MAX; INT32_MIN is not drawn.
        const auto shiftOf = [&] {
            return static_cast<int32_t> (std::uniform_int_distribution<int64_t> (-int64_t { c.farShift }, c.farShift) (random));
        };
        // Ids begin below zero, so the notes carry negative ids, 0 and positive ones before any
        // shift.
        int32_t nextId = -50;
        const auto noteWith = [&] (float start) {
            Note n;
            n.id = nextId++;
            n.startBeat = start;
            const auto kind = pick (5);
            // -1 and -7 both mean a free note and 0 means a clip note: the sign decides, not a
            // comparison with -1. Two draws in five are free.
            n.fromClipId = kind == 0 ? -1 : kind == 1 ? -7 : kind == 2 ? 0 : 12;
            if (pick (11) == 0)
                n.editDetails().lyrics = "la"; // needs its whole note
            return n;
        };
        std::vector<Note> plain;
        for (size_t i = 0; i < c.records; ++i)
            plain.push_back (noteWith (static_cast<float> (i)));
        const auto matches = [] (const RenderNoteList& list, const std::vector<Note>& notes) {
            if (list.size() != notes.size())
                return ::testing::AssertionFailure() << "size " << list.size() << " for " << notes.size();
            for (size_t i = 0; i < notes.size(); ++i)
                if (! sameNote (notes[i], noteOf (list.records()[i])) || list.records()[i].id != notes[i].id)
                    return ::testing::AssertionFailure() << "record " << i << " id " << list.records()[i].id << " for " << notes[i].id;
            return ::testing::AssertionSuccess();
        };
        std::vector<std::pair<RenderNoteList, std::vector<Note>>> lists;
        lists.emplace_back (RenderNoteList (plain), plain);
        for (int step = 0; step < c.steps; ++step)
        {
            const auto& [last, before] = lists.back();
            // Now and then one splice (a record out, a new one in), else none.
            std::vector<RenderNoteList::Splice> splices;
            std::vector<Note> after = before, made;
            // At most one note is made in a step, so this room keeps the pointer in the splice
            // good.
            made.reserve (1);
            if (! before.empty() && pick (3) == 0)
            {
                const auto at = pick (before.size());
                made.push_back (noteWith (static_cast<float> (at)));
                // Half the splices replace the record at that place, which keeps the length; the
                // others put a record in before it, which moves the later ones across chunk edges.
                const bool out = pick (2) == 0;
                splices.push_back ({ at, out ? at + 1 : at, { { 0, &made.back() } } });
                if (out)
                    after[at] = made.back();
                else
                    after.insert (after.begin() + at, made.back());
            }
            // Runs ascending, at chunk edges and either side of them or anywhere.
            std::vector<RenderNoteList::IdShiftRun> runs;
            uint32_t at = 0;
            while (! after.empty() && runs.size() < 12)
            {
                // A multiple of the chunk size: the start of the chunk that at would lie in if all
                // were full, or one of the next two.
                const auto edge = static_cast<uint32_t> (RenderNoteRecords::chunkSize * (at / RenderNoteRecords::chunkSize + pick (3)));
                // One time in three the run begins where the last one did, which leaves that one
                // empty. Otherwise it begins one before, at or one after an edge, or anywhere
                // further on. At edge 0, one before wraps to the largest uint32_t.
                const uint32_t next = pick (3) == 0 ? at : pick (2) == 0 ? edge + pick (3) - 1 : at + pick (after.size());
                // Ends the runs at a place behind the last one or past the list, which also
                // catches the wrapped value. What is kept is in order, with equal places allowed.
                if (next < at || next >= after.size())
                    break;
                runs.push_back ({ next, pick (4) == 0 ? 0 : shiftOf() });
                at = next;
            }
            std::vector<Note> expected = after;
            for (size_t r = 0; r < runs.size(); ++r)
            {
                // Of two runs that begin at one place the earlier gets an empty range here, so
                // only the later one's shift counts; the two are not added together.
                const auto end = r + 1 < runs.size() ? runs[r + 1].begin : static_cast<uint32_t> (expected.size());
                for (auto p = runs[r].begin; p < end; ++p)
                    if (expected[p].fromClipId >= 0)
                        expected[p].id = static_cast<int32_t> (static_cast<uint32_t> (expected[p].id) + static_cast<uint32_t> (runs[r].shift));
            }
            auto next = last.withSplicedAndShifted (splices, runs);
            ASSERT_TRUE (matches (next, expected)) << "case " << c.seed << " step " << step;
            lists.emplace_back (std::move (next), std::move (expected));
            if (lists.size() > 3)
                lists.erase (lists.begin());
            for (const auto& [list, notes] : lists)
                ASSERT_TRUE (matches (list, notes)) << "case " << c.seed << " step " << step << ", an earlier list";
        }
    }
}

// Chunks that one moving run covers stay shared, with or without clip
// notes: their base moves, and they read the new ids.
TEST (RenderNoteList, AChunkWithNoClipNoteToMoveStaysShared)
{
    // Three full chunks without whole notes: clip notes in the first and last, free notes in the
    // middle one.
    std::vector<Note> notes (3 * RenderNoteRecords::chunkSize);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        notes[i].id = static_cast<int32_t> (i);
        const bool freeChunk = i / RenderNoteRecords::chunkSize == 1;
        notes[i].fromClipId = freeChunk ? -1 : 3;
    }
    const RenderNoteList list (notes);
    // One run from 0 with no splices covers all three chunks, so no chunk's records get two
    // different shifts.
    const auto moved = list.withSplicedAndShifted ({}, { { 0, 1000 } });
    // A free note must read its old id although it lies under the run, while clip notes read
    // theirs plus 1000.
    for (size_t i = 0; i < notes.size(); ++i)
        ASSERT_EQ (moved.records()[i].id, notes[i].fromClipId >= 0 ? notes[i].id + 1000 : notes[i].id) << i;
    EXPECT_EQ (&moved.records().storedAt (RenderNoteRecords::chunkSize), &list.records().storedAt (RenderNoteRecords::chunkSize));
    // These records read new ids at their old address, so the shift cannot have been written into
    // them; it has to come from what the new list keeps for the chunk.
    EXPECT_EQ (&moved.records().storedAt (0), &list.records().storedAt (0));
    EXPECT_EQ (&moved.records().storedAt (2 * RenderNoteRecords::chunkSize), &list.records().storedAt (2 * RenderNoteRecords::chunkSize));
}

// A take that meets a retuned tree's notes writes their records straight
// into the new list; what it makes, and what it tells of the changes, is what
// withChanges gives, and it refuses what only withChanges takes.
TEST (RenderNoteList, ChangeWriterMakesWhatWithChangesMakes)
{
    // Gives the same edits to a ChangeWriter and to withChanges and compares the two lists, their
    // reports and the chunks they share with base. Cases the writer must refuse end after the
    // answers of write are checked.
    constexpr size_t count = 4 * RenderNoteRecords::chunkSize + 17;
    std::vector<Note> notes (count);
    for (size_t i = 0; i < count; ++i)
    {
        notes[i].id = static_cast<int32_t> (i + 1);
        notes[i].midiNote = 40 + static_cast<int32_t> (i % 40);
        notes[i].startBeat = 0.25f * static_cast<float> (i);
        // Positions 5, 102, 199 and so on. The cases below count on 5 being one of them.
        if (i % 97 == 5)
            notes[i].editDetails().lyrics = "la"; // its record holds a whole note
    }
    const RenderNoteList base (notes);
    // True for a note that its record can hold alone, the only kind of position the accepted cases
    // edit.
    const auto plain = [&] (size_t i) { return recordHoldsWholeNote (notes[i]); };
    using Edit = std::function<void (Note&)>;
    const Edit newKey = [] (Note& n) { n.midiNote += 3; };
    struct Case
    {
        const char* name;
        std::vector<uint32_t> at;
        Edit edit;
        bool taken;
    };
    std::vector<Case> cases;
    std::vector<uint32_t> sparse, wholeChunk, all;
    for (uint32_t i = 1; i < count; i += 37)
        if (plain (i))
            sparse.push_back (i);
    // Covers the second chunk but for the notes that need their whole note, so nearly all its
    // records are written.
    for (uint32_t i = RenderNoteRecords::chunkSize; i < 2 * RenderNoteRecords::chunkSize; ++i)
        if (plain (i))
            wholeChunk.push_back (i);
    for (uint32_t i = 0; i < count; ++i)
        if (plain (i))
            all.push_back (i);
    cases.push_back ({ "keys here and there", sparse, newKey, true });
    cases.push_back ({ "a chunk's every plain note", wholeChunk, [] (Note& n) { n.velocity = 3; }, true });
    cases.push_back ({ "every plain note, key and cents", all, [] (Note& n) { n.midiNote -= 1, n.centsOffset = 1.5f; }, true });
    // The two positions lie in different chunks, and a changed length is what makes lengthsKept
    // matter.
    cases.push_back ({ "a length", { 3, 900 }, [] (Note& n) { n.lengthBeats = 2.0f; }, true });
    cases.push_back ({ "a start and a root mark", { 7, 8 }, [] (Note& n) { n.startBeat += 1.0f, n.isRoot = true; }, true });
    // Position 2 is plain and 5 is not, so the writer takes the first edit and refuses at the
    // second.
    cases.push_back ({ "onto a record holding a whole note", { 2, 5 }, newKey, false });
    cases.push_back ({ "a note needing its whole note", { 2, 3 }, [] (Note& n) { n.pitchBendPoints.push_back ({}); }, false });
    // Both positions are plain notes; only their order is the ground for refusal.
    cases.push_back ({ "positions going back", { 300, 40 }, newKey, false });
    for (const auto& c : cases)
    {
        std::vector<std::pair<uint32_t, RenderNote>> changes;
        RenderNoteList::ChangeWriter writer (base);
        bool taken = true;
        for (const auto at : c.at)
        {
            auto n = notes[at];
            c.edit (n);
            // write stands first in the condition, so it is still called for later positions after
            // a refusal. The other way round, && would skip it.
            taken = writer.write (at, n) && taken;
            changes.emplace_back (at, renderRecordOf (n));
        }
        EXPECT_EQ (taken, c.taken) << c.name;
        // A writer that refused an edit is dropped without finish().
        if (! taken)
            continue;
        std::vector<RenderNoteList::SolveReadChange> solveRead;
        bool lengthsKept = true;
        // solveRead and lengthsKept are filled in by this call and are then the measure for the
        // writer's members of the same names.
        const auto expected = base.withChanges (changes, solveRead, lengthsKept);
        const auto made = writer.finish();
        ASSERT_EQ (made.size(), count) << c.name;
        EXPECT_EQ (writer.lengthsKept, lengthsKept) << c.name;
        // Must hold before the loop, which indexes both vectors by one count.
        ASSERT_EQ (writer.solveRead.size(), solveRead.size()) << c.name;
        for (size_t i = 0; i < solveRead.size(); ++i)
        {
            const auto& a = writer.solveRead[i];
            const auto& b = solveRead[i];
            EXPECT_TRUE (a.at == b.at && a.id == b.id && a.midiNote == b.midiNote && a.centsOffset == b.centsOffset
                         && a.isRoot == b.isRoot && a.placeKept == b.placeKept && a.keyKept == b.keyKept && a.centsKept == b.centsKept)
                << c.name << ", change " << i;
        }
        std::vector<uint8_t> touched (count / RenderNoteRecords::chunkSize + 1, 0);
        // Neither way of editing adds or removes records, so dividing by the chunk size names the
        // chunk in both lists.
        for (const auto at : c.at)
            touched[at / RenderNoteRecords::chunkSize] = 1;
        for (size_t i = 0; i < count; ++i)
        {
            ASSERT_TRUE (sameNote (noteOf (made.records()[i]), noteOf (expected.records()[i]))) << c.name << ", note " << i;
            const bool shared = &made.records().storedAt (i) == &base.records().storedAt (i);
            // Asked both ways: a chunk without an edit must be base's own, and one with an edit
            // must be a copy, or base would have been written to.
            ASSERT_EQ (shared, touched[i / RenderNoteRecords::chunkSize] == 0) << c.name << ", note " << i;
        }
    }
}
