#pragma once

// The repeats of a note loop as derived data: removing them, generating
// them again from the loop's source notes (copies of the links among the
// sources, the links joining adjacent iterations from the loop's patterns,
// crossfades at the seams) and the membership rule of a loop's window.
//
// One request must not be able to create millions of notes under the note
// lock, so the counts are clamped (see the limits below) and a loop whose
// end is not after its start is refused by the operations that make one.
//
// Pure functions on the lists they are given; ids come from the caller's
// counters. The whole-list forms leave the caller to rebuild its indexes;
// makeLoopRepeats and loopCrossfade let a caller with indexed stores put the
// repeats in through the stores' own calls instead.

#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/NoteLoop.h"

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace Sonvale::editing
{
inline constexpr int32_t maxLoopRepetitions = 512;
inline constexpr int32_t maxLoopLayers = 10; // each way; ten octaves span the key range
inline constexpr int32_t maxLoopGeneratedNotes = 65536;

int32_t clampLoopRepetitions (int32_t requested) noexcept;
int32_t clampLoopLayers (int32_t requested) noexcept;

// A stored note in the loop's window and in no loop (tracks are not tested).
bool qualifiesForLoop (const Note& note, const NoteLoop& loop) noexcept;

bool isLoopRepeatOf (const Note& note, int32_t loopId) noexcept;
bool isLoopSourceOf (const Note& note, int32_t loopId) noexcept;

void tagAsLoopSource (Note& note, NoteLoop& loop);
void untagLoopNote (Note& note) noexcept;

// Removes the loop's repeats and every link touching one; their ids.
std::set<int32_t> removeLoopRepeats (std::vector<Note>& notes, std::vector<HarmonicLink>& links, int32_t loopId);

// Clamps the loop's counts as regeneration does, before its repeats are made.
void clampLoopCounts (NoteLoop& loop) noexcept;

// The repeats of a loop whose counts are clamped and whose old repeats are
// gone, in the order regeneration appends them: `sources` are the loop's
// source notes in stored order, `intraLinks` the links with both ends among
// them in link order. Lowers `repetitions` as regenerateLoopRepeats does;
// the repeats come without their crossfades (loopCrossfade).
struct LoopRepeats
{
    std::vector<Note> notes;
    std::vector<HarmonicLink> links;
};
LoopRepeats makeLoopRepeats (const std::vector<Note>& sources, const std::vector<HarmonicLink>& intraLinks, NoteLoop& loop,
                             const std::function<int32_t()>& newNoteId, const std::function<int32_t()>& newLinkId);

// The crossfade regeneration gives a note of the loop (loopId matching):
// true and `note`'s fades written when it gets one.
bool loopCrossfade (Note& note, const NoteLoop& loop) noexcept;

// Regenerates the loop at its current counts, lowering `repetitions` when the
// repeats would pass maxLoopGeneratedNotes.
void regenerateLoopRepeats (std::vector<Note>& notes, std::vector<HarmonicLink>& links, NoteLoop& loop,
                            const std::function<int32_t()>& newNoteId, const std::function<int32_t()>& newLinkId);
} // namespace Sonvale::editing
