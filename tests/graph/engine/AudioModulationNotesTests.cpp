// The sounding notes of a beat found through the start-order index give what
// a walk over every note gives, in the same order, also when the room is
// smaller than what sounds, after the notes change, and for an index that
// does not cover the notes.
#include "graph/engine/AudioModulationNotes.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

namespace
{
struct TestNote
{
    int id = 0;
    float startBeat = 0.0f;
    float lengthBeats = 1.0f;
    bool muted = false;
};

std::vector<int> walk (const std::vector<TestNote>& notes, double beat, std::size_t limit)
{
    std::vector<int> ids;
    for (const auto& n : notes)
        if (ids.size() < limit && Sonvale::grid::SoundingNoteWindow::soundsAt (n.startBeat, n.lengthBeats, n.muted, beat))
            ids.push_back (n.id);
    return ids;
}

std::vector<std::size_t> byStart (const std::vector<TestNote>& notes)
{
    std::vector<std::size_t> order (notes.size());
    std::iota (order.begin(), order.end(), std::size_t { 0 });
    std::stable_sort (order.begin(), order.end(), [&notes] (std::size_t a, std::size_t b) {
        return notes[a].startBeat < notes[b].startBeat
               || (notes[a].startBeat == notes[b].startBeat && notes[a].id < notes[b].id);
    });
    return order;
}

// A small project in no particular list order: short and long notes, equal
// starts, muted ones, a zero-length one and notes on a fine grid.
std::vector<TestNote> project (unsigned seed, int count)
{
    std::mt19937 random (seed);
    std::uniform_int_distribution<int> step (0, 255), length (0, 64), coin (0, 9);
    std::vector<TestNote> notes;
    for (int i = 0; i < count; ++i)
        notes.push_back ({ i + 1, (float) step (random) * 0.125f, (float) length (random) * 0.0625f, coin (random) == 0 });
    notes.push_back ({ count + 1, 3.0f, 24.0f, false }); // one long note
    std::shuffle (notes.begin(), notes.end(), random);
    return notes;
}
} // namespace

TEST (SoundingNoteWindow, FindsWhatAWalkOverEveryNoteFinds)
{
    struct Case
    {
        unsigned seed;
        int notes;
        std::size_t limit;
    };
    const Case cases[] = { { 1, 200, 1024 }, { 2, 400, 3 }, { 3, 50, 1024 }, { 4, 0, 1024 } };
    for (const auto& c : cases)
    {
        auto notes = project (c.seed, c.notes);
        auto index = byStart (notes);
        Sonvale::grid::SoundingNoteWindow window, given;
        std::vector<int> found, foundGiven;
        found.reserve (1024);
        foundGiven.reserve (1024);
        for (std::uint64_t generation = 1; generation <= 2; ++generation)
        {
            for (int b = -4; b <= 300; ++b)
            {
                // Grid beats, exact note ends, and in-between positions.
                const double beat = b * 0.125 + (b % 3 == 0 ? 0.0 : 0.03125 * (b % 3));
                found.clear();
                {
                    zibrotest::ScopedAllocationCounter counter;
                    window.forEach (notes, index, generation, beat, c.limit,
                                    [&found] (const TestNote& n) { found.push_back (n.id); });
                    // The longest length as the list's maker gives it.
                    foundGiven.clear();
                    given.forEach (notes, index, Sonvale::grid::SoundingNoteWindow::longestLength (notes), generation,
                                   beat, c.limit, [&foundGiven] (const TestNote& n) { foundGiven.push_back (n.id); });
                    EXPECT_EQ (counter.allocations(), 0u);
                }
                ASSERT_EQ (found, walk (notes, beat, c.limit)) << "seed " << c.seed << " beat " << beat;
                ASSERT_EQ (foundGiven, found) << "seed " << c.seed << " beat " << beat;
            }
            // A new generation: the notes grew longer.
            for (auto& n : notes)
                n.lengthBeats *= 1.75f;
        }
    }
}

TEST (SoundingNoteWindow, AnIndexThatDoesNotCoverTheNotesFallsBackToTheWalk)
{
    const auto notes = project (7, 60);
    const std::vector<std::size_t> partial { 0, 1, 2 };
    Sonvale::grid::SoundingNoteWindow window;
    for (const double beat : { 0.0, 3.5, 12.25, 40.0 })
    {
        std::vector<int> found;
        window.forEach (notes, partial, 1, beat, 1024, [&found] (const TestNote& n) { found.push_back (n.id); });
        EXPECT_EQ (found, walk (notes, beat, 1024)) << beat;
        // A given length does not make a partial index usable, nor does an unknown one.
        for (const double longest : { 24.0, -1.0 })
        {
            std::vector<int> given;
            window.forEach (notes, partial, longest, 1, beat, 1024, [&given] (const TestNote& n) { given.push_back (n.id); });
            EXPECT_EQ (given, found) << beat << " " << longest;
        }
    }
}
