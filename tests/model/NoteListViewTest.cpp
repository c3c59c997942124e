#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "model/NoteListView.h"

// A view over a vector reads its notes in every way a reader may: by
// position, by iterator steps and jumps, by span and by stretch, and back
// from an address (an address outside the list is no position).

namespace
{
using Sonvale::Note;
using Sonvale::NoteListView;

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
        ASSERT_EQ (it - view.begin(), (std::ptrdiff_t) i);
    }
    EXPECT_EQ (i, plain.size());
    EXPECT_EQ (view.end() - view.begin(), (std::ptrdiff_t) plain.size());
    Note stranger;
    EXPECT_EQ (view.positionOf (&stranger), SIZE_MAX);

    std::vector<int> spanIds;
    view.forEachSpan ([&] (const Note* a, const Note* b, std::size_t at) {
        EXPECT_EQ (at, spanIds.size());
        for (; a != b; ++a)
            spanIds.push_back (a->id);
    });
    ASSERT_EQ (spanIds.size(), plain.size());
    for (std::size_t k = 0; k < plain.size(); ++k)
        ASSERT_EQ (spanIds[k], plain[k].id);
    const auto copy = view.toVector();
    ASSERT_EQ (copy.size(), plain.size());

    if (plain.empty())
        return;
    std::uniform_int_distribution<std::size_t> anywhere (0, plain.size() - 1);
    for (int trial = 0; trial < 200; ++trial)
    {
        // A jump lands where single steps would.
        const auto from = anywhere (rng), to = anywhere (rng);
        auto it = view.begin() + (std::ptrdiff_t) from;
        ASSERT_EQ (it->id, plain[from].id);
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

TEST (NoteListView, ReadsTheVectorsNotesEveryWay)
{
    std::mt19937 rng (5);
    for (const std::size_t n : { 0, 1, 3, 64, 257, 1000 })
    {
        SCOPED_TRACE (::testing::Message() << n << " notes");
        std::vector<Note> plain (n);
        for (std::size_t k = 0; k < n; ++k)
            plain[k].id = (int) k + 1;
        expectSameNotes (NoteListView (plain), plain, rng);
    }
}
