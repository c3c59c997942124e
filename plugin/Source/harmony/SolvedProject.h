#pragma once

// One projection and solve of the whole project, for an editing operation
// that asks many frequency and timeline questions about the same state
// (cascades, deletion, link creation). Answers exactly what the processor's
// exact frequency query would for that state, without projecting and solving
// again per question. Rebuild it after links or the anchors of a component
// change; writing the key of a linked slave does not change its solved
// frequency.
//
// Pure; any thread, on lists no other thread changes while it is built.

#include "harmony/HarmonicGraphSolver.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/Track.h"

#include <optional>
#include <unordered_map>
#include <vector>

namespace Sonvale::harmony
{
class SolvedProject
{
public:
    SolvedProject (const std::vector<Note>& storedNotes, const std::vector<Track>& tracks,
                   const std::vector<HarmonicLink>& links);

    // Solved frequency of a stored, clip or projected note; the 12-TET
    // frequency of its key when the solver gives none; 440 Hz for an id that
    // names nothing.
    float frequencyOf (int noteId) const;
    // The solved frequency only, when the solver gives one.
    std::optional<float> solvedFrequencyOf (int noteId) const;

    // The first projected note with the id, or null.
    const Note* timelineNote (int noteId) const;
    const std::vector<Note>& timeline() const noexcept { return timelineNotes; }

private:
    std::vector<Note> timelineNotes;
    std::unordered_map<int32_t, std::size_t> timelineIndex;
    ProjectedHarmonicGraph graph;
    FrequencyMap frequencies;
    const std::vector<Note>& stored;
    const std::vector<Track>& trackList;
};
} // namespace Sonvale::harmony
