// A clip's notes in shared chunks: every read and write follows a plain
// vector, copies held across writes keep their notes and revisions, and a
// write after a copy copies only the chunks it reaches.

#include "model/Clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

namespace
{
using Sonvale::ClipNote;
using Sonvale::ClipNotes;
// Positions at chunk edges are built from the first constant, and the bounds on the number of
// chunks from the second.
constexpr std::size_t full = Sonvale::ClipNoteChunks::chunkNotes;
constexpr std::size_t least = Sonvale::ClipNoteChunks::leastNotes;

// The note depends on the id alone, so the same id made twice gives equal notes. Lyrics sit in the
// edit details and every third note has a bend point, so neighbouring notes differ in what they
// own. The velocity is left at its default, which a later test relies on.
ClipNote noteOf (int id)
{
    ClipNote n;
    n.id = id;
    n.startBeat = 0.125f * (float) id;
    n.editDetails().lyrics = juce::String (id);
    if (id % 3 == 0)
        n.pitchBendPoints.push_back ({});
    return n;
}

// Ids run on from the first one. Calling this twice with the same arguments gives the expected
// contents again without reading the list under test.
std::vector<ClipNote> notesOf (int count, int firstId = 0)
{
    std::vector<ClipNote> v;
    for (int i = 0; i < count; ++i)
        v.push_back (noteOf (firstId + i));
    return v;
}

// The list read every way it can be read, against the plain vector.
void expectReadsAs (const ClipNotes& notes, const std::vector<ClipNote>& plain)
{
    // A fatal check returns from this helper only; the test that called it goes on to its next
    // statement.
    ASSERT_EQ (notes.size(), plain.size());
    EXPECT_EQ (notes.empty(), plain.empty());
    EXPECT_EQ (notes.end() - notes.begin(), (std::ptrdiff_t) plain.size());
    std::size_t i = 0;
    for (const auto& n : notes)
    {
        // Stops a walk that runs too far before it reads past the end of the plain vector.
        ASSERT_LT (i, plain.size());
        EXPECT_EQ (n.id, plain[i].id) << "walked, at " << i;
        EXPECT_EQ (n.details().lyrics, plain[i].details().lyrics);
        EXPECT_EQ (n.pitchBendPoints.size(), plain[i].pitchBendPoints.size());
        EXPECT_EQ (notes[i].id, plain[i].id) << "indexed, at " << i;
        ++i;
    }
    EXPECT_EQ (i, plain.size());
    // Three iterator routes to the same note: forwards from the start, back from the end, and by
    // subscript. With 700 notes and k at 37, the second steps back 663. As 37 is odd, the jumps
    // land at changing offsets within chunks of 256.
    for (std::size_t k = 0; k < plain.size(); k += 37)
    {
        EXPECT_EQ ((notes.begin() + (std::ptrdiff_t) k)->id, plain[k].id);
        EXPECT_EQ ((notes.end() - (std::ptrdiff_t) (plain.size() - k))->id, plain[k].id);
        EXPECT_EQ (notes.begin()[(std::ptrdiff_t) k].id, plain[k].id);
    }
    // An empty list has no last note to step back to and no front or back to read.
    if (! plain.empty())
    {
        auto last = notes.end();
        --last;
        EXPECT_EQ (last->id, plain.back().id);
        EXPECT_EQ (notes.back().id, plain.back().id);
        EXPECT_EQ (notes.front().id, plain.front().id);
    }
    // Every chunk but the last holds at least `least` notes.
    EXPECT_LE (notes.chunkCount(), plain.size() / least + 1);
}

// Ascending positions of `count` notes picked out of `size`.
std::vector<std::size_t> positionsOf (std::mt19937& rng, std::size_t size, std::size_t count)
{
    // Shuffling all positions and keeping the first few gives distinct ones, and a count above the
    // size is cut to it. The sort matters: callers erase from the plain vector back to front and
    // need ascending order for that.
    std::vector<std::size_t> all (size);
    for (std::size_t i = 0; i < size; ++i)
        all[i] = i;
    std::shuffle (all.begin(), all.end(), rng);
    all.resize (std::min (count, size));
    std::sort (all.begin(), all.end());
    return all;
}
} // namespace

TEST (ClipNoteChunks, RandomWritesFollowAVectorAndHeldCopiesKeepTheirNotes)
{
    // A fixed seed, so a failing step can be reached again by running the test again.
    std::mt19937 rng (71);
    ClipNotes notes (notesOf (700));
    std::vector<ClipNote> plain = notesOf (700);
    int nextId = 10000;
    // A copy of the list with the notes and the revision it had when it was taken. Later writes to
    // the list must change none of the three.
    struct Held
    {
        ClipNotes copy;
        std::vector<ClipNote> plain;
        std::uint64_t revision;
    };
    std::vector<Held> held;
    for (int step = 0; step < 600; ++step)
    {
        SCOPED_TRACE (step);
        // About every fourth step takes a copy. Past six a random one goes, so copies of quite
        // different ages share chunks with the list while it is written.
        if (rng() % 4 == 0)
        {
            held.push_back ({ notes, plain, notes.revision() });
            if (held.size() > 6)
                held.erase (held.begin() + (std::ptrdiff_t) (rng() % held.size()));
        }
        const auto before = notes.revision();
        const auto size = plain.size();
        // A kind whose condition fails, such as a pop on an empty list, falls through to the
        // insert at the end of the chain. An emptied list therefore fills again.
        const auto kind = rng() % 9;
        if (kind == 0 && size > 0)
        {
            const auto at = rng() % size;
            notes.edit()[at].velocity = plain[at].velocity = (int) (rng() % 128);
        }
        else if (kind == 1)
        {
            // One more than the size, so that the note can also go in after the last one.
            const auto at = rng() % (size + 1);
            const auto note = noteOf (nextId++);
            notes.edit().insert (at, note);
            plain.insert (plain.begin() + (std::ptrdiff_t) at, note);
        }
        else if (kind == 2 && size > 0)
        {
            // A few notes, or a run long enough to empty a chunk.
            std::vector<std::size_t> gone;
            if (rng() % 3 == 0)
            {
                const auto first = rng() % size;
                // A run is up to 512 notes long, cut at the end of the list, so it can cover a
                // whole chunk and parts of its neighbours.
                const auto last = std::min (size, first + 1 + rng() % (2 * full));
                for (auto i = first; i < last; ++i)
                    gone.push_back (i);
            }
            else
                gone = positionsOf (rng, size, 1 + rng() % 8);
            // The list takes all positions at once, as they stand before the erase. The vector
            // loses one at a time, so it goes from the back: with 2 and 5, erasing 2 first would
            // move the other note to 4.
            notes.edit().erase (gone);
            for (auto k = gone.size(); k-- > 0;)
                plain.erase (plain.begin() + (std::ptrdiff_t) gone[k]);
        }
        else if (kind == 3)
        {
            const auto note = noteOf (nextId++);
            notes.edit().push_back (note);
            plain.push_back (note);
        }
        else if (kind == 4 && size > 0)
        {
            notes.edit().pop_back();
            plain.pop_back();
        }
        else if (kind == 5)
        {
            // From nothing up to 79 notes more than now, so a long list mostly shrinks here and
            // growth is kept in check.
            const auto to = rng() % (size + 80);
            notes.edit().resize (to);
            plain.resize (to);
        }
        else if (kind == 6 && rng() % 8 == 0)
        {
            const auto count = (int) (rng() % 900);
            // The whole list is assigned rather than edited. Both sides are numbered from the same
            // id, which moves on only afterwards.
            notes = notesOf (count, nextId);
            plain = notesOf (count, nextId);
            nextId += count;
        }
        else if (kind == 7 && rng() % 4 == 0)
        {
            // Writing through the iterators reaches every chunk, including those that held copies
            // still share.
            for (auto& n : notes.edit())
                n.pan = 3;
            for (auto& n : plain)
                n.pan = 3;
        }
        else
        {
            // An insert by iterator instead of by index. The id goes up only in the second
            // statement, so both sides get the same note.
            const auto at = size == 0 ? 0 : rng() % size;
            notes.edit().insert (notes.begin() + (std::ptrdiff_t) at, noteOf (nextId));
            plain.insert (plain.begin() + (std::ptrdiff_t) at, noteOf (nextId++));
        }
        // This holds even when the step changed nothing to be seen, as when a velocity is drawn
        // again or a resize keeps the length.
        EXPECT_NE (notes.revision(), before);
        expectReadsAs (notes, plain);
        for (const auto& h : held)
        {
            EXPECT_EQ (h.copy.revision(), h.revision);
            expectReadsAs (h.copy, h.plain);
            // The general comparison does not look at velocities, so a velocity write that leaked
            // into a held copy would show only here.
            for (std::size_t i = 0; i < h.plain.size(); ++i)
                ASSERT_EQ (h.copy[i].velocity, h.plain[i].velocity);
        }
        for (std::size_t i = 0; i < plain.size(); ++i)
        {
            ASSERT_EQ (notes[i].velocity, plain[i].velocity);
            ASSERT_EQ (notes[i].pan, plain[i].pan);
        }
    }
}

// One write to a copy of 1,000 notes (chunks of 256, 256, 256, 232): the
// chunks it makes anew, and how many the copy then has.
TEST (ClipNoteChunks, AWriteAfterACopyCopiesOnlyTheChunksItReaches)
{
    // Positions from the first up to, but not including, the last, in the ascending order that
    // erase is given elsewhere.
    const auto run = [] (std::size_t first, std::size_t last) {
        std::vector<std::size_t> v;
        for (auto i = first; i < last; ++i)
            v.push_back (i);
        return v;
    };
    // Fresh counts the chunks of the written copy that the original does not share; chunks is how
    // many the copy has in all.
    struct Case
    {
        const char* name;
        std::function<void (Sonvale::ClipNoteChunks&)> write;
        std::size_t fresh;
        std::size_t chunks;
    };
    // Dropping a whole chunk makes nothing new, while an insert into a full one splits it: two
    // fresh, five in all. Erasing 256 to 500 leaves 11 notes in the second chunk. They cannot join
    // a full neighbour within 256, so two chunks are made anew and four remain.
    const Case cases[] = {
        { "first note", [] (auto& w) { w[0].velocity = 1; }, 1, 4 },
        { "last of a chunk", [] (auto& w) { w[full - 1].velocity = 1; }, 1, 4 },
        { "first of a chunk", [] (auto& w) { w[full].velocity = 1; }, 1, 4 },
        { "last note", [] (auto& w) { w.back().velocity = 1; }, 1, 4 },
        { "erase one", [] (auto& w) { w.erase (300); }, 1, 4 },
        { "erase one in each chunk", [] (auto& w) { w.erase (std::vector<std::size_t> { 0, full, 2 * full, 999 }); }, 4, 4 },
        { "erase a whole chunk", [&run] (auto& w) { w.erase (run (full, 2 * full)); }, 0, 3 },
        { "erase all but a few of a chunk", [&run] (auto& w) { w.erase (run (full, 2 * full - 11)); }, 2, 4 },
        { "erase across a chunk edge", [&run] (auto& w) { w.erase (run (full - 10, full + 10)); }, 2, 4 },
        { "insert into a full chunk", [] (auto& w) { w.insert (full, noteOf (-1)); }, 2, 5 },
        { "append", [] (auto& w) { w.push_back (noteOf (-1)); }, 1, 4 },
        { "pop", [] (auto& w) { w.pop_back(); }, 1, 4 },
        { "every note", [] (auto& w) { for (auto& n : w) n.velocity = 1; }, 4, 4 },
        { "clear", [] (auto& w) { w.clear(); }, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ClipNotes original (notesOf (1000));
        ASSERT_EQ (original.chunkCount(), 4u);
        const auto revision = original.revision();
        auto copy = original;
        // Copying alone shares the storage and the revision; only the write below parts the two.
        EXPECT_EQ (copy.storage(), original.storage());
        EXPECT_EQ (copy.revision(), revision);
        c.write (copy.edit());
        EXPECT_NE (copy.revision(), revision);
        EXPECT_EQ (original.revision(), revision);
        EXPECT_EQ (copy.chunkCount(), c.chunks);
        EXPECT_EQ (copy.chunkCount() - copy.chunksSharedWith (original), c.fresh);
        expectReadsAs (original, notesOf (1000));
        // No case may reach the original: its notes keep the default velocity of 100, while the
        // cases that write velocities set 1.
        for (const auto& n : original)
            ASSERT_EQ (n.velocity, 100);

        // Once a table or chunk is the copy's own, it is written where it is.
        if (! copy.empty())
        {
            // The case's write has already given the copy its own table, but the last chunk may
            // still be shared. After "first note" three chunks are shared; the first write here
            // brings that to two, and the second must leave it at two.
            const auto* storage = copy.storage();
            copy.edit().back().midiNote = 1;
            const auto shared = copy.chunksSharedWith (original);
            copy.edit().back().midiNote = 2;
            EXPECT_EQ (copy.storage(), storage);
            EXPECT_EQ (copy.chunksSharedWith (original), shared);
        }
    }
}

TEST (ClipNoteChunks, SmallChunksJoinTheirNeighbours)
{
    // 257 notes: a full chunk and one of a single note. Erasing most of the
    // first leaves one chunk of what is left.
    ClipNotes notes (notesOf ((int) full + 1));
    ASSERT_EQ (notes.chunkCount(), 2u);
    std::vector<std::size_t> gone;
    // Erases positions 0 to 250, which leaves 5 notes in the first chunk. With the single note of
    // the second that makes 6, few enough for one chunk.
    for (std::size_t i = 0; i + 5 < full; ++i)
        gone.push_back (i);
    notes.edit().erase (gone);
    EXPECT_EQ (notes.chunkCount(), 1u);
    auto plain = notesOf ((int) full + 1);
    plain.erase (plain.begin(), plain.begin() + (std::ptrdiff_t) gone.size());
    expectReadsAs (notes, plain);

    // Erasing everything leaves no chunk, a new revision and nothing to read.
    const auto before = notes.revision();
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < notes.size(); ++i)
        all.push_back (i);
    notes.edit().erase (all);
    EXPECT_TRUE (notes.empty());
    EXPECT_EQ (notes.chunkCount(), 0u);
    EXPECT_NE (notes.revision(), before);
    EXPECT_EQ (notes.begin(), notes.end());
}

TEST (ClipNoteChunks, EmptyListsAndMovesKeepTheRevisionRules)
{
    // Revision 0 belongs to a list that starts out empty, whether made by default or from an empty
    // vector.
    EXPECT_EQ (ClipNotes().revision(), 0u);
    EXPECT_EQ (ClipNotes (std::vector<ClipNote>()).revision(), 0u) << "made empty, as a new list";
    ClipNotes notes (notesOf (600));
    const auto revision = notes.revision();
    EXPECT_NE (revision, 0u);
    const auto* storage = notes.storage();
    // A move hands over the table and its revision without copying a chunk. The list moved from
    // has to be empty at revision 0 and still fit to use, as the lines below read it and write to
    // it.
    ClipNotes taken (std::move (notes));
    EXPECT_TRUE (notes.empty());
    EXPECT_EQ (notes.revision(), 0u);
    EXPECT_EQ (notes.begin(), notes.end());
    EXPECT_EQ (taken.storage(), storage);
    EXPECT_EQ (taken.revision(), revision);
    // Written from empty, as a vector would be.
    notes.edit().push_back (noteOf (1));
    EXPECT_EQ (notes.size(), 1u);
    EXPECT_NE (notes.revision(), 0u);
    // The new contents must not come back under the revision that the moved notes still carry, or
    // two different lists would look the same.
    EXPECT_NE (notes.revision(), revision);
}

namespace
{
// At 256 notes to a chunk this is 32 full chunks.
constexpr std::size_t longRun = 8192; // many chunks long

// Ids and velocities read by position, by walking, and by iterator jumps,
// against the plain vector; one failure a list, so a long list stays cheap.
void expectSameNotes (const ClipNotes& notes, const std::vector<ClipNote>& plain)
{
    ASSERT_EQ (notes.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i)
        if (notes[i].id != plain[i].id || notes[i].velocity != plain[i].velocity)
        {
            // Reports the first difference and gives up on this list, as one misplaced note would
            // otherwise fail at every position after it.
            ADD_FAILURE() << "indexed, at " << i << " of " << plain.size();
            return;
        }
    std::size_t i = 0;
    for (auto it = notes.begin(); it != notes.end(); ++it, ++i)
        if (it->id != plain[i].id)
        {
            ADD_FAILURE() << "walked, at " << i;
            return;
        }
    EXPECT_EQ (i, plain.size());
    for (std::size_t k = 0; k < plain.size(); k += 997)
        ASSERT_EQ ((notes.begin() + (std::ptrdiff_t) k)->id, plain[k].id) << "jumped to " << k;
    // Every chunk but the last holds `least` notes.
    EXPECT_LE (notes.chunkCount(), plain.size() / least + 1);
}
} // namespace

// Long lists, written by bursts of inserts in one place that split chunk
// after chunk and long erased runs that empty many at once, with copies held
// across.
TEST (ClipNoteChunks, RandomWritesToLongListsFollowAVector)
{
    std::mt19937 rng (83);
    // This makes 24,576 notes, or 96 full chunks.
    const int firstCount = 3 * (int) longRun;
    ClipNotes notes (notesOf (firstCount));
    auto plain = notesOf (firstCount);
    int nextId = 100000;
    struct Held
    {
        ClipNotes copy;
        std::vector<ClipNote> plain;
    };
    std::vector<Held> held;
    for (int step = 0; step < 100; ++step)
    {
        SCOPED_TRACE (step);
        if (rng() % 3 == 0)
        {
            held.push_back ({ notes, plain });
            if (held.size() > 3)
                held.erase (held.begin() + (std::ptrdiff_t) (rng() % held.size()));
        }
        const auto size = plain.size();
        // Kinds 4 and 5 mostly fail their second draw and, like kind 6, end in the resize at the
        // bottom, which only shortens. That offsets the bursts and appends.
        const auto kind = rng() % 7;
        if (kind == 0 && size > 0)
            for (int k = 0; k < 20; ++k)
            {
                const auto at = rng() % size;
                notes.edit()[at].velocity = plain[at].velocity = (int) (rng() % 128);
            }
        else if (kind == 1)
        {
            // A burst near one place: it splits the chunks it lands in again and again.
            const auto around = rng() % (size + 1);
            // Up to 2,048 inserts within 64 positions, far more than a chunk holds. The position
            // is cut to the present size, which grows with each insert.
            const auto burst = 1 + rng() % (longRun / 4);
            for (std::size_t k = 0; k < burst; ++k)
            {
                const auto at = std::min (plain.size(), around + rng() % 64);
                const auto note = noteOf (nextId++);
                notes.edit().insert (at, note);
                plain.insert (plain.begin() + (std::ptrdiff_t) at, note);
            }
        }
        else if (kind == 2 && size > 0)
        {
            // A run that may empty many chunks, or scattered notes.
            std::vector<std::size_t> gone;
            if (rng() % 2 == 0)
            {
                const auto first = rng() % size;
                // A run of up to 16,384 notes, as many as 64 full chunks, can go in one erase. The
                // other branch picks up to 300 single notes, which may touch a great many chunks
                // without emptying them.
                const auto last = std::min (size, first + 1 + rng() % (2 * longRun));
                for (auto i = first; i < last; ++i)
                    gone.push_back (i);
            }
            else
                gone = positionsOf (rng, size, 1 + rng() % 300);
            notes.edit().erase (gone);
            for (auto k = gone.size(); k-- > 0;)
                plain.erase (plain.begin() + (std::ptrdiff_t) gone[k]);
        }
        else if (kind == 3)
            for (std::size_t k = 0, n = rng() % 3000; k < n; ++k)
            {
                const auto note = noteOf (nextId++);
                notes.edit().push_back (note);
                plain.push_back (note);
            }
        else if (kind == 4 && rng() % 6 == 0)
        {
            const auto count = (int) (rng() % (4 * longRun));
            notes = notesOf (count, nextId);
            plain = notesOf (count, nextId);
            nextId += count;
        }
        else if (kind == 5 && rng() % 4 == 0)
        {
            const auto velocity = (int) (rng() % 128);
            for (auto& n : notes.edit())
                n.velocity = velocity;
            for (auto& n : plain)
                n.velocity = velocity;
        }
        else if (size > 0)
        {
            // The new size is always below the old one and can be 0, so the steps after it may
            // start from an empty list.
            const auto to = rng() % size;
            notes.edit().resize (to);
            plain.resize (to);
        }
        expectSameNotes (notes, plain);
        for (const auto& h : held)
            expectSameNotes (h.copy, h.plain);
    }
}

// Writes that leave every chunk in place move the starts of the chunks after
// them by the count written; the lookup then changes only where a start moved
// across a step. Runs erased within a chunk just under, at and just over a
// step's length, and lone inserts and erases, on chunks of mixed sizes whose
// starts fall on and off the steps, with copies held across.
TEST (ClipNoteChunks, WritesThatMoveTheLaterChunksFollowAVector)
{
    std::mt19937 rng (97);
    ClipNotes notes (notesOf ((int) longRun));
    auto plain = notesOf ((int) longRun);
    int nextId = 200000;
    // One insert into each full chunk splits it: chunks of 128 and 129.
    for (auto at = plain.size(); at > 0; at -= std::min (at, full))
    {
        // Going from the back, each insert lands on the last position of a chunk not yet touched:
        // 8191, then 7935, down to 255. From the front, each insert would move the later edges by
        // one.
        const auto note = noteOf (nextId++);
        notes.edit().insert (at - 1, note);
        plain.insert (plain.begin() + (std::ptrdiff_t) (at - 1), note);
    }
    // With 32 chunks to begin with, more than 63 means at least 64, so the splits did take place.
    ASSERT_GT (notes.chunkCount(), 2 * longRun / full - 1);
    const std::size_t runs[] = { 1, 2, least - 1, least, least + 1, 2 * least - 1, 2 * least, 2 * least + 1 };
    std::vector<std::pair<ClipNotes, std::vector<ClipNote>>> held;
    for (int step = 0; step < 400; ++step)
    {
        SCOPED_TRACE (step);
        if (rng() % 5 == 0)
        {
            // Here the oldest copy is dropped, so each one is checked against later writes until
            // three newer ones are held.
            held.emplace_back (notes, plain);
            if (held.size() > 3)
                held.erase (held.begin());
        }
        const auto size = plain.size();
        const auto kind = rng() % 4;
        if (kind == 0 && size > 0)
        {
            const auto run = std::min (size, runs[rng() % std::size (runs)]);
            // The run is no longer than the list, and this range lets it begin at the first note
            // and end at the last.
            const auto first = rng() % (size - run + 1);
            std::vector<std::size_t> gone;
            for (auto i = first; i < first + run; ++i)
                gone.push_back (i);
            notes.edit().erase (gone);
            plain.erase (plain.begin() + (std::ptrdiff_t) first, plain.begin() + (std::ptrdiff_t) (first + run));
        }
        else if (kind == 1 && size > 0)
        {
            const auto at = rng() % size;
            notes.edit().erase (at);
            plain.erase (plain.begin() + (std::ptrdiff_t) at);
        }
        else if (kind == 2 && size > 0)
        {
            // Up to three notes in different places move the later chunks by different amounts:
            // those after the first by one, those after the second by two.
            const auto gone = positionsOf (rng, size, 1 + rng() % 3);
            notes.edit().erase (gone);
            for (auto k = gone.size(); k-- > 0;)
                plain.erase (plain.begin() + (std::ptrdiff_t) gone[k]);
        }
        else
            for (std::size_t k = 0, n = 1 + rng() % 70; k < n; ++k)
            {
                // The size is read anew for each insert, since the list has grown by one since the
                // last.
                const auto at = rng() % (plain.size() + 1);
                const auto note = noteOf (nextId++);
                notes.edit().insert (at, note);
                plain.insert (plain.begin() + (std::ptrdiff_t) at, note);
            }
        expectSameNotes (notes, plain);
        for (const auto& [copy, copied] : held)
            expectSameNotes (copy, copied);
    }
    EXPECT_LE (notes.chunkCount(), plain.size() / least + 1);
}
