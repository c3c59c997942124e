#pragma once

// The note store's record of what changed since a reader last took it, for
// readers that keep something made from the notes (the render snapshot
// builder): each taking hands out a NoteChangeHint and starts a new period.
// Kept beside the undo capture's own record, so neither reader's timing
// moves the other's reference.
//
// Notes handed out for writing count as changed for one more period, so a
// pointer taken before a taking and written just after is still seen; notes
// written at once (under the lock that a taking holds too) count for the
// period they were written in only.
//
// Threads: the note store's (message thread, note lock held). Plain value.

#include "model/NoteChangeHint.h"
#include "model/NoteSplice.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Sonvale::editing
{
// Marked runs of `runLength` positions moved with the notes by a splice: a
// run at or after it is marked again where it lands (a run cut by it covers
// the whole new stretch). runMarks holds each run's bits, markedRuns the runs
// with any. countAfter: the notes after the splice; no mark lands past them,
// or a last run's marks would spread one run further with every append.
void moveRunMarks (std::vector<std::uint8_t>& runMarks, std::vector<std::uint32_t>& markedRuns, const NoteSplice& next,
                   std::size_t runLength, std::size_t countAfter);

class NoteChangeMarks
{
public:
    // The note at `position` (current positions) may be written; handedOut:
    // it may be written after the next taking too. A run marked so already,
    // with the positions no longer listed, takes nothing more: a cascade
    // marks every note of a large tree in turn.
    void mark (std::size_t position, bool handedOut = true)
    {
        const std::uint8_t bit = handedOut ? 1 : 4;
        const bool listed = handedOut ? positionsNow.known : writtenNow.known;
        if (const auto k = position / runLength; k < runMarks.size() && (runMarks[k] & bit) != 0 && ! listed)
            return;
        markAnew (position, bit);
    }
    // The note at `position` had its key and cents alone written at once,
    // to these: marked as a note written at once, the values kept for the
    // taking's hint (NoteChangeHint::pitches).
    void markPitch (std::size_t position, std::int32_t key, float cents)
    {
        if (pitchesKept)
            keepPitch (position, key, cents);
        if (const auto k = position / runLength; k < runMarks.size() && (runMarks[k] & pitchBit) != 0 && ! writtenNow.known)
            return;
        markAnew (position, pitchBit);
    }
    // markPitch for each of these writes in turn, as many calls record them
    // (the kept list takes them whole).
    void markPitches (const std::vector<NoteChangeHint::PitchWrite>& writes);
    // Room for `count` more pitch writes (a cascade that knows its notes).
    void reservePitches (std::size_t count) noexcept
    {
        if (! pitchesKept)
            return;
        try
        {
            pitches.reserve (pitches.size() + count);
        }
        catch (...) // each write then finds room as it comes, or drops the list
        {
        }
    }
    // Notes at [at, at + removed) (current positions) became `inserted`
    // notes; the marks after them move along. countAfter: the notes after it.
    void splice (const NoteSplice& next, std::size_t countAfter);
    // Any note may be written; handedOut: the whole list went out for
    // writing, so it stays so for the next period too.
    void everything (bool handedOut) noexcept;

    // What changed since the last taking (everything before the first), and
    // a new period from now.
    NoteChangeHint take();

private:
    static constexpr std::size_t runLength = NoteChangeHint::runLength;
    // A run holding a note whose key and cents alone were written at once.
    static constexpr std::uint8_t pitchBit = 8;
    void markAnew (std::size_t position, std::uint8_t bit);
    void keepPitch (std::size_t position, std::int32_t key, float cents) noexcept;
    void dropPitches() noexcept;
    // The kept pitch writes into the hint (its runs taken already).
    void takePitches (NoteChangeHint& hint);

    bool everyNote = true;
    bool wholeListOut = false;
    NoteSplice spliced;                      // positions at the last taking
    // bit 0: handed out this period, bit 1: the one before, bit 2: written
    // this period, bit 3: a pitch alone written this period (markPitch)
    std::vector<std::uint8_t> runMarks;
    std::vector<std::uint32_t> markedRuns;   // runs with a mark, in no order
    // The marked positions themselves while they are few, this period's and
    // the one before's (in no order, repeats allowed); a period that marked
    // more is known by its runs only.
    static constexpr std::size_t mostPositions = 64;
    struct MarkedPositions
    {
        bool known = true;
        std::vector<std::uint32_t> at;
    };
    MarkedPositions positionsNow, positionsBefore; // handed out
    MarkedPositions writtenNow;                    // written at once, this period
    // This period's pitch writes in the order made, at current positions,
    // while pitchesKept; once dropped (too many, or splices to follow) the
    // runs they marked count as written by any means.
    std::vector<NoteChangeHint::PitchWrite> pitches;
    bool pitchesKept = true;
    std::size_t pitchSplices = 0;
    std::uint64_t stamp = 0;                 // of the last taking; 0 before the first
};
} // namespace Sonvale::editing
