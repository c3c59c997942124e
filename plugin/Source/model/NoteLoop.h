#pragma once

// Sonvale::NoteLoop: a region of free notes on one track that repeats. Its
// source notes are copied forward `repetitions` times and optionally up and
// down by octaves; notes carry the loop's id in their loop fields
// (Note::loopId, loopIteration, loopVerticalOctave, sourceNoteId).
//
// Plain value record kept by the processor in a list guarded by its note
// lock. Copies are deep; moves leave the source's set and pattern list empty.
// Making, resizing and dissolving loops is done by the editing operations.

#include <cstdint>
#include <set>
#include <vector>

namespace Sonvale
{
struct NoteLoop
{
    // A link joining a note of one repetition to a note of the next, kept by
    // source-note ids so it can be re-applied to every pair of repetitions.
    struct CrossIterationLinkPattern
    {
        int32_t prevNoteId = 0; // source-note id in the earlier repetition
        int32_t nextNoteId = 0; // source-note id in the following repetition
        int32_t slaveH = 0;     // the link's slaveHarmonic
        int32_t masterH = 0;    // the link's masterHarmonic
        int32_t octave = 0;     // the link's octaveTranspose
    };

    int32_t id = 0;
    int32_t trackId = 0;
    float startBeat = 0.0f;
    float endBeat = 0.0f;
    float yTop = 0.0f;    // highest MIDI key of the region, inclusive
    float yBottom = 0.0f; // lowest MIDI key of the region, inclusive
    int32_t repetitions = 0;
    int32_t verticalRepUp = 0;
    int32_t verticalRepDown = 0;
    float crossfadeBeats = 0.0f;
    std::set<int32_t> sourceNoteIds;
    std::vector<CrossIterationLinkPattern> crossLinks;
};
} // namespace Sonvale
