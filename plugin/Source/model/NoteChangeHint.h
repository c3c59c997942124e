#pragma once

// Which stored notes may have changed between two readings of the list, as
// the list's owner recorded it: a reader that compared the earlier notes
// with something of its own compares only these again. Outside the splice
// and the marked runs every note is, field for field, the note that stood
// there before (those after the splice moved by inserted - removed places).
//
// `from` and `to` name the two readings (stamps from one process-wide
// counter, 0 for none): a reader holding what it made of reading `from`
// may trust the hint; one holding anything else must compare every note.
// Plain value.

#include "model/NoteSplice.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Sonvale
{
struct NoteChangeHint
{
    static constexpr std::size_t runLength = 256;

    std::uint64_t from = 0;
    std::uint64_t to = 0;
    bool everyNote = true;          // any note may differ, and notes may have moved anywhere
    NoteSplice splice;              // notes that came or went (positions of reading `from`)
    std::vector<std::uint32_t> runs; // runs of runLength current positions that may differ, ascending
    // With few notes written (a move, a key change), the current positions
    // that may differ outside the splice, ascending: each lies in one of
    // the runs, and no other note there differs.
    bool positionsExact = false;
    std::vector<std::uint32_t> positions;
    // With many notes whose key and cents alone were written at once (a
    // deletion writes the pitch of every note of its tree), and the hint
    // not exact: those notes, ascending by current position, each with the
    // key and cents it holds now and every other field as at reading
    // `from`; besides them, only the notes in `otherRuns` (ascending, none
    // holding one of them) and the splice's new notes may differ. A reader
    // may take their records from the key and cents alone, without reading
    // the notes. pitchesKnown is false when the hint does not tell them.
    struct PitchWrite
    {
        std::uint32_t at = 0;
        std::int32_t key = 0;
        float cents = 0.0f;
    };
    bool pitchesKnown = false;
    std::vector<PitchWrite> pitches;
    std::vector<std::uint32_t> otherRuns;

    // Whether a note now at `position` may differ from the note that stood
    // at its place (before the splice: the same position; after it: moved
    // by the splice) at reading `from`. Every note inside the splice may.
    bool mayDiffer (std::size_t position) const noexcept
    {
        if (everyNote)
            return true;
        if (splice.any() && position >= splice.at && position < splice.at + splice.inserted)
            return true;
        if (positionsExact)
            return position <= UINT32_MAX
                   && std::binary_search (positions.begin(), positions.end(), static_cast<std::uint32_t> (position));
        return std::binary_search (runs.begin(), runs.end(), static_cast<std::uint32_t> (position / runLength));
    }
};
} // namespace Sonvale
