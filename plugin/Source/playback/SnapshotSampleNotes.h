#pragma once

// The notes of a render snapshot that carry a sample, in list order: the
// snapshot's index of them when it has one, else every whole note (a
// snapshot made by hand; a note with a sample always has its whole note). Lets a block look for sample overlays at the cost of the sample
// notes instead of the whole project. Audio thread: no allocation.

#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"

#include <cstddef>

namespace Playback
{
class SnapshotSampleNotes
{
public:
    explicit SnapshotSampleNotes (const Sonvale::harmony::FrequencySnapshot& s) noexcept : snapshot (s) {}

    class Iterator
    {
    public:
        Iterator (const Sonvale::harmony::FrequencySnapshot& s, size_t at) noexcept : snapshot (&s), position (at) { skip(); }
        const Sonvale::Note& operator*() const noexcept { return snapshot->wholeNotes[noteIndex()]; }
        Iterator& operator++() noexcept
        {
            ++position;
            skip();
            return *this;
        }
        bool operator!= (const Iterator& other) const noexcept { return position != other.position; }

    private:
        size_t noteIndex() const noexcept { return snapshot->sampleNotesIndexed ? snapshot->sampleNotes[position] : position; }
        // Past stale positions (an index never names a missing note, but a block must not trust it).
        void skip() noexcept
        {
            while (position < count (*snapshot) && noteIndex() >= snapshot->wholeNotes.size())
                ++position;
        }
        const Sonvale::harmony::FrequencySnapshot* snapshot;
        size_t position;
    };

    Iterator begin() const noexcept { return Iterator (snapshot, 0); }
    Iterator end() const noexcept { return Iterator (snapshot, count (snapshot)); }

private:
    static size_t count (const Sonvale::harmony::FrequencySnapshot& s) noexcept
    {
        return s.sampleNotesIndexed ? s.sampleNotes.size() : s.wholeNotes.size();
    }
    const Sonvale::harmony::FrequencySnapshot& snapshot;
};
} // namespace Playback
