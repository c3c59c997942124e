#pragma once

// The notes that sound at a beat, found through the notes' start-order index
// instead of a walk over every note: only the notes that start within the
// longest note's length before the beat are looked at, so a block costs what
// sounds near it, not the size of the project. The result is what a walk of
// the whole list gives: the sounding notes in list order, the first `limit`
// of them.
//
// Threads: one instance per reader (the audio thread); no allocation, no lock.
// The longest length is given by the list's maker, or worked out again when
// the list's generation changes (one walk per new list instead of one per block).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Sonvale::grid
{
class SoundingNoteWindow
{
public:
    static constexpr std::size_t room = 1024;

    static bool soundsAt (double start, double length, bool muted, double beat) noexcept
    {
        return ! muted && start <= beat && beat < start + length;
    }

    // byStart: positions in notes by start beat (a list that does not cover
    // the notes falls back to the walk); generation: changes whenever the
    // notes do. `visit` gets each sounding note.
    template <typename Notes, typename ByStart, typename Visit>
    void forEach (const Notes& notes, const ByStart& byStart, std::uint64_t generation,
                  double beat, std::size_t limit, Visit&& visit) noexcept
    {
        limit = std::min (limit, room);
        if (limit == 0 || notes.empty())
            return;
        if (byStart.size() != notes.size())
        {
            std::size_t found = 0;
            for (const auto& n : notes)
                if (found < limit && soundsAt (n.startBeat, n.lengthBeats, n.muted, beat))
                {
                    visit (n);
                    ++found;
                }
            return;
        }
        if (! seen || generation != seenGeneration)
        {
            longest = longestLength (notes);
            seen = true;
            seenGeneration = generation;
        }
        scan (notes, byStart, longest, beat, limit, visit);
    }

    // The same with the longest note length already known (worked out where
    // the notes were made, so a new list costs the block no walk). A list
    // that does not cover the notes, or an unknown (negative) length, takes
    // the form above's walks.
    template <typename Notes, typename ByStart, typename Visit>
    void forEach (const Notes& notes, const ByStart& byStart, double longestKnown,
                  std::uint64_t generation, double beat, std::size_t limit, Visit&& visit) noexcept
    {
        if (! (longestKnown >= 0.0) || byStart.size() != notes.size())
        {
            forEach (notes, byStart, generation, beat, limit, visit);
            return;
        }
        limit = std::min (limit, room);
        if (limit == 0 || notes.empty())
            return;
        scan (notes, byStart, longestKnown, beat, limit, visit);
    }

    // The longest length in the list (0 when none; NaN lengths never sound
    // and count for nothing; an infinite one makes every earlier start count).
    template <typename Notes>
    static double longestLength (const Notes& notes) noexcept
    {
        double result = 0.0;
        for (const auto& n : notes)
            if (n.lengthBeats > result)
                result = n.lengthBeats;
        return result;
    }

private:
    template <typename Notes, typename ByStart, typename Visit>
    void scan (const Notes& notes, const ByStart& byStart, double longestLength,
               double beat, std::size_t limit, Visit&& visit) noexcept
    {
        // A note that sounds started less than the longest length before the
        // beat; the margin covers the rounding of start + length.
        const double from = beat - longestLength - 1.0e-3;
        auto it = std::lower_bound (byStart.begin(), byStart.end(), from,
                                    [&notes] (std::size_t p, double v) { return (double) notes[p].startBeat < v; });
        std::size_t count = 0;
        for (; it != byStart.end() && (double) notes[*it].startBeat <= beat; ++it)
        {
            const auto& n = notes[*it];
            if (! soundsAt (n.startBeat, n.lengthBeats, n.muted, beat))
                continue;
            // A max-heap of positions keeps the first `limit` in list order.
            const auto position = (std::uint32_t) *it;
            if (count < limit)
            {
                picked[count++] = position;
                std::push_heap (picked.begin(), picked.begin() + (std::ptrdiff_t) count);
            }
            else if (position < picked[0])
            {
                std::pop_heap (picked.begin(), picked.begin() + (std::ptrdiff_t) count);
                picked[count - 1] = position;
                std::push_heap (picked.begin(), picked.begin() + (std::ptrdiff_t) count);
            }
        }
        std::sort (picked.begin(), picked.begin() + (std::ptrdiff_t) count);
        for (std::size_t i = 0; i < count; ++i)
            visit (notes[picked[i]]);
    }

    bool seen = false;
    std::uint64_t seenGeneration = 0;
    double longest = 0.0;
    std::array<std::uint32_t, room> picked {};
};
} // namespace Sonvale::grid
