#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "model/StoredNoteChunks.h"

// The chunked note list against a plain vector after random edits at the
// chunks' edges (runs erased across chunks, notes put into full chunks,
// chunks emptied, whole-list writes through the gathered vector): the same
// notes in the same order through every way the view reads them, chunks
// within their bounds, and notes away from an edit still at their address.

namespace
{
using Sonvale::Note;
using Sonvale::NoteListView;
using Sonvale::StoredNoteChunks;

constexpr std::size_t most = StoredNoteChunks::maxNotes;
constexpr std::size_t least = StoredNoteChunks::leastNotes;

struct Fixture
{
    std::mt19937 rng;
    StoredNoteChunks list;
    std::vector<Note> plain;
    int nextId = 1;

    explicit Fixture (unsigned seed) : rng (seed) {}
    std::size_t pick (std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t> (0, n - 1) (rng); }
    Note fresh()
    {
        Note n;
        n.id = nextId++;
        n.editDetails().lyrics = juce::String (n.id); // a field that owns heap text: relocation must not lose or share it
        return n;
    }
    std::vector<Note> freshRun (std::size_t k)
    {
        std::vector<Note> run;
        for (std::size_t i = 0; i < k; ++i)
            run.push_back (fresh());
        return run;
    }
};

void expectSame (const StoredNoteChunks& list, const std::vector<Note>& plain)
{
    ASSERT_EQ (list.size(), plain.size());
    const auto view = list.view();
    ASSERT_EQ (view.size(), plain.size());
    std::size_t next = 0, spans = 0, shortSpans = 0;
    view.forEachSpan ([&] (const Note* first, const Note* last, std::size_t at) {
        ASSERT_EQ (at, next);
        const auto n = (std::size_t) (last - first);
        EXPECT_GT (n, 0u);
        EXPECT_LE (n, list.isFlat() ? plain.size() : most);
        shortSpans += n < least ? 1 : 0;
        ++spans;
        for (std::size_t k = 0; k < n; ++k)
        {
            ASSERT_EQ (first[k].id, plain[at + k].id) << "position " << at + k;
            ASSERT_EQ (first[k].details().lyrics, plain[at + k].details().lyrics);
            ASSERT_EQ (view.positionOf (first + k), at + k);
            ASSERT_EQ (&view[at + k], first + k);
            ASSERT_EQ (&list[at + k], first + k);
        }
        next += n;
    });
    EXPECT_EQ (next, plain.size());
    // Only the last chunk may hold fewer than the least.
    EXPECT_LE (shortSpans, 1u);
    if (! list.isFlat())
    {
        EXPECT_EQ (list.chunkCount(), spans);
    }
    std::size_t i = 0;
    for (const auto& n : view)
        ASSERT_EQ (n.id, plain[i++].id);
    // Stretches crossing chunk edges.
    const auto a = plain.size() / 3, b = std::min (plain.size(), a + most + 7);
    std::size_t seen = a;
    view.forEachSpanIn (a, b, [&] (const Note* first, const Note* last, std::size_t at) {
        ASSERT_EQ (at, seen);
        for (auto* p = first; p != last; ++p)
            ASSERT_EQ (p->id, plain[seen++].id);
    });
    EXPECT_EQ (seen, b);
}
} // namespace

TEST (StoredNoteChunks, MatchesAPlainVectorAcrossChunkEdges)
{
    for (const unsigned seed : { 2u, 9u, 31u })
    {
        SCOPED_TRACE (::testing::Message() << "seed " << seed);
        Fixture f (seed);
        auto& list = f.list;
        auto& plain = f.plain;
        int inPlace = 0;
        for (int step = 0; step < 900; ++step)
        {
            const auto op = f.pick (10);
            SCOPED_TRACE (::testing::Message() << "step " << step << " op " << op << " count " << plain.size());
            const auto count = plain.size();
            // Where an edit goes: mostly at or next to a chunk's edge.
            const auto edge = [&] (std::size_t upTo) {
                const auto at = f.pick (2) == 0 ? f.pick (upTo + 1) : std::min (upTo, f.pick (upTo / most + 1) * most + f.pick (3));
                return std::min (at, upTo);
            };
            // Addresses of notes well away from the edit, which must not move.
            std::vector<std::pair<std::size_t, const Note*>> far;
            const auto noteFar = [&] (std::size_t editAt, std::size_t span) {
                if (list.isFlat())
                    return;
                for (int k = 0; k < 4 && count > 0; ++k)
                    if (const auto p = f.pick (count); p + 2 * most < editAt || p > editAt + span + 2 * most)
                        far.push_back ({ p, &list[p] });
            };
            if (op <= 2)
            {
                // Appends, sometimes enough to fill the last chunk and start another.
                for (auto k = f.pick (2) == 0 ? 1 : f.pick (2 * most); k > 0; --k)
                {
                    auto n = f.fresh();
                    plain.push_back (n);
                    list.pushBack (n);
                }
            }
            else if (op <= 4 && count > 0)
            {
                // A run erased, from one note to several chunks' worth.
                const auto at = edge (count - 1);
                const auto n = std::min (count - at, f.pick (3) == 0 ? 1 + f.pick (3 * most) : 1 + f.pick (4));
                noteFar (at, n);
                for (auto& [p, address] : far)
                    p = p < at ? p : p - n;
                list.erase (at, at + n);
                plain.erase (plain.begin() + (std::ptrdiff_t) at, plain.begin() + (std::ptrdiff_t) (at + n));
            }
            else if (op == 5 && count > 0)
            {
                // Scattered positions, some in every chunk (now and then only
                // from the middle on, so notes before them must stay put).
                std::vector<std::size_t> picked;
                const auto every = 2 + f.pick (40);
                const auto from = f.pick (2) == 0 ? 0 : f.pick (count);
                for (std::size_t p = from + f.pick (every); p < count; p += 1 + f.pick (every))
                    picked.push_back (p);
                if (! picked.empty())
                    noteFar (picked.front(), count); // only notes before the first erased one stay put
                list.erase (picked);
                for (auto it = picked.rbegin(); it != picked.rend(); ++it)
                    plain.erase (plain.begin() + (std::ptrdiff_t) *it);
            }
            else if (op <= 7)
            {
                // A run put in, into a full chunk or at an edge; now and then more than a chunk holds.
                const auto at = edge (count);
                const auto run = f.freshRun (f.pick (4) == 0 ? 1 + f.pick (2 * most) : 1 + f.pick (3));
                noteFar (at, 0);
                for (auto& [p, address] : far)
                    p = p < at ? p : p + run.size();
                // Into a chunk with room for the run: the notes before it there stay put too.
                const Note* before = nullptr;
                if (! list.isFlat() && at > 0)
                    list.view().forEachSpan ([&] (const Note* first, const Note* last, std::size_t from) {
                        const auto n = (std::size_t) (last - first);
                        const bool holds = at < from + n || (at == count && from + n == count);
                        if (at > from && at <= from + n && holds && n + run.size() <= most)
                            before = &list[at - 1];
                    });
                list.insert (at, run.begin(), run.end());
                if (before != nullptr)
                {
                    EXPECT_EQ (&list[at - 1], before) << "put in place";
                    ++inPlace;
                }
                plain.insert (plain.begin() + (std::ptrdiff_t) at, run.begin(), run.end());
            }
            else if (op == 8 && f.pick (4) == 0)
            {
                // The whole list as one vector, written there, read flat, then cut again.
                auto& all = list.flat();
                if (! all.empty())
                {
                    const auto at = f.pick (all.size());
                    all.erase (all.begin() + (std::ptrdiff_t) at);
                    plain.erase (plain.begin() + (std::ptrdiff_t) at);
                }
                auto n = f.fresh();
                all.push_back (n);
                plain.push_back (n);
                expectSame (list, plain);
                if (f.pick (2) == 0)
                {
                    // Edited while flat: the vector takes the edit.
                    list.erase (0, std::min<std::size_t> (2, plain.size()));
                    plain.erase (plain.begin(), plain.begin() + (std::ptrdiff_t) std::min<std::size_t> (2, plain.size()));
                }
                list.chunked();
            }
            else if (op == 9 && f.pick (10) == 0)
            {
                auto all = plain;
                list.assign (std::move (all));
            }
            expectSame (list, plain);
            for (const auto& [p, address] : far)
                ASSERT_EQ (&list[p], address) << "position " << p;
        }
        EXPECT_GT (inPlace, 20);
    }
}

TEST (StoredNoteChunks, EmptiedAndRefilled)
{
    Fixture f (4);
    for (const std::size_t n : { std::size_t { 1 }, least, most, most + 1, 5 * most + 3 })
    {
        SCOPED_TRACE (::testing::Message() << n << " notes");
        for (std::size_t k = 0; k < n; ++k)
        {
            auto note = f.fresh();
            f.plain.push_back (note);
            f.list.pushBack (note);
        }
        expectSame (f.list, f.plain);
        // Erased from the front one by one: every chunk in turn falls below the least.
        while (f.plain.size() > n / 2)
        {
            f.list.erase (0, 1);
            f.plain.erase (f.plain.begin());
        }
        expectSame (f.list, f.plain);
        f.list.erase (0, f.plain.size());
        f.plain.clear();
        expectSame (f.list, f.plain);
        EXPECT_EQ (f.list.chunkCount(), 0u);
    }
}
