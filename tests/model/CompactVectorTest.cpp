/*
 * Checks a vector that is one pointer wide against std::vector, first by random operations applied
 * to both and then by fixed cases for the empty state, iteration and capacity. Each random step
 * picks one operation, performs it on both containers and passes them to expectSame. The seeds are
 * fixed, so a reported step number leads to the same operation on the next run. Only contents have
 * to agree with std::vector; capacities are not compared between the two.
 */
#include "model/CompactVector.h"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Sonvale::CompactVector;

// A failed ASSERT returns from this function only, and followVector goes on with its loop. One
// mismatch can therefore be reported again at later steps, and the first step number is the one to
// look at.
template <typename T>
void expectSame (const CompactVector<T>& compact, const std::vector<T>& reference, int step)
{
    ASSERT_EQ (compact.size(), reference.size()) << "step " << step;
    ASSERT_EQ (compact.empty(), reference.empty()) << "step " << step;
    ASSERT_TRUE (compact == reference) << "step " << step;
    ASSERT_TRUE (compact.toVector() == reference) << "step " << step;
    ASSERT_GE (compact.capacity(), compact.size());
    // front and back need an element. The sizes were found equal above, so a filled reference
    // means compact is filled too.
    if (! reference.empty())
    {
        ASSERT_EQ (compact.front(), reference.front()) << "step " << step;
        ASSERT_EQ (compact.back(), reference.back()) << "step " << step;
    }
}

// The same random operations on a CompactVector and a std::vector, compared
// after every step: growth, inserts and erases anywhere (ranges taken from the
// vector itself included), resizes both ways, copies, moves, swaps and
// assignment from a std::vector.
template <typename T, typename Make>
void followVector (unsigned seed, Make make)
{
    std::mt19937 rng (seed);
    CompactVector<T> compact;
    std::vector<T> reference;
    for (int step = 0; step < 6000; ++step)
    {
        // The size before the operation, which bounds the positions drawn in this step.
        const auto n = reference.size();
        // Yields 0 to n inclusive, so the end is a possible position and an empty vector gives 0.
        const auto anywhere = [&] { return (size_t) (rng() % (n + 1)); };
        const T value = make (rng());
        switch (rng() % 14)
        {
            case 0:
            case 1: compact.push_back (value); reference.push_back (value); break;
            // Writes the same value again through the returned reference, which must refer to the
            // new element even if the append moved the storage.
            case 2: compact.emplace_back (value) = value; reference.emplace_back (value); break;
            case 3:
            {
                const auto at = anywhere();
                const auto a = compact.insert (compact.begin() + (std::ptrdiff_t) at, value);
                reference.insert (reference.begin() + (std::ptrdiff_t) at, value);
                // begin() is read again because the insert may have moved the elements to another
                // block.
                ASSERT_EQ (a, compact.begin() + (std::ptrdiff_t) at);
                break;
            }
            case 4:
            {
                const auto at = anywhere();
                // From 0 to 3 copies; a count of zero must leave the vector as it was.
                const auto count = (size_t) (rng() % 4);
                compact.insert (compact.begin() + (std::ptrdiff_t) at, count, value);
                reference.insert (reference.begin() + (std::ptrdiff_t) at, count, value);
                break;
            }
            case 5:
            {
                // A range of the vector itself inserted into it.
                const auto from = anywhere();
                // Keeps the range within bounds: with n = 10 and from = 7 the remainder is 0 to 3,
                // so to lies between 7 and 10. With from = n the range is empty.
                const auto to = from + (size_t) (rng() % (n - from + 1));
                const auto at = anywhere();
                compact.insert (compact.begin() + (std::ptrdiff_t) at, compact.begin() + (std::ptrdiff_t) from, compact.begin() + (std::ptrdiff_t) to);
                // std::vector does not allow a range of its own elements as the source of an
                // insert, so the reference takes a copy first.
                const std::vector<T> range (reference.begin() + (std::ptrdiff_t) from, reference.begin() + (std::ptrdiff_t) to);
                reference.insert (reference.begin() + (std::ptrdiff_t) at, range.begin(), range.end());
                break;
            }
            case 6:
                if (n > 0)
                {
                    // Needs n > 0, since a remainder by zero is undefined. Erasing the last
                    // element must return the new end.
                    const auto at = (size_t) (rng() % n);
                    const auto next = compact.erase (compact.begin() + (std::ptrdiff_t) at);
                    reference.erase (reference.begin() + (std::ptrdiff_t) at);
                    ASSERT_EQ (next, compact.begin() + (std::ptrdiff_t) at);
                }
                break;
            case 7:
            {
                const auto from = anywhere();
                const auto to = from + (size_t) (rng() % (n - from + 1));
                compact.erase (compact.begin() + (std::ptrdiff_t) from, compact.begin() + (std::ptrdiff_t) to);
                reference.erase (reference.begin() + (std::ptrdiff_t) from, reference.begin() + (std::ptrdiff_t) to);
                break;
            }
            case 8:
            {
                // From 0 to 39, so the vector may shrink, grow or keep its size. Without a value,
                // added elements must be value-initialised as in std::vector, such as 0 or an
                // empty string.
                const auto size = (size_t) (rng() % 40);
                if (rng() % 2 == 0)
                {
                    compact.resize (size);
                    reference.resize (size);
                }
                else
                {
                    compact.resize (size, value);
                    reference.resize (size, value);
                }
                break;
            }
            case 9:
                if (n > 0)
                {
                    const auto at = (size_t) (rng() % n);
                    compact[at] = value;
                    reference[at] = value;
                    compact.pop_back();
                    reference.pop_back();
                }
                break;
            case 10:
            {
                // Copy and move round trips leave the source as std::vector would.
                CompactVector<T> copy (compact);
                expectSame (copy, reference, step);
                CompactVector<T> moved (std::move (copy));
                EXPECT_TRUE (copy.empty());
                // Copies, because moved is an lvalue here, and so moved still has its content for
                // the move assignment below. The swap exchanges equal contents, which is why
                // reference is not touched in this case.
                compact = moved;
                CompactVector<T> other;
                other = std::move (moved);
                EXPECT_TRUE (moved.empty());
                compact.swap (other);
                break;
            }
            case 11:
                // Clears in about one of eight draws. Otherwise it reserves 0 to 63 places, often
                // fewer than are already there, and the contents must not change either way.
                if (rng() % 8 == 0)
                {
                    compact.clear();
                    reference.clear();
                }
                else
                    compact.reserve ((size_t) (rng() % 64));
                break;
            case 12:
            {
                // Assigned from a std::vector and from a range of itself.
                compact = reference;
                const auto from = anywhere();
                // Keeps the tail of the vector, read from the very storage being assigned to. With
                // four elements and from = 1 the last three remain, which the reference reaches by
                // erasing its first element.
                compact.assign (compact.begin() + (std::ptrdiff_t) from, compact.end());
                reference.erase (reference.begin(), reference.begin() + (std::ptrdiff_t) from);
                break;
            }
            case 13:
                compact.shrink_to_fit();
                break;
        }
        expectSame (compact, reference, step);
    }
}

TEST (CompactVector, FollowsStdVectorUnderRandomOperations)
{
    followVector<int> (1, [] (unsigned r) { return (int) (r % 1000); });
    // Non-trivial elements: moved, not copied bytewise, and destroyed.
    followVector<std::string> (2, [] (unsigned r) { return std::string (r % 40, (char) ('a' + r % 26)); });
    followVector<std::vector<std::pair<float, float>>> (3, [] (unsigned r) {
        return std::vector<std::pair<float, float>> (r % 5, { (float) (r % 7), 0.5f });
    });
    // std::vector<bool> packs its elements into bits, so the conversions and comparisons with it
    // cannot treat it as a plain array of bool.
    followVector<bool> (4, [] (unsigned r) { return r % 3 == 0; });
}

TEST (CompactVector, IsOnePointerAndReadsAsAContiguousRange)
{
    // Leaves no room in the object for a size or capacity beside the pointer.
    static_assert (sizeof (CompactVector<double>) == sizeof (void*));
    static_assert (sizeof (CompactVector<std::vector<int>>) == sizeof (void*));

    const CompactVector<int> empty;
    EXPECT_EQ (empty.data(), nullptr);
    EXPECT_EQ (empty.begin(), empty.end());
    EXPECT_THROW (empty.at (0), std::out_of_range);

    CompactVector<int> values { 3, 1, 2 };
    const std::span<const int> view (values);
    ASSERT_EQ (view.size(), 3u);
    EXPECT_EQ (view.data(), values.data());
    EXPECT_EQ (std::vector<int> (values.rbegin(), values.rend()), (std::vector<int> { 2, 1, 3 }));
    EXPECT_EQ (static_cast<std::vector<int>> (values), (std::vector<int> { 3, 1, 2 }));
    // The shorter list is a prefix of the longer one, so a comparison that ignored the lengths
    // would wrongly find them equal.
    EXPECT_TRUE (values != (std::vector<int> { 3, 1 }));
    EXPECT_TRUE ((std::vector<int> { 3, 1, 2 }) == values);
    EXPECT_EQ (values.at (2), 2);

    // Growth from an element of the vector itself.
    for (int k = 0; k < 100; ++k)
        values.push_back (values.front());
    // The three initial values plus 100 copies of the first. An append that released the old block
    // before reading its argument could go wrong here.
    EXPECT_EQ (values.size(), 103u);
    EXPECT_EQ (values.back(), 3);
}

TEST (CompactVector, RangeAndCountInsertsGrowOnlyWhenTheElementsDoNotFit)
{
    // A list filled and cleared over and over (a note's bend under a drawing
    // tool) keeps one block instead of doubling it on every insert.
    CompactVector<double> values;
    const std::vector<double> ten (10, 1.5);
    values.insert (values.end(), ten.begin(), ten.end());
    // Read from the vector instead of assumed to be ten, since the first insert may reserve more.
    const auto capacity = values.capacity();
    for (int round = 0; round < 200; ++round)
    {
        values.clear();
        values.insert (values.end(), ten.begin(), ten.end());
        // Inserts nothing, and must not grow even when the ten elements fill the block exactly.
        values.insert (values.begin(), 0u, 2.0);
    }
    EXPECT_EQ (values.capacity(), capacity);
    values.clear();
    values.insert (values.end(), 5u, 2.0);
    EXPECT_EQ (values.capacity(), capacity);
    values.insert (values.end(), ten.begin(), ten.end()); // 15 elements: now it grows
    EXPECT_GE (values.capacity(), 15u);
    EXPECT_EQ (values.size(), 15u);
    // Index 4 is the last of the five old elements and 14 the last of the ten new ones, so both
    // parts must have survived the growth in order.
    EXPECT_EQ (values[4], 2.0);
    EXPECT_EQ (values[14], 1.5);
}
} // namespace
