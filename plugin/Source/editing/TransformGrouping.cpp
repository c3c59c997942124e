/*
 * Cuts notes into chords and spreads pulses over steps. Both grouping functions sort a copy of the
 * pointer list by start, then sweep it once, closing the current group when the next note does not
 * belong. The groups point at the caller's own notes, so those must outlive them.
 * euclideanPulseIndices reads its pattern from bjorklund and turns it into rotated positions.
 */
#include "editing/TransformGrouping.h"

#include <algorithm>

namespace TransformGrouping
{
namespace
{
// Reorders only the copied pointers; notes with equal starts come out in no fixed order.
std::vector<Sonvale::Note*> sortedByStart (const std::vector<Sonvale::Note*>& notes)
{
    auto sorted = notes;
    std::sort (sorted.begin(), sorted.end(),
               [] (const Sonvale::Note* a, const Sonvale::Note* b) { return a->startBeat < b->startBeat; });
    return sorted;
}
} // namespace

std::vector<Group> groupBySameStart (const std::vector<Sonvale::Note*>& notes, float tolerance)
{
    std::vector<Group> groups;
    if (notes.empty())
        return groups;
    const auto sorted = sortedByStart (notes);
    Group current { sorted.front() };
    for (std::size_t i = 1; i < sorted.size(); ++i)
    {
        // Measured from the previous note, not the group's first, so a group can span more than
        // the tolerance: starts 0, 0.25, 0.5 and 1 with tolerance 0.25 give {0, 0.25, 0.5} and
        // {1}.
        const float gap = sorted[i]->startBeat - sorted[i - 1]->startBeat;
        // A NaN gap fails the test and opens a group.
        if (gap <= tolerance)
        {
            current.push_back (sorted[i]);
            continue;
        }
        groups.push_back (std::move (current));
        current = { sorted[i] };
    }
    groups.push_back (std::move (current));
    return groups;
}

std::vector<Group> groupByOverlap (const std::vector<Sonvale::Note*>& notes)
{
    std::vector<Group> groups;
    if (notes.empty())
        return groups;
    const auto sorted = sortedByStart (notes);
    Group current { sorted.front() };
    float groupEnd = sorted.front()->startBeat + sorted.front()->lengthBeats;
    for (std::size_t i = 1; i < sorted.size(); ++i)
    {
        auto* note = sorted[i];
        const float end = note->startBeat + note->lengthBeats;
        if (groupEnd > note->startBeat)
        {
            current.push_back (note);
            // The maximum keeps a long note's end when a shorter one follows: with notes 0 to 4
            // and 1 to 2, a note at 3 still joins.
            groupEnd = std::max (groupEnd, end);
            continue;
        }
        groups.push_back (std::move (current));
        current = { note };
        groupEnd = end;
    }
    groups.push_back (std::move (current));
    return groups;
}

std::vector<bool> bjorklund (int steps, int pulses)
{
    if (steps <= 0)
        return {};
    if (pulses >= steps)
        return std::vector<bool> ((std::size_t) steps, true);
    if (pulses <= 0)
        return std::vector<bool> ((std::size_t) steps, false);

    std::vector<std::vector<bool>> sequences ((std::size_t) steps);
    for (int i = 0; i < steps; ++i)
        sequences[(std::size_t) i] = { i < pulses };
    // Each round appends sequences from the back to those at the front until at most one differs
    // from the first. For 8 steps and 3 pulses, 1 1 1 0 0 0 0 0 becomes 10 10 10 0 0, then 100 100
    // 10, read out as 10010010.
    for (;;)
    {
        const auto first = sequences.front();
        const auto same = (std::size_t) std::count (sequences.begin(), sequences.end(), first);
        const std::size_t different = sequences.size() - same;
        if (different <= 1)
            break;
        const std::size_t k = std::min (different, same);
        for (std::size_t i = 0; i < k; ++i)
        {
            const auto& tail = sequences[sequences.size() - 1 - i];
            sequences[i].insert (sequences[i].end(), tail.begin(), tail.end());
        }
        sequences.resize (sequences.size() - k);
    }
    std::vector<bool> pattern;
    pattern.reserve ((std::size_t) steps);
    for (const auto& sequence : sequences)
        pattern.insert (pattern.end(), sequence.begin(), sequence.end());
    return pattern;
}

std::vector<int> euclideanPulseIndices (int steps, int pulses, int rotation)
{
    const auto pattern = bjorklund (steps, pulses);
    std::vector<int> indices;
    if (pattern.empty())
        return indices;
    const int n = (int) pattern.size();
    // The second modulo brings negative rotations into range: -1 of 8 becomes 7. With 8 steps, 3
    // pulses and rotation 1, the set steps 0, 3, 6 are reported as 2, 5, 7.
    const int r = ((rotation % n) + n) % n;
    for (int j = 0; j < n; ++j)
        if (pattern[(std::size_t) ((j + r) % n)])
            indices.push_back (j);
    return indices;
}
} // namespace TransformGrouping
