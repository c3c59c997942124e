/*
 * Builds lists of notes cut into chunks of various sizes, keeps the same notes in one plain
 * vector, and checks that a view over either one reads back exactly the vector's notes. The test
 * makes both from the same ids, layOut turns the chunks into the lookup tables the view reads, and
 * expectSameNotes compares a view with the vector. The layout holds bare pointers into the chunks,
 * so they have to be complete before layOut runs and stay untouched while the view is in use.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "model/NoteListView.h"

// A view over a vector and one over the same notes cut into chunks (sizes
// at the lookup's edges: chunks of exactly leastNotes, full chunks, a short
// last chunk, one chunk) read the same notes in every way a reader may:
// by position, by iterator steps and jumps, by span, and back from an address.

namespace
{
using Sonvale::Note;
using Sonvale::NoteChunkLayout;
using Sonvale::NoteListView;

constexpr std::size_t least = NoteChunkLayout::leastNotes;

// The layout of these chunks, as a chunked list keeps it.
NoteChunkLayout layOut (const std::vector<std::vector<Note>>& chunks)
{
    NoteChunkLayout l;
    std::uint32_t at = 0;
    for (const auto& c : chunks)
    {
        l.entries.push_back ({ c.data(), at });
        at += (std::uint32_t) c.size();
    }
    // A closing entry with no notes carries the total, so each real chunk ends where the next
    // entry starts. Sizes 256, 256, 256, 3 give starts 0, 256, 512, 768 and a closing 771.
    l.entries.push_back ({ nullptr, at });
    std::size_t c = 0;
    for (std::uint32_t p = 0; p < at; p += (std::uint32_t) least)
    {
        // Stays in bounds without a check on c, because p is below the total and the closing
        // entry's start is that total.
        while (l.entries[c + 1].start <= p)
            ++c;
        l.steps.push_back ((std::uint32_t) c);
    }
    return l;
}

void expectSameNotes (const NoteListView& view, const std::vector<Note>& plain, std::mt19937& rng)
{
    ASSERT_EQ (view.size(), plain.size());
    ASSERT_EQ (view.empty(), plain.empty());
    for (std::size_t i = 0; i < plain.size(); ++i)
    {
        ASSERT_EQ (view[i].id, plain[i].id) << "position " << i;
        ASSERT_EQ (view.positionOf (&view[i]), i);
    }
    std::size_t i = 0;
    for (auto it = view.begin(); it != view.end(); ++it, ++i)
    {
        ASSERT_EQ (it->id, plain[i].id) << "position " << i;
        ASSERT_EQ (it.position(), i);
    }
    EXPECT_EQ (i, plain.size());
    EXPECT_EQ (view.end() - view.begin(), (std::ptrdiff_t) plain.size());
    // Lives on the stack outside every chunk, so its address has no position, even in an empty
    // view.
    Note stranger;
    EXPECT_EQ (view.positionOf (&stranger), SIZE_MAX);

    std::vector<int> spanIds;
    view.forEachSpan ([&] (const Note* a, const Note* b, std::size_t at) {
        // Spans must arrive in order with no gap or overlap, however the view splits them.
        EXPECT_EQ (at, spanIds.size());
        for (; a != b; ++a)
            spanIds.push_back (a->id);
    });
    ASSERT_EQ (spanIds.size(), plain.size());
    for (std::size_t k = 0; k < plain.size(); ++k)
        ASSERT_EQ (spanIds[k], plain[k].id);
    const auto copy = view.toVector();
    ASSERT_EQ (copy.size(), plain.size());

    // With no notes, size() - 1 below would wrap round to a huge upper bound.
    if (plain.empty())
        return;
    std::uniform_int_distribution<std::size_t> anywhere (0, plain.size() - 1);
    for (int trial = 0; trial < 200; ++trial)
    {
        // A jump lands where single steps would.
        const auto from = anywhere (rng), to = anywhere (rng);
        auto it = view.begin() + (std::ptrdiff_t) from;
        ASSERT_EQ (it->id, plain[from].id);
        // Both ends are cast before subtracting, so a backward jump is negative: from 700 to 10
        // steps by -690.
        it += (std::ptrdiff_t) to - (std::ptrdiff_t) from;
        ASSERT_EQ (it->id, plain[to].id) << from << " -> " << to;
        ASSERT_EQ (it[0].id, plain[to].id);

        const auto first = std::min (from, to), last = std::max (from, to) + 1;
        std::size_t next = first;
        view.forEachSpanIn (first, last, [&] (const Note* a, const Note* b, std::size_t at) {
            EXPECT_EQ (at, next);
            for (; a != b; ++a, ++next)
                EXPECT_EQ (a->id, plain[next].id);
        });
        EXPECT_EQ (next, last);
    }
}
} // namespace

TEST (NoteListView, ChunkedAndContiguousViewsReadTheSameNotes)
{
    const std::vector<std::vector<std::size_t>> cases {
        {},
        { 1 },
        { 256 },
        { least, least, least },
        { 256, 256, 256, 3 },
        { least, 256, least + 1, 200, least },
        { 100, least, 255, 7 },
    };
    std::mt19937 rng (5);
    for (const auto& sizes : cases)
    {
        SCOPED_TRACE (::testing::Message() << sizes.size() << " chunks");
        std::vector<std::vector<Note>> chunks;
        std::vector<Note> plain;
        // Ids run on across chunks, so the note at position p has id p + 1.
        int id = 1;
        for (const auto n : sizes)
        {
            auto& c = chunks.emplace_back();
            for (std::size_t k = 0; k < n; ++k)
            {
                Note note;
                note.id = id++;
                c.push_back (note);
                plain.push_back (note);
            }
        }
        const auto layout = layOut (chunks);
        expectSameNotes (NoteListView (layout, plain.size()), plain, rng);
        expectSameNotes (NoteListView (plain), plain, rng);
    }
}
